// The message catalogue: every text the user sees, fetched by number from one file that ships
// beside the installer.
#pragma once

#include "base/Messages.h"
#include "platform/Platform.h"

#include <stdint.h>

constexpr int MessageTextSize = 200;
constexpr int LanguageCount = 5;
extern const char* const LanguageTable[LanguageCount];

struct CatalogueState {
    FarBlock Block = 0;  // the whole file, or 0 when there is none
    uint16_t Length = 0; // bytes held
    char MessageText[MessageTextSize] = {};
};

extern CatalogueState Catalogue;

// Loads INST<code>.DIP for a known language code (any case), INSTENG.DIP for none or an
// unknown one, and INSTENG.DIP when the language's own file is missing.
void OpenCatalogue(const char* code);
// The whole file in one newly allocated block, or 0. `length` receives the bytes read.
FarBlock ReadWholeFile(const char* name, uint16_t* length);
// The text in MessageText (overwritten by the next call), or null when there is no catalogue
// or the catalogue holds no text for the id. Texts longer than 199 characters are cut.
const char* GetMessage(MessageId id);
// The offset of a text in the catalogue, or NoMessageText when the id has none: its entry or the
// offset there lies past the end of the file.
constexpr uint16_t NoMessageText = 0xFFFF; // never inside a file of less than 64 KB
uint16_t MessageAt(const CatalogueState& catalogue, MessageId id);
