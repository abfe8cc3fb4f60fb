// The key feeder's script: the plain text a person writes (docs/man/game-installer-keys.7),
// turned into the list of words the resident part carries out. Freestanding, so that the DOS
// program and the host's tests share it.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint16_t KeyScriptWordsMax = 2048;
constexpr uint16_t KeyScriptTextsMax = 2048;
constexpr uint16_t KeyScriptDefaultWaitSeconds = 10;

// A key is a BIOS key word (scan code high, character low); the marks are words no key has,
// each followed by its operands.
constexpr uint16_t ScriptWordScreen = 0xFFFF;  // copy the screen
constexpr uint16_t ScriptWordDisk = 0xFFFE;    // drives: the drive high, the one to take from low
constexpr uint16_t ScriptWordWait = 0xFFFD;    // line, offset of the text in Texts
constexpr uint16_t ScriptWordTimeout = 0xFFFC; // ticks that each later wait lasts
constexpr uint16_t ScriptWordFirstMark = ScriptWordTimeout;

struct KeyScript {
    uint16_t Words[KeyScriptWordsMax];
    uint16_t WordCount;
    char Texts[KeyScriptTextsMax]; // the texts waited for, each ended by '\0'
    uint16_t TextsLength;
};

enum KeyScriptError : uint8_t {
    KeyScriptOk,
    KeyScriptUnknownWord, // neither a key name nor a command
    KeyScriptBadText,     // a quoted text without its end, or an empty one
    KeyScriptBadDrive,    // disk wants two drive letters
    KeyScriptBadNumber,   // timeout wants whole seconds, 1 to 3600
    KeyScriptTooLong,     // more words or texts than the feeder holds
};

// Reads the whole script; on an error `line` receives the line it is on (from 1).
KeyScriptError ParseKeyScript(const char* text, size_t length, KeyScript* script, uint16_t* line);
// The words of a mark with its operands: how far to step past it.
uint16_t ScriptWordLength(uint16_t word);
// A short English sentence for an error, for the feeder's message.
const char* KeyScriptErrorText(KeyScriptError error);
