/*
 * Builds the message catalogues of a game in memory, one for each language source in a folder, and
 * gathers the faults as text. CompileGameCatalogues lists the languages, has MakeGameSource
 * rewrite each shipped source line by line, compiles the result and passes each error through
 * Placed. What ties the steps together is the line number: MakeGameSource notes by line of the
 * made text what it changed there, and Placed looks the compiler's line up in those notes.
 * Whatever appends to the made text must therefore count its line as well.
 */
#include "tools/packer/GameTexts.h"

#include "tools/mkcatalogue/CatalogueSource.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/RequiredSpace.h"

#include "tools/packer/Text.h"
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// The cast comes first because std::isalnum is undefined for a negative char. An underscore is no
// word byte, so Quarn_2 holds the whole word Quarn.
bool IsWordByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80; // a byte of a UTF-8 letter
}

// A text as the catalogue sources write it: backslashes and line ends as escapes.
std::string Escaped(const std::string& text) {
    // A message has to stay on one line of the made source: a raw line end in a manifest text
    // would split it and shift the line numbers of all that follows.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A catalogue source made from a shipped one, and where its lines came from.
struct GameSource {
    std::string Text;
    // The pointers lead into GameTexts::Texts, so a GameSource must not outlive the GameTexts it
    // was made from.
    std::map<int, const ManifestText*> FromManifest; // by line of the source made
    std::map<int, bool> Named;                       // lines with the game's name put in
    std::map<int, uint64_t> Sized;                   // lines with an install type's megabytes
};

// Rewrites a compiler's "source:line: what" for a line that came from the manifest, or that the
// packer changed.
std::string Placed(const std::string& error, const std::string& source, const GameSource& made,
                   const GameTexts& texts) {
    const std::string prefix = source + ":";
    // An error that does not start with the very path given to the compiler, or has no line number
    // after it, goes out unchanged.
    if (error.compare(0, prefix.size(), prefix) != 0)
        return error;
    // For "eng.txt:12: too long" with the source eng.txt, digits becomes "12" and what becomes
    // "too long".
    const size_t colon = error.find(':', prefix.size());
    const std::string digits = error.substr(prefix.size(), colon - prefix.size());
    if (colon == std::string::npos || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return error;
    const int line = std::stoi(digits);
    const std::string what = error.substr(colon + 2);
    const auto sized = made.Sized.find(line);
    const std::string size =
        sized == made.Sized.end()
            ? ""
            : "with the size the packer puts in (" + std::to_string(sized->second) + " MB), ";
    // A line is in FromManifest or in Named, not in both, since a manifest text goes in without
    // the name being replaced. A size can go with either, so it is a part of both messages.
    if (auto text = made.FromManifest.find(line); text != made.FromManifest.end())
        return Describe(text->second->Place) + "text." + text->second->Language + "." +
               std::to_string(text->second->Id) + ": " + size + what;
    // The error is kept whole here, source and line included, because the rest of the text is the
    // shipped line's.
    if (made.Named.count(line))
        return Describe(texts.NamePlace) + "with the game's name in it, " + size + error;
    return size.empty() ? error : prefix + digits + ": " + size + what;
}

// The shipped source of one language with the game's name, program and sizes put in and the
// manifest's own texts in place of the shipped ones; `megabytes` are the install types'.
GameSource MakeGameSource(const std::string& shipped, const std::string& language,
                          const GameTexts& texts, const uint64_t megabytes[InstallTypes]) {
    // When two texts have the same language and number, the later one in texts.Texts wins.
    std::map<int, const ManifestText*> replacing; // by message number
    for (const ManifestText& text : texts.Texts)
        if (UpperAscii(text.Language) == language)
            replacing[text.Id] = &text;
    GameSource made;
    int lineNumber = 0;
    // Appends one message as one line. The line is counted before the notes are made, so Sized and
    // FromManifest hold its own number; from is null for a shipped text.
    const auto add = [&](int id, const std::string& body, const ManifestText* from) {
        std::string text = body;
        ++lineNumber;
        // Message 74 takes megabytes[0], message 75 megabytes[1]. A manifest text for such a line
        // gets its size put in as well.
        if (id >= FirstInstallTypeLine && id < FirstInstallTypeLine + InstallTypes) {
            const uint64_t size = megabytes[id - FirstInstallTypeLine];
            text = WithSize(text, size);
            // A line that has no figure, or already shows this one, is not noted, so its errors do
            // not speak of a size.
            if (text != body)
                made.Sized[lineNumber] = size;
        }
        made.Text += std::to_string(id) + " " + text + "\n";
        if (from != nullptr)
            made.FromManifest[lineNumber] = from;
    };
    const std::string programWord = ProgramWord(texts.Program);
    for (size_t start = 0; start < shipped.size();) {
        size_t end = shipped.find('\n', start);
        if (end == std::string::npos)
            end = shipped.size();
        std::string line = shipped.substr(start, end - start);
        start = end + 1;
        // Sources with CR LF line ends are taken too; the made text ends each line with a line
        // feed alone.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const SourceLine read = ReadSourceLine(line);
        // Lines that are no message are copied and counted. Each shipped line thus gives exactly
        // one made line, and an error's line number holds for the shipped file too, up to the
        // texts appended at the end.
        if (read.Kind != SourceMessage) {
            made.Text += line + "\n";
            ++lineNumber;
            continue;
        }
        const int id = read.Id;
        if (auto own = replacing.find(id); own != replacing.end()) {
            add(id, Escaped(own->second->Text), own->second);
            // What is still in the map after the loop are the texts whose number the shipped
            // source lacks.
            replacing.erase(own);
            continue;
        }
        const std::string& body = read.Text;
        std::string text = ReplaceWord(body, ShippedGameName, Escaped(texts.Name));
        // The number is one ahead because add has not counted this line yet.
        if (text != body)
            made.Named[lineNumber + 1] = true;
        add(id, ReplaceWord(text, ShippedProgramWord, Escaped(programWord)), nullptr);
    }
    for (const auto& [id, text] : replacing) // numbers the shipped source leaves out
        add(id, Escaped(text->Text), text);
    return made;
}

} // namespace

std::string ProgramWord(const std::string& program) {
    const size_t slash = program.find_last_of('\\');
    // The search starts at the last backslash so that a dot in a folder's name does not cut the
    // path: GAME.1\PLAY.EXE gives GAME.1\PLAY. Without a dot the whole path is kept.
    const size_t dot = program.find('.', slash == std::string::npos ? 0 : slash);
    return UpperAscii(program.substr(0, dot));
}

std::string ReplaceWord(const std::string& text, const std::string& shipped,
                        const std::string& word) {
    // One pass from left to right: the neighbours are looked up in the old text and what was put
    // in is not searched again, so a word that contains the shipped one does no harm. With Foo for
    // Quarn, "Quarn, Quarns" becomes "Foo, Quarns". The shipped word must not be empty, or the
    // search would not advance.
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(shipped, from)) != std::string::npos;) {
        const size_t end = at + shipped.size();
        const bool whole = (at == 0 || !IsWordByte(text[at - 1])) &&
                           (end == text.size() || !IsWordByte(text[end]));
        out += text.substr(from, at - from) + (whole ? word : shipped);
        from = end;
    }
    return out + text.substr(from);
}

std::string WithSize(const std::string& text, uint64_t megabytes) {
    const size_t open = text.find('(');
    if (open == std::string::npos)
        return text;
    const size_t close = text.find(')', open);
    // With 30 megabytes "Full (12 MB)" becomes "Full (30 MB)". Just the first pair of parentheses
    // counts: "(all) (12 MB)" stays as it is, since its first digit lies behind the first closing
    // one.
    const size_t first = text.find_first_of("0123456789", open);
    if (first == std::string::npos || (close != std::string::npos && first > close))
        return text;
    const size_t last = text.find_first_not_of("0123456789", first);
    return text.substr(0, first) + std::to_string(megabytes) +
           (last == std::string::npos ? "" : text.substr(last));
}

bool CompileGameCatalogues(const std::string& folder, const GameTexts& texts,
                           std::vector<MediumFile>* catalogues, std::vector<std::string>* errors) {
    catalogues->clear();
    std::vector<std::string> languages;
    std::error_code failure;
    // A folder that cannot be read ends the loop at once and is reported below as one without
    // eng.txt.
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        const std::string name = it->path().filename().string();
        // The letters must be in lower case, because the path is built again below from the
        // language in lower case.
        if (it->is_regular_file() && name.size() == 7 && name.compare(3, 4, ".txt") == 0 &&
            std::all_of(name.begin(), name.begin() + 3,
                        [](char c) { return c >= 'a' && c <= 'z'; }))
            languages.push_back(UpperAscii(name.substr(0, 3)));
    }
    // A directory lists its files in no set order; sorting gives the same order of catalogues and
    // errors on each run.
    std::sort(languages.begin(), languages.end());
    if (std::find(languages.begin(), languages.end(), "ENG") == languages.end()) {
        errors->push_back("cannot find the catalogue sources (eng.txt, ...) in " + folder +
                          ": name their folder with --catalogues");
        return false;
    }
    // The reading goes on after this fault, so that those of the other texts are named in the same
    // run.
    for (const ManifestText& text : texts.Texts)
        if (std::find(languages.begin(), languages.end(), UpperAscii(text.Language)) ==
            languages.end())
            errors->push_back(Describe(text.Place) + "text." + text.Language +
                              ": the installer has no catalogue of that language");
    // Until the sets are built their sizes are not known: the catalogues are made with the
    // widest figures, for their size, and the texts' room is checked with the narrowest, the
    // least they will show. Once the sizes are known, the room is checked with them.
    uint64_t megabytes[InstallTypes], narrowest[InstallTypes];
    bool known = true;
    for (int type = 0; type < InstallTypes; ++type) {
        megabytes[type] = Megabytes(texts.TypeSpace[type]);
        // A size not known yet counts as 1 MB here, the shortest figure there is.
        narrowest[type] = texts.TypeSpaceKnown[type] ? megabytes[type] : 1;
        known = known && texts.TypeSpaceKnown[type];
    }
    for (const std::string& language : languages) {
        const std::string sourcePath =
            (fs::path(folder) / (LowerAscii(language) + ".txt")).string();
        std::string shipped;
        if (!ReadWholeFile(sourcePath, &shipped)) {
            errors->push_back("cannot read the catalogue source " + sourcePath);
            continue;
        }
        const GameSource made = MakeGameSource(shipped, language, texts, megabytes);
        // While one size is still a bound, a text may be too wide with that figure and yet fit
        // with the real one, so room faults are left to the second compilation.
        CatalogueBuild build =
            CompileCatalogue(made.Text, sourcePath, known ? RoomsChecked : RoomsIgnored);
        for (const std::string& error : build.Errors)
            errors->push_back(Placed(error, sourcePath, made, texts));
        // Stopping here also keeps the second compilation from naming the same faults again.
        if (!build.Errors.empty())
            continue;
        if (!known) {
            // Of this compilation just the errors are used; the file kept is the one with the
            // widest figures.
            const GameSource least = MakeGameSource(shipped, language, texts, narrowest);
            for (const std::string& error : CompileCatalogue(least.Text, sourcePath).Errors)
                errors->push_back(Placed(error, sourcePath, least, texts));
        }
        catalogues->push_back(MediumFile{"INST" + language + ".DIP",
                                         std::string(build.File.begin(), build.File.end()), false});
    }
    // The list is not cleared at the start, so errors that were in it before the call make the
    // result false too.
    return errors->empty();
}
