// The keyboard: the terminal (or whatever standard input is) read byte by byte and decoded into
// the bytes of DOS function 07h.
//
// On a terminal the input is taken out of line mode and echo. Only the interrupt key keeps its
// meaning (see HostSignals.h); the suspend and quit keys and the flow-control keys arrive as the
// control characters they are, as on DOS. When standard input ends, a wait for a key ends the
// program with a message, since no key can ever come.
#pragma once

void StartKeyboard();
void ApplyKeyboardMode(); // again after curses has set the terminal its own way
void RestoreKeyboard();
