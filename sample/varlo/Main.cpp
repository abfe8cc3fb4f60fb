// varlo.exe: the sample game. All it does is show the stamp the installer put at its end: the
// last 34 bytes of its own file, the words 0x9876 and 0x1234 and a 30-byte block. The second
// example game's program is this one under another title.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr size_t TrailerSize = 34;
constexpr size_t BlockSize = 30;
constexpr unsigned char Signature[4] = {0x76, 0x98, 0x34, 0x12};

} // namespace

#ifndef SAMPLE_GAME_TITLE
#define SAMPLE_GAME_TITLE "Varlo, the sample game of the installer"
#endif

int main() {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(self)),
                            std::istreambuf_iterator<char>());
    std::printf(SAMPLE_GAME_TITLE "\n");
    if (bytes.size() <= TrailerSize ||
        bytes.compare(bytes.size() - TrailerSize, 4, reinterpret_cast<const char*>(Signature), 4) !=
            0) {
        std::printf("no stamp: this copy has not been installed\n");
        return 1;
    }
    const std::string block = bytes.substr(bytes.size() - BlockSize);
    std::printf("stamp:");
    for (char c : block)
        std::printf(" %02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
    std::printf("\nstamp text: \"");
    for (char c : block)
        std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
    std::printf("\"\n");
    return 0;
}
