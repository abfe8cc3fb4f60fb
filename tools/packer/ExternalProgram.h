// The programs the packer leaves a job to: mtools for the images, strip for the installers.
#pragma once

#include <string>
#include <vector>

// Runs a program found on PATH with `arguments`, its output where the packer's goes; answers
// its exit code, or -1 when it could not be started or was killed.
int RunProgram(const std::vector<std::string>& arguments);

// The same with its standard output and standard error gathered into `said` rather than shown.
int RunProgramQuietly(const std::vector<std::string>& arguments, std::string* said);

// Whether PATH holds an executable `program`.
bool OnPath(const std::string& program);
