#pragma once

#include <stdint.h>

// Runs the options form inside the frame the sequence has opened: 1 when the user answered
// Yes, 27 after Esc. Row 25 is blank and the source drive current on return.
int16_t RunOptionsForm();
