// What the packer says when it refuses: one line on the standard error under the name it was
// called by, so that a publisher's build log shows which tool spoke.
#pragma once

#include <string>

// Takes the name from argv[0]; "packer" until then.
void SetProgramName(const char* argv0);
const std::string& ProgramName();

// Writes "NAME: message" to the standard error; answers false, for `return Fail(...)`.
bool Fail(const std::string& message);
