/*
 * Carries a stamp block from one file's trailer to the installed program's.
 */
#pragma once

void LoadStamp(const char* path);
void WriteStamp();
