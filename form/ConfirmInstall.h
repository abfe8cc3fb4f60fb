// The confirmation a small floppy destination asks for, over the accepted form.
#pragma once

#include <stdint.h>

// 1 when the installation may go on, 27 after Esc.
int16_t ConfirmInstall();
