#pragma once

#include "form/FieldResult.h"

#include <stdint.h>

FieldResult AskYesNo();
// 1 when the installation may go on, 27 after Esc.
int16_t ConfirmInstall();
