#include "engine/InstalledFiles.h"

#include "base/Text.h"
#include "platform/Platform.h"

PriorFilesState PriorFiles;

namespace {

// Hidden and system files count too: a user's file is never at risk whatever its attributes.
constexpr uint16_t ListedFiles = FileAttrHidden | FileAttrSystem;

bool NotedBefore(const char* name) {
    for (int i = 0; i < PriorFiles.Count; ++i)
        if (EqualIgnoringCase(PriorFiles.Names[i], name))
            return true;
    return false;
}

} // namespace

void RecordPriorFiles() {
    PriorFiles = PriorFilesState{};
    DosFindData found;
    DosError error = DosFindFirst("*.*", ListedFiles, &found);
    while (error == DosOk) {
        if ((found.Attributes & FileAttrDirectory) == 0) {
            if (PriorFiles.Count == PriorFilesMax) {
                PriorFiles.Overflowed = true;
                break;
            }
            CopyText(PriorFiles.Names[PriorFiles.Count++], PriorNameSize, found.Name);
        }
        error = DosFindNext(&found);
    }
    // An empty directory answers one of these two; anything else leaves the listing unknown.
    if (error != DosOk && error != DosErrorNoMoreFiles && error != DosErrorFileNotFound)
        PriorFiles.Overflowed = true;
    PriorFiles.Recorded = true;
}

void DiscardInstalledFiles() {
    if (!PriorFiles.Recorded || PriorFiles.Overflowed)
        return;
    DosFindData found;
    for (DosError error = DosFindFirst("*.*", ListedFiles, &found); error == DosOk;
         error = DosFindNext(&found))
        if ((found.Attributes & FileAttrDirectory) == 0 && !NotedBefore(found.Name))
            DosDeleteFile(found.Name);
}
