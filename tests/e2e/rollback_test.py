#!/usr/bin/env python3
"""A game with rollback installed by the host program in a real terminal (an 80x25 tmux pane),
over an install directory the player used before (a saved game, a file the game replaces), and
killed with SIGKILL, installer and unpacking program together, before one of the calls that
change a file or folder: the library cut_run.c, preloaded into the installer and into the
unpacking programs (built over the C library for it), counts them across the processes and
kills the run at the one asked for, as a machine that stops there. A second run then reaches
the same destination, puts it back, says so, and Esc leaves it: the destination must hold what
it held before the first run, file for file with bytes and times, or, once the first run had
become installed, the installed game.

The first run of a case counts the calls of a whole installation; the points are spread evenly
over them, `--points` of them, and `--part K/N` takes every N-th from the K-th, so that the
points can run as several tests.

    rollback_test.py --packer ... --programs build/dist --unpacker unpacker_libc --cut-run ...
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from catalogue import Catalogue  # noqa: E402
from terminal_run import ProgramRun, TestFailure, row_is, shows  # noqa: E402

INSTALL_DIR = os.path.join("GAMES", "MOONRISE")
MANIFEST = """[game]
name = "Moonrise"
directory = "GAMES\\\\MOONRISE"
set = "MOON"
program = "MOONRISE.EXE"
stamp = "Moonrise 1.0"
cd-letter = false

[[member]]
folder = "program"
[[member]]
folder = "sound"
[[member]]
folder = "maps"
"""
SAVE = os.path.join(INSTALL_DIR, "SAVES", "GAME1.SAV")
REPLACED = os.path.join(INSTALL_DIR, "README.TXT")


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def write(path, data, seconds=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if seconds is not None:
        os.utime(path, (seconds, seconds))


def tree(root):
    """Every file below `root` with its bytes, time and mode; every folder by name."""
    found = {}
    for folder, subfolders, names in os.walk(root):
        for name in subfolders:
            found[os.path.relpath(os.path.join(folder, name), root) + "/"] = None
        for name in names:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = (f.read(), info.st_mtime_ns, info.st_mode)
    return found


def difference(expected, actual):
    lines = []
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            lines.append("  missing " + name)
        elif name not in expected:
            lines.append("  added " + name)
        elif expected[name] != actual[name]:
            lines.append("  changed " + name)
    return "\n".join(lines)


def same_files(expected, actual):
    """The same names, and each file's bytes begin with the expected ones (the game's program
    may carry the stamp, or not yet)."""
    return set(expected) == set(actual) and all(
        expected[n] is None or actual[n][0].startswith(expected[n][0]) for n in expected)


class Case:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="e2e-rollback-")
        self.c = os.path.join(self.work, "c")
        self.medium = os.path.join(self.work, "medium")
        self.counter = os.path.join(self.work, "counter")
        self.log = os.path.join(self.work, "calls.log")
        self.runs = []

    def pack(self):
        rng = random.Random(24)
        game = os.path.join(self.work, "game")
        noise = lambda n: bytes(rng.randrange(256) for _ in range(n))  # noqa: E731
        write(os.path.join(game, "program", "MOONRISE.EXE"), b"MZ" + noise(18000))
        write(os.path.join(game, "program", "README.TXT"), b"Moonrise, read me\r\n")
        for i in range(6):
            write(os.path.join(game, "sound", "SFX", "S%d.SND" % i), noise(3000))
        write(os.path.join(game, "sound", "MUSIC.DAT"), noise(9000))
        for i in range(3):
            write(os.path.join(game, "maps", "LEVELS", "DEEP", "M%d.MAP" % i), noise(4000))
        with open(os.path.join(game, "moonrise.toml"), "w") as manifest:
            manifest.write(MANIFEST)
        subprocess.run([self.args.packer, os.path.join(game, "moonrise.toml"), "--one-folder",
                        self.medium, "--stub", self.args.unpacker, "--programs",
                        self.args.programs, "-s", "30000", "-f", "30000"], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.medium, "GAME.CFG")) as settings:
            check("ROLLBACK=1" in settings.read(), "the packer did not turn rollback on")
        self.texts = Catalogue(compiled=os.path.join(self.medium, "INSTENG.DIP"))

    def destination(self):
        """Drive C: as the player left it: the game's folder used before, a save, a file of the
        player's under a name the game brings, all with times of their own."""
        shutil.rmtree(self.c, ignore_errors=True)
        write(os.path.join(self.c, "AUTOEXEC.BAT"), b"the player's own\r\n", 700000000)
        write(os.path.join(self.c, SAVE), b"a saved game", 800000000)
        write(os.path.join(self.c, REPLACED), b"the player's own notes", 800001000)

    def start(self, cut_at=None):
        with open(self.counter, "w") as counter:
            counter.write("0\n")
        folder = os.path.join(self.work, "run%d" % len(self.runs))
        os.mkdir(folder)
        program, arguments = os.path.join(self.medium, "install"), []
        if cut_at is not None:
            # A build under the sanitizers wants its runtime first; the library is not one of
            # the program's own.
            asan = os.environ.get("ASAN_OPTIONS", "")
            arguments = ["LD_PRELOAD=" + self.args.cut_run, "CUT_RUN_COUNTER=" + self.counter,
                         "CUT_RUN_AT=%d" % cut_at, "CUT_RUN_LOG=" + self.log,
                         "ASAN_OPTIONS=" + (asan + ":" if asan else "") +
                         "verify_asan_link_order=0", program]
            program = "/usr/bin/env"
        env = {"DOSDRIVES": "A=%s;C=%s" % (self.medium, self.c)}
        run = ProgramRun(folder, program, arguments, environment=env, cwd=self.c)
        self.runs.append(run)
        run.start()
        return run

    def to_the_copy(self, run):
        run.wait(shows(self.texts.text(45)), "the welcome screen")
        run.press("Space", then=row_is(25, self.texts.text(30)), what="the options form")
        run.press("Enter", what="the destination drive field")
        run.press("Enter", then=row_is(25, self.texts.text(34)), what="the path editor")
        run.press("Enter", then=row_is(25, self.texts.text(10)), what="the question")
        run.press("y", what="the copy")

    def install(self, run):
        """Answers every disk prompt and the closing key until the run has ended."""
        self.to_the_copy(run)
        prompt, done = "in drive A: and press any key", self.texts.text(70)
        while not os.path.exists(run.status):
            screen = run.wait(lambda s: shows(prompt)(s) or shows(done)(s) or
                              os.path.exists(run.status), "a prompt or the end", timeout=30)
            if os.path.exists(run.status):
                break
            shown = screen.row_text(25)
            run.press("Space" if shows(prompt)(screen) else "Enter",
                      then=lambda s: s.row_text(25) != shown or os.path.exists(run.status))
        return run.exit_code()

    def put_back(self):
        """The run after: the notice when it put something back, else the first disk prompt;
        Esc at either, and the finish's key."""
        run = self.start()
        self.to_the_copy(run)
        notice, prompt = self.texts.text(79), "in drive A: and press any key"
        screen = run.wait(lambda s: shows(notice)(s) or shows(prompt)(s), "the notice or a prompt")
        noticed = shows(notice)(screen)
        run.press("Escape", then=shows(self.texts.text(37)), what="the cancelled finish")
        run.press("Enter")
        run.expect_exit_code(0)
        return noticed

    def close(self):
        for run in self.runs:
            run.close()
        if os.environ.get("E2E_KEEP", "") in ("", "0"):
            shutil.rmtree(self.work, ignore_errors=True)
        else:
            print("kept " + self.work)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--packer", "--programs", "--unpacker", "--cut-run"):
        parser.add_argument(option, required=True)
    parser.add_argument("--points", type=int, default=10)
    parser.add_argument("--part", default="1/1")
    args = parser.parse_args()
    part, parts = (int(n) for n in args.part.split("/"))
    case = Case(args)
    try:
        case.pack()
        case.destination()
        before = tree(case.c)
        check(case.install(case.start(0)) == 0, "the whole installation did not end with 0")
        installed = tree(case.c)
        check(not any("ROLLBACK" in n for n in installed), "the rollback left something")
        check(installed[REPLACED][0] == b"Moonrise, read me\r\n", "README.TXT was not replaced")
        with open(case.counter) as counter:
            calls = int(counter.read())
        with open(case.log) as log:
            lines = log.read().splitlines()
        ended = next(int(line.split()[0]) for line in lines
                     if line.split()[1].startswith("rename") and "ROLLBACK.JNL" in line)
        points = sorted({1 + (calls - 1) * i // (args.points - 1) for i in range(args.points)})
        for point in points[part - 1::parts]:
            what = next((line for line in lines if line.split()[0] == str(point)), str(point))
            case.destination()
            run = case.start(point)
            code = case.install(run)
            check(code == 137, "point %s: the run ended with %d, not by SIGKILL" % (what, code))
            noticed = case.put_back()
            after = tree(case.c)
            after.pop("test.fil", None)  # the write probe, when the run stopped between its calls
            if point > ended:
                check(same_files(installed, after),
                      "point %s, after the run became installed:\n%s" %
                      (what, difference(installed, after)))
            else:
                check(after == before, "point %s: the destination is not as it was:\n%s" %
                      (what, difference(before, after)))
            print("killed before call %s (of %d): %s; the next run %s" %
                  (what, calls, "installed" if point > ended else "as before",
                   "said it put it back" if noticed else "found nothing to put back"))
    except TestFailure as failure:
        print("FAIL: %s" % failure)
        case.close()
        return 1
    case.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
