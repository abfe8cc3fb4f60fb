// splice(2) as tests_write_behind sees it: the program is linked with the call wrapped
// (WriteBehindTest.cpp), which counts what is spliced between files and pipes, and makes the
// files below a folder refuse it as a file system without splice does, and the pipes fill up.
#pragma once

#include <stdint.h>
#include <string>

struct SpliceWatch {
    int64_t FromFiles = 0;      // bytes spliced from files into pipes
    int64_t ToFiles = 0;        // bytes spliced from pipes into files
    std::string RefusingFolder; // files below it answer EINVAL; empty: none
    int64_t PipeRoom = -1;      // bytes that pipes take from now on, then EAGAIN; -1: no limit
};
extern SpliceWatch Splices;
