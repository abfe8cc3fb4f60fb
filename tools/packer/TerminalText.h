// What --list and --check write of a medium's own bytes: names, comments and texts come from a
// file a stranger may have made, so none of them may reach the terminal as a command. Control
// characters (C0, DEL, and C1 as UTF-8 or as a single byte) show as \xNN for each of their bytes,
// by the unpacking programs' own rule (tools/unpacker/common/EntryNames.h), as they show names.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

// `text` with each control character as \xNN; a line end too, so that a name cannot start a
// line of its own.
std::string Shown(std::string_view text);

// Everything written through it reaches `out` line by line, each line as Shown makes it, its
// line end kept: what a name escapes elsewhere cannot pass here.
struct TerminalLines : std::streambuf {
    explicit TerminalLines(std::ostream& out) : Out(out) {}
    TerminalLines(const TerminalLines&) = delete;
    TerminalLines& operator=(const TerminalLines&) = delete;
    ~TerminalLines() override { sync(); }

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    std::ostream& Out;
    std::string Line;
};
