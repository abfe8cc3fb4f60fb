// A command line as the host's own command interpreter reads it: the program name, its
// arguments and the redirections of its standard input and output.
//
// The rules, kept simple:
// - The program name is the first word; it ends at a blank, a tab, '/', '<', '>' or '|', so
//   "prog/x" runs prog with the argument "/x", as DOS does.
// - "> file" and ">> file" send standard output to a file (created or truncated, or appended
//   to), "< file" reads standard input from one; blanks after the sign are allowed, the name ends
//   at a blank or the next sign, and the last redirection of a kind wins.
// - The rest is split into arguments at blanks and tabs; double quotes group blanks and the
//   redirection signs into one argument and are themselves removed.
// - A pipe ('|' outside quotes) is refused: the interpreter does not run pipelines.
#pragma once

#include <string>
#include <vector>

struct ParsedCommand {
    std::string Program; // as written, code page 437; empty for a blank line
    std::vector<std::string> Arguments;
    std::string InputFile; // DOS paths as written; empty: not redirected
    std::string OutputFile;
    bool AppendOutput = false;
};

// Answers false and names the fault in `error` for a line that cannot be run.
bool ParseCommandLine(const std::string& line, ParsedCommand* command, std::string* error);
