#include "tools/unpacker/host/NameTable.h"

#include "base/Text.h"
#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/UnpackSystem.h"

extern "C" void* malloc(size_t size);
extern "C" void* realloc(void* block, size_t size);
extern "C" void free(void* block);

namespace {

uint32_t Hash(const char* key) {
    uint32_t hash = 2166136261u;
    for (; *key != '\0'; ++key)
        hash = (hash ^ static_cast<uint8_t>(*key)) * 16777619u;
    return hash;
}

// The slot that holds `key`, or the free one where it would go.
uint32_t FindSlot(const NameTable& table, const char* key, uint32_t hash) {
    for (uint32_t slot = hash & (table.SlotCount - 1);; slot = (slot + 1) & (table.SlotCount - 1)) {
        const uint32_t at = table.Slots[slot];
        if (at == 0 || SameText(table.Bytes + at - 1 + sizeof(uint32_t), key))
            return slot;
    }
}

bool GrowSlots(NameTable& table) {
    const uint32_t count = table.SlotCount == 0 ? 1024 : table.SlotCount * 2;
    uint32_t* slots = static_cast<uint32_t*>(malloc(count * sizeof(uint32_t)));
    if (slots == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        slots[i] = 0;
    NameTable grown = table;
    grown.Slots = slots;
    grown.SlotCount = count;
    for (uint32_t i = 0; i < table.SlotCount; ++i) {
        const uint32_t at = table.Slots[i];
        if (at != 0) {
            const char* key = table.Bytes + at - 1 + sizeof(uint32_t);
            slots[FindSlot(grown, key, Hash(key))] = at;
        }
    }
    free(table.Slots);
    table = grown;
    return true;
}

} // namespace

uint32_t AddToNames(NameTable& table, const char* key, bool* added) {
    *added = false;
    if ((table.Count + 1) * 2 > table.SlotCount && !GrowSlots(table))
        return NameNoRoom;
    const uint32_t hash = Hash(key);
    const uint32_t slot = FindSlot(table, key, hash);
    if (table.Slots[slot] != 0) {
        uint32_t place;
        const char* at = table.Bytes + table.Slots[slot] - 1;
        for (uint8_t i = 0; i < sizeof place; ++i)
            reinterpret_cast<char*>(&place)[i] = at[i];
        return place;
    }
    const uint32_t size = sizeof(uint32_t) + static_cast<uint32_t>(TextLength(key)) + 1u;
    if (table.Used + size > table.Room) {
        const uint32_t room = table.Room == 0 ? 65536 : table.Room * 2;
        char* bytes = static_cast<char*>(realloc(table.Bytes, room));
        if (bytes == nullptr)
            return NameNoRoom;
        table.Bytes = bytes;
        table.Room = room;
    }
    char* at = table.Bytes + table.Used;
    for (uint8_t i = 0; i < sizeof table.Count; ++i)
        at[i] = reinterpret_cast<const char*>(&table.Count)[i];
    CopyBytes(at + sizeof table.Count, key, size - sizeof table.Count);
    table.Slots[slot] = table.Used + 1;
    table.Used += size;
    *added = true;
    return table.Count++;
}

bool NamesHold(const NameTable& table, const char* key) {
    return table.SlotCount != 0 && table.Slots[FindSlot(table, key, Hash(key))] != 0;
}

void FreeNames(NameTable& table) {
    free(table.Bytes);
    free(table.Slots);
    table = NameTable{};
}
