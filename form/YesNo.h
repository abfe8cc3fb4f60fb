// The Yes/No question that ends the options form and asks for the confirmation.
#pragma once

#include "form/FieldResult.h"
#include "form/FormLayout.h"

#include <stdint.h>

// The answer letter stands one column after the question (MessageInstallQuestion).
int16_t AnswerColumn();
// Writes the question at QuestionColumn, QuestionRow in the current attribute.
void WriteQuestion();
FieldResult AskYesNo();
