#pragma once

#include <stdint.h>

// A set of names: the names one after another, each with its place, and a hash table of where
// each starts.
struct NameTable {
    char* Bytes = nullptr;
    uint32_t Used = 0, Room = 0;
    uint32_t* Slots = nullptr; // offset + 1 into Bytes; 0 is free
    uint32_t SlotCount = 0;
    uint32_t Count = 0;
};

// Adds `key` unless the table holds it; answers its number either way (in the order the keys
// came), or NameNoRoom when memory runs out. `added` says whether it was new.
uint32_t AddToNames(NameTable& table, const char* key, bool* added);
bool NamesHold(const NameTable& table, const char* key);
void FreeNames(NameTable& table);
