/*
 * Gives callers one way to read a range of a medium's file, whether it is a file of a folder, lies
 * in place inside an image, or had to be copied out. The two OpenReadBack calls settle where the
 * bytes are and fill in Descriptor, Offset and Size. The reading calls count from the file's own
 * start and go through ReadBack, which checks the range and adds Offset.
 */
#include "tools/packer/ReadBackFile.h"

#include "tools/packer/FileBytes.h"
#include "tools/packer/WorkFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReadBackFile::~ReadBackFile() {
    if (Descriptor >= 0)
        close(Descriptor);
}

bool OpenReadBack(const std::string& path, ReadBackFile* file, std::string* error) {
    // Without blocking: a FIFO is no file of a medium.
    file->Descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    // On failure an open descriptor stays in `file`, whose destructor closes it.
    if (file->Descriptor < 0 || fstat(file->Descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = file->Descriptor < 0 ? std::strerror(errno) : "not a regular file";
        return false;
    }
    file->Offset = 0;
    file->Size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool OpenReadBack(const MediumItem& item, ReadBackFile* file, std::string* error, uint64_t most) {
    if (!item.InImage)
        return OpenReadBack(item.Path, file, error);
    if (!OpenReadBack(item.Path, file, error)) {
        *error = "the image " + item.Path + " cannot be read: " + *error;
        return false;
    }
    const CdImageFile& place = *item.InImage;
    if (!place.InPlace) {
        WorkFile copy;
        if (!OpenWorkFile(ScratchFolder(), &copy, error) ||
            !CopyCdImageFile(item.Path, place, most, copy.Descriptor, error))
            return false;
        // The working file's descriptor replaces the image's and changes owner: the -1 left in
        // `copy` keeps it from having two.
        close(file->Descriptor);
        file->Descriptor = copy.Descriptor;
        copy.Descriptor = -1;
        file->Offset = 0;
        file->Size = place.Size;
        return true;
    }
    // Subtracting after the first test cannot wrap, as Offset + Size could: in an image of 1000
    // bytes, offset 900 leaves 100, too few for a file of 200.
    if (place.Offset > file->Size || file->Size - place.Offset < place.Size) {
        *error = "it runs to byte " + std::to_string(place.Offset + place.Size) +
                 " of the image, which ends at " + std::to_string(file->Size);
        return false;
    }
    file->Offset = place.Offset;
    file->Size = place.Size;
    return true;
}

bool ReadBack(const ReadBackFile& file, uint64_t offset, void* bytes, size_t count) {
    if (offset > file.Size || file.Size - offset < count)
        return false;
    return ReadAt(file.Descriptor, file.Offset + offset, bytes, count);
}

bool ReadBackHead(const ReadBackFile& file, size_t most, std::string* bytes) {
    bytes->assign(static_cast<size_t>(std::min<uint64_t>(file.Size, most)), '\0');
    return ReadBack(file, 0, bytes->data(), bytes->size());
}

bool ReadBackTail(const ReadBackFile& file, size_t most, std::string* bytes) {
    bytes->assign(static_cast<size_t>(std::min<uint64_t>(file.Size, most)), '\0');
    return ReadBack(file, file.Size - bytes->size(), bytes->data(), bytes->size());
}

bool FindInReadBack(const ReadBackFile& file, const std::string& text, bool* found) {
    *found = false;
    // Each piece overlaps the one before by the text's length less one, so that none is missed
    // where two pieces meet.
    std::string piece;
    // A text of 5 bytes gives a step of 1048576 - 4 = 1048572. The text must be no longer than a
    // piece, or the subtraction would wrap.
    const uint64_t step = ReadBackPieceBytes - (text.empty() ? 0 : text.size() - 1);
    for (uint64_t at = 0; at < file.Size && !*found; at += step) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(file.Size - at, ReadBackPieceBytes)));
        if (!ReadBack(file, at, piece.data(), piece.size()))
            return false;
        *found = piece.find(text) != std::string::npos;
        // Once a piece reaches the file's end, another step could only read overlap again.
        if (at + piece.size() >= file.Size)
            break;
    }
    return true;
}
