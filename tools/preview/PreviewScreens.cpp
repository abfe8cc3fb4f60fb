/*
 * Lists the screens for one medium as data; nothing is run here. Each screen is a sequence of keys
 * typed from the start of the program, built from shared beginnings (`form`, `accepted`, `disks`),
 * plus what the machine should do differently. DrawPreviewScreen later replays each one from the
 * start, so no screen depends on an earlier one. The order of the list is the order of
 * screens.txt, and a screen ruled out by the medium's size or volumes leaves a note in its place.
 */
#include "tools/preview/PreviewScreens.h"

#include "platform/Edition.h"

namespace {

// The keys as the keyboard gives them (the installer's own names live above the tools).
constexpr uint16_t Enter = '\r';
constexpr uint16_t Esc = 27;

// The smallest free space that still makes a destination on A: or B: a small floppy, which the
// installer asks to confirm (engine/CheckDestination.cpp).
constexpr uint32_t LargestSmallFloppy = 1500000;

using Keys = std::vector<uint16_t>;

// The left side is taken by value, so `form` and `accepted` stay as they are however often they
// are extended.
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

PreviewPlan PlanPreview(const PreviewMedium& medium) {
    // Must agree with SourceLetter in PreviewMachine.cpp, or the key of the destination-error
    // screen would not name the source drive.
    const char source = EditionCd ? 'D' : 'A';
    // Any key on the welcome screen, the standard install type, then the form.
    const Keys form = EditionCd ? Keys{'x', '1'} : Keys{'x'};
    // Three Enters pass the source, the destination and the directory, and Y answers the question.
    // On a CD the whole is x, 1, Enter, Enter, Enter, Y.
    const Keys accepted = form + Keys{Enter, Enter, Enter, 'Y'};
    Keys disks; // a key at each disk prompt of the preview's set
    // One key at most, whatever the count: the preview's set is two disks even for a game of five.
    // For a single volume the loop does not run.
    for (size_t volume = 1; volume < (medium.Volumes > 1 ? 2u : 1u); ++volume)
        disks.push_back(' ');

    PreviewPlan plan;
    std::vector<PreviewScreen>& s = plan.Screens;
    s.push_back({"welcome", "The welcome screen", {}});
    PreviewScreen windows{
        "welcome-windows", "The welcome screen with Windows running in the background", {}};
    windows.Windows = true;
    s.push_back(windows);
    if (EditionCd)
        s.push_back({"install-type", "The choice of the installation's kind", {'x'}});
    s.push_back({"source", "The options form, the source drive focused", form});
    // RunScreen maps no drive Q:, so the letter cannot be read in either edition.
    s.push_back({"source-error", "A source drive that cannot be read", form + Keys{'Q'}});
    s.push_back({"destination", "The destination drive focused", form + Keys{Enter}});
    s.push_back({"destination-error", "The destination drive is the source drive",
                 form + Keys{Enter, static_cast<uint16_t>(source)}});
    s.push_back({"path", "The install directory focused", form + Keys{Enter, Enter}});
    s.push_back({"question", "The question to install", form + Keys{Enter, Enter, Enter}});

    PreviewScreen blocked{"directory-failed", "The install directory cannot be made", accepted};
    blocked.Destination = PreviewDestination::DirectoryBlocked;
    s.push_back(blocked);
    PreviewScreen protectedDisk{"not-writable", "The destination cannot be written to", accepted};
    protectedDisk.Destination = PreviewDestination::WriteProtected;
    s.push_back(protectedDisk);
    // Also keeps PrepareDestination from taking 1 from a need of 0.
    if (medium.Space > 0) {
        PreviewScreen full{"no-room", "Not enough room on the destination", accepted};
        full.Destination = PreviewDestination::TooSmall;
        s.push_back(full);
    } else {
        plan.Notes.push_back("The destination is never too small: the game needs no room.");
    }
    // A need of 1499999 bytes gets the screen and one of 1500000 the note.
    if (medium.Space < LargestSmallFloppy) {
        // B stands where `accepted` has its second Enter, so the run leaves the destination with
        // B: chosen.
        PreviewScreen floppy{"confirm", "The confirmation of a small floppy as the destination",
                             form + Keys{Enter, 'B', Enter, 'Y'}};
        floppy.Destination = PreviewDestination::SmallFloppy;
        s.push_back(floppy);
    } else {
        plan.Notes.push_back("A floppy is never confirmed as the destination: the game needs " +
                             std::to_string(medium.Space) + " bytes, more than a floppy holds.");
    }

    // The keys reach past the moment wanted; the picture is the one saved while the first member
    // was handled.
    PreviewScreen copying{"copying", "The copy, a dot for each piece", accepted + disks};
    copying.Shot = PreviewShot::Copying;
    s.push_back(copying);
    PreviewScreen unpacking{"unpacking", "A member unpacking", accepted + disks};
    unpacking.Shot = PreviewShot::Unpacking;
    s.push_back(unpacking);
    if (medium.Volumes > 1) {
        // Without a key for the disk the run stops at the prompt itself; in the next screen the
        // one space answers it, and the changed volume number is met.
        s.push_back({"disk-prompt", "The prompt for the next disk", accepted});
        PreviewScreen wrong{"wrong-disk", "The wrong disk in the drive", accepted + Keys{' '}};
        wrong.WrongSecondDisk = true;
        s.push_back(wrong);
    } else {
        plan.Notes.push_back("No disk is asked for: the game's set is one volume.");
    }
    PreviewScreen failed{"failed", "The error box, and the finish after a failure",
                         accepted + disks};
    // The same keys as for "done": only the missing list turns the finish into a failure.
    failed.SecondListMissing = true;
    s.push_back(failed);
    s.push_back({"done", "The finish after a whole installation", accepted + disks});
    s.push_back({"cancelled", "The finish after Esc", {Esc}});
    return plan;
}
