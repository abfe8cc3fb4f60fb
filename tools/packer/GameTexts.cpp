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

bool IsWordByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80; // a byte of a UTF-8 letter
}

// A text as the catalogue sources write it: backslashes and line ends as escapes.
std::string Escaped(const std::string& text) {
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

// Rewrites a compiler's "source:line: what" for a line that came from the manifest.
std::string Placed(const std::string& error, const std::string& source,
                   const std::map<int, const ManifestText*>& fromManifest, const GameTexts& texts,
                   const std::map<int, bool>& named) {
    const std::string prefix = source + ":";
    if (error.compare(0, prefix.size(), prefix) != 0)
        return error;
    const size_t colon = error.find(':', prefix.size());
    const std::string digits = error.substr(prefix.size(), colon - prefix.size());
    if (colon == std::string::npos || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return error;
    const int line = std::stoi(digits);
    const std::string what = error.substr(colon + 2);
    if (auto text = fromManifest.find(line); text != fromManifest.end())
        return Describe(text->second->Place) + "text." + text->second->Language + "." +
               std::to_string(text->second->Id) + ": " + what;
    if (named.count(line))
        return Describe(texts.NamePlace) + "with the game's name in it, " + error;
    return error;
}

} // namespace

std::string ProgramWord(const std::string& program) {
    const size_t slash = program.find_last_of('\\');
    const size_t dot = program.find('.', slash == std::string::npos ? 0 : slash);
    return UpperAscii(program.substr(0, dot));
}

std::string ReplaceWord(const std::string& text, const std::string& shipped,
                        const std::string& word) {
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
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && name.size() == 7 && name.compare(3, 4, ".txt") == 0 &&
            std::all_of(name.begin(), name.begin() + 3,
                        [](char c) { return c >= 'a' && c <= 'z'; }))
            languages.push_back(UpperAscii(name.substr(0, 3)));
    }
    std::sort(languages.begin(), languages.end());
    if (std::find(languages.begin(), languages.end(), "ENG") == languages.end()) {
        errors->push_back("cannot find the catalogue sources (eng.txt, ...) in " + folder +
                          ": name their folder with --catalogues");
        return false;
    }
    for (const ManifestText& text : texts.Texts)
        if (std::find(languages.begin(), languages.end(), UpperAscii(text.Language)) ==
            languages.end())
            errors->push_back(Describe(text.Place) + "text." + text.Language +
                              ": the installer has no catalogue of that language");
    const std::string programWord = ProgramWord(texts.Program);
    for (const std::string& language : languages) {
        const std::string sourcePath =
            (fs::path(folder) / (LowerAscii(language) + ".txt")).string();
        std::string shipped;
        if (!ReadWholeFile(sourcePath, &shipped)) {
            errors->push_back("cannot read the catalogue source " + sourcePath);
            continue;
        }
        std::map<int, const ManifestText*> replacing; // by message number
        for (const ManifestText& text : texts.Texts)
            if (UpperAscii(text.Language) == language)
                replacing[text.Id] = &text;
        std::map<int, const ManifestText*> fromManifest; // by line of the source made
        std::map<int, bool> named;
        std::string source;
        int lineNumber = 0;
        const auto add = [&](int id, const std::string& body, const ManifestText* from) {
            std::string text = body;
            if (id >= FirstInstallTypeLine && id < FirstInstallTypeLine + InstallTypes)
                text = WithSize(text, Megabytes(texts.TypeInstalled[id - FirstInstallTypeLine]));
            source += std::to_string(id) + " " + text + "\n";
            ++lineNumber;
            if (from != nullptr)
                fromManifest[lineNumber] = from;
        };
        for (size_t start = 0; start < shipped.size();) {
            size_t end = shipped.find('\n', start);
            if (end == std::string::npos)
                end = shipped.size();
            std::string line = shipped.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const SourceLine read = ReadSourceLine(line);
            if (read.Kind != SourceMessage) {
                source += line + "\n";
                ++lineNumber;
                continue;
            }
            const int id = read.Id;
            if (auto own = replacing.find(id); own != replacing.end()) {
                add(id, Escaped(own->second->Text), own->second);
                replacing.erase(own);
                continue;
            }
            const std::string& body = read.Text;
            std::string text = ReplaceWord(body, ShippedGameName, Escaped(texts.Name));
            if (text != body)
                named[lineNumber + 1] = true;
            add(id, ReplaceWord(text, ShippedProgramWord, Escaped(programWord)), nullptr);
        }
        for (const auto& [id, text] : replacing) // numbers the shipped source leaves out
            add(id, Escaped(text->Text), text);
        const std::string name = "INST" + language + ".DIP";
        const CatalogueBuild build = CompileCatalogue(source, sourcePath);
        for (const std::string& error : build.Errors)
            errors->push_back(Placed(error, sourcePath, fromManifest, texts, named));
        if (build.Errors.empty())
            catalogues->push_back(
                MediumFile{name, std::string(build.File.begin(), build.File.end()), false});
    }
    return errors->empty();
}
