// The unpacking program of the copy benchmark: it does no unpacking, so that an installation
// measures the copy alone. Like the real one it finds its member's number in the comment of the
// archive at the end of its own file and leaves the verification list ZIP<n>.VER, here empty, in
// the current directory.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t EndRecordSize = 22;
constexpr size_t CommentMax = 0xFFFF;

// The archive comment of the end-of-central-directory record in the last bytes of `tail`.
bool ArchiveComment(const std::string& tail, std::string* comment) {
    if (tail.size() < EndRecordSize)
        return false;
    for (size_t at = tail.size() - EndRecordSize + 1; at-- > 0;) {
        if (std::memcmp(tail.data() + at, "PK\5\6", 4) != 0)
            continue;
        const size_t length = static_cast<unsigned char>(tail[at + 20]) |
                              static_cast<size_t>(static_cast<unsigned char>(tail[at + 21])) << 8;
        if (at + EndRecordSize + length != tail.size())
            continue;
        *comment = tail.substr(at + EndRecordSize);
        return true;
    }
    return false;
}

} // namespace

int main() {
    const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    const off_t size = self < 0 ? -1 : lseek(self, 0, SEEK_END);
    if (size < 0) {
        std::fprintf(stderr, "temp: cannot read this program\n");
        return 1;
    }
    const off_t want = static_cast<off_t>(EndRecordSize + CommentMax);
    const off_t start = size > want ? size - want : 0;
    std::string tail(static_cast<size_t>(size - start), '\0');
    const bool read =
        pread(self, tail.data(), tail.size(), start) == static_cast<ssize_t>(tail.size());
    close(self);
    std::string list;
    if (!read || !ArchiveComment(tail, &list) || list.rfind("ZIP", 0) != 0) {
        std::fprintf(stderr, "temp: no archive comment names the list\n");
        return 1;
    }
    FILE* out = std::fopen(list.c_str(), "wb");
    if (out == nullptr || std::fclose(out) != 0) {
        std::fprintf(stderr, "temp: cannot write %s\n", list.c_str());
        return 1;
    }
    std::printf("%s: nothing unpacked\n", list.c_str());
    return 0;
}
