// Files through INT 21h.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"

namespace {

// Shared by the calls that answer a new handle in AX. `cx` carries the attributes when creating;
// opening passes 0. On an error `*handle` keeps its old value.
DosError HandleCall(uint16_t ax, uint16_t cx, const char* path, DosHandle* handle) {
    DosRegisters r;
    r.Ax = ax;
    r.Cx = cx;
    r.Dx = NearOffset(path);
    const bool carry = CallDos(r);
    if (!carry)
        *handle = r.Ax;
    return DosResult(carry, r);
}

// The disk transfer area as DOS writes it: packed, unlike DosFindData, whose 32-bit size the
// compiler aligns.
uint8_t TransferArea[43];

// The transfer area is set on every call because SearchDriveRoot leaves DOS pointing at its own.
// When the search fails, `found` is left untouched and DOS's code is returned, such as 18 for no
// more files.
DosError Find(uint16_t ax, const char* pattern, uint16_t attributes, DosFindData* found) {
    DosRegisters area;
    area.Ax = 0x1A00;
    area.Dx = NearOffset(TransferArea);
    CallDos(area);
    DosRegisters r;
    r.Ax = ax;
    r.Cx = attributes;
    r.Dx = NearOffset(pattern);
    const bool carry = CallDos(r);
    if (carry)
        return r.Ax;
    // These 21 bytes are DOS's own search state, which DosFindNext hands back to continue the
    // search.
    for (int i = 0; i < 21; ++i)
        found->Reserved[i] = TransferArea[i];
    found->Attributes = TransferArea[21];
    found->Time = static_cast<uint16_t>(TransferArea[22] | TransferArea[23] << 8);
    found->Date = static_cast<uint16_t>(TransferArea[24] | TransferArea[25] << 8);
    // Little-endian: bytes 00 10 00 00 give 4096. Each byte is widened before its shift, so a top
    // byte of 0x80 or more does not run into the sign of an int.
    found->Size = static_cast<uint32_t>(TransferArea[26]) |
                  static_cast<uint32_t>(TransferArea[27]) << 8 |
                  static_cast<uint32_t>(TransferArea[28]) << 16 |
                  static_cast<uint32_t>(TransferArea[29]) << 24;
    for (int i = 0; i < 13; ++i)
        found->Name[i] = static_cast<char>(TransferArea[30 + i]);
    found->Name[12] = '\0';
    return DosOk;
}

} // namespace

DosError DosCreateFile(const char* path, uint16_t attributes, DosHandle* handle) {
    return HandleCall(0x3C00, attributes, path, handle);
}

DosError DosOpenFile(const char* path, uint8_t mode, DosHandle* handle) {
    return HandleCall(static_cast<uint16_t>(0x3D00 | mode), 0, path, handle);
}

DosError DosCloseFile(DosHandle handle) {
    DosRegisters r;
    r.Ax = 0x3E00;
    r.Bx = handle;
    return DosResult(CallDos(r), r);
}

// A read at the end of the file succeeds with `*done` 0, so the end shows in the count and not in
// the error.
DosError DosReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    DosRegisters r;
    r.Ax = 0x3F00;
    r.Bx = handle;
    r.Cx = count;
    r.Dx = NearOffset(buffer);
    const bool carry = CallDos(r);
    *done = carry ? 0 : r.Ax;
    return DosResult(carry, r);
}

// A full disk gives DosOk with `*done` below `count`, so callers must compare the two. A `count`
// of 0 cuts or extends the file to the current position.
DosError DosWriteFile(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    DosRegisters r;
    r.Ax = 0x4000;
    r.Bx = handle;
    r.Cx = count;
    r.Dx = NearOffset(buffer);
    const bool carry = CallDos(r);
    *done = carry ? 0 : r.Ax;
    return DosResult(carry, r);
}

DosError DosDeleteFile(const char* path) {
    SearchDriveRoot(path);
    DosRegisters r;
    r.Ax = 0x4100;
    r.Dx = NearOffset(path);
    return DosResult(CallDos(r), r);
}

DosError DosSeekFile(DosHandle handle, uint8_t origin, int32_t offset, uint32_t* position) {
    DosRegisters r;
    r.Ax = static_cast<uint16_t>(0x4200 | origin);
    r.Bx = handle;
    // The signed offset is split into CX:DX: -2 goes as 0xFFFF and 0xFFFE. The new position comes
    // back in DX:AX.
    r.Cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    r.Dx = static_cast<uint16_t>(offset);
    const bool carry = CallDos(r);
    if (!carry && position != nullptr)
        *position = static_cast<uint32_t>(r.Dx) << 16 | r.Ax;
    return DosResult(carry, r);
}

DosError DosGetFileTime(DosHandle handle, uint16_t* time, uint16_t* date) {
    DosRegisters r;
    r.Ax = 0x5700;
    r.Bx = handle;
    const bool carry = CallDos(r);
    if (!carry) {
        *time = r.Cx;
        *date = r.Dx;
    }
    return DosResult(carry, r);
}

DosError DosSetFileTime(DosHandle handle, uint16_t time, uint16_t date) {
    DosRegisters r;
    r.Ax = 0x5701;
    r.Bx = handle;
    r.Cx = time;
    r.Dx = date;
    return DosResult(CallDos(r), r);
}

// `path` holds a directory on entry and DOS appends the name it made, so the buffer needs 13 spare
// bytes.
DosError DosCreateUniqueFile(char* path, uint16_t attributes, DosHandle* handle) {
    return HandleCall(0x5A00, attributes, path, handle);
}

// Fails when the name already exists, where DosCreateFile would empty the old file.
DosError DosCreateNewFile(const char* path, uint16_t attributes, DosHandle* handle) {
    return HandleCall(0x5B00, attributes, path, handle);
}

DosError DosRenameFile(const char* from, const char* to) {
    SearchDriveRoot(from);
    DosRegisters r;
    r.Ax = 0x5600;
    r.Dx = NearOffset(from);
    r.Di = NearOffset(to); // ES:DI, and ES is the data segment
    return DosResult(CallDos(r), r);
}

DosError DosSetFileAttributes(const char* path, uint16_t attributes) {
    DosRegisters r;
    r.Ax = 0x4301;
    r.Cx = attributes;
    r.Dx = NearOffset(path);
    return DosResult(CallDos(r), r);
}

DosError DosCommitFile(DosHandle handle) {
    DosRegisters r;
    r.Ax = 0x6800;
    r.Bx = handle;
    return DosResult(CallDos(r), r);
}

DosError DosFindFirst(const char* pattern, uint16_t attributes, DosFindData* found) {
    // Must come before Find, since it moves the transfer area and runs a search of its own.
    SearchDriveRoot(pattern);
    return Find(0x4E00, pattern, attributes, found);
}

// `found` must still hold the result of the previous find. Restoring its state first lets several
// searches take turns with the one TransferArea; pattern and attributes are already part of that
// state.
DosError DosFindNext(DosFindData* found) {
    for (int i = 0; i < 21; ++i)
        TransferArea[i] = found->Reserved[i];
    return Find(0x4F00, nullptr, 0, found);
}
