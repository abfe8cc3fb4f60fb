/*
 * Declares editing and painting of the destination path form field.
 */
#pragma once

#include "form/FieldResult.h"
#include "screen/Attributes.h"

FieldResult EditDestinationPath();
void PaintDestinationPath(TextAttribute attribute);
