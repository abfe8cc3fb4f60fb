#pragma once

#include "form/FieldResult.h"
#include "screen/Attributes.h"

// Makes the drive current and reads it back: true when DOS took it.
bool SelectAndCheckDrive(char letter);
void PaintSourceDrive(TextAttribute attribute);
void PaintDestinationDrive(TextAttribute attribute);
FieldResult EditSourceDrive();
FieldResult EditDestinationDrive();
