#include "engine/InstalledFiles.h"

#include "base/Text.h"

PriorFilesState PriorFiles;

namespace {

// Hidden and system files count too: a user's file is never at risk whatever its attributes.
constexpr uint16_t ListedFiles = FileAttrHidden | FileAttrSystem;

using PriorName = char[PriorNameSize];

// The name as the record keeps it: upper case, zero-filled to its full size.
void RecordForm(const char* name, PriorName form) {
    FillBytes(form, 0, PriorNameSize);
    for (uint16_t i = 0; i + 1 < PriorNameSize && name[i] != '\0'; ++i)
        form[i] = UpperCase(name[i]);
}

uint16_t OffsetOf(uint16_t index) {
    return static_cast<uint16_t>(index * PriorNameSize);
}

void ReadName(uint16_t index, PriorName name) {
    FarCopyToNear(name, PriorFiles.Names, OffsetOf(index), PriorNameSize);
}

void WriteName(uint16_t index, const PriorName name) {
    FarCopyFromNear(PriorFiles.Names, OffsetOf(index), name, PriorNameSize);
}

int Compare(const PriorName a, const PriorName b) {
    for (uint16_t i = 0; i < PriorNameSize; ++i)
        if (a[i] != b[i])
            return static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -1 : 1;
    return 0;
}

bool Less(uint16_t a, uint16_t b) {
    PriorName first, second;
    ReadName(a, first);
    ReadName(b, second);
    return Compare(first, second) < 0;
}

void Swap(uint16_t a, uint16_t b) {
    PriorName first, second;
    ReadName(a, first);
    ReadName(b, second);
    WriteName(a, second);
    WriteName(b, first);
}

// Heap sort in place: the names stay in their block, and thousands of them sort in a few
// thousand comparisons each way.
void SiftDown(uint16_t root, uint16_t count) {
    for (;;) {
        uint16_t child = static_cast<uint16_t>(2 * root + 1);
        if (child >= count)
            return;
        if (child + 1 < count && Less(child, static_cast<uint16_t>(child + 1)))
            ++child;
        if (!Less(root, child))
            return;
        Swap(root, child);
        root = child;
    }
}

void SortNames() {
    const uint16_t count = PriorFiles.Count;
    for (uint16_t root = count / 2; root-- > 0;)
        SiftDown(root, count);
    for (uint16_t end = count; end-- > 1;) {
        Swap(0, end);
        SiftDown(0, end);
    }
}

bool NotedBefore(const char* name) {
    PriorName wanted, held;
    RecordForm(name, wanted);
    uint16_t low = 0, high = PriorFiles.Count;
    while (low < high) {
        const uint16_t middle = static_cast<uint16_t>(low + (high - low) / 2);
        ReadName(middle, held);
        const int order = Compare(held, wanted);
        if (order == 0)
            return true;
        if (order < 0)
            low = static_cast<uint16_t>(middle + 1);
        else
            high = middle;
    }
    return false;
}

// Lists the files of the current directory; with `record`, into the record, which has room for
// `room` names. Answers whether the listing was whole; counts the files in `count`.
bool ListFiles(bool record, uint16_t room, uint16_t* count) {
    *count = 0;
    DosFindData found;
    DosError error = DosFindFirst("*.*", ListedFiles, &found);
    for (; error == DosOk; error = DosFindNext(&found)) {
        if ((found.Attributes & FileAttrDirectory) != 0)
            continue;
        if (*count == room)
            return false;
        if (record) {
            PriorName name;
            RecordForm(found.Name, name);
            WriteName(*count, name);
        }
        ++*count;
    }
    // An empty directory answers one of these two; anything else leaves the listing unknown.
    return error == DosErrorNoMoreFiles || error == DosErrorFileNotFound;
}

} // namespace

void RecordPriorFiles() {
    ForgetPriorFiles();
    PriorFiles.Recorded = true;
    // One listing to size the record, one to fill it; a directory that has grown in between
    // is a record that is not whole.
    uint16_t files;
    if (!ListFiles(false, PriorFilesMax, &files)) {
        PriorFiles.Overflowed = true;
        return;
    }
    if (files == 0)
        return;
    const uint32_t bytes = static_cast<uint32_t>(files) * PriorNameSize;
    PriorFiles.Names = DosAllocateMemory(static_cast<uint16_t>((bytes + 15) / 16));
    if (PriorFiles.Names == 0 || !ListFiles(true, files, &PriorFiles.Count)) {
        ForgetPriorFiles();
        PriorFiles.Recorded = true;
        PriorFiles.Overflowed = true;
        return;
    }
    SortNames();
}

void ForgetPriorFiles() {
    if (PriorFiles.Names != 0)
        DosFreeMemory(PriorFiles.Names);
    PriorFiles = PriorFilesState{};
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
