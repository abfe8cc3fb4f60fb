#pragma once

#include "form/FieldResult.h"

#include <stdint.h>

constexpr int16_t QuestionColumn = 20;
constexpr int16_t QuestionRow = 19;

// The answer letter stands one column after the question (message 36).
int16_t AnswerColumn();
// Writes the question at column 20, row 19 in the current attribute.
void WriteQuestion();
FieldResult AskYesNo();
