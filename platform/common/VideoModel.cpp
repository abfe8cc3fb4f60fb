/*
 * Keeps a screen of character cells and records, row by row, the span of columns that changed
 * since the damage was last cleared. Writes, scrolls and the blanking of a mode set all go through
 * Store, which skips a cell that already holds the same value, so redrawing identical text costs
 * the presenter nothing. Teletype output is built on Store, the scroll and the cursor setter.
 * ResetVideo fills the cells directly and therefore marks the whole screen itself.
 */
#include "platform/common/VideoModel.h"

namespace {

constexpr uint8_t DefaultAttribute = 0x07;
constexpr uint8_t DefaultCursorFirst = 6;
constexpr uint8_t DefaultCursorLast = 7;

// A row keeps one span, so changes at columns 3 and 70 also cover the unchanged cells between
// them. Both ends of a clean row are -1, so its first change sets both.
void Damage(VideoModel& video, int index) {
    const int row = index / VideoColumns;
    const int column = index % VideoColumns;
    VideoRowDamage& damage = video.Damage[row];
    if (damage.First < 0 || column < damage.First)
        damage.First = static_cast<int16_t>(column);
    if (column > damage.Last)
        damage.Last = static_cast<int16_t>(column);
}

// The index is not checked here: callers keep it from 0 to VideoCells - 1.
void Store(VideoModel& video, int index, uint8_t character, uint8_t attribute) {
    VideoCell& cell = video.Cells[index];
    if (cell.Character == character && cell.Attribute == attribute)
        return;
    cell.Character = character;
    cell.Attribute = attribute;
    Damage(video, index);
}

void BlankScreen(VideoModel& video) {
    for (int i = 0; i < VideoCells; ++i)
        Store(video, i, ' ', DefaultAttribute);
}

} // namespace

void ResetVideo(VideoModel& video) {
    for (VideoCell& cell : video.Cells)
        cell = VideoCell{' ', DefaultAttribute};
    video.Mode = 3;
    video.CursorRow = 0;
    video.CursorColumn = 0;
    video.CursorFirstLine = DefaultCursorFirst;
    video.CursorLastLine = DefaultCursorLast;
    VideoDamageAll(video);
}

void VideoSetMode(VideoModel& video, uint8_t mode) {
    // Bit 7 asks for the screen to be kept: 0x83 sets mode 3 and leaves the cells alone, while
    // 0x03 blanks them.
    video.Mode = mode & 0x7F;
    if ((mode & 0x80) == 0)
        BlankScreen(video);
    video.CursorRow = 0;
    video.CursorColumn = 0;
    video.CursorFirstLine = DefaultCursorFirst;
    video.CursorLastLine = DefaultCursorLast;
    video.CursorChanged = true;
    video.ModeChanged = true;
}

void VideoSetCursorShape(VideoModel& video, uint8_t first, uint8_t last) {
    video.CursorFirstLine = first;
    video.CursorLastLine = last;
    video.CursorChanged = true;
}

void VideoSetCursorPosition(VideoModel& video, uint8_t row, uint8_t column) {
    video.CursorRow = row;
    video.CursorColumn = column;
    video.CursorChanged = true;
}

void VideoScrollUp(VideoModel& video, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                   uint8_t bottom, uint8_t right) {
    if (bottom >= VideoRows)
        bottom = VideoRows - 1;
    if (right >= VideoColumns)
        right = VideoColumns - 1;
    if (top > bottom || left > right)
        return;
    const int height = bottom - top + 1;
    // Zero stands for blanking the whole window, and so does a count that would push every row
    // out: 7 lines in a window of 5 rows.
    if (lines == 0 || lines >= height)
        lines = 0;
    // Rows go from top to bottom because each one is copied from a lower row, which must be read
    // before it is overwritten.
    for (int row = top; row <= bottom; ++row) {
        const int from = row + lines;
        for (int column = left; column <= right; ++column) {
            const int index = row * VideoColumns + column;
            if (lines != 0 && from <= bottom) {
                const VideoCell source = video.Cells[from * VideoColumns + column];
                Store(video, index, source.Character, source.Attribute);
            } else {
                Store(video, index, ' ', attribute);
            }
        }
    }
}

void VideoReadCharAttr(const VideoModel& video, uint8_t* character, uint8_t* attribute) {
    // A column past the edge runs into later rows: row 2, column 85 is index 245, which is row 3,
    // column 5.
    const int index = video.CursorRow * VideoColumns + video.CursorColumn;
    if (index >= VideoCells) {
        *character = ' ';
        *attribute = DefaultAttribute;
        return;
    }
    *character = video.Cells[index].Character;
    *attribute = video.Cells[index].Attribute;
}

void VideoWriteCharAttr(VideoModel& video, uint8_t character, uint8_t attribute, uint16_t count) {
    // The adapter's memory runs on past the last row; what lands there is never shown.
    int index = video.CursorRow * VideoColumns + video.CursorColumn;
    for (uint32_t i = 0; i < count && index < VideoCells; ++i, ++index)
        Store(video, index, character, attribute);
}

void VideoWriteTeletype(VideoModel& video, uint8_t character) {
    // A cursor off the screen is pulled to the nearest edge here, not carried into later rows as
    // in VideoWriteCharAttr: row 30, column 90 becomes row 24, column 79.
    int row = video.CursorRow < VideoRows ? video.CursorRow : VideoRows - 1;
    int column = video.CursorColumn < VideoColumns ? video.CursorColumn : VideoColumns - 1;
    switch (character) {
    case '\r':
        column = 0;
        break;
    case '\n':
        ++row;
        break;
    case '\b':
        if (column > 0)
            --column;
        break;
    case '\a':
        break;
    default: {
        const int index = row * VideoColumns + column;
        // Only the character changes; the cell keeps the colours it had.
        Store(video, index, character, video.Cells[index].Attribute);
        if (++column == VideoColumns) {
            column = 0;
            ++row;
        }
    }
    }
    // The row started at 24 or less and grew by one at most, so testing for equality is enough.
    // The new bottom line takes its colours from the first cell of the old one.
    if (row == VideoRows) {
        const uint8_t attribute = video.Cells[(VideoRows - 1) * VideoColumns].Attribute;
        VideoScrollUp(video, 1, attribute, 0, 0, VideoRows - 1, VideoColumns - 1);
        row = VideoRows - 1;
    }
    VideoSetCursorPosition(video, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

bool VideoCursorVisible(const VideoModel& video) {
    // Bit 5 of the start line switches the cursor off, as on the real adapter.
    if (video.CursorFirstLine & 0x20)
        return false;
    return video.CursorRow < VideoRows && video.CursorColumn < VideoColumns;
}

void VideoClearDamage(VideoModel& video) {
    for (VideoRowDamage& damage : video.Damage)
        damage = VideoRowDamage{-1, -1};
    video.CursorChanged = false;
    video.ModeChanged = false;
}

void VideoDamageAll(VideoModel& video) {
    for (VideoRowDamage& damage : video.Damage)
        damage = VideoRowDamage{0, VideoColumns - 1};
    video.CursorChanged = true;
}
