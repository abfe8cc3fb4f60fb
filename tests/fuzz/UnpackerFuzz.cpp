// Any bytes may stand where a member's archive should. The first byte chooses -d, -o and
// whether the archive is the running program itself; the rest is the archive. Whatever it
// holds, the unpacking program writes nothing outside its directory (also not through links
// that were there before), makes no link, leaves nothing but entries and their list, never
// replaces itself, keeps every existing file without -o, and on success leaves a list whose
// every name is there.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/Message.h"
#include "tools/unpacker/host/LinuxSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// What a listing holds for each name: 'F' and the bytes of a file, 'D' for a folder, 'L' and
// the target of a link.
using Tree = std::map<std::string, std::string>;

// Kept for the whole process, like the machine's scratch folder.
const std::string& WorkFolder() {
    static const std::string* const work = new std::string(FreshFuzzMachine() + "/unpack");
    return *work;
}

Tree Listing(const std::string& folder) {
    Tree listing;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        const std::string name = it->path().lexically_relative(folder).string();
        if (it->is_symlink())
            listing[name] = "L" + fs::read_symlink(it->path(), ignored).string();
        else if (it->is_directory())
            listing[name] = "D";
        else
            listing[name] = "F" + ReadHostFile(it->path().string());
    }
    return listing;
}

// The install folder with a file, a folder and links that lead out, beside a file of its own.
void Arrange(const std::string& work) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::create_directories(work + "/install/SUB");
    fs::create_directories(work + "/outside");
    WriteHostFile(work + "/BESIDE.TXT", "beside the install folder");
    WriteHostFile(work + "/install/OLD.DAT", "there before");
    WriteHostFile(work + "/install/SUB/KEEP.TXT", "there before, below");
    fs::create_symlink("../outside", work + "/install/OUTDIR", ignored);
    fs::create_symlink("../BESIDE.TXT", work + "/install/OUTFILE", ignored);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Every target EntryTarget gives is a plain relative name.
void CheckTarget(const std::string& name, bool keep, const std::string& target) {
    const std::string framed = "/" + target + "/";
    if (target.empty() || target.find(':') != std::string::npos ||
        target.find('\\') != std::string::npos ||
        (!keep && target.find('/') != std::string::npos) ||
        framed.find("/../") != std::string::npos || framed.find("/./") != std::string::npos ||
        framed.find("//") != std::string::npos)
        FuzzFailure("entry " + name + " lands on " + target + ", not a plain relative name");
}

// The names below the install folder that the archive's entries may give: the target of every
// name that a central header anywhere in the input carries, and the folders on its way. A
// reader takes its names from central headers only, so this holds all it may unpack.
std::set<std::string> PossibleNames(const std::string& archive, bool keep) {
    std::set<std::string> names;
    const std::string signature("PK\x01\x02", 4);
    for (size_t at = archive.find(signature); at != std::string::npos;
         at = archive.find(signature, at + 1)) {
        if (at + 46 > archive.size())
            break;
        const size_t length = static_cast<uint8_t>(archive[at + 28]) |
                              static_cast<size_t>(static_cast<uint8_t>(archive[at + 29])) << 8;
        if (at + 46 + length > archive.size())
            continue;
        const std::string name = archive.substr(at + 46, length);
        EntryTarget target;
        if (CheckEntryName(name.data(), static_cast<uint16_t>(name.size()), keep, &target) !=
            nullptr)
            continue;
        const std::string path(target.Path, target.Length);
        CheckTarget(name, keep, path);
        names.insert(path);
        for (size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            names.insert(path.substr(0, slash));
    }
    return names;
}

bool IsListName(const std::string& name) {
    return name.size() >= 8 && StartsWith(name, "ZIP") && name.find('/') == std::string::npos &&
           name.compare(name.size() - 4, 4, ".VER") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string archive(reinterpret_cast<const char*>(data + 1), size - 1);
    UnpackOptions options;
    options.Folders = (data[0] & 1) != 0;
    options.Overwrite = (data[0] & 2) != 0;
    const bool itself = (data[0] & 4) != 0; // run as TEMP.EXE in the install folder

    const std::string& work = WorkFolder();
    Arrange(work);
    const std::string install = work + "/install";
    const std::string program = itself ? install + "/TEMP.EXE" : work + "/member.bin";
    WriteHostFile(program, archive);
    const Tree before = Listing(work);
    const std::set<std::string> possible = PossibleNames(archive, options.Folders);

    static const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Message message;
    const int code = UnpackArchiveFile(program.c_str(), install.c_str(),
                                       itself ? program.c_str() : "", options, discard, message);
    const std::string error = message.Text;

    const Tree after = Listing(work);
    for (const auto& [name, kind] : before) {
        const bool mayChange =
            StartsWith(name, "install/") && options.Overwrite && name != "install/TEMP.EXE";
        if (!mayChange && (after.count(name) == 0 || after.at(name) != kind))
            FuzzFailure("the unpacking changed or removed " + name + " (" + error + ")");
    }
    std::string list;
    for (const auto& [name, kind] : after) {
        if (before.count(name) != 0 && before.at(name) == kind)
            continue;
        if (!StartsWith(name, "install/"))
            FuzzFailure("the unpacking wrote outside its folder: " + name);
        const std::string inside = name.substr(8);
        if (kind[0] == 'L')
            FuzzFailure("the unpacking made a link: " + name);
        if (IsListName(inside) && kind[0] == 'F')
            list = kind.substr(1);
        else if (possible.count(inside) == 0)
            FuzzFailure("the unpacking left what no entry names: " + name);
    }
    if (code != UnpackDone)
        return 0;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.back() != '\r')
            FuzzFailure("a list line without its CR LF");
        line.pop_back();
        const bool folder = !line.empty() && line.back() == '/';
        const std::string name = "install/" + (folder ? line.substr(0, line.size() - 1) : line);
        if (after.count(name) == 0 || after.at(name)[0] != (folder ? 'D' : 'F'))
            FuzzFailure("the list names what is not there: " + line);
    }
    return 0;
}
