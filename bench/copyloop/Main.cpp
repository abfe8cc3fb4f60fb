// The installer's copy without the installer: the volumes read in chunks of 64000 bytes, each
// chunk written at once to a working file, and the working file deleted after each member's
// worth of bytes, as the installer writes each member to TEMP.EXE and deletes it after
// unpacking. What this takes is the least that the installation of a set can take; the copy
// benchmark sets it beside the installation and cat.
//
//   bench_copyloop MEMBER_BYTES WORKING_FILE VOLUME...
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t ChunkSize = 64000; // the installer's copy buffer

char Chunk[ChunkSize];

bool WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_copyloop MEMBER_BYTES WORKING_FILE VOLUME...\n");
        return 2;
    }
    const unsigned long long memberBytes = std::strtoull(argv[1], nullptr, 10);
    const char* working = argv[2];
    int output = -1;
    unsigned long long written = 0;
    for (int v = 3; v < argc; ++v) {
        const int volume = open(argv[v], O_RDONLY | O_CLOEXEC);
        if (volume < 0) {
            std::perror(argv[v]);
            return 1;
        }
        for (;;) {
            const ssize_t n = read(volume, Chunk, ChunkSize);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                std::perror(argv[v]);
                return 1;
            }
            if (n == 0)
                break;
            if (output < 0)
                output = open(working, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
            if (output < 0 || !WriteAll(output, Chunk, static_cast<size_t>(n))) {
                std::perror(working);
                return 1;
            }
            written += static_cast<unsigned long long>(n);
            if (written >= memberBytes) {
                close(output);
                unlink(working);
                output = -1;
                written = 0;
            }
        }
        close(volume);
    }
    if (output >= 0) {
        close(output);
        unlink(working);
    }
    return 0;
}
