/*
 * Unpacks an archive in two passes. The first goes through every entry, settles where it lands and
 * refuses the whole archive on the first entry that breaks a rule; the second creates folders and
 * files in archive order from the entries collected. Each file is built under a temporary name and
 * renamed when it is complete, and the verification list is written last, so a new list appears
 * only after every entry has succeeded. Functions report failure through the error text and a
 * false result or an exit code.
 */
#include "tools/unpacker/Unpack.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned MsDosDirectoryAttribute = 0x10;
constexpr size_t ChunkSize = 65536;

// One entry as the first pass found it, and all that the second pass needs to write it. Name holds
// the stored bytes, for messages; Target is the checked path, and only it is used to build a path
// on disk.
struct Entry {
    zip_uint64_t Index = 0;
    std::string Name;
    std::string Target;
    bool Directory = false;
    uint64_t Size = 0;
    uint32_t Crc = 0;
    time_t ModifiedTime = 0;
    // Stays in force when the archive gives no Unix permissions.
    mode_t Mode = 0644;
};

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Counted(size_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// "ZIP3.VER" gives 3; anything else 0.
unsigned ListNumber(const std::string& comment) {
    // With three letters before the digits and four characters after them, 8 to 12 characters
    // leave one to five digits.
    if (comment.size() < 8 || comment.size() > 12 || comment.compare(0, 3, "ZIP") != 0 ||
        comment.compare(comment.size() - 4, 4, ".VER") != 0)
        return 0;
    // Seven characters are not digits: "ZIP12.VER" has 9, so two are taken from position 3.
    const std::string digits = comment.substr(3, comment.size() - 7);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0')
        return 0;
    // Five digits at most cannot overflow the conversion; 65535 is accepted and 65536 gives 0.
    const unsigned long number = std::stoul(digits);
    return number <= 0xFFFF ? static_cast<unsigned>(number) : 0;
}

std::string ArchiveError(zip_error_t* error) {
    return zip_error_strerror(error);
}

std::string SystemError() {
    return std::strerror(errno);
}

// Reads an entry's kind and permissions from its attributes; refuses links and devices.
bool ReadAttributes(zip_t* archive, Entry* entry, std::string* reason) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Without attributes the entry keeps the kind its name gave it and the default permissions.
    if (zip_file_get_external_attributes(archive, entry->Index, 0, &system, &attributes) != 0)
        return true;
    if (system == ZIP_OPSYS_UNIX) {
        // For an entry made on Unix the upper 16 bits hold the file mode, type bits included.
        const mode_t mode = static_cast<mode_t>(attributes >> 16);
        const mode_t type = mode & S_IFMT;
        if (type == S_IFLNK) {
            *reason = "is a symbolic link";
            return false;
        }
        // A type of 0 means that only permissions were stored, and the name then decides between
        // file and folder.
        if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            *reason = "is not a file or a folder";
            return false;
        }
        // Attributes can only turn an entry into a folder; they never undo a trailing separator in
        // its name.
        if (type == S_IFDIR)
            entry->Directory = true;
        // The mask drops the set-user-ID, set-group-ID and sticky bits. Permissions of zero count
        // as not stored, since they would leave a file nobody could open.
        if ((mode & 0777) != 0)
            entry->Mode = mode & 0777;
    } else if (attributes & MsDosDirectoryAttribute) {
        entry->Directory = true;
    }
    return true;
}

bool MakeDirectory(const std::string& path, std::string* error) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    struct stat info {};
    // A folder that is there already is fine. lstat does not follow links, so a symbolic link to a
    // folder is not accepted in its place.
    if (errno == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    *error = "cannot create folder " + path + ": " + SystemError();
    return false;
}

// Writes `bytes` under a temporary name beside `path`, then gives it that name.
bool WriteListFile(const std::string& path, const std::string& bytes, std::string* error) {
    // The temporary file is in the same directory because rename cannot move a file to another
    // file system.
    std::string temporary = path + ".XXXXXX";
    const int file = ::mkstemp(temporary.data());
    if (file < 0) {
        *error = "cannot create " + path + ": " + SystemError();
        return false;
    }
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkstemp creates the file for its owner alone. The permissions are widened to what a plain
    // create would give: a mask of 022 makes 0666 into 0644.
    bool good = ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                ::fchmod(file, 0666 & ~mask) == 0;
    // close stands first so that it runs even after a failed write; its own failure counts too, as
    // a late write error may show only there.
    good = ::close(file) == 0 && good;
    if (!good || ::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + SystemError();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Owns an open entry and closes it on every return path. Copying is disabled because two owners
// would close it twice.
class ArchiveFile {
  public:
    explicit ArchiveFile(zip_file_t* file) : File(file) {}
    ~ArchiveFile() {
        if (File != nullptr)
            zip_fclose(File);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    zip_file_t* File;
};

// Unpacks one file under a temporary name and renames it only once its size and CRC are right.
bool UnpackFile(zip_t* archive, const Entry& entry, const std::string& path, std::string* error) {
    ArchiveFile input(zip_fopen_index(archive, entry.Index, 0));
    if (input.File == nullptr) {
        *error = Quoted(entry.Name) + " cannot be read: " + ArchiveError(zip_get_error(archive));
        return false;
    }
    const std::string folder = fs::path(path).parent_path().string();
    // The file is created in the target's own folder, which must exist by now, so that the final
    // rename stays within one file system.
    std::string temporary = (folder.empty() ? std::string(".") : folder) + "/.unpack-XXXXXX";
    const int output = ::mkstemp(temporary.data());
    if (output < 0) {
        *error = "cannot create a file in " + (folder.empty() ? std::string(".") : folder) + ": " +
                 SystemError();
        return false;
    }
    // For failures while the output is still open: closes it, removes the temporary file and
    // returns false for the caller to pass on. The message is built before the call, so errno is
    // read before close and unlink can change it.
    const auto fail = [&](const std::string& message) {
        ::close(output);
        ::unlink(temporary.c_str());
        *error = message;
        return false;
    };
    std::vector<char> buffer(ChunkSize);
    // This call gives the starting value that the running CRC is continued from.
    uLong crc = crc32(0, Z_NULL, 0);
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(input.File, buffer.data(), buffer.size());
        if (count < 0)
            return fail(Quoted(entry.Name) +
                        " is damaged: " + ArchiveError(zip_file_get_error(input.File)));
        if (count == 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(count));
        total += static_cast<uint64_t>(count);
        // write may take fewer bytes than offered, so the rest of the chunk is offered again until
        // it is all out.
        for (zip_int64_t done = 0; done < count;) {
            const ssize_t written =
                ::write(output, buffer.data() + done, static_cast<size_t>(count - done));
            if (written <= 0)
                return fail("cannot write " + path + ": " + SystemError());
            done += written;
        }
    }
    // The bytes are compared with the size and CRC noted in the first pass, while the file still
    // has its temporary name and an older file at the path is untouched.
    if (total != entry.Size || static_cast<uint32_t>(crc) != entry.Crc)
        return fail(Quoted(entry.Name) + " is damaged: its CRC or size does not match");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The stored time serves as both access and modification time. It is set after the last write,
    // which would otherwise replace it with the current time.
    const struct timespec times[2] = {{entry.ModifiedTime, 0}, {entry.ModifiedTime, 0}};
    if (::fchmod(output, entry.Mode & ~mask) != 0 || ::futimens(output, times) != 0)
        return fail("cannot write " + path + ": " + SystemError());
    // From here the descriptor is gone even if close fails, so the cleanup is written out instead
    // of using fail, which would close it again.
    if (::close(output) != 0) {
        ::unlink(temporary.c_str());
        *error = "cannot write " + path + ": " + SystemError();
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + SystemError();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Owns the open archive for the whole of Unpack. The archive is only read, so it is discarded
// rather than closed with changes written back.
class Archive {
  public:
    explicit Archive(zip_t* archive) : Handle(archive) {}
    ~Archive() {
        if (Handle != nullptr)
            zip_discard(Handle);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    zip_t* Handle;
};

// Checks every entry before anything is written, so a hostile archive leaves nothing behind.
int ReadEntries(zip_t* archive, const std::string& directory, const std::string& ownPath,
                const std::string& listName, UnpackOptions options, std::vector<Entry>* entries,
                std::string* error) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::string ownName;
    std::error_code failure;
    // The program's name matters only if it lies in the directory being written. The two folders
    // are compared as file system objects, so "." matches a full path. An empty name means that
    // there is nothing to protect.
    if (!ownPath.empty() && fs::equivalent(fs::path(ownPath).parent_path(), directory, failure))
        ownName = UpperAscii(fs::path(ownPath).filename().string());
    std::set<std::string> files, folders;
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        entry.Index = static_cast<zip_uint64_t>(i);
        // The raw flag gives the stored bytes without conversion, so the checks see what the
        // archive really holds.
        const char* name = zip_get_name(archive, entry.Index, ZIP_FL_ENC_RAW);
        zip_stat_t stat;
        if (name == nullptr || zip_stat_index(archive, entry.Index, ZIP_FL_ENC_RAW, &stat) != 0) {
            *error = "the archive is damaged: " + ArchiveError(zip_get_error(archive));
            return UnpackDamaged;
        }
        entry.Name = name;
        std::string reason;
        // The name is checked before the attributes, because EntryTarget sets Directory from the
        // name and ReadAttributes may then switch it on.
        if (!EntryTarget(entry.Name, options.Directories, &entry.Target, &entry.Directory,
                         &reason) ||
            !ReadAttributes(archive, &entry, &reason)) {
            *error = "refused entry " + Quoted(entry.Name) + ": it " + reason;
            return UnpackRefused;
        }
        if (!entry.Directory) {
            if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                stat.encryption_method != ZIP_EM_NONE) {
                *error = "refused entry " + Quoted(entry.Name) + ": it is encrypted";
                return UnpackRefused;
            }
            // A missing size or CRC would leave UnpackFile nothing to compare with, and an
            // unsupported method would fail only after other files had been written.
            if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_CRC) ||
                ((stat.valid & ZIP_STAT_COMP_METHOD) &&
                 !zip_compression_method_supported(stat.comp_method, 0))) {
                *error =
                    "the archive is damaged: entry " + Quoted(entry.Name) + " cannot be unpacked";
                return UnpackDamaged;
            }
            entry.Size = stat.size;
            entry.Crc = stat.crc;
        }
        if (stat.valid & ZIP_STAT_MTIME)
            entry.ModifiedTime = stat.mtime;
        // Without -d folder entries are dropped, but only after their names and attributes have
        // passed the same checks as the rest.
        if (!options.Directories && entry.Directory)
            continue;
        // Names are compared in upper case, so "Readme.txt" and "README.TXT" count as one target.
        const std::string upper = UpperAscii(entry.Target);
        if (upper == UpperAscii(listName) || (!ownName.empty() && upper == ownName)) {
            *error = "refused entry " + Quoted(entry.Name) + ": it would replace " +
                     (upper == ownName ? std::string("this program") : listName);
            return UnpackRefused;
        }
        // Notes every folder on the way: "A/B/C.TXT" adds "A" and "A/B", even when the archive has
        // no entries for them.
        for (size_t slash = upper.find('/'); slash != std::string::npos;
             slash = upper.find('/', slash + 1))
            folders.insert(upper.substr(0, slash));
        // A folder may occur repeatedly, a file target only once. Without -d, "A/X.TXT" and
        // "B/X.TXT" both become "X.TXT", and the second is refused.
        if (entry.Directory) {
            folders.insert(upper);
        } else if (!files.insert(upper).second) {
            *error =
                "refused entry " + Quoted(entry.Name) + ": another entry lands on " + entry.Target;
            return UnpackRefused;
        }
        entries->push_back(entry);
    }
    // This waits until all entries are known, since a file "A" and an entry "A/B" may come in
    // either order.
    for (const std::string& file : files) {
        if (folders.count(file) != 0) {
            *error = "the archive is damaged: " + file + " is both a file and a folder";
            return UnpackDamaged;
        }
    }
    if (!options.Overwrite) {
        for (const Entry& entry : *entries) {
            struct stat info {};
            // lstat also finds a symbolic link whose target is missing, so such a link counts as
            // an existing file. Folders are exempt, as MakeDirectory accepts those already there.
            if (!entry.Directory && ::lstat((directory + "/" + entry.Target).c_str(), &info) == 0) {
                *error = entry.Target + " exists already; -o replaces existing files";
                return UnpackRefused;
            }
        }
    }
    return UnpackDone;
}

} // namespace

// Splits the name at both kinds of slash, checks each part and joins them again with '/'.
// "DIR\SUB\A.TXT" becomes "DIR/SUB/A.TXT" with folders kept and "A.TXT" without.
bool EntryTarget(const std::string& name, bool keepDirectories, std::string* target,
                 bool* directory, std::string* reason) {
    if (name.empty()) {
        *reason = "has no name";
        return false;
    }
    if (name[0] == '/' || name[0] == '\\') {
        *reason = "has an absolute path";
        return false;
    }
    if (name.find(':') != std::string::npos) {
        *reason = "names a drive or a device";
        return false;
    }
    // A line end in a name would make the list name other files than those unpacked.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            *reason = "has a control character in its name";
            return false;
        }
    *directory = name.back() == '/' || name.back() == '\\';
    // Only one trailing separator is removed, so "A//" leaves "A/", whose empty last part is
    // refused below.
    const std::string path = *directory ? name.substr(0, name.size() - 1) : name;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of("/\\", start);
        parts.push_back(path.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // All parts are checked even when only the last will be used, so "../A.TXT" is refused in flat
    // mode too.
    for (const std::string& part : parts) {
        if (part == "..") {
            *reason = "would land outside the directory";
            return false;
        }
        if (part.empty() || part == ".") {
            *reason = "is not a plain relative name";
            return false;
        }
    }
    if (!keepDirectories) {
        *target = parts.back();
        return true;
    }
    target->clear();
    for (const std::string& part : parts)
        *target += (target->empty() ? "" : "/") + part;
    return true;
}

int Unpack(const std::string& archivePath, const std::string& directory, const std::string& ownPath,
           UnpackOptions options, std::ostream& out, std::string* error) {
    int openCode = 0;
    // ZIP_CHECKCONS asks the library for stricter consistency checks while opening, before any
    // entry is looked at.
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openCode));
    if (archive.Handle == nullptr) {
        zip_error_t openError;
        zip_error_init_with_code(&openError, openCode);
        *error = openCode == ZIP_ER_NOZIP
                     ? std::string("no archive found at the end of this program (missing, cut "
                                   "short or damaged)")
                     : "the archive is damaged: " + ArchiveError(&openError);
        // Frees the text held by the error object, which is possible here because the message has
        // been copied into a string.
        zip_error_fini(&openError);
        return UnpackDamaged;
    }
    int commentLength = 0;
    // The comment comes with a length and need not end in a NUL, so the string is built from both.
    const char* comment = zip_get_archive_comment(archive.Handle, &commentLength, ZIP_FL_ENC_RAW);
    const unsigned number =
        comment == nullptr ? 0
                           : ListNumber(std::string(comment, static_cast<size_t>(commentLength)));
    if (number == 0) {
        *error = "the archive does not name its verification list (its comment must be "
                 "ZIP<n>.VER)";
        return UnpackDamaged;
    }
    const std::string listName = "ZIP" + std::to_string(number) + ".VER";

    std::vector<Entry> entries;
    const int checked =
        ReadEntries(archive.Handle, directory, ownPath, listName, options, &entries, error);
    if (checked != UnpackDone)
        return checked;

    std::string list;
    std::set<std::string> listed;
    size_t files = 0;
    // Creates the folders of a target from the outermost inwards. For the file "A/B/C.TXT" it
    // makes "A" and "A/B" and stops; for the folder "A/B" includeLast adds the last part as well.
    // In flat mode a target has no slash and nothing is made.
    const auto makeFolders = [&](const std::string& target, bool includeLast) {
        for (size_t slash = target.find('/');; slash = target.find('/', slash + 1)) {
            if (slash == std::string::npos && !includeLast)
                return true;
            const std::string folder = target.substr(0, slash);
            // The set makes each folder appear once in the output and the list, however many
            // entries share it. A folder already on disk is listed as well.
            if (listed.insert(UpperAscii(folder)).second) {
                if (!MakeDirectory(directory + "/" + folder, error))
                    return false;
                out << "creating " << folder << "/\n";
                // The trailing slash tells a folder from a file in the list, and a parent stands
                // before what it contains.
                list += folder + "/\r\n";
            }
            if (slash == std::string::npos)
                return true;
        }
    };
    for (const Entry& entry : entries) {
        if (!makeFolders(entry.Target, entry.Directory))
            return UnpackDamaged;
        if (entry.Directory)
            continue;
        out << "unpacking " << entry.Target << " (" << entry.Size << " bytes)\n";
        // Flushed first so that the name is visible while a large file is being unpacked, and
        // before any error about it.
        out.flush();
        if (!UnpackFile(archive.Handle, entry, directory + "/" + entry.Target, error))
            return UnpackDamaged;
        list += entry.Target + "\r\n";
        ++files;
    }
    if (!WriteListFile(directory + "/" + listName, list, error))
        return UnpackDamaged;
    out << listName << ": " << Counted(files, "file") << ", " << Counted(listed.size(), "folder")
        << "\n";
    return UnpackDone;
}
