/*
 * Reads a finished medium back the way its installer would, and either lists what it holds or
 * checks it; both run the same inspections and differ in what they ask and print. A folder or a CD
 * image is first scanned into a Medium. One Inspection then goes through the steps in a fixed
 * order: the installer decides how GAME.CFG is read, the settings decide which sets are read and
 * with what room, and the catalogues, other files, sets and floppy images follow. Faults are
 * printed as they are found and also kept, since they decide the result: 1 with a fault, 0
 * without.
 */
#include "tools/packer/MediumReport.h"

#include "base/GameSettings.h"
#include "tools/packer/CatalogueCheck.h"
#include "tools/packer/CdImage.h"
#include "tools/packer/DosNameRoom.h"
#include "tools/packer/ExtraFiles.h"
#include "tools/packer/ImageCheck.h"
#include "tools/packer/MediumScan.h"
#include "tools/packer/MemberContents.h"
#include "tools/packer/MemberProof.h"
#include "tools/packer/ReadBackFile.h"
#include "tools/packer/RequiredSpace.h"
#include "tools/packer/SetClash.h"
#include "tools/packer/SetReader.h"
#include "tools/packer/StampTrailer.h"
#include "tools/packer/TerminalText.h"
#include "tools/packer/Text.h"
#include "tools/packer/VolumeSet.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A set the installer of the medium reads, and the room it asks for then.
struct SetReading {
    std::string Set;
    std::string When;   // "by the installer for install type 2", ...
    uint32_t Space = 0; // RequiredSpace
    std::string From;   // the key of GAME.CFG, or the installer's own figure
};

// What one run of --list or --check has found so far.
struct Inspection {
    Inspection(const Medium& found, std::ostream& out, bool check)
        : Found(found), Out(out), Check(check) {}
    // Held by reference: the Medium must outlive the Inspection.
    const Medium& Found;
    std::ostream& Out;
    bool Check = false;
    // These are the installer's defaults until a settings file has been read without fault. After
    // a refused or unreadable file they stay the defaults, and SettingsGood stays false to tell
    // that they say nothing about this medium.
    GameSettings Settings{};
    bool SettingsGood = false;
    bool SettingsFromFile = false; // the installer takes the medium's GAME.CFG
    // An installer from before the settings file's signature line, which reads any GAME.CFG.
    bool ReadsUnsignedSettings = false;
    std::vector<std::string> Faults;
    size_t Volumes = 0, Members = 0;
    std::string FirstStub, FirstStubMember; // the unpacking program of the medium's first member
    MemberProofs Proofs;

    void Fault(const std::string& what) {
        // The kept list gives the last line its count and its first fault, and lets InspectSet
        // tell whether a set added one. A note is only printed and never changes the result.
        Faults.push_back(what);
        Out << "fault: " << what << "\n";
    }
    void Note(const std::string& what) { Out << "note: " << what << "\n"; }
};

std::string InstallerWords(const Medium& m) {
    if (!m.Installer)
        return "no installer";
    return std::string(m.InstallerEdition == Edition::Cd ? "the CD edition's"
                                                         : "the floppy edition's") +
           (m.DosInstaller ? " DOS installer " : " installer ") + m.Installer->Shown;
}

std::string MediumWords(const Medium& m) {
    std::string words;
    if (m.Disks != 0) {
        words = m.Disks == 1 ? "floppy disk disk1/"
                             : "floppy disks disk1/ to disk" + std::to_string(m.Disks) + "/";
        if (!m.Images.empty())
            words += " and " + Counted(m.Images.size(), "image");
        return words + ", " + InstallerWords(m);
    }
    if (!m.Installer)
        return m.Sets.empty() ? "no installer and no volume files"
                              : "volume files without an installer";
    return "one folder with " + InstallerWords(m);
}

void InspectInstaller(Inspection* in) {
    const Medium& m = in->Found;
    if (!m.Installer)
        return;
    // Of a program of any size, a piece at a time: whether it knows the settings' signature
    // line, and the stamp trailer at its end.
    ReadBackFile program;
    std::string error, tail;
    bool signed_ = false;
    // An empty program counts as unreadable. This return comes before ReadsUnsignedSettings is
    // set, so the settings are then read by the rule for an installer that knows the signature
    // line.
    if (!OpenReadBack(*m.Installer, &program, &error) || program.Size == 0 ||
        !FindInReadBack(program, GAME_SETTINGS_SIGNATURE, &signed_) ||
        !ReadBackTail(program, StampTrailerSize + 1, &tail)) {
        in->Fault(m.Installer->Shown + " cannot be read");
        return;
    }
    // An installer that knows the signature line carries its text somewhere in the program, so
    // finding it there tells the two kinds apart. InspectSettings relies on this flag, so it has
    // to run afterwards.
    in->ReadsUnsignedSettings = !signed_;
    if (!in->Check)
        in->Out << "installer " << m.Installer->Shown << ": " << Counted(program.Size, "byte")
                << ", " << StampShown(tail) << "\n";
    const bool english =
        std::any_of(m.Catalogues.begin(), m.Catalogues.end(),
                    [](const MediumItem& c) { return UpperAscii(c.Name) == "INSTENG.DIP"; });
    if (!english)
        in->Fault("INSTENG.DIP is missing beside " + m.Installer->Shown +
                  ": the installer falls back to it and shows no text without it");
}

void InspectSettings(Inspection* in) {
    DefaultGameSettings(&in->Settings);
    const Medium& m = in->Found;
    // For the cases where the installer goes on with its built-in values. They count as good, so
    // the sets they name are still looked for, but SettingsFromFile stays false and the figures
    // are reported as the installer's own.
    const auto own = [in, &m](const std::string& why) {
        in->SettingsGood = true;
        if (m.Installer)
            in->Out << "settings: " << why << ", the installer's own: set "
                    << in->Settings.FloppySet << ", directory " << in->Settings.Directory
                    << ", program " << in->Settings.Program << "\n";
    };
    if (!m.Settings)
        return own("no " GAME_SETTINGS_FILE_NAME);
    // As far as the installer reads it: one byte past the most it takes tells one too large.
    ReadBackFile file;
    std::string bytes, error;
    if (!OpenReadBack(*m.Settings, &file, &error, SettingsFileLargest + 1) ||
        !ReadBackHead(file, SettingsFileLargest + 1, &bytes)) {
        in->Fault(m.Settings->Shown + " cannot be read");
        return;
    }
    // The file is read into a copy that starts from the defaults: a key it leaves out keeps its
    // default, and a file that fails halfway leaves in->Settings as it was.
    GameSettings read = in->Settings;
    uint16_t line = 0;
    int fault = ReadGameSettings(bytes.data(), bytes.size(), &read, &line);
    if (fault == SettingsForeign && m.Installer && in->ReadsUnsignedSettings) {
        // Read as that installer reads it: as if the line were there, counted from after it.
        const std::string signed_ =
            GAME_SETTINGS_SIGNATURE + std::to_string(SettingsVersion) + "\r\n" + bytes;
        fault = ReadGameSettings(signed_.data(), signed_.size(), &read, &line);
        line = line > 0 ? static_cast<uint16_t>(line - 1) : 0;
        in->Note(m.Installer->Shown + " is of an earlier packer, which reads " + m.Settings->Shown +
                 " without its first line " GAME_SETTINGS_SIGNATURE "1");
    }
    // A foreign file is only a note, because the installer passes it over and still works. The
    // other faults below are real ones, because they keep the installer from starting.
    if (fault == SettingsForeign) {
        in->Note(m.Settings->Shown + " is not the installer's: " + SettingsFaultText(fault) +
                 "; the installer does not read it and installs with its own values");
        return own(m.Settings->Shown + " is another program's");
    }
    if (fault != SettingsOk) {
        in->Fault(m.Settings->Shown + (line != 0 ? " line " + std::to_string(line) : "") + ": " +
                  SettingsFaultText(fault) + " (the installer refuses to start)");
        return;
    }
    in->Settings = read;
    in->SettingsGood = true;
    in->SettingsFromFile = true;
    const bool cd = m.Installer && m.InstallerEdition == Edition::Cd;
    // A CD installer takes its set from another key than a floppy one. A medium without an
    // installer is shown with the floppy set here, while SetsRead looks at the sets of both
    // editions.
    in->Out << "settings " << m.Settings->Shown << ": set " << (cd ? read.CdSet : read.FloppySet);
    if (cd)
        in->Out << " (with CD.txt " << read.TypeSet[0] << ", " << read.TypeSet[1] << ", "
                << read.TypeSet[2] << ")";
    in->Out << ", directory " << read.Directory << ", program " << read.Program;
    if (cd)
        in->Out << ", CD letter command "
                << (read.CdLetter[0] == '\0' ? "none" : "\"" + std::string(read.CdLetter) + "\"");
    in->Out << ", rollback " << (read.Rollback ? "on" : "off") << "\n";
}

void InspectCatalogues(Inspection* in) {
    for (const MediumItem& catalogue : in->Found.Catalogues) {
        ReadBackFile file;
        std::string bytes, error;
        if (!OpenReadBack(catalogue, &file, &error, LargestCatalogue)) {
            in->Fault(catalogue.Shown + " cannot be read");
            continue;
        }
        // One larger than a catalogue can be is named by its size, and never read.
        if (const std::string fault = CatalogueSizeFault(file.Size); !fault.empty()) {
            in->Fault(catalogue.Shown + " " + fault);
            continue;
        }
        if (!ReadBackHead(file, LargestCatalogue, &bytes)) {
            in->Fault(catalogue.Shown + " cannot be read");
            continue;
        }
        const std::vector<std::string> faults = CatalogueFaults(bytes);
        // One catalogue can have several faults, and each is reported; the line with its message
        // count appears only when there is none.
        for (const std::string& fault : faults)
            in->Fault(catalogue.Shown + " " + fault);
        if (faults.empty())
            in->Out << "catalogue " << catalogue.Shown << ": " << (in->Check ? "good: " : "")
                    << Counted(CatalogueTexts(bytes), "message") << "\n";
    }
}

// The publisher's files beside the installer, held to the rules the packer puts them there by.
void InspectOtherFiles(Inspection* in) {
    for (const MediumItem& file : in->Found.Others) {
        // Its size alone is told: the installer never opens it.
        ReadBackFile opened;
        std::string error;
        if (!OpenReadBack(file, &opened, &error, 0)) {
            in->Fault(file.Shown + " cannot be read");
            continue;
        }
        // A name that breaks the rules is a fault in both modes, while a good file is mentioned
        // only in a listing.
        const std::string fault = ExtraNameFault(file.Name);
        if (!fault.empty())
            in->Fault(file.Shown + " beside the installer: " + fault);
        else if (!in->Check)
            in->Out << "file " << file.Shown << ": " << Counted(opened.Size, "byte") << "\n";
    }
}

std::string Figure(bool fromFile, const char* key) {
    // The key is named only when GAME.CFG was really taken; with the defaults in force the figure
    // did not come from it, even if such a file lies on the medium.
    return fromFile ? std::string(key) + " of " GAME_SETTINGS_FILE_NAME
                    : "the installer's own figure";
}

// The sets the installer reads from this medium, and the room it asks for with each: the floppy
// edition its one set, the CD edition one for each install type with CD.txt, else its one set.
// Without an installer on the medium, those of both editions.
std::vector<SetReading> SetsRead(const Inspection& in) {
    const Medium& m = in.Found;
    const GameSettings& s = in.Settings;
    const bool file = in.SettingsFromFile;
    std::vector<SetReading> reads;
    // Without an installer both flags are true. Volume files alone therefore give four readings:
    // one for the floppy edition and three for the install types of the CD edition.
    const bool floppy = !m.Installer || m.InstallerEdition == Edition::Floppy;
    const bool cd = !m.Installer || m.InstallerEdition == Edition::Cd;
    const std::string by = m.Installer ? "by the installer" : "";
    if (floppy) {
        const std::string edition = m.Installer ? by : "by the floppy edition";
        if (m.SvgaMarker)
            reads.push_back(
                {s.FloppySet, edition + " with svga.txt", s.SvgaSpace, Figure(file, "SVGASPACE")});
        else
            reads.push_back({s.FloppySet, edition, s.Space, Figure(file, "SPACE")});
    }
    // CD.txt goes before svga.txt: with both on a CD edition's medium, the three install types are
    // read and the SVGA figure is not used. The two branches after this one are reached only with
    // a CD installer present, so `by` is not empty there.
    if (cd && (m.CdMarker || !m.Installer)) {
        const std::string edition = m.Installer ? by : "by the CD edition with CD.txt";
        for (int type = 0; type < InstallTypes; ++type) {
            // Types count from 0 here and from 1 in the key and the message: type 0 takes its room
            // from TYPE1SPACE.
            const std::string key = "TYPE" + std::to_string(type + 1) + "SPACE";
            reads.push_back({s.TypeSet[type],
                             edition + " for install type " + std::to_string(type + 1),
                             s.TypeSpace[type], Figure(file, key.c_str())});
        }
    } else if (cd && m.SvgaMarker) {
        reads.push_back({s.CdSet, by + " with svga.txt", s.SvgaSpace, Figure(file, "SVGASPACE")});
    } else if (cd) {
        reads.push_back({s.CdSet, by, s.Space, Figure(file, "SPACE")});
    }
    // This comes last because it changes readings already gathered. With CD.txt and patch.txt
    // together, the three types keep their own sets, but each now asks for PATCHSPACE in place of
    // its TYPEnSPACE.
    if (cd && m.Installer && m.PatchMarker)
        for (SetReading& read : reads) {
            read.When += ", with patch.txt";
            read.Space = s.PatchSpace;
            read.From = Figure(file, "PATCHSPACE");
        }
    return reads;
}

// What keeps the medium's installer from running a member that starts with `stub`: Linux runs
// its own programs and scripts; DOS runs a file without the EXE signature as a memory image, but
// not a Linux program.
bool StubRuns(const Medium& m, StubKind stub) {
    // With no installer on the medium there is nothing that could refuse the program.
    if (!m.Installer)
        return true;
    return m.DosInstaller ? stub != StubKind::Linux : stub == StubKind::Linux;
}

// The volume that holds byte `offset` of the member.
size_t BreakVolume(const SetMember& member, uint64_t offset) {
    // Walks the pieces, taking each one's size off the offset. With pieces of 1000 and 500 bytes,
    // offset 1200 passes the first and becomes 200, which lies in the second. An offset at or past
    // the member's end, here 1500, gives the last piece's volume. The member must have at least
    // one piece.
    for (const MemberPiece& piece : member.Pieces) {
        if (offset < piece.Size)
            return piece.Volume;
        offset -= piece.Size;
    }
    return member.Pieces.back().Volume;
}

// Answers false for a member that is no archive: the boundaries after it cannot be trusted.
bool InspectMemberOf(Inspection* in, const std::string& setName, const SetReader& reader,
                     const SetMember& member, std::vector<MemberContent>* contents) {
    // The reader has already counted this member, so the first one has number 1.
    const size_t number = reader.MembersRead;
    const std::string name = "member " + std::to_string(number);
    const MemberBytes bytes = BytesOf(reader, member);
    MemberListing listing;
    std::vector<MemberFault> faults;
    const bool archive = ReadMemberContents(bytes, in->Check, &listing, &faults);
    for (const MemberFault& fault : faults) {
        // Located faults lie in the member's data, so it has pieces.
        const std::string place = fault.Located ? MemberPlace(reader, member, fault.Offset) : "";
        // Three kinds of fault are worded apart: one of a single entry, one of the member as a
        // whole, and one at a place where the archive's structure breaks off. For the last, a
        // break in a later volume than the one the member starts in suggests a damaged disk or one
        // from another set, so the message asks about that.
        if (!fault.Entry.empty())
            in->Fault(name + " (" + MemberSpan(reader, member) + "): " + Shown(fault.Entry) +
                      (fault.Located ? " (its entry at " + place + ")" : "") + ": " + fault.What);
        else if (!fault.Located)
            in->Fault(name + " (" + MemberSpan(reader, member) + ") " + fault.What);
        else
            in->Fault(name + " (" + MemberSpan(reader, member) + ") " + fault.What + ": " +
                      (fault.Directory ? "its central directory at " + place + " does not read"
                                       : "its entries break off at " + place) +
                      (BreakVolume(member, fault.Offset) != member.Pieces[0].Volume
                           ? ": is that volume damaged, or one of another set?"
                           : ""));
    }
    // Added even for a member that is no archive, before the return below, so that `contents`
    // stays in step with InspectSet's `spans` and the reader's count. The clashes index both lists
    // by member.
    contents->push_back(MemberContent{member.Size, listing.Summary.Entries});
    if (!archive)
        return false;
    const std::string start = MemberPlace(reader, member, 0);
    if (!StubRuns(in->Found, listing.Stub))
        in->Fault(name + " at " + start + " starts with " + StubKindName(listing.Stub) +
                  ", but the installer of this medium, " + in->Found.Installer->Shown + ", runs " +
                  (in->Found.DosInstaller ? "DOS programs" : "Linux programs"));
    std::vector<std::string> damage;
    // ProveMember adds to Unsealed when the member has no checksum block, so an unchanged size
    // afterwards means that this member is sealed.
    const size_t unsealed = in->Proofs.Unsealed.size();
    const uint64_t programEnd =
        ProveMember(&in->Proofs, reader, member, name + " (" + MemberSpan(reader, member) + ")",
                    listing.ArchiveStart, in->Check, &damage);
    for (const std::string& fault : damage)
        in->Fault(fault);
    // Without a checksum block no CRC covers the unpacking program; the packer gives every
    // member of a run the same one. One larger than memory should hold is not compared.
    const bool sealed = in->Proofs.Unsealed.size() == unsealed;
    std::string stub(static_cast<size_t>(std::min(programEnd, MaxHeldProgram)), '\0');
    // The buffer is capped at MaxHeldProgram. When the program is longer the sizes differ and
    // nothing is read, and a failed read ends in the same branch. Either way a note is given only
    // for an unsealed member, since a checksum already covers a sealed one's program.
    if (stub.size() != programEnd || !bytes.Read(0, stub.data(), stub.size())) {
        if (!sealed)
            in->Note(setName + " " + name + "'s unpacking program (its first " +
                     Counted(programEnd, "byte") + ") is not compared with the others'");
    } else if (stub.empty()) {
        // an archive without entries: no program's end to tell
    } else if (in->FirstStubMember.empty()) {
        // The first program that could be read becomes the measure for later members of the whole
        // medium, across its sets, and not just for those of its own set.
        in->FirstStub = stub;
        in->FirstStubMember = setName + " " + name;
    } else if (stub != in->FirstStub && !sealed) {
        // With both ends given, mismatch stops at the shorter program. If the stub has 3000 bytes
        // and equals the first 3000 of a longer FirstStub, `at` is 3000, the byte just after the
        // stub.
        const auto differ =
            std::mismatch(stub.begin(), stub.end(), in->FirstStub.begin(), in->FirstStub.end());
        const uint64_t at = static_cast<uint64_t>(differ.first - stub.begin());
        in->Note(setName + " " + name + "'s unpacking program (its first " +
                 Counted(stub.size(), "byte") + ") differs from " + in->FirstStubMember + "'s at " +
                 MemberPlace(reader, member, at) + ", which no CRC covers");
    }
    const std::string names = DosNameRoomFault(stub, listing.Summary.Entries);
    if (!names.empty())
        in->Fault(name + " (" + MemberSpan(reader, member) + ") " + names);
    // The list named in the archive's comment must carry the member's place in the set. A second
    // member that names ZIP3.VER is a fault, because the installer checks ZIP2.VER after member 2.
    // A ListNumber of 0 stands for a comment that names no list.
    if (listing.ListNumber == 0)
        in->Fault(name + " (" + MemberSpan(reader, member) + "): its archive's comment \"" +
                  Shown(listing.Comment) +
                  "\" names no list ZIP<n>.VER, so the unpacking program refuses it");
    else if (listing.ListNumber != number)
        in->Fault(name + " (" + MemberSpan(reader, member) + "): its archive names its list " +
                  Shown(listing.Comment) + ", but the installer checks " +
                  VerificationListName(static_cast<unsigned>(number)) + " after member " +
                  std::to_string(number));
    if (in->Check)
        return true;
    const FolderSummary& s = listing.Summary;
    in->Out << "  " << setName << " " << name << " (" << Shown(listing.Comment)
            << "): " << Counted(s.Files, "file") << ", " << Counted(s.Directories, "folder") << ", "
            << Counted(s.Bytes, "byte") << "; member " << Counted(member.Size, "byte") << " "
            << MemberSpan(reader, member) << "\n";
    for (const PackedEntry& entry : s.Entries) {
        // A folder's entry is known by the slash at the end of its name, and is shown with a dash
        // for its size.
        const bool folder = !entry.Name.empty() && entry.Name.back() == '/';
        in->Out << "    " << std::setw(10)
                << (folder ? std::string("-") : std::to_string(entry.Size)) << "  "
                << Shown(entry.Name) << "\n";
    }
    return true;
}

// The reader holds the set to the packer's header, as the installer does; one of another form
// is read as it stands.
void CompareWithHeader(Inspection* in, const FoundSet& set, const SetReader& reader,
                       const SetHeader& header) {
    // Called only once the reader has come to the end of the set, because EndedIn is compared
    // below.
    if (!header.Packers) {
        in->Note(VolumeLabel(reader, 0) + " offset 1: the header is not the packer's (\"VS\", " +
                 "version " + std::to_string(HeaderFormatVersion) +
                 "), so the set's counts cannot be checked; the installer reads it as it stands");
        return;
    }
    // EndedIn counts from 0 and volume numbers from 1. In a set that ended in its second volume
    // EndedIn is 1, so NAME.003 is noted if the header counts two volumes: 3 is above both 1 + 1
    // and 2. A volume that the header counts is not noted here.
    for (const FoundVolume& volume : set.Volumes)
        if (volume.Number > reader.EndedIn + 1 && volume.Number > header.Volumes)
            in->Note(volume.File.Shown +
                     " follows the end of the set; the installer never reads it");
}

void InspectSet(Inspection* in, const FoundSet& set, const std::vector<SetReading>& reads) {
    // Faults found earlier in the run must not keep this set from being called good, so only the
    // ones added from here on count.
    const size_t faultsBefore = in->Faults.size();
    SetReader reader;
    reader.KeepsData = false; // each member is read from the volumes as it is inspected
    // These own the open files, while the reader's slots hold just their descriptors. They have to
    // stay until the last member has been read and EndSetProofs is done.
    std::vector<std::unique_ptr<ReadBackFile>> files;
    for (const FoundVolume& volume : set.Volumes) {
        if (reader.Volumes.size() < volume.Number)
            reader.Volumes.resize(volume.Number);
        // Volume NAME.001 has slot 0. With NAME.001 and NAME.003 found, the resize makes three
        // slots, and the middle one stays without Present, as does that of a file that cannot be
        // opened.
        SetVolume& slot = reader.Volumes[volume.Number - 1];
        slot.Name = volume.File.Shown;
        files.push_back(std::make_unique<ReadBackFile>());
        std::string error;
        if (!OpenReadBack(volume.File, files.back().get(), &error)) {
            in->Fault(volume.File.Shown + " cannot be read: " + error);
            continue;
        }
        slot.Present = true;
        slot.File = files.back()->Descriptor;
        // A file inside a CD image begins at its own place in the image, so reads from the
        // descriptor have to start from this offset.
        slot.Offset = files.back()->Offset;
        slot.Size = files.back()->Size;
    }
    // A volume that is not there is named where the installer would look for it.
    reader.Volumes.resize(MaxVolumes);
    // On floppies a missing second volume is thus named disk2/NAME.002, elsewhere just NAME.002.
    for (size_t v = 0; v < reader.Volumes.size(); ++v)
        if (reader.Volumes[v].Name.empty())
            reader.Volumes[v].Name =
                (in->Found.Disks != 0 ? "disk" + std::to_string(v + 1) + "/" : std::string()) +
                VolumeFileName(set.Name, v);

    std::string readBy;
    for (const SetReading& read : reads)
        if (UpperAscii(read.Set) == UpperAscii(set.Name))
            readBy += (readBy.empty() ? "read " : "; ") + read.When;
    const SetHeader header = ReadSetHeader(reader);
    in->Out << "set " << set.Name << ": " << Counted(set.Volumes.size(), "volume file") << ", "
            << (readBy.empty() ? "not read by the installer of this medium" : readBy);
    if (header.Packers)
        in->Out << "; header VS version " << int{HeaderFormatVersion} << ": "
                << Counted(header.Volumes, "volume") << ", " << Counted(header.Members, "member");
    in->Out << "\n";
    if (!in->Check)
        for (const FoundVolume& volume : set.Volumes)
            in->Out << "  volume " << volume.File.Shown << ": "
                    << Counted(VolumeSize(reader.Volumes[volume.Number - 1]), "byte") << "\n";

    std::vector<MemberContent> contents;
    std::vector<std::string> spans;
    // Ends in one of three ways: a fault in the volumes, the end of the set, or a member that is
    // no archive. Only the second compares the volumes with the header, but the checks after the
    // loop run in each case, on the members read so far.
    for (;;) {
        SetMember member;
        std::string fault;
        const ReadResult result = ReadNextMember(&reader, &member, &fault);
        if (result == ReadResult::Fault) {
            in->Fault(fault);
            break;
        }
        if (result == ReadResult::Ended) {
            CompareWithHeader(in, set, reader, header);
            break;
        }
        // Taken before the member is inspected, so that the clash messages find its span under the
        // same index as its contents.
        spans.push_back(MemberSpan(reader, member));
        if (!InspectMemberOf(in, set.Name, reader, member, &contents)) {
            in->Note("the set is read no further: after a member that is no archive, where the "
                     "next one begins cannot be told");
            break;
        }
    }
    std::vector<std::string> faults, notes;
    // The program GAME.CFG names is looked for only in a set this installer reads, on a medium
    // without patch.txt, and when there are contents for each member the reader counted. With the
    // installer's own values in force it is not looked for at all.
    if (!readBy.empty() && in->SettingsFromFile && !in->Found.PatchMarker &&
        reader.MembersRead == contents.size() && !SetHoldsFile(contents, in->Settings.Program))
        faults.push_back(UnstampedWords(in->Found.Settings->Shown, in->Settings.Program, set.Name));
    for (const SetClash& clash : FindSetClashes(contents))
        faults.push_back("member " + std::to_string(clash.Member + 1) + " (" + spans[clash.Member] +
                         "): " + Shown(ClashWords(clash)));
    // Has to follow the last member, since it closes what ProveMember gathered for this set. Its
    // faults are added below, ahead of the test for a good set.
    const bool sealed = EndSetProofs(&in->Proofs, reader, set.Name, &faults, &notes);
    for (const std::string& fault : faults)
        in->Fault(fault);
    for (const std::string& note : notes)
        in->Note(note);
    // The files found are counted, even those after the set's end that the reader never came to.
    in->Volumes += set.Volumes.size();
    in->Members += reader.MembersRead;

    if (!in->Check) {
        for (const SetReading& read : reads)
            if (UpperAscii(read.Set) == UpperAscii(set.Name))
                in->Out << "  room the installer asks for (" << read.When
                        << "): " << Counted(read.Space, "byte") << ", " << read.From << "\n";
        // Both figures rest on the members read, so after a loop that broke off early they cover
        // just the part before the break. The first also depends on whether the settings have
        // rollback on.
        in->Out << "  computed from the members in clusters of " << DefaultClusterBytes
                << " bytes: "
                << Counted(RequiredSpace(contents, DefaultClusterBytes, in->Settings.Rollback),
                           "byte")
                << " needed while installing, "
                << Counted(InstalledSpace(contents, DefaultClusterBytes), "byte")
                << " taken once installed\n";
    } else if (in->Faults.size() == faultsBefore) {
        // Reached only when this set added no fault; notes do not prevent it. EndedIn counts from
        // 0, so a set that ended in its first volume shows 1 volume.
        in->Out << "set " << set.Name << ": good: " << Counted(reader.EndedIn + 1, "volume") << ", "
                << Counted(reader.MembersRead, "member")
                << (header.Packers ? " as its header counts" : "")
                << "; each member's archive, CRCs and list name"
                << (sealed ? " and its checksum, the unpacking program's too" : "")
                << "; no member puts a file where another put a folder\n";
    }
}

// `shown` names the medium in what is said: the folder, or the image.
int Inspect(const Medium& medium, const std::string& shown, std::ostream& out, bool check) {
    Inspection in(medium, out, check);
    out << shown << ": " << MediumWords(medium) << "\n";
    for (const std::string& fault : medium.Faults)
        in.Fault(fault);
    if (!medium.Installer && medium.Sets.empty()) {
        in.Fault(shown + " holds no installer and no volume files NAME.001, NAME.002, ...");
    } else {
        InspectInstaller(&in);
        InspectSettings(&in);
        InspectCatalogues(&in);
        // The rules for extra files concern names beside an installer; in a folder of bare volumes
        // there is nothing to hold them to.
        if (medium.Installer)
            InspectOtherFiles(&in);
        const std::vector<SetReading> reads = SetsRead(in);
        // Without an installer the readings are only possible ones, and with refused settings they
        // come from defaults the installer never gets to use, so neither can make a set missing or
        // its room too large.
        if (in.SettingsGood && medium.Installer)
            for (const SetReading& read : reads) {
                if (read.Space > LargestFreeSpaceReported)
                    in.Fault((medium.Settings ? medium.Settings->Shown : GAME_SETTINGS_FILE_NAME) +
                             ": the set " + read.Set + ", read " + read.When + ", needs " +
                             Counted(read.Space, "byte") + " (" + read.From +
                             "), more than the installer can ever find free: DOS's free-space "
                             "call reports at most " +
                             std::to_string(LargestFreeSpaceReported) +
                             " bytes, however large the disk, so every installation stops at "
                             "message 17");
                // Tested for each reading, so a missing set that three install types share gives
                // three faults, each naming its own type.
                const bool there =
                    std::any_of(medium.Sets.begin(), medium.Sets.end(), [&](const FoundSet& s) {
                        return UpperAscii(s.Name) == UpperAscii(read.Set);
                    });
                if (!there)
                    in.Fault((medium.Disks != 0 ? "disk1/" : "") + VolumeFileName(read.Set, 0) +
                             " is missing: the set " + read.Set + " is read " + read.When);
            }
        // A set that no reading names is inspected all the same; its heading then says that the
        // installer does not read it.
        for (const FoundSet& set : medium.Sets)
            InspectSet(&in, set, reads);
        const ImageFindings images = CheckFloppyImages(medium);
        for (const std::string& fault : images.Faults)
            in.Fault(fault);
        for (const std::string& note : images.Notes)
            in.Note(note);
        for (const std::string& good : images.Good)
            out << "image " << good << (check ? ": good" : "") << "\n";
    }
    const std::string name = fs::path(shown).filename().string();
    // Someone who gives disk2 alone gets faults for the volumes on the other disks, so this hint
    // follows. It needs more than the four letters: disk2 gets it, a folder named just disk does
    // not.
    if (medium.Disks == 0 && !in.Faults.empty() && name.size() > 4 &&
        UpperAscii(name).compare(0, 4, "DISK") == 0)
        in.Note("the disks of a floppy set are read together: give their parent folder");

    const std::string counts =
        Counted(medium.Sets.size(), "set") + ", " + Counted(in.Volumes, "volume") + ", " +
        Counted(in.Members, "member") + ", " + Counted(medium.Catalogues.size(), "catalogue") +
        (medium.Settings ? ", " GAME_SETTINGS_FILE_NAME : "");
    if (!in.Faults.empty()) {
        // The first fault is repeated in the last line, where it can be seen after a long output.
        // The counts appear only in a run without faults.
        out << Counted(in.Faults.size(), "fault") << " in " << shown
            << "; the first: " << in.Faults.front() << "\n";
        return 1;
    }
    out << (check ? "all good: " : "") << shown << ": " << counts << "\n";
    return 0;
}

int InspectFolder(const std::string& folder, std::ostream& out, bool check) {
    Medium medium;
    std::string error;
    if (!ScanMedium(folder, &medium, &error)) {
        out << "fault: " << error << "\n";
        return 1;
    }
    return Inspect(medium, folder, out, check);
}

// An image is read as the installer on it reads it, a DOS installer through the ISO 9660 names,
// a Linux one through the Rock Ridge names a mount shows, and where it lies: each file is read
// at its place in the image, not unpacked.
int InspectCdImage(const std::string& image, std::ostream& out, bool check) {
    std::string label, error;
    std::vector<CdImageEntry> entries;
    if (!ReadCdImageEntries(image, &label, &entries, &error)) {
        out << "fault: " << error << "\n";
        return 1;
    }
    // The entries are read ahead of the scan just for this choice and the heading: the kind of
    // installer decides which of an image's two sets of names ScanCdImage follows.
    const bool dos = HoldsDosInstaller(entries);
    const size_t folders = static_cast<size_t>(std::count_if(
        entries.begin(), entries.end(), [](const CdImageEntry& entry) { return entry.Folder; }));
    out << "image " << image << ": ISO 9660, label " << (label.empty() ? "none" : label) << ", "
        << Counted(entries.size() - folders, "file") << ", " << Counted(folders, "folder")
        << ", read through "
        << (dos ? "the ISO 9660 names, as DOS reads them" : "the names a Linux mount shows")
        << "\n";
    Medium medium;
    if (!ScanCdImage(image, dos, &medium, &error)) {
        out << "fault: " << error << "\n";
        return 1;
    }
    return Inspect(medium, image, out, check);
}

int Read(const std::string& medium, std::ostream& out, bool check) {
    // All output passes through this buffer on its way to `out`. The stream below only points to
    // it, so it is declared first and destroyed last.
    TerminalLines lines(out);
    std::ostream shown(&lines);
    return IsCdImage(medium) ? InspectCdImage(medium, shown, check)
                             : InspectFolder(medium, shown, check);
}

} // namespace

// Shares its whole path with CheckMedium; the flag alone turns on the details and leaves out the
// verdicts of a check.
int ListMedium(const std::string& folder, std::ostream& out) {
    return Read(folder, out, false);
}

int CheckMedium(const std::string& folder, std::ostream& out) {
    return Read(folder, out, true);
}
