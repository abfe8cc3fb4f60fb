// The screens of a preview: every screen a player of this edition can meet, in the order of an
// installation, each with the keys that bring the installer to it and what the machine does
// that a plain one does not (a full disk, a write-protect tab, Windows in the background).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the preview takes from the medium besides its catalogues, settings and markers.
struct PreviewMedium {
    std::string Folder;            // the installer's: its catalogues, GAME.CFG and marker files
    size_t Volumes = 1;            // of the game's set; a player meets a disk prompt from two on
    uint32_t Space = 0;            // the room the destination check asks for, from the settings
    std::string Directory;         // the path field's directory, QUARN\TQ
    std::vector<std::string> Sets; // every set name the settings give
};

// Where the screen is taken: when the installer waits for a key, or during the copy (the dots
// of the first member as its last piece is written, the line shown while it unpacks).
enum class PreviewShot { KeyWait, Copying, Unpacking };

// What the destination drive C: (or the floppy B:) does.
enum class PreviewDestination {
    Roomy,            // C: with room to spare
    WriteProtected,   // C: refuses every change; the directory is there already
    TooSmall,         // C: has less room than the game needs
    DirectoryBlocked, // a file of the directory's name stands in C:'s root
    SmallFloppy,      // B:, a floppy with just the room the game needs
};

struct PreviewScreen {
    std::string Name;    // "welcome", the picture's name
    std::string Caption; // what a publisher reads under it
    std::vector<uint16_t> Keys;
    PreviewShot Shot = PreviewShot::KeyWait;
    PreviewDestination Destination = PreviewDestination::Roomy;
    bool Windows = false;           // Windows answers the multiplex probe, in the background
    bool SecondListMissing = false; // the second member unpacks nothing: the error box
    bool WrongSecondDisk = false;   // the second volume carries another number
};

struct PreviewPlan {
    std::vector<PreviewScreen> Screens;
    std::vector<std::string> Notes; // the screens a player of this medium never meets, and why
};

// The edition's screens for this medium.
PreviewPlan PlanPreview(const PreviewMedium& medium);
