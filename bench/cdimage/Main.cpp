// A CD folder written as the ISO 9660 image the packer would write of it, whatever its size: the
// packer refuses an image larger than a CD, and the benchmarks read back an image of a game
// larger than one, as a publisher's DVD would hold it.
//
//   bench_cdimage FOLDER IMAGE
#include "tools/packer/CdImage.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_cdimage FOLDER IMAGE\n");
        return 2;
    }
    uint64_t bytes = 0;
    std::string error;
    // Rock Ridge names, as the packer gives the host edition's CD.
    if (!WriteCdImage(argv[1], argv[2], "QUARN", true, &bytes, &error)) {
        std::fprintf(stderr, "bench_cdimage: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %llu bytes\n", argv[2], static_cast<unsigned long long>(bytes));
    return 0;
}
