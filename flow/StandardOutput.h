// Lines on the standard streams, for what is said before the screen is set up or after it has
// been handed back.
#pragma once

#include "base/Catalogue.h"
#include "base/Format.h"
#include "platform/Platform.h"

void WriteText(DosHandle stream, const char* text);
// The message and a line break; nothing at all when the catalogue has no text for it.
void WriteMessageLine(DosHandle stream, MessageId id);
// The same for a message that is a format, given `args`.
void WriteMessageLine(DosHandle stream, MessageId id, const FormatArg* args, int argCount);
