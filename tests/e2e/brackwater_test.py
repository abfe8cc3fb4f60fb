#!/usr/bin/env python3
"""The second example game, Brackwater, installed by the host programs in a real terminal (an
80x25 tmux pane) from the media the build packed from its manifest (build/sample/brackwater):
its own texts on the screens, its set BRACK read disk after disk, its directory GAMES\\BRACKWTR
offered and installed into, its program BRACKWTR.EXE stamped with the manifest's stamp, the
room its settings give asked for on a destination that has less, and a faulty settings file
refused on the terminal before the screen is taken.

    brackwater_test.py --case floppy-disks --game build/sample/brackwater --source .
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_test  # noqa: E402
from catalogue import Catalogue  # noqa: E402
from install_test import (SIGNATURE, TRAILER_SIZE, FloppyDrive, check,  # noqa: E402
                          check_standard_output, closing_lines_cd, closing_lines_floppy,
                          disk_prompt, read, through_form, tree, without_trailer, write)
from terminal_run import row_is, run_case, shows  # noqa: E402

INSTALL_DIR = os.path.join("GAMES", "BRACKWTR")
PROGRAM = "BRACKWTR.EXE"
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests


class Case(install_test.Case):
    """install_test's folders and runs, on the game's own media, which the packer stamped."""

    def __init__(self, args):
        super().__init__(args)
        self.installed = os.path.join(self.c, INSTALL_DIR)

    def game(self, *parts):
        return os.path.join(self.args.game, *parts)

    def medium(self, source, name):
        target = os.path.join(self.work, name)
        shutil.copytree(self.game(source), target)
        return target


def texts_of(medium):
    """The game's English texts, as the packer compiled them with its replacements."""
    return Catalogue(compiled=os.path.join(medium, "INSTENG.DIP"))


def installer_trailer(path):
    data = read(path)
    check(len(data) > TRAILER_SIZE and data[-TRAILER_SIZE:-TRAILER_SIZE + 4] == SIGNATURE,
          "the packer did not stamp %s" % path)
    return data[-TRAILER_SIZE:]


def check_installed(case, trailer):
    """The install directory holds the game's folders merged, BRACKWTR.EXE with the installer's
    trailer, and drive C: nothing else; the installed program shows the manifest's stamp."""
    expected = {}
    for folder in ("program", "data"):
        expected.update(tree(case.game("game", folder))[0])
    expected[PROGRAM] = without_trailer(expected[PROGRAM]) + trailer
    files, _ = tree(case.c)
    installed = {os.path.relpath(n, INSTALL_DIR): d for n, d in files.items()}
    check(all(n.startswith(INSTALL_DIR + os.sep) for n in files),
          "drive C: holds files outside %s: %s" % (INSTALL_DIR, sorted(files)))
    check(sorted(installed) == sorted(expected),
          "the install directory holds %s, expected %s" % (sorted(installed), sorted(expected)))
    for name, data in expected.items():
        check(installed[name] == data, "%s differs from what was packed" % name)
    shown = subprocess.run([os.path.join(case.installed, PROGRAM)], stdout=subprocess.PIPE,
                           text=True).stdout
    check('stamp text: "Brackwater 1.2' in shown,
          "the installed game does not show the manifest's stamp:\n" + shown)


def finish(case, run, stdout_lines, trailer):
    run.press("Space", then=lambda s: run.session.query("#{alternate_on}") == "0",
              what="the program to give the screen back")
    run.expect_exit_code(0)
    check_standard_output(run, stdout_lines)
    run.check_terminal_given_back()
    check_installed(case, trailer)


def case_floppy_disks(case):
    """`install` from its disks in A:, each put in at the prompt for it."""
    disks = case.medium("floppy", "disks")
    trailer = installer_trailer(os.path.join(disks, "disk1", "install"))
    # Two disks, or more in a build whose unpacker is larger.
    count = len([n for n in os.listdir(os.path.join(disks, "all")) if n.startswith("BRACK.")])
    check(count >= 2 and os.path.exists(os.path.join(disks, "disk2", "BRACK.002")),
          "the set spans two disks or more")
    drive = FloppyDrive(case, disks)
    drive.insert_disk(1)
    texts = texts_of(drive.folder)
    run = case.start(os.path.join(drive.folder, "install"), {"A": drive.folder, "C": case.c})
    run.wait_golden(case.golden("e2e/brackwater-welcome-floppy"), ready=row_is(9, texts.text(43)))
    check(row_is(2, texts.text(42))(run.last), "the title is not the game's")
    through_form(run, texts, "A")
    check(shows("C:\\GAMES\\BRACKWTR")(run.last), "the path field does not offer the game's "
          "directory:\n" + run.last.text())
    key = "y"
    for number in range(2, count + 1):
        run.press(key, then=disk_prompt(texts, number, "A"), what="the prompt for disk %d" % number)
        drive.insert_disk(number)
        key = "Space"
    run.press(key, then=closing_lines_floppy(texts), what="the closing lines")
    run.wait_golden(case.golden("e2e/brackwater-done-floppy"), ready=closing_lines_floppy(texts))
    finish(case, run, [], trailer)


def case_cd(case):
    """`cdinstall` from the CD in D:: the game's install-type screen, any type reads its one set."""
    medium = case.medium("cd", "d")
    trailer = installer_trailer(os.path.join(medium, "cdinstall"))
    texts = texts_of(medium)
    run = case.start(os.path.join(medium, "cdinstall"), {"D": medium, "C": case.c})
    run.wait_row(9, texts.text(43))
    through_form(run, texts, "D", install_type="3")
    check(shows("C:\\GAMES\\BRACKWTR")(run.last), "the path field does not offer the game's "
          "directory")
    closing = closing_lines_cd(texts, svga_marker=False)
    run.press("y", then=closing, what="the closing lines")
    run.wait_golden(case.golden("e2e/brackwater-done-cd"), ready=closing)
    finish(case, run, [texts.text(71), texts.text(72)], trailer)


def case_install_type(case):
    """The CD edition's install-type screen with the game's lines, as a golden screen."""
    medium = case.medium("cd", "d")
    texts = texts_of(medium)
    run = case.start(os.path.join(medium, "cdinstall"), {"D": medium, "C": case.c})
    run.wait_row(9, texts.text(43))
    run.press("Space", then=row_is(9, texts.text(73)), what="the install-type screen")
    run.wait_golden(case.golden("e2e/brackwater-install-type"), ready=row_is(13, texts.text(76)))
    run.press("Escape", then=row_is(24, texts.text(37)), what="the cancelled lines")
    run.press("Enter", then=lambda s: run.session.query("#{alternate_on}") == "0")
    run.expect_exit_code(1)


def case_no_room(case):
    """Drive C: a file system of 300 KB, less than the 393,216 bytes the settings give: message
    17 names that figure, and the installation stops before anything is copied."""
    if subprocess.run(["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        print("SKIP: no mount namespace for a small drive C:")
        sys.exit(SKIPPED)
    medium = case.medium(os.path.join("floppy", "all"), "a")
    texts = texts_of(medium)
    with open(os.path.join(medium, "GAME.CFG")) as settings:
        space = int([l for l in settings if l.startswith("SPACE=")][0].split("=")[1])
    check(space > 300 * 1024, "the game needs %d bytes, which a 300 KB drive has" % space)
    mount = ["-m", "sh", "-c", 'mount -t tmpfs -o size=300k tmpfs "$0" && exec "$@"', case.c]
    run = case.start("unshare", {"A": medium, "C": case.c},
                     mount + [os.path.join(medium, "install")])
    run.wait_row(9, texts.text(43))
    through_form(run, texts, "A")
    run.press("y", then=row_is(24, texts.text(17, space)), what="message 17 with %d" % space)
    run.press("Space", then=row_is(24, texts.text(37)), what="the cancelled lines")
    run.press("Space", then=lambda s: run.session.query("#{alternate_on}") == "0")
    run.expect_exit_code(0)
    check(tree(case.c) == ({}, set()), "the host's own C: folder was written to")


def case_faulty_settings(case):
    """A directory the path editor would refuse on line 8 of GAME.CFG: message 67 on the
    terminal, exit code 2, and the screen never taken."""
    medium = case.medium(os.path.join("floppy", "all"), "a")
    texts = texts_of(medium)
    path = os.path.join(medium, "GAME.CFG")
    lines = read(path).split(b"\r\n")
    check(lines[7].startswith(b"DIRECTORY="), "line 8 is %r" % lines[7])
    lines[7] = b"DIRECTORY=GAMES\\BRACK WTR"
    write(path, b"\r\n".join(lines))
    run = case.start(os.path.join(medium, "install"), {"A": medium, "C": case.c})
    run.expect_exit_code(2)
    check_standard_output(run, texts.text(67, "GAME.CFG", 8).split("\r\n"))
    run.check_terminal_given_back()
    check(tree(case.c) == ({}, set()), "drive C: was written to")


CASES = {
    "floppy-disks": case_floppy_disks,
    "cd": case_cd,
    "install-type": case_install_type,
    "no-room": case_no_room,
    "faulty-settings": case_faulty_settings,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", required=True, help="build/sample/brackwater")
    parser.add_argument("--source", required=True, help="the source tree")
    run_case(CASES, Case, parser)


if __name__ == "__main__":
    main()
