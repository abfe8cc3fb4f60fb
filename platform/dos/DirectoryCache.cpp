// Keeping DOSBox 0.74's directory cache off freed memory.
//
// The cache points its search slot 0 at the last directory it read while that slot is free, and
// every delete on the drive decrements a count in that directory. Dropping a directory's cached
// listing (a delete, a rename or a new directory in it) frees the entries of its children and
// their subtrees, but clears the slot only when it points at a direct child: a deeper directory
// (C:\QUARN\TQ when C:\test.fil goes) stays in the slot freed, and the next delete writes into
// freed memory, which in time aborts DOSBox. A search of the root puts the root into slot 0 and
// keeps the slot taken (unless a search elsewhere holds it, which only a program without this
// guard can leave), and the root's entry is never freed, so lookups read directories through
// other slots. The slot comes free again when the root's own listing is dropped, so the
// root is searched before each search, each delete and each child program, on the drive they
// act on. On DOS itself this only reads the root directory.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"

namespace {
uint8_t RootArea[43]; // a disk transfer area of its own: the callers' searches set theirs again
}

void SearchDriveRoot(const char* path) {
    char pattern[] = "?:\\*.*";
    const char* root = pattern + 2;
    if (path != nullptr && path[0] != '\0' && path[1] == ':') {
        pattern[0] = path[0];
        root = pattern;
    }
    DosRegisters area;
    area.Ax = 0x1A00;
    area.Dx = NearOffset(RootArea);
    CallDos(area);
    // To its end: DOSBox keeps a copy of the listing for each search until then.
    DosRegisters r;
    r.Ax = 0x4E00;
    r.Cx = FileAttrNormal;
    r.Dx = NearOffset(root);
    while (!CallDos(r))
        r.Ax = 0x4F00;
}
