// Reading a compiled catalogue the way the installer does: a table of 16-bit offsets, each
// naming a zero-terminated text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline size_t EntryOf(const std::vector<uint8_t>& file, int id) {
    return file[2 * static_cast<size_t>(id)] |
           static_cast<size_t>(file[2 * static_cast<size_t>(id) + 1]) << 8;
}

// The entries of the table: it ends where the first text begins.
inline int TableEntries(const std::vector<uint8_t>& file) {
    size_t textStart = file.size();
    int entries = 0;
    while (2 * static_cast<size_t>(entries) + 2 <= textStart) {
        const size_t offset = EntryOf(file, entries);
        ++entries;
        if (offset >= 2 * static_cast<size_t>(entries) && offset < textStart)
            textStart = offset;
    }
    return entries;
}

// The code page text of an id, up to its zero byte (or the end of the file).
inline std::string TextOf(const std::vector<uint8_t>& file, int id) {
    std::string text;
    for (size_t at = EntryOf(file, id); at < file.size() && file[at] != 0; ++at)
        text += static_cast<char>(file[at]);
    return text;
}
