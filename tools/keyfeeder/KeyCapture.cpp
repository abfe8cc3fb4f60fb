/*
 * Turns the bytes of a capture into counts and screen images. The header is checked and read
 * first, then each fixed-size record behind it becomes one screen for as long as whole records
 * remain. Numbers are little-endian words, fetched by a helper that leaves the bounds check to its
 * callers.
 */
#include "tools/keyfeeder/KeyCapture.h"

namespace {

constexpr uint16_t CaptureSignature = 0x434B;
constexpr uint16_t CaptureFormat = 3;
constexpr size_t CaptureHeaderSize = 18;
constexpr size_t ScreenRecordSize = 4004; // the text screen, the cursor's place and shape

// The bytes pass through uint8_t because a plain char may be signed: 0x80 would then fill the high
// byte with ones.
uint16_t WordAt(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

VideoModel ScreenFromRecord(const std::string& bytes, size_t at) {
    VideoModel screen;
    ResetVideo(screen);
    for (int i = 0; i < VideoCells; ++i) {
        screen.Cells[i].Character = static_cast<uint8_t>(bytes[at + 2 * i]);
        screen.Cells[i].Attribute = static_cast<uint8_t>(bytes[at + 2 * i + 1]);
    }
    // The column is the low byte and the row the high one: 0x0510 is row 5, column 16.
    const uint16_t position = WordAt(bytes, at + 4000);
    const uint16_t shape = WordAt(bytes, at + 4002);
    screen.CursorColumn = static_cast<uint8_t>(position);
    screen.CursorRow = static_cast<uint8_t>(position >> 8);
    screen.CursorLastLine = static_cast<uint8_t>(shape);
    screen.CursorFirstLine = static_cast<uint8_t>(shape >> 8);
    return screen;
}

} // namespace

bool ReadKeyCapture(const std::string& bytes, KeyCapture* capture) {
    *capture = KeyCapture{};
    if (bytes.size() < CaptureHeaderSize || WordAt(bytes, 0) != CaptureSignature ||
        WordAt(bytes, 2) != CaptureFormat)
        return false;
    const size_t screens = WordAt(bytes, 4);
    capture->ScriptWords = WordAt(bytes, 6);
    capture->WordsUsed = WordAt(bytes, 8);
    capture->Reads = WordAt(bytes, 10);
    capture->ReadsPastEnd = WordAt(bytes, 12);
    capture->DiskChangesFailed = WordAt(bytes, 14);
    capture->FailedWaitLine = WordAt(bytes, 16);
    for (size_t k = 0; k < screens; ++k) {
        const size_t at = CaptureHeaderSize + k * ScreenRecordSize;
        // A capture cut short still reads as true with the whole screens it holds, so Screens can
        // be shorter than the header's count.
        if (at + ScreenRecordSize > bytes.size())
            break;
        capture->Screens.push_back(ScreenFromRecord(bytes, at));
    }
    return true;
}
