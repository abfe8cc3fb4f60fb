/*
 * Compares a simulated screen with a golden file stored under the source tree, or rewrites that
 * file when UPDATE_SCREENS is set. The golden text is parsed back into a video model, and the two
 * models are compared rather than their texts.
 */
#include "tests/support/Screens.h"

#include "platform/common/Cp437.h"
#include "platform/sim/SimMachine.h"
#include "tools/screenshot/ScreenFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string ScreenPath(const std::string& name) {
    return std::string(TEST_SOURCE_DIR) + "/screens/" + name + ".screen";
}

} // namespace

bool ParseScreen(const std::string& text, VideoModel* video, std::string* error) {
    // The reset keeps whatever the model held before out of the parsed screen.
    ResetVideo(*video);
    return ReadScreenFile(text, video, error);
}

void ExpectScreen(const std::string& name) {
    ExpectScreen(name, Sim.Video);
}

void ExpectScreen(const std::string& name, const VideoModel& video) {
    const std::string path = ScreenPath(name);
    const std::string actual = RenderScreen(video);
    const char* update = std::getenv("UPDATE_SCREENS");
    // Unset, empty or starting with 0 all mean compare. Otherwise the screen is written and the
    // function returns without comparing, so such a run checks no screen.
    if (update != nullptr && *update != '\0' && *update != '0') {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no golden screen " << path
                      << " (run with UPDATE_SCREENS=1 to write it); the screen is:\n"
                      << actual;
        return;
    }
    std::stringstream expectedText;
    expectedText << in.rdbuf();
    VideoModel expected;
    std::string error;
    // A golden file that cannot be parsed fails the test with the parser's message, before any
    // comparison.
    if (!ParseScreen(expectedText.str(), &expected, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return;
    }
    const std::string difference = DescribeScreenDifference(expected, video);
    if (!difference.empty())
        ADD_FAILURE() << "screen differs from " << path << " (UPDATE_SCREENS=1 rewrites it):\n"
                      << difference;
}
