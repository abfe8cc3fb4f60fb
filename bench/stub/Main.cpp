// The unpacking program of the copy benchmark: it does no unpacking, so that an installation
// measures the copy alone. Like the real one it finds its member's number in the comment of the
// archive at the end of its own file and leaves the verification list ZIP<n>.VER, here empty, in
// the current directory.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t EndRecordSize = 22;
constexpr size_t TailSize = 256; // the end record and a comment as the packer writes it

// The comment of the end-of-central-directory record in the last bytes of `tail`, which ends
// the archive.
bool ArchiveComment(const char* tail, size_t size, char* comment, size_t room) {
    for (size_t at = size >= EndRecordSize ? size - EndRecordSize + 1 : 0; at-- > 0;) {
        if (std::memcmp(tail + at, "PK\5\6", 4) != 0)
            continue;
        const size_t length = static_cast<unsigned char>(tail[at + 20]) |
                              static_cast<size_t>(static_cast<unsigned char>(tail[at + 21])) << 8;
        if (at + EndRecordSize + length != size || length >= room)
            continue;
        std::memcpy(comment, tail + at + EndRecordSize, length);
        comment[length] = '\0';
        return true;
    }
    return false;
}

} // namespace

int main() {
    char tail[TailSize];
    const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    const off_t size = self < 0 ? -1 : lseek(self, 0, SEEK_END);
    const size_t count = size < 0 ? 0 : size < off_t{TailSize} ? size_t(size) : TailSize;
    const bool read = size >= 0 && pread(self, tail, count, size - off_t(count)) == ssize_t(count);
    if (self >= 0)
        close(self);
    char list[TailSize];
    if (!read || !ArchiveComment(tail, count, list, sizeof list) ||
        std::strncmp(list, "ZIP", 3) != 0) {
        std::fprintf(stderr, "temp: no archive comment names the list\n");
        return 1;
    }
    FILE* out = std::fopen(list, "wb");
    if (out == nullptr || std::fclose(out) != 0) {
        std::fprintf(stderr, "temp: cannot write %s\n", list);
        return 1;
    }
    std::printf("%s: nothing unpacked\n", list);
    return 0;
}
