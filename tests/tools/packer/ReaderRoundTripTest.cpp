// The round trip through the installer's own reader: every set the packer's writer makes, read
// member by member with ReadMember on the simulated machine, from drive A: into C:\.
#include "base/InstallState.h"
#include "engine/VolumeReader.h"
#include "tests/support/InstallerTest.h"
#include "tests/tools/packer/RoundTripCases.h"
#include "tools/packer/SetReader.h"

#include <filesystem>

namespace {

// Sets up the two simulated drives and compares the installer's reader with ReadNextMember, the
// reference, call by call: result, bytes, position in the set and number of disk prompts.
class InstallerReaderRoundTrip : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        UseEnglishCatalogue();
        Source = MakeDrive('A');
        Destination = MakeDrive('C');
        // DOS counts drives from 0 for A:, so 2 is C:. ReadMember is given the bare name TEMP.EXE,
        // which therefore lands in the root of C:, where the test looks for it.
        DosSelectDisk(2);
        ASSERT_EQ(DosChangeDirectory("C:\\"), DosOk);
    }

    // Writes the set onto A: and reads it back; each disk prompt gets one key, and the
    // installer must ask for exactly the disks the reference reader needs.
    void ExpectReadBack(const SetCase& set) {
        SCOPED_TRACE(set.Name);
        const std::vector<std::string> members = MakeMembers(set.Lengths);
        std::string error;
        const std::vector<std::string> volumes = CutVolumeSet(members, set.Sizes, &error);
        ASSERT_EQ(error, "");
        // A test may run many sets in turn, and volumes left from a longer one would otherwise lie
        // behind the end of this one.
        std::filesystem::remove_all(Source);
        std::filesystem::create_directories(Source);
        for (size_t v = 0; v < volumes.size(); ++v)
            WriteHostFile(Source + "/" + VolumeFileName("QUARN", v), volumes[v]);
        InstallState = InstallRecord{}; // a new set: its position and what its header said
        InstallState.SourceDrive = 'A';

        SetReader reference = ReaderOver(volumes);
        const std::string output = Destination + "/TEMP.EXE";
        // One call more than there are members, since the end of the set is only reported by the
        // call after the last.
        for (size_t m = 0; m <= members.size(); ++m) {
            SCOPED_TRACE("call " + std::to_string(m + 1));
            const int prompts = reference.DiskPrompts;
            std::string expected, fault;
            const ReadResult want = ReadNextMember(&reference, &expected, &fault);
            ASSERT_NE(want, ReadResult::Fault) << fault;
            // The reference reads first, and its prompts during this one call decide how many keys
            // are queued: going from 2 to 5 prompts queues three spaces. A key left over means
            // that the installer asked too seldom.
            SimType(std::string(static_cast<size_t>(reference.DiskPrompts - prompts), ' '));
            Sim.CallLog.clear();
            // A value that stays visible if ReadMember never returns one.
            int16_t result = 99;
            const SimOutcome outcome = SimRun([&] { result = ReadMember("A:", "TEMP.EXE"); });
            ASSERT_EQ(outcome.End, SimEnd::Returned);
            EXPECT_TRUE(Sim.Keys.empty()) << "fewer disk prompts than volumes to change";
            // A leftover key would answer a prompt of the next call and hide the mismatch there.
            Sim.Keys.clear();
            if (want == ReadResult::Ended) {
                // At the end the installer must write no file and return its volume index to 0.
                EXPECT_EQ(result, SetEnded);
                EXPECT_FALSE(HostFileExists(output));
                EXPECT_EQ(InstallState.VolumeIndex, 0);
                return;
            }
            ASSERT_EQ(result, MemberRead);
            EXPECT_TRUE(ReadHostFile(output) == members[m])
                << "member " << m + 1 << " of " << members.size() << " differs";
            // The position is compared as well as the bytes, so an error in it shows at the member
            // where it arises and not at a later one.
            EXPECT_EQ(InstallState.VolumeIndex, reference.VolumeIndex);
            EXPECT_EQ(InstallState.ResumeOffset, reference.ResumeOffset);
            // With the old file gone, the next call has to create its own, and a file found after
            // the end can only come from that last call.
            std::filesystem::remove(output);
            if (HasFailure())
                return;
        }
        ADD_FAILURE() << "the set did not end after its last member";
    }

    std::string Source, Destination;
};

class InstallerReaderBoundaries : public InstallerReaderRoundTrip,
                                  public ::testing::WithParamInterface<SetCase> {};

TEST_P(InstallerReaderBoundaries, ReadBackByteForByte) {
    ExpectReadBack(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallerReaderBoundaries, ::testing::ValuesIn(BoundaryCases()),
                         [](const ::testing::TestParamInfo<SetCase>& c) { return c.param.Name; });

TEST_F(InstallerReaderRoundTrip, RandomMembersOverSmallVolumes) {
    std::mt19937 random(4711);
    // The rounds stop at the first failure, so the report shows one set and not hundreds of
    // follow-on errors.
    for (int round = 0; round < 300 && !HasFailure(); ++round)
        ExpectReadBack(RandomSmallSet(random));
}

TEST_F(InstallerReaderRoundTrip, RandomMembersAroundTheCopyChunk) {
    std::mt19937 random(815);
    for (int round = 0; round < 15 && !HasFailure(); ++round)
        ExpectReadBack(RandomChunkSet(random));
}

} // namespace
