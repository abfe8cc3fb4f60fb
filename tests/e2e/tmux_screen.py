"""A program in a real terminal: tmux runs it in a detached 80x25 session, keys are sent to it,
and the pane is read back with its colours as the 80x25 cells of the PC screen, in the format of
the golden screen files (tests/support/Screens.cpp)."""

import os
import re
import shutil
import subprocess
import tempfile
import time

COLUMNS, ROWS = 80, 25

# The glyphs of the code page's control codes as the adapter draws them (0 as a blank).
_CONTROL_GLYPHS = (
    "\u0020\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a"
    "\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190"
    "\u221f\u2194\u25b2\u25bc"
)


def glyph_of(byte):
    if byte < 0x20:
        return _CONTROL_GLYPHS[byte]
    if byte == 0x7F:
        return "\u2302"
    if byte < 0x80:
        return chr(byte)
    return bytes([byte]).decode("cp437")


_CODE_OF_GLYPH = {glyph_of(b): b for b in range(255, -1, -1)}
_CODE_OF_GLYPH[" "] = 0x20

# Terminal colour numbers (red 1, blue 4) to the PC's (blue 1, red 4).
_PC_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]

_FIXED_LETTERS = {0x1F: "N", 0x1E: "T", 0x71: "F", 0x4F: "E", 0x07: "P"}


class Screen:
    """80x25 cells of (code page 437 byte, attribute) and the cursor."""

    def __init__(self, cells, cursor_column=1, cursor_row=26, cursor_visible=False):
        self.cells = cells  # rows of (character, attribute)
        self.cursor_column = cursor_column  # 1-based
        self.cursor_row = cursor_row
        self.cursor_visible = cursor_visible

    def row_text(self, row):
        """The glyphs of a 1-based row as text."""
        return "".join(glyph_of(c) for c, _ in self.cells[row - 1])

    def text(self):
        return "\n".join(self.row_text(r) for r in range(1, ROWS + 1))


class _Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.foreground = None  # terminal colour index 0-15, None for the default
        self.background = None
        self.bold = False
        self.reverse = False

    def attribute(self):
        foreground = 7 if self.foreground is None else self.foreground
        background = 0 if self.background is None else self.background
        if self.reverse:
            foreground, background = background, foreground
        if self.bold and foreground < 8:
            foreground += 8  # bold is how a terminal of 8 colours shows the bright ones
        pc_foreground = _PC_COLOUR[foreground & 7] + (8 if foreground >= 8 else 0)
        pc_background = _PC_COLOUR[background & 7]
        return (pc_background << 4) | pc_foreground

    def apply(self, parameters):
        values = [int(p) if p else 0 for p in parameters.split(";")] if parameters else [0]
        i = 0
        while i < len(values):
            v = values[i]
            if v == 0:
                self.reset()
            elif v == 1:
                self.bold = True
            elif v == 22:
                self.bold = False
            elif v == 7:
                self.reverse = True
            elif v == 27:
                self.reverse = False
            elif 30 <= v <= 37:
                self.foreground = v - 30
            elif 90 <= v <= 97:
                self.foreground = v - 90 + 8
            elif v == 39:
                self.foreground = None
            elif 40 <= v <= 47:
                self.background = v - 40
            elif 100 <= v <= 107:
                self.background = v - 100 + 8
            elif v == 49:
                self.background = None
            elif v in (38, 48) and i + 2 < len(values) and values[i + 1] == 5:
                colour = values[i + 2]
                if colour >= 16:
                    raise ValueError("colour %d is not one of the 16" % colour)
                if v == 38:
                    self.foreground = colour
                else:
                    self.background = colour
                i += 2
            # blink, underline, italics and the rest do not change a cell's attribute
            i += 1


_SEQUENCE = re.compile(r"\x1b\[([0-9;]*)([A-Za-z])")


def parse_capture(text):
    """The cells of `tmux capture-pane -e -p` output."""
    cells = []
    pen = _Pen()
    for line in text.split("\n")[:ROWS]:
        row = []
        at = 0
        while at < len(line):
            match = _SEQUENCE.match(line, at)
            if match:
                if match.group(2) == "m":
                    pen.apply(match.group(1))
                at = match.end()
                continue
            character = line[at]
            at += 1
            if character not in _CODE_OF_GLYPH:
                raise ValueError("glyph %r at row %d is not in code page 437" %
                                 (character, len(cells) + 1))
            if len(row) < COLUMNS:
                row.append((_CODE_OF_GLYPH[character], pen.attribute()))
        while len(row) < COLUMNS:
            row.append((0x20, 0x07))  # trailing blanks that tmux leaves out
        cells.append(row)
    while len(cells) < ROWS:
        cells.append([(0x20, 0x07)] * COLUMNS)
    return cells


def _letters_for(screen):
    letters = {}
    following = ord("a")
    for row in screen.cells:
        for _, attribute in row:
            if attribute in letters:
                continue
            if attribute in _FIXED_LETTERS:
                letters[attribute] = _FIXED_LETTERS[attribute]
            else:
                letters[attribute] = chr(following)
                following += 1
    return letters


def render_screen(screen):
    """The golden screen file of `screen`. A hidden cursor is written as the parked one."""
    if screen.cursor_visible:
        cursor = "cursor %d,%d shape 0B,0C" % (screen.cursor_column, screen.cursor_row)
    else:
        cursor = "cursor 1,26 shape FF,FF"
    letters = _letters_for(screen)
    lines = [cursor, "legend" + "".join(" %s=%02X" % (letters[a], a) for a in sorted(letters))]
    for row in screen.cells:
        lines.append("|" + "".join(glyph_of(c) for c, _ in row) + "|")
    for row in screen.cells:
        lines.append("|" + "".join(letters[a] for _, a in row) + "|")
    return "\n".join(lines) + "\n"


def parse_screen(text):
    """A golden screen file as a Screen."""
    lines = text.split("\n")
    match = re.match(r"cursor (\d+),(\d+) shape ([0-9A-Fa-f]+),([0-9A-Fa-f]+)", lines[0])
    if not match:
        raise ValueError("the first line is not \"cursor C,R shape FF,LL\"")
    column, row, first = int(match.group(1)), int(match.group(2)), int(match.group(3), 16)
    visible = (first & 0x20) == 0 and 1 <= column <= COLUMNS and 1 <= row <= ROWS
    attributes = {}
    for item in lines[1].split()[1:]:
        attributes[item[0]] = int(item[2:], 16)
    cells = []
    for r in range(ROWS):
        glyphs = lines[2 + r][1:-1]
        letters = lines[2 + ROWS + r][1:-1]
        if len(glyphs) != COLUMNS or len(letters) != COLUMNS:
            raise ValueError("row %d is not 80 cells wide" % (r + 1))
        cells.append([(_CODE_OF_GLYPH.get(g, ord("?")), attributes[l])
                      for g, l in zip(glyphs, letters)])
    return Screen(cells, column, row, visible)


_BLANKS = (0x00, 0x20, 0xFF)


def cells_look_alike(expected, actual):
    """A person sees no foreground colour on a blank, and a terminal that erases a run of blanks
    keeps only their background: blanks are compared by background alone."""
    if expected == actual:
        return True
    (e_char, e_attr), (a_char, a_attr) = expected, actual
    return (e_char in _BLANKS and a_char in _BLANKS and (e_attr & 0x70) == (a_attr & 0x70))


def describe_difference(expected, actual):
    """The rows that differ, as a reviewer reads them; empty when the screens look alike."""
    out = []
    if expected.cursor_visible != actual.cursor_visible or (
            expected.cursor_visible and (expected.cursor_column, expected.cursor_row) !=
            (actual.cursor_column, actual.cursor_row)):
        def cursor(s):
            return "%d,%d" % (s.cursor_column, s.cursor_row) if s.cursor_visible else "hidden"
        out.append("cursor expected %s, actual %s" % (cursor(expected), cursor(actual)))
    letters = _letters_for(expected)
    following = ord("a") + len(letters)
    for row in actual.cells:
        for _, attribute in row:
            if attribute not in letters:
                letters[attribute] = chr(following)
                following += 1
    for r in range(ROWS):
        pairs = list(zip(expected.cells[r], actual.cells[r]))
        if all(cells_look_alike(e, a) for e, a in pairs):
            continue
        marks = "".join(" " if cells_look_alike(e, a) else "^" for e, a in pairs)
        out.append("row %2d expected |%s|" % (r + 1, expected.row_text(r + 1)))
        out.append("         actual |%s|" % actual.row_text(r + 1))
        out.append("  attr expected |%s|" % "".join(letters[a] for _, a in expected.cells[r]))
        out.append("         actual |%s|" % "".join(letters[a] for _, a in actual.cells[r]))
        out.append("                 %s" % marks)
    if out:
        out.append("legend" + "".join(" %s=%02X" % (letters[a], a) for a in sorted(letters)))
    return "\n".join(out)


class TmuxSession:
    """A detached tmux server of its own with one 80x25 pane running a plain shell."""

    def __init__(self, term="tmux-256color", environment=None, cwd=None):
        self.folder = tempfile.mkdtemp(prefix="e2e-tmux-")
        self.socket = os.path.join(self.folder, "socket")
        config = os.path.join(self.folder, "tmux.conf")
        with open(config, "w") as out:
            out.write('set -g default-terminal "%s"\n' % term)
            out.write("set -g status off\n")
            out.write("set -g history-limit 0\n")
        # The pane keeps the TERM that tmux gives it; what the programs are told of drives and
        # interpreters comes from the test alone.
        env = {"HOME": self.folder, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "PS1": "$ "}
        env.update(environment or {})
        command = (["env", "-u", "COMSPEC", "-u", "DOSDRIVES"] +
                   ["%s=%s" % kv for kv in env.items()] + ["sh"])
        self._spare_window = False
        self._tmux("-f", config, "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS),
                   "-c", cwd or self.folder, *command)

    def _tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket] + list(arguments), check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True).stdout

    def send_keys(self, *keys):
        """tmux key names (Enter, Escape, Up, F1) or literal text."""
        for key in keys:
            self._tmux("send-keys", "-t", ":0.0", key)

    def send_text(self, text):
        self._tmux("send-keys", "-t", ":0.0", "-l", text)

    def run(self, command_line):
        self.send_text(command_line)
        self.send_keys("Enter")

    def resize(self, columns, rows):
        self._tmux("resize-window", "-t", ":0.0", "-x", str(columns), "-y", str(rows))

    def query(self, format_text):
        return self._tmux("display-message", "-p", "-t", ":0.0", format_text).strip()

    def screen(self):
        text = self._tmux("capture-pane", "-e", "-N", "-p", "-t", ":0.0")
        x, y, flag = self.query("#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return Screen(parse_capture(text), int(x) + 1, int(y) + 1, flag == "1")

    def wait_for(self, condition, timeout=10.0):
        """Polls the screen until condition(screen) holds; answers the last screen read and
        whether it held."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if condition(screen):
                return screen, True
            if time.monotonic() > deadline:
                return screen, False
            time.sleep(0.1)

    def wait_until_still(self, quiet=1.0, timeout=10.0):
        """The screen once a full-screen program has taken the terminal and the screen has not
        changed for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while self.query("#{alternate_on}") != "1" and time.monotonic() < deadline:
            time.sleep(0.05)
        last, since = None, time.monotonic()
        screen = self.screen()
        while time.monotonic() < deadline:
            screen = self.screen()
            current = render_screen(screen)
            if current != last:
                last, since = current, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return screen
            time.sleep(0.1)
        return screen

    def take_bell(self):
        """Whether the program rang the terminal's bell since the last call. tmux keeps a flag
        on the window until the window is selected again, so a second window is selected and
        left to clear it."""
        if self.query("#{window_bell_flag}") != "1":
            return False
        if not self._spare_window:
            self._tmux("new-window", "-d", "sh")
            self._spare_window = True
        self._tmux("select-window", "-t", ":1")
        self._tmux("select-window", "-t", ":0")
        return True

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)
