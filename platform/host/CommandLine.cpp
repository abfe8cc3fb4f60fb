/*
 * Splits a command line in two passes. The first walks the raw line, moves the file names of
 * redirections into the command and copies everything else, quotes included, to a second string;
 * the second reads the program name and then the arguments from that string. The quotes have to
 * survive the first pass because the second needs them to group blanks, and drops them there.
 * After a failure the command may be partly filled.
 */
#include "platform/host/CommandLine.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool EndsProgramName(char c) {
    return IsBlank(c) || c == '/' || c == '<' || c == '>' || c == '|';
}

// Unlike a program name, a file name may hold '/', so ">a/b" names a/b.
bool EndsFileName(char c) {
    return IsBlank(c) || c == '<' || c == '>' || c == '|';
}

void SkipBlanks(const std::string& line, size_t* at) {
    while (*at < line.size() && IsBlank(line[*at]))
        ++*at;
}

// Takes the file name of a redirection that starts at `at`.
bool TakeFileName(const std::string& line, size_t* at, std::string* name) {
    SkipBlanks(line, at);
    const size_t start = *at;
    while (*at < line.size() && !EndsFileName(line[*at]))
        ++*at;
    *name = line.substr(start, *at - start);
    return !name->empty();
}

} // namespace

bool ParseCommandLine(const std::string& line, ParsedCommand* command, std::string* error) {
    *command = ParsedCommand{};
    // First the redirections come out, leaving the program and its arguments.
    std::string rest;
    bool quoted = false;
    for (size_t at = 0; at < line.size();) {
        const char c = line[at];
        if (c == '"')
            quoted = !quoted;
        if (quoted || (c != '<' && c != '>' && c != '|')) {
            rest += c;
            ++at;
            continue;
        }
        if (c == '|') {
            *error = "pipes are not supported";
            return false;
        }
        const bool output = c == '>';
        bool append = false;
        ++at;
        if (output && at < line.size() && line[at] == '>') {
            append = true;
            ++at;
        }
        std::string name;
        if (!TakeFileName(line, &at, &name)) {
            *error = "a redirection without a file name";
            return false;
        }
        if (output) {
            command->OutputFile = name;
            command->AppendOutput = append;
        } else {
            command->InputFile = name;
        }
        rest += ' '; // "a>b c" still has two words around the redirection
    }

    size_t at = 0;
    SkipBlanks(rest, &at);
    const size_t start = at;
    // A quote ends the name as well, so prog"x y" gives the program prog and the argument x y.
    while (at < rest.size() && !EndsProgramName(rest[at]) && rest[at] != '"')
        ++at;
    command->Program = rest.substr(start, at - start);
    if (command->Program.empty()) {
        SkipBlanks(rest, &at);
        // A blank line, or one with redirections alone, succeeds with an empty Program; a first
        // word that starts with '/' or a quote fails.
        if (at < rest.size()) {
            *error = "no program name";
            return false;
        }
        return true;
    }

    std::string argument;
    bool inArgument = false;
    quoted = false;
    for (; at < rest.size(); ++at) {
        const char c = rest[at];
        if (c == '"') {
            quoted = !quoted;
            // Set even when nothing stands between the quotes, so that "" passes an empty
            // argument.
            inArgument = true;
        } else if (IsBlank(c) && !quoted) {
            if (inArgument)
                command->Arguments.push_back(argument);
            argument.clear();
            inArgument = false;
        } else {
            argument += c;
            inArgument = true;
        }
    }
    if (inArgument)
        command->Arguments.push_back(argument);
    return true;
}
