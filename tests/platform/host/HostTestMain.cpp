// The host platform declares the installer's entry point; its tests run no installer.
#include "platform/Platform.h"

#include <gtest/gtest.h>

int InstallerMain(int, char**) {
    return 0;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
