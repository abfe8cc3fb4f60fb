// The Linux unpacking program's start where it runs over the C library: under the sanitizers,
// and on processors without a start of its own (Start.cpp).
#include "tools/unpacker/host/LinuxSystem.h"

int main(int argc, char** argv) {
    return UnpackerMain(argc, argv);
}
