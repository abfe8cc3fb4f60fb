#!/usr/bin/env python3
"""FIFOs and a character device where the host installer reads or creates a file: the first and
the second volume, the catalogue, the marker svga.txt, the working files TEMP.EXE and temp.log in
the install directory, and varlo.exe, which the finish stamps after Esc on the welcome screen.
A special file that the installer reads answers like a file that cannot be read; one where it
creates a working file is replaced by the file. Either way the run goes on to its end: a call
that waited on one would leave a screen the test waits for in vain (15 seconds at the most).

Each case runs `install` from a copy of the floppy sample with all its volumes in one folder.

    fifo_device_test.py --case fifo-temp-log --sample build/sample --source . \\
        --packer ... --unpacker ...
"""

import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_test  # noqa: E402
from install_test import (check, check_installed, closing_lines_floppy, disk_prompt,  # noqa: E402
                          escape_until_ended, through_form, wait_for_bell)
from terminal_run import row_is  # noqa: E402

SKIP = 77  # CTest's skip code, for a device this machine does not let the test make


def make_special(path, kind):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        os.unlink(path)
    if kind == "fifo":
        os.mkfifo(path)
    else:
        os.mknod(path, 0o644 | stat.S_IFCHR, os.makedev(1, 5))  # the zero device


def is_special(path):
    try:
        mode = os.lstat(path).st_mode
    except OSError:
        return False
    return stat.S_ISFIFO(mode) or stat.S_ISCHR(mode)


def start(case, place):
    """`install` from a copy of the sample; `place(medium)` puts the special file first."""
    medium = case.medium("floppy/all", "a", "install")
    place(medium)
    return case.start(os.path.join(medium, "install"), {"A": medium, "C": case.c})


def leave(run, exit_code):
    run.press("Space", then=lambda s: run.session.query("#{alternate_on}") == "0",
              what="the program to give the screen back")
    run.expect_exit_code(exit_code)
    run.check_terminal_given_back()


def installs_over(where, name):
    """The special file stands on the medium or in the install directory; the installation
    goes through as if it were not there, and nothing special is left in the install directory."""
    def run_case(case):
        texts = case.texts

        def place(medium):
            folder = medium if where == "medium" else case.installed
            make_special(os.path.join(folder, name), "fifo")
        run = start(case, place)
        run.wait_row(9, texts.text(43))
        through_form(run, texts, "A")
        key = "y"
        for number in range(2, case.floppy_disks() + 1):
            run.press(key, then=disk_prompt(texts, number, "A"),
                      what="the prompt for disk %d" % number)
            key = "Space"
        run.press(key, then=closing_lines_floppy(texts), what="the closing lines")
        leave(run, 0)
        check_installed(case, "floppy", stamped=True)
    return run_case


def first_volume(kind):
    """QUARN.001 is no file: the first volume cannot be read, which fails the installation."""
    def run_case(case):
        texts = case.texts
        try:
            run = start(case, lambda medium: make_special(os.path.join(medium, "QUARN.001"), kind))
        except PermissionError:
            print("SKIP: this machine does not let the test make a device")
            sys.exit(SKIP)
        run.wait_row(9, texts.text(43))
        through_form(run, texts, "A")
        run.press("y", then=row_is(24, texts.text(47)), what="the failed finish")
        leave(run, 0)
        check(not os.path.exists(os.path.join(case.installed, "TEMP.EXE")),
              "a working file was left")
    return run_case


def second_volume(case):
    """QUARN.002 is a FIFO: the prompt for disk 2 comes back after each key, and Esc cancels."""
    texts = case.texts
    run = start(case, lambda medium: make_special(os.path.join(medium, "QUARN.002"), "fifo"))
    run.wait_row(9, texts.text(43))
    through_form(run, texts, "A")
    run.session.take_bell()
    run.press("y", then=disk_prompt(texts, 2, "A"), what="the prompt for disk 2")
    wait_for_bell(run, "the disk prompt")
    run.session.send_keys("Space")
    wait_for_bell(run, "the prompt again, the FIFO being no volume")
    run.wait(disk_prompt(texts, 2, "A"), "the prompt for disk 2 once more")
    run.press("Escape", then=row_is(24, texts.text(37)), what="the cancelled finish")
    leave(run, 0)


def catalogue(case):
    """INSTENG.DIP is a FIFO: there is no catalogue, every text is blank, and Esc still leaves."""
    run = start(case, lambda medium: make_special(os.path.join(medium, "INSTENG.DIP"), "fifo"))
    run.wait(lambda s: run.session.query("#{alternate_on}") == "1", "the welcome screen")
    escape_until_ended(run)
    run.expect_exit_code(1)
    run.check_terminal_given_back()


def game_to_stamp(case):
    """varlo.exe in the current directory of C: is a FIFO when the finish stamps it after Esc."""
    texts = case.texts
    fifo = os.path.join(case.c, "varlo.exe")
    run = start(case, lambda medium: make_special(fifo, "fifo"))
    run.wait_row(9, texts.text(43))
    run.press("Escape", then=row_is(24, texts.text(37)), what="the finish after Esc")
    leave(run, 1)
    check(is_special(fifo), "the FIFO was replaced, as no stamp may do")


CASES = {
    "fifo-volume-1": first_volume("fifo"),
    "device-volume-1": first_volume("device"),
    "fifo-volume-2": second_volume,
    "fifo-catalogue": catalogue,
    "fifo-marker": installs_over("medium", "svga.txt"),
    "fifo-temp-exe": installs_over("install directory", "TEMP.EXE"),
    "fifo-temp-log": installs_over("install directory", "temp.log"),
    "fifo-game": game_to_stamp,
}


if __name__ == "__main__":
    install_test.main(CASES)
