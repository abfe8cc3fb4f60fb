/*
 * Makes the 30-byte stamp block from text or hexadecimal digits, puts it behind a program with the
 * signature in front, and shows the stamp a program carries. Both makers leave the block untouched
 * on failure and set the error instead. HasStampTrailer decides for the other functions whether
 * the last 34 bytes are a trailer.
 */
#include "tools/packer/StampTrailer.h"

#include "platform/common/Cp437.h"
#include "tools/mkcatalogue/CatalogueSource.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include <cctype>

namespace {

const std::string Signature("\x76\x98\x34\x12", 4);

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // tolower is only defined for values an unsigned char can hold, hence the cast. 'B' becomes
    // 'b' and gives 1 + 10 = 11.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

} // namespace

bool StampBlockFromText(const std::string& text, std::string* block, std::string* error) {
    // A DOS game shows its stamp in code page 437, as the installer shows its texts.
    std::string converted, problem;
    if (!Utf8ToCodePage437(text, &converted, &problem)) {
        *error = "the stamp text \"" + text + "\" cannot go into the block in code page 437, " +
                 "which a DOS game shows: " + problem + " (give it as bytes with --stamp-hex)";
        return false;
    }
    // The length counts after conversion: an "é" takes two bytes in UTF-8 but one in the block.
    if (converted.size() > StampBlockSize) {
        *error = "the stamp text \"" + text + "\" has " + std::to_string(converted.size()) +
                 " bytes in code page 437; the block holds " + std::to_string(StampBlockSize);
        return false;
    }
    *block = converted + std::string(StampBlockSize - converted.size(), ' ');
    return true;
}

bool StampBlockFromHex(const std::string& hex, std::string* block, std::string* error) {
    std::string bytes;
    for (size_t i = 0; i < hex.size();) {
        // Separators are skipped only where a pair may start, so "76:98" gives two bytes while "7
        // 6" is refused, as is a lone last digit.
        if (hex[i] == ' ' || hex[i] == ':') {
            ++i;
            continue;
        }
        const int high = HexDigit(hex[i]);
        const int low = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : -1;
        if (high < 0 || low < 0) {
            *error = "\"" + hex + "\" is not a stamp block in hexadecimal: give " +
                     std::to_string(StampBlockSize) + " bytes as pairs of digits 0-9, A-F";
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (bytes.size() != StampBlockSize) {
        *error = "the stamp block \"" + hex + "\" has " + std::to_string(bytes.size()) +
                 " bytes; it must have " + std::to_string(StampBlockSize);
        return false;
    }
    *block = bytes;
    return true;
}

bool HasStampTrailer(const std::string& program) {
    return program.size() > StampTrailerSize &&
           program.compare(program.size() - StampTrailerSize, Signature.size(), Signature) == 0;
}

std::string WithStampTrailer(const std::string& program, const std::string& block) {
    // An old trailer is cut off first: a stamped program of 1034 bytes keeps 1000 and ends at 1034
    // again with a 30-byte block.
    const size_t keep =
        HasStampTrailer(program) ? program.size() - StampTrailerSize : program.size();
    return program.substr(0, keep) + Signature + block;
}

std::string StampShown(const std::string& program) {
    if (!HasStampTrailer(program))
        return "no stamp";
    std::string block = program.substr(program.size() - StampBlockSize);
    // Text in code page 437, as the packer writes it and a DOS game shows it.
    const bool text = std::all_of(block.begin(), block.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) != 0x7F;
    });
    if (text) {
        // For a block of blanks alone the search gives npos, which plus 1 is 0, so everything is
        // erased and an empty text shows.
        block.erase(block.find_last_not_of(' ') + 1);
        return "stamp \"" + Cp437TextToUtf8(block) + "\"";
    }
    std::ostringstream hex;
    hex << "stamp";
    // The width lasts for one output only and is set anew for each byte. The cast through unsigned
    // char keeps 0x98 from printing as ffffff98.
    for (char c : block)
        hex << " " << std::hex << std::setw(2) << std::setfill('0')
            << static_cast<int>(static_cast<unsigned char>(c));
    return hex.str();
}
