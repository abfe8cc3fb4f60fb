/*
 * Checks FillDriveTable, which records in InstallState which letters are present, the index of the
 * last one and the drive current at the start. Each table row builds a simulated machine through a
 * callback, then the test runs the fill once and compares all three results. Some rows override
 * the IOCTL answer of a drive or the number of letters DOS provides, to reach cases that plain
 * drives do not produce.
 */
#include "tests/form/FormTest.h"

namespace {

// Declared ahead because MachineCase names the fixture in its callback, while the fixture needs
// MachineCase as its parameter type.
class DriveTableCases;

struct MachineCase {
    const char* Name;
    std::function<void(DriveTableCases*)>
        Build; // maps the drives; the current drive is C unless set
    // Counted from 0 for A, so 3 means D and 25 means Z.
    uint8_t LastDriveIndex;
    std::string Present; // the letters whose flag is 1
    char StartDrive;
};

// The using lines make these helpers public, so the callbacks, which are not members, can call
// them on the fixture.
class DriveTableCases : public FormTest, public ::testing::WithParamInterface<MachineCase> {
  public:
    using FormTest::DriveFolder;
    using FormTest::MakeDrive;
    using FormTest::OneFloppyMachine;
};

// Compares with 1 exactly, so a flag holding some other nonzero value would show up as a missing
// letter.
std::string PresentLetters() {
    std::string letters;
    for (int i = 0; i < 26; ++i)
        if (InstallState.DriveExists[i] == 1)
            letters += static_cast<char>('A' + i);
    return letters;
}

TEST_P(DriveTableCases, FindsThePresentDrivesTheLastLetterAndTheStartDrive) {
    const MachineCase& c = GetParam();
    c.Build(this);
    FillDriveTable();
    EXPECT_EQ(InstallState.LastDriveIndex, c.LastDriveIndex);
    EXPECT_EQ(PresentLetters(), c.Present);
    EXPECT_EQ(InstallState.StartDrive, static_cast<uint8_t>(c.StartDrive));
    // Letters beyond the last drive must be cleared as well; with Z as the last drive there is
    // nothing left to check.
    for (int i = c.LastDriveIndex + 1; i < 26; ++i)
        EXPECT_EQ(InstallState.DriveExists[i], 0) << "flag above the last drive, index " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, DriveTableCases,
    ::testing::Values(
        // DOS provides A to E; E is rejected as invalid and dropped from the top.
        MachineCase{"OneFloppyBIsASecondNameOfA", [](DriveTableCases* m) { m->OneFloppyMachine(); },
                    3, "ACD", 'C'},
        MachineCase{"SecondNameInUseCountsInsteadOfTheFirst",
                    [](DriveTableCases* m) {
                        m->OneFloppyMachine();
                        // Index 0 is A and 1 is B. Both report 2, the number of B, so B is listed
                        // and A is not.
                        Sim.Drives[0].IoctlAnswer = 2; // the device answers to B now
                        Sim.Drives[1].IoctlAnswer = 2;
                    },
                    3, "BCD", 'C'},
        MachineCase{"CdRomAnsweringUnsupportedIsPresent",
                    [](DriveTableCases* m) {
                        m->OneFloppyMachine();
                        m->MakeDrive('E');
                        // This answer is an error code, yet the drive counts as present and E
                        // becomes the last letter.
                        Sim.Drives[4].IoctlAnswer = 0x101;
                    },
                    4, "ACDE", 'C'},
        MachineCase{"OtherIoctlErrorsAreAbsentAndEndTheSearch",
                    [](DriveTableCases* m) {
                        m->OneFloppyMachine();
                        // An error other than the invalid-drive one stops the downward search at
                        // E. The last index is therefore 4 although E itself is absent from the
                        // list.
                        Sim.Drives[4].IoctlAnswer = 0x105; // E: unmapped, error 05h
                    },
                    4, "ACD", 'C'},
        MachineCase{"HighLastDriveDropsTheRejectedLettersAtTheTop",
                    [](DriveTableCases* m) {
                        m->MakeDrive('A');
                        m->MakeDrive('C');
                        // DOS claims 26 letters here, but Z down to D are rejected, so the last
                        // index falls to 2.
                        FileSystem.LastDrive = 26;
                    },
                    2, "AC", 'C'},
        MachineCase{"RejectedLettersBelowTheLastStayAbsent",
                    [](DriveTableCases* m) {
                        m->MakeDrive('C');
                        // D to F lie below the last drive and are rejected; they do not lower the
                        // index, which is 6 for G.
                        m->MakeDrive('G');
                    },
                    6, "CG", 'C'},
        MachineCase{"LastDriveAtZ",
                    [](DriveTableCases* m) {
                        m->OneFloppyMachine();
                        m->MakeDrive('Z');
                    },
                    25, "ACDZ", 'C'},
        MachineCase{"CountBeyondZIsLimitedToZ",
                    [](DriveTableCases* m) {
                        m->MakeDrive('C');
                        m->MakeDrive('Z');
                        // The table has 26 flags, so a count of 32 must be cut back before it is
                        // used as an index.
                        FileSystem.LastDrive = 32;
                    },
                    25, "CZ", 'C'},
        MachineCase{"StartDriveIsTheCurrentDrive",
                    [](DriveTableCases* m) {
                        m->OneFloppyMachine();
                        DosSelectDisk(0);
                    },
                    3, "ACD", 'A'},
        // DOS always accepts its current drive; should it not, the search still ends at A.
        MachineCase{"SearchNeverRunsBelowA", [](DriveTableCases*) { FileSystem.LastDrive = 5; }, 0,
                    "", 'C'}),
    [](const ::testing::TestParamInfo<MachineCase>& each) { return std::string(each.param.Name); });

// Drive A is present even with no disk in it, so the table can be filled without waiting on a
// drive.
TEST_F(FormTest, DriveTableProbesNoMedium) {
    OneFloppyMachine();
    Sim.Drives[0].NotReady = true; // no disk in the floppy drive
    // Cleared after the machine is built, so calls made by the setup do not count against the
    // probes.
    Sim.CallLog.clear();
    FillDriveTable();
    EXPECT_EQ(InstallState.DriveExists[0], 1);
    EXPECT_TRUE(Sim.CallLog.empty()) << "the probes touched a file or a disk";
}

} // namespace
