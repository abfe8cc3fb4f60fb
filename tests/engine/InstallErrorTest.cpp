/*
 * Calls ShowInstallError directly and checks the box on the simulated screen, which differs
 * between the CD and floppy editions. The file handed over must be closed, and the call must
 * return with no key queued; NoFile stands for having none to close.
 */
#include "engine/InstallError.h"

#include "tests/engine/EngineFixture.h"
#include "tests/support/Screens.h"

namespace {

using InstallErrorTest = EngineTest;

TEST_F(InstallErrorTest, DrawsTheBoxOfItsEditionClosesTheFileAndDoesNotWait) {
    PaintBackground();
    DosHandle file;
    ASSERT_EQ(DosCreateFile("C:\\TEMP.EXE", FileAttrNormal, &file), DosOk);
    SimRun([&] { ShowInstallError(file, InstallErrorWriteChunk); });
    EXPECT_EQ(FsOpenHandleCount(), 0);
    EXPECT_EQ(CurrentAttribute(), AttrError);
    ExpectScreen(EditionCd ? "engine/error-box-cd" : "engine/error-box-floppy");
}

TEST_F(InstallErrorTest, TheCdEditionFormatsMessage53WithTheCode) {
    UseEnglishCatalogueWith({{MessageNotInstalled, "Error %d: the game could not be installed."}});
    PaintBackground();
    SimRun([] { ShowInstallError(NoFile, InstallErrorLaterList); });
    if (EditionCd) {
        EXPECT_EQ(Trimmed(SimRowText(21)), "Error 13: the game could not be installed.");
        EXPECT_EQ(SimCharAt(1, 24), 0xB0) << "row 24 is left alone";
    } else {
        // This edition shows the message unformatted, so the %d stays visible and the code appears
        // in row 24 instead.
        EXPECT_EQ(Trimmed(SimRowText(21)), "Error %d: the game could not be installed.");
        EXPECT_EQ(Trimmed(SimRowText(24)), "Error Code 13 in install");
        EXPECT_EQ(SimAttrAt(1, 24), AttrError);
    }
}

} // namespace
