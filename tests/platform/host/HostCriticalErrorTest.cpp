// DOS's own critical-error question on the host, asked while the program has no handler of its
// own: on the standard error below the command line, answered by a key from the keyboard (here
// a pipe). Abort ends the program as the break key does.
#include "platform/Platform.h"
#include "platform/common/DosFileSystem.h"
#include "platform/host/HostDos.h"
#include "tests/support/HostFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

// Opens a file on A:, whose folder is gone, with `keys` waiting on the keyboard and `handler`
// installed; exits with 0 when the open failed as a critical error does, 1 when it worked, 2
// otherwise.
[[noreturn]] void OpenOnAnEmptyDrive(const std::string& folder, const char* keys,
                                     CriticalErrorHandler handler = nullptr) {
    int input[2];
    if (pipe(input) != 0 || write(input[1], keys, std::strlen(keys)) < 0)
        _exit(3);
    close(input[1]);
    dup2(input[0], STDIN_FILENO);
    ConnectHostFileSystem();
    FsReset();
    FsMapDrive(0, folder + "/gone");
    DosSetCriticalErrorHandler(handler);
    DosHandle h;
    const DosError error = DosOpenFile("A:\\QUARN.001", OpenRead, &h);
    _exit(error == DosErrorFailOnCritical ? 0 : error == DosOk ? 1 : 2);
}

TEST(HostCriticalError, WithoutAHandlerDosAsksAndFailAnswers) {
    TempFolder folder;
    EXPECT_EXIT(OpenOnAnEmptyDrive(folder.Path, "xf"), ::testing::ExitedWithCode(0),
                "Not ready reading drive A\nAbort, Retry, Fail\\?x\nAbort, Retry, Fail\\?f\n");
}

TEST(HostCriticalError, AbortEndsTheProgramAsTheBreakKeyDoes) {
    TempFolder folder;
    EXPECT_EXIT(OpenOnAnEmptyDrive(folder.Path, "A"), ::testing::ExitedWithCode(130),
                "Abort, Retry, Fail\\?A");
}

TEST(HostCriticalError, TheInstallersHandlerIsAskedInstead) {
    TempFolder folder;
    EXPECT_EXIT(
        OpenOnAnEmptyDrive(folder.Path, "", [](uint16_t, uint16_t) { return CriticalActionFail; }),
        ::testing::ExitedWithCode(0), "^$");
}

} // namespace
