/*
 * Turns the packer's command line into a PackRequest and holds the help text. ParseArguments walks
 * argv with getopt_long and stores what it finds, judging by itself only the values of --level and
 * --max-disks and the misuse of options. FindConflict takes a filled request and looks for options
 * that need or exclude one another, so it belongs after the parse. The part of the help about
 * message formats is built from base/Messages.def, while the rest is literal text to be kept in
 * step with the option table by hand. getopt's global variables are shared state, so two parses
 * must not run at once.
 */
#include "tools/packer/Arguments.h"

#include "tools/packer/VolumeSet.h"

#include "tools/packer/Diagnostics.h"
#include "tools/packer/MemberArchive.h"

#include <getopt.h>

#include <iostream>

#include <string>

namespace {

// Long options without a short one take codes above every character.
enum OptionCode : int {
    // The value is not a free choice: getopt_long returns 1 for a plain word when the short
    // options begin with "-".
    OptionFolder = 1, // a word that is no option, in its place among the options
    // The codes from here on count up from 256. ParseArguments tests optopt >= OptionManifest to
    // recognise a long option without a short one, so a new code belongs after this one.
    OptionManifest = 256,
    OptionStub,
    OptionLevel,
    OptionMaxDisks,
    OptionDiskFolders,
    OptionFloppies,
    OptionImage,
    OptionIso,
    OptionLabel,
    OptionExtra,
    OptionOneFolder,
    OptionCd,
    OptionMarker,
    OptionStamp,
    OptionStampHex,
    OptionPrograms,
    OptionCatalogues,
    OptionDos,
    OptionList,
    OptionCheck,
    OptionPreview,
};

// With a null flag, getopt_long returns the last column, which the switch in ParseArguments must
// handle. It also accepts a shortened name as long as it is unambiguous: --flo means --floppies,
// but --sta fits both --stamp and --stamp-hex and is refused, while --stamp in full is an exact
// match. A new name can therefore make a shortening ambiguous that worked before. The row of nulls
// ends the table and must stay last.
const option LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"manifest", required_argument, nullptr, OptionManifest},
    {"catalogues", required_argument, nullptr, OptionCatalogues},
    {"name", required_argument, nullptr, 'n'},
    {"size", required_argument, nullptr, 's'},
    {"first-size", required_argument, nullptr, 'f'},
    {"output", required_argument, nullptr, 'o'},
    {"disk-folders", no_argument, nullptr, OptionDiskFolders},
    {"stub", required_argument, nullptr, OptionStub},
    {"level", required_argument, nullptr, OptionLevel},
    {"max-disks", required_argument, nullptr, OptionMaxDisks},
    {"floppies", required_argument, nullptr, OptionFloppies},
    {"image", required_argument, nullptr, OptionImage},
    {"iso", required_argument, nullptr, OptionIso},
    {"label", required_argument, nullptr, OptionLabel},
    {"extra", required_argument, nullptr, OptionExtra},
    {"one-folder", required_argument, nullptr, OptionOneFolder},
    {"cd", required_argument, nullptr, OptionCd},
    {"marker", required_argument, nullptr, OptionMarker},
    {"stamp", required_argument, nullptr, OptionStamp},
    {"stamp-hex", required_argument, nullptr, OptionStampHex},
    {"programs", required_argument, nullptr, OptionPrograms},
    {"dos", no_argument, nullptr, OptionDos},
    {"list", no_argument, nullptr, OptionList},
    {"check", no_argument, nullptr, OptionCheck},
    {"preview", required_argument, nullptr, OptionPreview},
    {nullptr, 0, nullptr, 0},
};

// "-" first: folders come back in their place among the options, whatever POSIXLY_CORRECT says;
// ":" next: a missing value is told apart from an unknown option.
constexpr char ShortOptions[] = "-:hn:s:f:o:";

// The message list's use column is pasted into the table below as code, so its words must resolve
// to these enumerators. FormatOnCd is a format in the CD edition only; the floppy edition shows
// the same text as it stands.
enum MessageUse { Plain, Format, FormatOnCd };

// One row of the message list. Despite the type's name, plain messages get a row too, and
// PrintFormats skips them.
struct FormattedMessage {
    int Number;
    MessageUse Use;
    const char* Name;
    // One letter for each argument, in the order the placeholders take them: i, l and c as spelled
    // out in PrintFormats, and another letter for a text.
    const char* Arguments;
};

// The list is included with MESSAGE defined to make one initializer of each entry, keeping the
// list's order and dropping the room and widest columns. #name turns the message's identifier into
// the string the help prints. If the list gains or loses a column, this macro must change with it
// or the file no longer compiles.
constexpr FormattedMessage Messages[] = {
#define MESSAGE(name, number, use, arguments, room, widest) {number, use, #name, arguments},
#include "base/Messages.def"
#undef MESSAGE
};

// Which messages are formats and what each is given, from the installer's one list of them.
void PrintFormats(std::ostream& out) {
    // This goes through a stream and not through printf, so %% is printed as two signs and %d as
    // written, which is what the sentence is about.
    out << "Messages that are formats, with what the installer gives each (a [text.XXX] text\n"
           "of one has those placeholders, or fewer; every other message is shown as it\n"
           "stands, so a %% or %d in it would reach the player as written):\n";
    for (const FormattedMessage& message : Messages) {
        if (message.Use == Plain)
            continue;
        out << "  " << message.Number << " " << message.Name << ":";
        // The first argument follows a blank and the later ones a comma: the letters "is" give "
        // %d (a 16-bit number), %s (a text)". A letter other than i, l and c falls through to %s,
        // so a new kind of argument in the list needs its own case here, or the help describes it
        // as a text.
        for (const char* kind = message.Arguments; *kind != '\0'; ++kind)
            out << (kind == message.Arguments ? " " : ", ")
                << (*kind == 'i'   ? "%d (a 16-bit number)"
                    : *kind == 'l' ? "%lu (a 32-bit number)"
                    : *kind == 'c' ? "%c (a character)"
                                   : "%s (a text)");
        out << "\n";
        // A text of this kind must serve both editions, hence the extra line under its
        // placeholders.
        if (message.Use == FormatOnCd)
            out << "      in the CD edition; the floppy edition shows it as it stands, so it\n"
                   "      holds no %\n";
    }
}

} // namespace

// Writes the whole help to the stream it is given. The default deflate level is inserted from its
// constant and follows a change of it; the other defaults and limits are typed into the text and
// do not.
void PrintUsage(std::ostream& out) {
    const std::string& program = ProgramName();
    out << "usage: " << program << " [options] [MANIFEST.toml] [FOLDER...]\n       " << program
        << " --list DIR | --check DIR | --preview DIR MEDIUM\n"
           "Packs each FOLDER into one member of the set, in the order given, cuts the members\n"
           "into the volume files NAME.001, NAME.002, ... that the installer reads, and lays\n"
           "them out on the media with the installer. A member is the unpacking program with a\n"
           "ZIP archive of its folder appended; the installer runs it in the install directory.\n"
           "Names inside the folders must be DOS 8.3 names; subfolders are kept.\n"
           "\n"
           "The game manifest (a TOML file) describes the whole game: its name, directory, sets,\n"
           "program, stamp, members, texts and media; the packer then also writes the game's\n"
           "settings GAME.CFG and compiles its catalogues. Options override the manifest.\n"
           "      --manifest FILE    the game manifest (also given as a FILE ending in .toml)\n"
           "      --catalogues DIR   the catalogue sources eng.txt, ... (default: catalogue/ in\n"
           "                         the programs' folder)\n"
           "\n"
           "The volumes:\n"
           "  -n, --name NAME        base name of the volume files, a DOS name of 1 to 8\n"
           "                         characters without extension (default QUARN)\n"
           "  -s, --size SIZE        room on each disk: 360k, 720k, 1.2m, 1.44m (floppies), cd,\n"
           "                         or a number of bytes (default 1.44m; the image's format\n"
           "                         with --image; cd with --cd alone)\n"
           "  -f, --first-size SIZE  size of the first volume (default: what disk 1 has left\n"
           "                         beside the installer and its catalogues; SIZE for -o)\n"
           "  -o, --output DIR       write the bare volumes into DIR (the default, into the\n"
           "                         current folder, when no medium is named)\n"
           "      --disk-folders     with -o: volume n into DIR/disk<n>/\n"
           "      --stub FILE        the unpacking program each member starts with (default:\n"
           "                         unpacker beside the packer or in the programs' folder)\n"
           "      --level N          deflate level of the members' files, 1 (fastest) to 9\n"
           "                         (smallest); default "
        << DefaultDeflateLevel
        << "\n"
           "\n"
           "The media:\n"
           "      --floppies DIR     the floppy disks: DIR/disk1/ holds install, its catalogues\n"
           "                         INST*.DIP and NAME.001; DIR/disk<n>/ holds NAME.00<n>\n"
           "      --image FORMAT     with --floppies, also a floppy image DIR/disk<n>.img of\n"
           "                         each disk: 1.44m or 720k (also 1.2m, 360k), made with mtools\n"
           "      --max-disks N      refuse a floppy set that needs more than N disks\n"
           "      --one-folder DIR   the floppy edition with every volume in DIR beside install\n"
           "                         and its catalogues (the disk prompts come; a key goes on)\n"
           "      --cd DIR           the CD: cdinstall, its catalogues, the markers asked for and\n"
           "                         the set, cut for a CD; more sets may share DIR\n"
           "      --iso FILE         with --cd, also the CD as an ISO 9660 image FILE (level 1\n"
           "                         names, which DOS reads; Rock Ridge names for Linux)\n"
           "      --label LABEL      the image's volume label, 1 to 11 letters, digits and _\n"
           "                         (default: the set's name); the floppy images' before the\n"
           "                         disk's number\n"
           "      --extra FILE       put FILE, an 8.3 name, beside the installer on disk 1, the\n"
           "                         one folder and the CD (a README, say); may be repeated\n"
           "      --marker FILE      put a marker onto the CD: CD.txt (the sets INSTCD, INSTVGA\n"
           "                         and INSTSVGA are there), svga.txt (ask for the room of the\n"
           "                         full install) or patch.txt (a patch); may be repeated\n"
           "      --stamp TEXT       put a stamp trailer with TEXT (up to 30 bytes, padded with\n"
           "                         blanks) at the end of the installer's copy on the medium;\n"
           "                         the installer passes it on to the installed game\n"
           "      --stamp-hex HEX    the same with the 30 bytes given as 60 hexadecimal digits\n"
           "      --programs DIR     the folder of install, cdinstall and INST*.DIP (default:\n"
           "                         the package's library folder, or the build's dist folder)\n"
           "      --dos              the DOS programs instead: INSTALL.COM, CDINSTAL.COM and the\n"
           "                         stub UNPACKER.EXE from the programs' dos/ folder\n"
           "\n"
           "Reading a medium back, each alone:\n"
           "      --list DIR         list the medium in DIR (a CD, the one folder, a floppy disk,\n"
           "                         the parent of disk1/, disk2/, ... or bare volumes; or a CD's\n"
           "                         ISO 9660 image): the\n"
           "                         installer, settings and catalogues, each set with its\n"
           "                         volumes, each member with its files and sizes, and the room\n"
           "                         each set needs while installing and takes once installed\n"
           "      --check DIR        check it without installing: the volumes' numbers and the\n"
           "                         set's header, the members across the volumes, each member's\n"
           "                         archive, CRCs, list and checksum (its unpacking program\n"
           "                         too), GAME.CFG, the catalogues and each floppy image\n"
           "                         against its disk; the last line says all good, or the\n"
           "                         first fault and where, and the exit status is 1 on a fault\n"
           "\n"
           "\n"
           "Seeing the screens:\n"
           "      --preview DIR MEDIUM\n"
           "                         draw every screen a player of the medium can meet, for\n"
           "                         each language and edition it holds, with its catalogues\n"
           "                         and settings, by the installer's own code: DIR/<lang>.html\n"
           "                         shows them in order, the pictures lie in DIR/<lang>/\n"
           "      --preview DIR      while packing (the manifest's media.preview): the same for\n"
           "                         the floppies (or the one folder) and the CD made\n"
           "\n"
           "  -h, --help             show this text\n"
           "\n";
    // Printed from the message table, so a format added to the list shows up in the help without
    // an edit here.
    PrintFormats(out);
    out << "\n"
           "Without a manifest the floppy installer reads the set QUARN, and the CD installer\n"
           "QUARN or, when CD.txt lies on the CD, INSTCD, INSTVGA or INSTSVGA by the install "
           "type.\n"
           "\n"
           "Examples: "
        << program << " game.toml\n          " << program
        << " --floppies out/floppy --image 1.44m --cd out/cd --stamp \"Quarn 1.0\"\n"
           "            program data music\n          "
        << program << " --check out/floppy\n";
}

// Returns 0 when the request is filled, -1 when the help was asked for and printed, and 2 after a
// refusal, which Fail has been given the words for. The scan stops at the first of these, so with
// -1 or 2 the request may be half filled. Fields no option names keep what the caller put there. A
// repeated option overwrites its earlier value, except that folders, extras and markers add up.
int ParseArguments(int argc, char** argv, PackRequest* request) {
    // Zero, unlike 1, makes GNU getopt start afresh: it drops its place inside a cluster of short
    // options and reads the leading "-" of ShortOptions again.
    optind = 0; // a whole new scan, also when called again
    opterr = 0; // the messages are ours
    // Sorts a plain word: the first that looks like a manifest becomes the manifest if none is set
    // yet, and others are folders, in the order given. After --manifest a.toml, a further b.toml
    // therefore counts as a folder.
    const auto folder = [&](const char* word) {
        if (request->Manifest.empty() && LooksLikeManifest(word))
            request->Manifest = word;
        else
            request->Folders.push_back(word);
    };
    for (;;) {
        const int code = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
        // Plain words come back as OptionFolder and do not stop the scan, so -1 means the end of
        // argv or a "--".
        if (code == -1)
            break;
        // optarg is null for an option without a value and for an error, and a std::string must
        // not be built from a null pointer.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (code) {
        case 'h':
            PrintUsage(std::cout);
            return -1;
        case OptionFolder:
            folder(optarg);
            break;
        case OptionManifest:
            request->Manifest = value;
            break;
        case OptionCatalogues:
            request->Catalogues = value;
            break;
        case 'n':
            request->Name = value;
            break;
        case 's':
            request->Size = value;
            break;
        case 'f':
            request->FirstSize = value;
            break;
        case 'o':
            request->Output = value;
            break;
        case OptionDiskFolders:
            request->DiskFolders = true;
            break;
        case OptionStub:
            request->Stub = value;
            break;
        case OptionLevel:
            // Exactly one digit from 1 to 9: "0" fails the range and "10" the length, so the
            // subtraction below needs no further check.
            if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
                Fail("--level takes a deflate level from 1 to 9, not \"" + value + "\"");
                return 2;
            }
            request->Level = value[0] - '0';
            break;
        case OptionMaxDisks:
            // The order matters: std::stoi throws on text without a number and on one too large
            // for an int, so it runs only once the value is known to be one to three digits. "-1"
            // and "2x" stop at the digit test, "0" at the lower bound, and "007" passes as 7.
            if (value.empty() || value.size() > 3 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(value) < 1 || std::stoi(value) > MaxVolumes) {
                Fail("--max-disks takes a number of floppies from 1 to " +
                     std::to_string(MaxVolumes) + ", not \"" + value + "\"");
                return 2;
            }
            request->MaxDisks = std::stoi(value);
            break;
        case OptionFloppies:
            request->Floppies = value;
            break;
        case OptionImage:
            request->Image = value;
            break;
        case OptionOneFolder:
            request->OneFolder = value;
            break;
        case OptionCd:
            request->Cd = value;
            break;
        case OptionIso:
            request->Iso = value;
            break;
        case OptionLabel:
            request->Label = value;
            break;
        case OptionExtra:
            // The command line does not tell the media apart, so the file goes onto both lists.
            // ExtrasGiven records that the option was used, which is what FindConflict asks about.
            request->FloppyExtras.push_back(value);
            request->CdExtras.push_back(value);
            request->ExtrasGiven = true;
            break;
        case OptionMarker:
            request->Markers.push_back(value);
            break;
        case OptionStamp:
            request->StampText = value;
            // A flag of its own, since the text may be empty: --stamp "" still counts as given
            // when FindConflict looks for a clash with --stamp-hex.
            request->StampGiven = true;
            break;
        case OptionStampHex:
            request->StampHex = value;
            request->StampHexGiven = true;
            break;
        case OptionPrograms:
            request->Programs = value;
            break;
        case OptionDos:
            request->Dos = true;
            break;
        case OptionPreview:
            request->Preview = value;
            break;
        case OptionList:
        // Among packing options these two are refused with the form to use. The table lists them
        // as taking no value, so a bare --list at the end of the line gets this message too, and
        // not the one about a missing value.
        case OptionCheck: {
            const char* word = code == OptionList ? "--list" : "--check";
            Fail(std::string(word) + " goes alone: " + ProgramName() + " " + word + " DIR");
            return 2;
        }
        // Comes only when the option is the last word, because getopt takes the next word as the
        // value even if it starts with a dash: -n --dos sets the name to "--dos". optind has
        // already moved past the option, so argv[optind - 1] is the option as typed.
        case ':':
            Fail(std::string(argv[optind - 1]) + " needs a value");
            return 2;
        default:
            // getopt_long returns '?' for the remaining errors, and optopt tells them apart. For
            // --dos=1 it holds OptionDos, and for --help=x it holds 'h': known options given a
            // value they do not take. For an unknown short option such as -x it holds that
            // character, which matters in a cluster, where the whole word would not show which
            // letter is meant. For an unknown or ambiguous long name it is 0, and the word itself
            // is quoted.
            if (optopt >= OptionManifest || optopt == 'h')
                Fail(std::string(argv[optind - 1]) + ": the option takes no value");
            else if (optopt != 0)
                Fail(std::string("unknown option -") + static_cast<char>(optopt) + " (" +
                     ProgramName() + " --help lists them)");
            else
                Fail("unknown option " + std::string(argv[optind - 1]) + " (" + ProgramName() +
                     " --help lists them)");
            return 2;
        }
    }
    // These words are no longer read as options, so a folder whose name starts with a dash can be
    // given here. They go through the same sorting as the earlier ones, so a manifest is still
    // recognised. Without a "--", optind equals argc and nothing is left to do.
    for (int i = optind; i < argc; ++i) // after "--"
        folder(argv[i]);
    return 0;
}

// Returns the first conflict found as a string literal, which the caller must not free, or null
// when there is none. It works on the finished request, so the order of the options on the command
// line makes no difference. An empty text field counts as not given.
const char* FindConflict(const PackRequest& request) {
    // Only --floppies will do here, as the images are made of the separate disks; --one-folder or
    // --cd is not enough.
    if (!request.Image.empty() && request.Floppies.empty())
        return "--image makes images of the floppy disks: name their folder with --floppies";
    if (!request.Iso.empty() && request.Cd.empty())
        return "--iso makes an image of the CD: name its folder with --cd";
    if (request.ExtrasGiven && !request.Layout())
        return "--extra puts a file beside the installer: name a medium with --floppies, "
               "--one-folder or --cd";
    if (!request.Markers.empty() && request.Cd.empty())
        return "--marker puts a marker onto the CD: name its folder with --cd";
    if (!request.Preview.empty() && !request.Layout())
        return "--preview draws the screens of the media: name one with --floppies, "
               "--one-folder or --cd";
    // Tested before the medium, so someone who gives both stamps and no medium hears about the two
    // stamps first.
    if (request.StampGiven && request.StampHexGiven)
        return "give the stamp either as text (--stamp) or in hexadecimal (--stamp-hex)";
    if ((request.StampGiven || request.StampHexGiven) && !request.Layout())
        return "the stamp goes onto the installer's copy on a medium: name one with "
               "--floppies, --one-folder or --cd";
    return nullptr;
}
