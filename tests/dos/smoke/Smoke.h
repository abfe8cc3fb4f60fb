// A small program made of the screen toolkit and the catalogue, run both on the simulated
// machine and as a DOS program under DOSBox, so that the two screens can be compared.
#pragma once

// Runs the smoke screens; answers the exit code: the code of the second key read.
int RunSmoke();
