#include "tools/packer/MemberArchive.h"

#include "base/JournalRecord.h"
#include "tools/packer/DosNames.h"
#include "tools/packer/MemberChecksum.h"
#include "tools/packer/Text.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Names the installer itself creates and deletes in the install directory (the rollback
// journal's among them), and those its command line "temp -d -o" would run in the member's place:
// the interpreter tries TEMP.COM before TEMP.EXE, and TEMP.BAT when TEMP.EXE is gone.
bool IsWorkingFileName(const std::string& name) {
    const std::string upper = UpperAscii(name);
    if (upper == "TEMP.EXE" || upper == "TEMP.LOG" || upper == "TEMP.COM" || upper == "TEMP.BAT")
        return true;
    if (IsJournalName(upper.data(), upper.size()))
        return true;
    if (upper.size() < 8 || upper.compare(0, 3, "ZIP") != 0 ||
        upper.compare(upper.size() - 4, 4, ".VER") != 0)
        return false;
    const std::string digits = upper.substr(3, upper.size() - 7);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

// The installer reads its lists in lines of at most 99 characters, the line end included.
constexpr size_t MaxListedName = 98;

// Collects the entries below `folder`, whose stored names start with `prefix`.
bool CollectBelow(const fs::path& folder, const std::string& prefix,
                  std::vector<ArchiveEntry>* entries, FolderSummary* summary, std::string* error) {
    std::vector<fs::directory_entry> children;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure))
        children.push_back(*it);
    if (failure) {
        *error = "cannot read folder " + folder.string() + ": " + failure.message();
        return false;
    }
    std::sort(children.begin(), children.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return UpperAscii(a.path().filename().string()) <
                         UpperAscii(b.path().filename().string());
              });
    for (size_t i = 0; i < children.size(); ++i) {
        const fs::path& path = children[i].path();
        const std::string name = path.filename().string();
        const std::string device = DosDeviceOf(name);
        if (!device.empty()) {
            *error = path.string() + ": \"" + name + "\" is the DOS device " + device +
                     ": DOS opens the device for that name, whatever its extension, and no file "
                     "of it can be installed; give it another name";
            return false;
        }
        if (!IsDosName(name)) {
            *error = path.string() + ": \"" + name +
                     "\" is not a DOS 8.3 name (1 to 8 characters, a dot and 1 to 3 more)";
            return false;
        }
        if (i > 0 && UpperAscii(children[i - 1].path().filename().string()) == UpperAscii(name)) {
            *error = path.string() + ": DOS does not tell \"" + name + "\" and \"" +
                     children[i - 1].path().filename().string() + "\" apart";
            return false;
        }
        if (prefix.empty() && IsWorkingFileName(name)) {
            *error = path.string() + ": \"" + name +
                     "\" is a name the installer uses for its own working files";
            return false;
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            *error = "cannot read " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            *error = path.string() + ": links are not packed; copy the file in its place";
            return false;
        }
        const std::string stored = prefix + name + (S_ISDIR(info.st_mode) ? "/" : "");
        if (stored.size() > MaxListedName) {
            *error = path.string() + ": \"" + stored + "\" is longer than the " +
                     std::to_string(MaxListedName) +
                     " characters the installer reads from a line of its lists";
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            ArchiveEntry entry;
            entry.Name = prefix + name + "/";
            entry.UnixMode = S_IFDIR | 0755;
            entry.ModifiedTime = info.st_mtime;
            entries->push_back(entry);
            ++summary->Directories;
            summary->Entries.push_back(PackedEntry{entry.Name, 0});
            if (!CollectBelow(path, entry.Name, entries, summary, error))
                return false;
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = path.string() + ": only files and folders can be packed";
            return false;
        }
        ArchiveEntry entry;
        entry.Name = prefix + name;
        if (!ReadWholeFile(path.string(), &entry.Data)) {
            *error = "cannot read " + path.string();
            return false;
        }
        entry.UnixMode = S_IFREG | (info.st_mode & 0777);
        entry.ModifiedTime = info.st_mtime;
        summary->Bytes += entry.Data.size();
        ++summary->Files;
        summary->Entries.push_back(PackedEntry{entry.Name, entry.Data.size()});
        entries->push_back(std::move(entry));
    }
    return true;
}

// A libzip source that keeps the archive in memory after `Prefix`, so that every offset libzip
// records already counts the stub in front of it.
struct MemoryTarget {
    std::string Prefix;
    std::string Committed;
    std::string Writing;
    uint64_t ReadPosition = 0;
    uint64_t WritePosition = 0;
    zip_error_t Error;
};

zip_int64_t MemoryTargetCommand(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
    MemoryTarget& target = *static_cast<MemoryTarget*>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &target.Error);
        if (stat == nullptr)
            return -1;
        zip_stat_init(stat);
        stat->size = target.Committed.size();
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
        target.ReadPosition = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const uint64_t count =
            std::min<uint64_t>(length, target.Committed.size() - target.ReadPosition);
        std::memcpy(data, target.Committed.data() + target.ReadPosition, count);
        target.ReadPosition += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t position = zip_source_seek_compute_offset(
            target.ReadPosition, target.Committed.size(), data, length, &target.Error);
        if (position < 0)
            return -1;
        target.ReadPosition = static_cast<uint64_t>(position);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(target.ReadPosition);
    case ZIP_SOURCE_BEGIN_WRITE:
        target.Writing = target.Prefix;
        target.WritePosition = target.Writing.size();
        return 0;
    case ZIP_SOURCE_WRITE: {
        if (target.Writing.size() < target.WritePosition + length)
            target.Writing.resize(target.WritePosition + length);
        std::memcpy(target.Writing.data() + target.WritePosition, data, length);
        target.WritePosition += length;
        return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t position = zip_source_seek_compute_offset(
            target.WritePosition, target.Writing.size(), data, length, &target.Error);
        if (position < static_cast<zip_int64_t>(target.Prefix.size())) {
            zip_error_set(&target.Error, ZIP_ER_SEEK, 0);
            return -1;
        }
        target.WritePosition = static_cast<uint64_t>(position);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(target.WritePosition);
    case ZIP_SOURCE_COMMIT_WRITE:
        target.Committed = std::move(target.Writing);
        target.Writing.clear();
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        target.Writing.clear();
        return 0;
    case ZIP_SOURCE_REMOVE:
        target.Committed.clear();
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&target.Error, data, length);
    case ZIP_SOURCE_FREE:
        return 0; // the target belongs to WriteMemberArchive
    default:
        zip_error_set(&target.Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Files are deflated before the archive is written, on every processor at once, exactly as
// libzip deflates (raw deflate at the level with zlib's largest memory level), and libzip stores
// the result as it is: the same archive, in a fraction of the time on a machine of many cores.
constexpr zip_uint16_t DeflateVersionNeeded = 20;
constexpr zip_uint16_t CompressionFlagsMask = 0x0836; // the bits libzip lets a source set

// How libzip marks the level in the general-purpose bits: maximum for 8 and 9, fast for 1 and 2.
zip_uint16_t CompressionFlags(int level) {
    return level >= 8 ? 1 << 1 : level <= 2 ? 1 << 2 : 0;
}

struct DeflatedData {
    bool Done = false; // otherwise libzip compresses the entry itself
    int Level = DefaultDeflateLevel;
    std::string Bytes;
    uint64_t Size = 0;
    uint32_t Crc = 0;
    uint64_t ReadPosition = 0;
    zip_error_t Error;
};

bool Deflatable(const ArchiveEntry& entry) {
    const bool directory = !entry.Name.empty() && entry.Name.back() == '/';
    // libzip stores an empty file rather than deflating it
    return !directory && !entry.Store && !entry.Data.empty() && entry.Data.size() <= UINT_MAX;
}

void Deflate(const std::string& data, std::string* scratch, DeflatedData* out) {
    z_stream stream{};
    if (deflateInit2(&stream, out->Level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    scratch->resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(scratch->data());
    stream.avail_out = static_cast<uInt>(scratch->size());
    const int result = deflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return;
    out->Bytes.assign(scratch->data(), produced);
    out->Size = data.size();
    out->Crc =
        static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    out->Done = true;
}

// The processors this process may run on, which a container or taskset may make fewer than
// the machine has.
size_t UsableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<size_t>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<DeflatedData> DeflateAll(const std::vector<ArchiveEntry>& entries, int level) {
    std::vector<DeflatedData> deflated(entries.size());
    for (DeflatedData& data : deflated)
        data.Level = level;
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // the largest first, so that no processor is left with a large file at the end
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entries[a].Data.size() > entries[b].Data.size();
    });
    std::atomic<size_t> next{0};
    const auto work = [&] {
        std::string scratch;
        for (size_t i; (i = next++) < order.size();)
            if (Deflatable(entries[order[i]]))
                Deflate(entries[order[i]].Data, &scratch, &deflated[order[i]]);
    };
    const size_t helpers = std::min(UsableProcessors(), std::max<size_t>(entries.size(), 1)) - 1;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads, the same work
        }
    }
    work();
    for (std::thread& thread : threads)
        thread.join();
    return deflated;
}

zip_int64_t DeflatedDataCommand(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
    DeflatedData& deflated = *static_cast<DeflatedData*>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    case ZIP_SOURCE_STAT: {
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &deflated.Error);
        if (stat == nullptr)
            return -1;
        zip_stat_init(stat);
        stat->size = deflated.Size;
        stat->comp_size = deflated.Bytes.size();
        stat->crc = deflated.Crc;
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->encryption_method = ZIP_EM_NONE;
        stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                       ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        zip_file_attributes_t* attributes =
            ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &deflated.Error);
        if (attributes == nullptr)
            return -1;
        attributes->valid |=
            ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->version_needed = DeflateVersionNeeded;
        attributes->general_purpose_bit_flags = CompressionFlags(deflated.Level);
        attributes->general_purpose_bit_mask = CompressionFlagsMask;
        return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_OPEN:
        deflated.ReadPosition = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const uint64_t count =
            std::min<uint64_t>(length, deflated.Bytes.size() - deflated.ReadPosition);
        std::memcpy(data, deflated.Bytes.data() + deflated.ReadPosition, count);
        deflated.ReadPosition += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: // the data belongs to WriteMemberArchive
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&deflated.Error, data, length);
    default:
        zip_error_set(&deflated.Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The path's names one by one in upper case, so that sorting by them lists a folder right
// before its contents, as CollectBelow does.
std::vector<std::string> SortKey(const std::string& name) {
    std::vector<std::string> parts;
    for (size_t start = 0; start < name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        parts.push_back(UpperAscii(name.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// Adds the entries of a further folder of a member: its files replace those of the same name,
// folders already there stay one.
bool MergeEntries(const std::string& folder, std::vector<ArchiveEntry> more,
                  std::vector<ArchiveEntry>* entries, FolderSummary* summary, std::string* error) {
    for (ArchiveEntry& entry : more) {
        const bool directory = entry.Name.back() == '/';
        const std::string bare =
            directory ? entry.Name.substr(0, entry.Name.size() - 1) : entry.Name;
        auto same = std::find_if(entries->begin(), entries->end(), [&](const ArchiveEntry& e) {
            const std::string name =
                e.Name.back() == '/' ? e.Name.substr(0, e.Name.size() - 1) : e.Name;
            return UpperAscii(name) == UpperAscii(bare);
        });
        if (same == entries->end()) {
            entries->push_back(std::move(entry));
        } else if ((same->Name.back() == '/') != directory) {
            *error = folder + ": \"" + entry.Name + "\" is a file in one folder of the member " +
                     "and a folder in another";
            return false;
        } else if (!directory) {
            *same = std::move(entry);
        }
    }
    std::stable_sort(entries->begin(), entries->end(),
                     [](const ArchiveEntry& a, const ArchiveEntry& b) {
                         return SortKey(a.Name) < SortKey(b.Name);
                     });
    *summary = FolderSummary{};
    for (const ArchiveEntry& entry : *entries) {
        const bool directory = entry.Name.back() == '/';
        summary->Entries.push_back(PackedEntry{entry.Name, entry.Data.size()});
        if (directory) {
            ++summary->Directories;
        } else {
            ++summary->Files;
            summary->Bytes += entry.Data.size();
        }
    }
    return true;
}

bool SetEntryTime(zip_t* archive, zip_uint64_t at, int64_t seconds) {
    zip_uint16_t time = 0, date = 0;
    DosTimeOf(seconds >= 0 ? seconds : static_cast<int64_t>(std::time(nullptr)), &time, &date);
    return zip_file_set_dostime(archive, at, time, date, 0) == 0;
}

std::string ArchiveError(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

} // namespace

void DosTimeOf(int64_t seconds, uint16_t* time, uint16_t* date) {
    const time_t when = static_cast<time_t>(std::clamp<int64_t>(seconds, 315532800, 4354819198));
    std::tm utc{};
    gmtime_r(&when, &utc);
    *date = static_cast<uint16_t>((utc.tm_year - 80) << 9 | (utc.tm_mon + 1) << 5 | utc.tm_mday);
    *time = static_cast<uint16_t>(utc.tm_hour << 11 | utc.tm_min << 5 | utc.tm_sec / 2);
}

std::string VerificationListName(unsigned memberNumber) {
    return "ZIP" + std::to_string(memberNumber) + ".VER";
}

bool CollectFolder(const std::string& folder, std::vector<ArchiveEntry>* entries,
                   FolderSummary* summary, std::string* error) {
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        *error = "folder " + folder + " does not exist or is not a folder";
        return false;
    }
    *summary = FolderSummary{};
    entries->clear();
    if (!CollectBelow(folder, "", entries, summary, error))
        return false;
    if (entries->empty()) {
        *error = "folder " + folder + " is empty: a member must hold at least one file or folder";
        return false;
    }
    return true;
}

bool WriteMemberArchive(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                        const std::string& comment, std::string* member, std::string* error,
                        int level) {
    MemoryTarget target;
    target.Prefix = stub;
    zip_error_init(&target.Error);
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* source = zip_source_function_create(MemoryTargetCommand, &target, &openError);
    zip_t* archive = source == nullptr
                         ? nullptr
                         : zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (archive == nullptr) {
        *error = std::string("cannot start the archive: ") + zip_error_strerror(&openError);
        if (source != nullptr)
            zip_source_free(source);
        zip_error_fini(&openError);
        zip_error_fini(&target.Error);
        return false;
    }
    zip_error_fini(&openError);

    std::vector<DeflatedData> deflated = DeflateAll(entries, level);
    for (DeflatedData& data : deflated)
        zip_error_init(&data.Error);
    bool good = true;
    for (size_t e = 0; e < entries.size(); ++e) {
        const ArchiveEntry& entry = entries[e];
        const bool directory = !entry.Name.empty() && entry.Name.back() == '/';
        const bool done = deflated[e].Done;
        zip_int64_t index = -1;
        if (directory) {
            index = zip_dir_add(archive, entry.Name.c_str(), ZIP_FL_ENC_CP437);
        } else {
            zip_source_t* data =
                done ? zip_source_function(archive, DeflatedDataCommand, &deflated[e])
                     : zip_source_buffer(archive, entry.Data.data(), entry.Data.size(), 0);
            if (data != nullptr) {
                index = zip_file_add(archive, entry.Name.c_str(), data, ZIP_FL_ENC_CP437);
                if (index < 0)
                    zip_source_free(data);
            }
        }
        const zip_uint64_t at = static_cast<zip_uint64_t>(index);
        const uint32_t attributes = (entry.UnixMode << 16) | (directory ? 0x10u : 0u);
        if (index < 0 ||
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, attributes) != 0 ||
            (!directory && !done &&
             zip_set_file_compression(archive, at, entry.Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                      entry.Store ? 0 : level) != 0) ||
            !SetEntryTime(archive, at, entry.ModifiedTime)) {
            *error = "cannot add " + entry.Name + ": " + ArchiveError(archive);
            good = false;
            break;
        }
    }
    if (good && zip_set_archive_comment(archive, comment.data(),
                                        static_cast<zip_uint16_t>(comment.size())) != 0) {
        *error = "cannot set the archive comment: " + ArchiveError(archive);
        good = false;
    }
    if (good && zip_close(archive) != 0) {
        *error = "cannot write the archive: " + ArchiveError(archive);
        good = false;
    }
    if (!good)
        zip_discard(archive);
    for (DeflatedData& data : deflated)
        zip_error_fini(&data.Error);
    zip_error_fini(&target.Error);
    if (good)
        *member = std::move(target.Committed);
    return good;
}

bool BuildMember(const std::string& stub, const std::vector<std::string>& folders,
                 unsigned memberNumber, int level, std::string* member, FolderSummary* summary,
                 std::string* error) {
    std::vector<ArchiveEntry> entries;
    if (!CollectFolder(folders.at(0), &entries, summary, error))
        return false;
    for (size_t f = 1; f < folders.size(); ++f) {
        std::vector<ArchiveEntry> more;
        FolderSummary ignored;
        if (!CollectFolder(folders[f], &more, &ignored, error) ||
            !MergeEntries(folders[f], std::move(more), &entries, summary, error))
            return false;
    }
    const std::string& folder = folders[0];
    if (!WriteMemberArchive(stub + ChecksumPlaceholder(), entries,
                            VerificationListName(memberNumber), member, error, level)) {
        *error = folder + ": " + *error;
        return false;
    }
    if (!SealMember(member, stub.size())) {
        *error = folder + ": the member's archive has no end record to seal it by";
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return false;
    *bytes = content.str();
    return true;
}
