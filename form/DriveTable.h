/*
 * Finds the highest drive letter, then marks the present ones.
 */
#pragma once

#include <stdint.h>

void FillDriveTable();
void ProbeLastDrive();
int16_t ProbeDrive(uint8_t index);
