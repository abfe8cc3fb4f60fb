// The video BIOS of a colour text adapter, modelled over an 80x25 cell buffer. The host and the
// simulated machine both answer INT 10h through it; the host then presents its damage.
#pragma once

#include <stdint.h>

constexpr int VideoColumns = 80;
constexpr int VideoRows = 25;
constexpr int VideoCells = VideoColumns * VideoRows;

struct VideoCell {
    uint8_t Character;
    uint8_t Attribute;
};

struct VideoRowDamage {
    int16_t First; // first changed column, or -1 when the row is clean
    int16_t Last;
};

struct VideoModel {
    VideoCell Cells[VideoCells];
    uint8_t Mode;
    uint8_t CursorRow;    // as the BIOS data area holds it: any byte value
    uint8_t CursorColumn; // likewise; columns past 79 address the rows below
    uint8_t CursorFirstLine;
    uint8_t CursorLastLine;
    VideoRowDamage Damage[VideoRows];
    bool CursorChanged;
    bool ModeChanged;
};

// A machine at a DOS prompt: mode 3, blank light grey on black, the default underline.
void ResetVideo(VideoModel& video);

void VideoSetMode(VideoModel& video, uint8_t mode);
void VideoSetCursorShape(VideoModel& video, uint8_t first, uint8_t last);
void VideoSetCursorPosition(VideoModel& video, uint8_t row, uint8_t column);
void VideoScrollUp(VideoModel& video, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                   uint8_t bottom, uint8_t right);
void VideoReadCharAttr(const VideoModel& video, uint8_t* character, uint8_t* attribute);
void VideoWriteCharAttr(VideoModel& video, uint8_t character, uint8_t attribute, uint16_t count);

// Teletype output as the console driver does it for a program's standard output: control
// characters move the cursor, the screen scrolls at the bottom.
void VideoWriteTeletype(VideoModel& video, uint8_t character);

bool VideoCursorVisible(const VideoModel& video);
void VideoClearDamage(VideoModel& video);
void VideoDamageAll(VideoModel& video);
