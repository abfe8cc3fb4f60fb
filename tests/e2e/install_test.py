#!/usr/bin/env python3
"""Whole installations by the host programs in a real terminal (an 80x25 tmux pane): the sample
media of build/sample installed by `install` and `cdinstall` with keys typed as a person types
them, floppies swapped when the disk prompt asks, and then every installed file compared with
the sample's expected tree, the stamp trailer and the file time of varlo.exe, the drive-letter
record, the exit code and the terminal given back. The interrupt cases end a run by Ctrl-C at a
key wait, or by SIGTERM or SIGHUP while a member is copied or unpacked, and check that nothing
is left running and that the destination holds only what the installation may leave.

Each case works on copies of the media in a folder of its own; the installer's copy carries a
stamp trailer of the case's own. UPDATE_SCREENS=1 rewrites the golden screens of tests/screens/e2e.

    install_test.py --case floppy-disks --sample build/sample --source . --packer ... --unpacker ...
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from catalogue import Catalogue  # noqa: E402
import tmux_screen  # noqa: E402
from terminal_run import (HERE, ProgramRun, TestFailure, live_processes_in_group,  # noqa: E402
                          row_is, run_case, shows, wait_for_file)

SIGNATURE = b"\x76\x98\x34\x12"
TRAILER_SIZE = 34
INSTALL_DIR = os.path.join("QUARN", "TQ")  # the form's default C:\QUARN\TQ
WORKING_FILE = re.compile(r"^(TEMP\.EXE|TEMP\.LOG|ZIP[1-9][0-9]*\.VER)$", re.IGNORECASE)
KEPT_FILES = {"test.fil": b"a file of the user's, where the write probe goes\r\n",
              os.path.join(INSTALL_DIR, "SAVEGAME.DAT"): b"a saved game from before\r\n"}


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def without_trailer(data):
    if len(data) > TRAILER_SIZE and data[-TRAILER_SIZE:-TRAILER_SIZE + 4] == SIGNATURE:
        return data[:-TRAILER_SIZE]
    return data


def tree(root):
    """The files under `root` (relative path -> bytes) and its folders."""
    files, folders = {}, set()
    for folder, subfolders, names in os.walk(root):
        for name in subfolders:
            folders.add(os.path.relpath(os.path.join(folder, name), root))
        for name in names:
            files[os.path.relpath(os.path.join(folder, name), root)] = read(
                os.path.join(folder, name))
    return files, folders


def first_member(volume_paths):
    """The first member's bytes of a volume set: the stream begins after the number byte and
    the six-byte header of the first volume, and after the number byte of each later one."""
    stream = b"".join(read(p)[7 if i == 0 else 1:] for i, p in enumerate(volume_paths))
    length = int.from_bytes(stream[:4], "little")
    return stream[4:4 + length]


class Case:
    """The folders and texts one case works with."""

    def __init__(self, args):
        self.args = args
        self.name = args.case
        self.work = tempfile.mkdtemp(prefix="e2e-install-")
        self.c = os.path.join(self.work, "c")
        os.mkdir(self.c)
        self.installed = os.path.join(self.c, INSTALL_DIR)
        block = ("e2e stamp " + self.name).encode("ascii")[:30].ljust(30, b".")
        self.trailer = SIGNATURE + block
        self.texts = Catalogue(os.path.join(args.source, "catalogue"))
        self.runs = []
        self.kept = {}  # files of the user's on drive C: (relative path -> bytes)
        self.groups = []  # process groups of the interpreters that the runs started

    def sample(self, *parts):
        return os.path.join(self.args.sample, *parts)

    def floppy_disks(self):
        """The number of the sample's floppies (more in a build whose unpacker is larger)."""
        return len([n for n in os.listdir(self.sample("floppy", "all"))
                    if re.match(r"QUARN\.\d{3}$", n)])

    def golden(self, name):
        return os.path.join(self.args.source, "tests", "screens", name + ".screen")

    def medium(self, source, name, program):
        """A copy of the sample medium `source` as the folder `name`, with the installer
        `program` (taken from another medium when the source has none) stamped by the case."""
        target = os.path.join(self.work, name)
        shutil.copytree(self.sample(source), target)
        origin = os.path.join(target, "disk1" if source == "floppy" else "", program)
        if not os.path.exists(origin):
            medium = "floppy/disk1" if program == "install" else "cd"
            shutil.copy2(self.sample(medium, program), origin)
        with open(origin, "ab") as f:
            f.write(self.trailer)
        return target

    def keep_user_files(self):
        """A file in the root of C: under the write probe's name, and one in the install
        directory, both there before the installation begins."""
        for name, data in KEPT_FILES.items():
            write(os.path.join(self.c, name), data)
        self.kept = dict(KEPT_FILES)

    def kept_in_install_dir(self):
        return {os.path.relpath(n, INSTALL_DIR): d for n, d in self.kept.items()
                if n.startswith(INSTALL_DIR + os.sep)}

    def start(self, program, drives, arguments=(), environment=None):
        env = {"DOSDRIVES": ";".join("%s=%s" % d for d in sorted(drives.items()))}
        env.update(environment or {})
        run_folder = os.path.join(self.work, "run%d" % len(self.runs))
        os.mkdir(run_folder)
        run = ProgramRun(run_folder, program, arguments, environment=env, cwd=self.c)
        self.runs.append(run)
        run.start()
        return run

    def stop_runs(self):
        """Ends the runs and whatever they started that a failed check left behind."""
        for run in self.runs:
            run.close()
        self.runs = []
        started = os.path.join(self.work, "interpreter.started")
        if os.path.exists(started):
            self.groups.append(int(read(started)))
        for group in self.groups:
            try:
                os.killpg(group, signal.SIGKILL)
            except OSError:
                pass
            deadline = time.monotonic() + 5
            while live_processes_in_group(group) and time.monotonic() < deadline:
                time.sleep(0.05)
        self.groups = []

    def reset(self):
        """A fresh start for another attempt: no runs, an empty work folder and drive C:."""
        self.stop_runs()
        shutil.rmtree(self.work, ignore_errors=True)
        check(not os.path.exists(self.work), "the work folder cannot be emptied")
        os.makedirs(self.c)
        self.kept = {}

    def close(self):
        self.stop_runs()
        if os.environ.get("E2E_KEEP", "") in ("", "0"):
            shutil.rmtree(self.work, ignore_errors=True)
        else:
            print("kept " + self.work)


class FloppyDrive:
    """Drive A: as a folder of the test's own, into which a disk's files are put."""

    def __init__(self, case, medium):
        self.folder = os.path.join(case.work, "a")
        self.disks = medium
        os.mkdir(self.folder)

    def insert(self, disk_folder):
        for name in os.listdir(self.folder):
            os.unlink(os.path.join(self.folder, name))
        for name in os.listdir(disk_folder):
            shutil.copy2(os.path.join(disk_folder, name), os.path.join(self.folder, name))

    def insert_disk(self, number):
        self.insert(os.path.join(self.disks, "disk%d" % number))

    def insert_mislabelled(self, number, volume):
        """A disk whose file for disk `number` holds the volume `volume`."""
        self.insert(os.path.join(self.disks, "disk%d" % volume))
        os.rename(os.path.join(self.folder, "QUARN.%03d" % volume),
                  os.path.join(self.folder, "QUARN.%03d" % number))


# --- the installer's screens, as a person goes through them --------------------------------


def wait_for_bell(run, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not run.session.take_bell():
        if time.monotonic() > deadline:
            raise TestFailure("no beep at " + what)
        time.sleep(0.05)


def through_form(run, texts, source, install_type=None, golden=None,
                 install_type_screen="sequence/install-type"):
    """From the welcome screen to the answer Y on the options form. `golden` names the golden
    screens of the floppy edition's form, which the simulated machine's tests keep."""
    if install_type is not None:
        run.press("Space", then=row_is(9, texts.text(73)), what="the install-type screen")
        if golden:
            # The simulated machine's tests keep the shipped lines' screen; a medium's own
            # lines have a screen of this test's.
            own = install_type_screen != "sequence/install-type"
            run.wait_golden(golden(install_type_screen),
                            ready=row_is(9, texts.text(73)) if own else None)
        run.press(install_type, then=row_is(25, texts.text(30)), what="the options form")
    else:
        run.press("Space", then=row_is(25, texts.text(30)), what="the options form")
    check(re.search(re.escape(texts.text(4)) + r"\s+" + source + r"\s", run.last.text()),
          "the form does not offer drive %s as the source:\n%s" % (source, run.last.text()))
    # The simulated machine's screens of the form have the floppy edition's source drive.
    golden = golden if source == "A" else None
    if golden:
        run.wait_golden(golden("form/entry"))
    run.press("Enter", what="the destination drive field")
    if golden:
        run.wait_golden(golden("form/destination-focused"))
    run.press("Enter", then=row_is(25, texts.text(34)), what="the path editor")
    if golden:
        run.wait_golden(golden("form/path-focused"))
    run.press("Enter", then=row_is(25, texts.text(10)), what="the Yes/No question")
    if golden:
        run.wait_golden(golden("form/question-focused"))


def disk_prompt(texts, number, letter):
    return row_is(25, texts.text(52, number, letter))


def closing_lines_cd(texts, svga_marker):
    if svga_marker:
        rows = [(24, 46), (25, 70)]
    else:
        rows = [(23, 71), (24, 72), (25, 70)]
    return lambda s: all(row_is(r, texts.text(m))(s) for r, m in rows)


def closing_lines_floppy(texts):
    return lambda s: row_is(24, texts.text(46))(s) and row_is(25, texts.text(70))(s)


# --- what an installation leaves -----------------------------------------------------------


def check_installed(case, expected_set, stamped, extra=None):
    """The install directory holds the expected tree (of the sample's set `expected_set`, or of
    the folder it names) and nothing else: every file byte for byte, no working file, no list;
    varlo.exe with the case's trailer once `stamped`."""
    expected, expected_folders = tree(expected_set if os.path.isabs(expected_set) else
                                      case.sample("expected", expected_set))
    expected = dict(expected)
    expected.update(extra or {})
    expected["varlo.exe"] = without_trailer(expected["varlo.exe"]) + (
        case.trailer if stamped else b"")
    expected.update(case.kept_in_install_dir())
    files, folders = tree(case.installed)
    check(sorted(files) == sorted(expected),
          "the install directory holds %s, expected %s" % (sorted(files), sorted(expected)))
    check(folders == expected_folders, "folders %s, expected %s" % (sorted(folders),
                                                                  sorted(expected_folders)))
    for name, data in expected.items():
        check(files[name] == data, "%s differs from what was packed (%d bytes, expected %d)" %
              (name, len(files[name]), len(data)))
    check_outside_install_dir(case)


def check_outside_install_dir(case):
    """Drive C: holds the user's files as they were and the install directory, nothing else (no
    write probe left)."""
    files, folders = tree(case.c)
    for name, data in case.kept.items():
        check(files.get(name) == data, "the user's file %s was changed or lost" % name)
    outside = [n for n in files if not n.startswith(INSTALL_DIR + os.sep) and n not in case.kept]
    check(outside == [], "drive C: holds files outside the install directory: %s" % outside)
    stray = [f for f in folders if f not in ("QUARN", INSTALL_DIR) and
             not f.startswith(INSTALL_DIR + os.sep)]
    check(stray == [], "drive C: holds folders outside the install directory: %s" % stray)


def check_only_allowed(case, expected, member=None):
    """After a run that was ended: every file under a name that a member brings (`expected`,
    relative path -> bytes) is whole and unstamped; the rest are the user's files as they were,
    working files (TEMP.EXE the start of `member`, when given) or an unpacker's unfinished file
    under a name of its own. Answers what the install directory holds."""
    files, _ = tree(case.installed) if os.path.isdir(case.installed) else ({}, set())
    kept = case.kept_in_install_dir()
    for name, data in files.items():
        if name in kept:
            check(data == kept[name], "the user's file %s was changed" % name)
        elif name in expected:
            check(data == expected[name], "%s is there but not whole (%d bytes of %d)" %
                  (name, len(data), len(expected[name])))
        elif WORKING_FILE.match(name):
            if name.upper() == "TEMP.EXE" and member is not None:
                check(member.startswith(data),
                      "TEMP.EXE (%d bytes) is not the start of the member" % len(data))
        else:
            check(os.path.basename(name).startswith(".unpack-"),
                  "the install directory holds %s, which no member names" % name)
    check_outside_install_dir(case)
    return files


def check_stamp_kept_time(case, time_before):
    varlo = os.path.join(case.installed, "varlo.exe")
    after = os.stat(varlo).st_mtime_ns
    check(after == time_before, "the stamp changed the time of varlo.exe: %d before, %d after" %
          (time_before, after))
    shown = subprocess.run([varlo], stdout=subprocess.PIPE, text=True).stdout
    check(('stamp text: "%s"' % case.trailer[4:].decode("ascii")) in shown,
          "the installed game does not show the case's stamp:\n" + shown)


def finish_and_check(case, run, expected_set, stdout_lines, extra=None):
    """At the closing lines: the files are there unstamped; then the key, the exit code 0, the
    terminal, the stamp with the time of varlo.exe kept."""
    check_installed(case, expected_set, stamped=False, extra=extra)
    time_before = os.stat(os.path.join(case.installed, "varlo.exe")).st_mtime_ns
    run.press("Space", then=lambda s: run.session.query("#{alternate_on}") == "0",
              what="the program to give the screen back")
    run.expect_exit_code(0)
    check_standard_output(run, stdout_lines)
    run.check_terminal_given_back()
    check_installed(case, expected_set, stamped=True, extra=extra)
    check_stamp_kept_time(case, time_before)


def check_standard_output(run, lines):
    """The lines the program wrote to its standard output, which the terminal shows below the
    command line that started it once the screen has been given back."""
    got = run.output_rows()
    check(got == lines, "the program left %r on the terminal, expected %r" % (got, lines))


# --- whole installations -------------------------------------------------------------------


def case_floppy_disks(case):
    """`install` from A:, one floppy to a volume, swapped as the prompts ask; disk 3 put in when
    disk 2 is asked (its QUARN.002 is missing: a beep and the same prompt), then a mislabelled
    disk whose QUARN.002 is volume 3 (the wrong-disk message)."""
    texts = case.texts
    run, drive = start_floppy(case, "floppy")
    run.wait_golden(case.golden("e2e/welcome-floppy"))
    through_form(run, texts, "A", golden=case.golden)

    run.session.take_bell()
    run.press("y", then=disk_prompt(texts, 2, "A"), what="the prompt for disk 2")
    run.wait_golden(case.golden("e2e/disk-prompt-floppy"), ready=disk_prompt(texts, 2, "A"))
    wait_for_bell(run, "the disk prompt")
    drive.insert_disk(3)
    run.session.send_keys("Space")
    wait_for_bell(run, "the prompt again after the wrong floppy")
    run.wait_golden(case.golden("e2e/disk-prompt-floppy"))

    drive.insert_mislabelled(2, 3)
    run.press("Space", then=row_is(24, texts.text(38)), what="the wrong-disk message")
    run.wait_golden(case.golden("e2e/wrong-disk-floppy"), ready=row_is(25, texts.text(51)))
    drive.insert_disk(2)
    run.press("Space", then=disk_prompt(texts, 2, "A"), what="the prompt for disk 2 once more")
    for number in range(3, case.floppy_disks() + 1):
        run.press("Space", then=disk_prompt(texts, number, "A"),
                  what="the prompt for disk %d" % number)
        drive.insert_disk(number)
    run.press("Space", then=closing_lines_floppy(texts), what="the closing lines")
    run.wait_golden(case.golden("e2e/done-floppy"), ready=closing_lines_floppy(texts))
    finish_and_check(case, run, "floppy", stdout_lines=[])


def case_floppy_french(case):
    """`install fre`: the French catalogue on every screen, the volumes all in one folder (the
    prompts still come, and a key goes on)."""
    texts = Catalogue(os.path.join(case.args.source, "catalogue"), "fre")
    medium = case.medium("floppy/all", "a", "install")
    run = case.start(os.path.join(medium, "install"), {"A": medium, "C": case.c}, ["fre"])
    run.wait_golden(case.golden("e2e/welcome-floppy-fre"), ready=row_is(9, texts.text(43)))
    through_form(run, texts, "A")
    run.press("y", then=disk_prompt(texts, 2, "A"), what="the French prompt for disk 2")
    for number in range(3, case.floppy_disks() + 1):
        run.press("Space", then=disk_prompt(texts, number, "A"),
                  what="the French prompt for disk %d" % number)
    run.press("Space", then=closing_lines_floppy(texts), what="the French closing lines")
    finish_and_check(case, run, "floppy", stdout_lines=[])


def through_floppies_from_all(case, run):
    """From the Yes/No question to the end of an installation from floppy/all: Y, a key at
    each disk prompt, the closing lines and what the installation leaves."""
    texts = case.texts
    key = "y"
    for number in range(2, case.floppy_disks() + 1):
        run.press(key, then=disk_prompt(texts, number, "A"), what="the prompt for disk %d" % number)
        key = "Space"
    run.press(key, then=closing_lines_floppy(texts), what="the closing lines")
    finish_and_check(case, run, "floppy", stdout_lines=[])


def case_floppy_temp_com(case):
    """A TEMP.COM of the user's in the install directory, which the interpreter tries before
    TEMP.EXE for a bare `temp`: every member is unpacked all the same, and the user's file is
    left as it was."""
    texts = case.texts
    run, _ = start_floppy(case)
    own = os.path.join(INSTALL_DIR, "TEMP.COM")
    case.kept[own] = b"#!/bin/sh\necho the user's own program\n"
    write(os.path.join(case.c, own), case.kept[own])
    through_form(run, texts, "A")
    through_floppies_from_all(case, run)


def case_floppy_foreign_settings(case):
    """Another program's GAME.CFG beside `install` (an INI file, as many programs keep under
    that name): the installer does not read it, and the installation is the one of a medium
    without settings, the sample's as it always was."""
    texts = case.texts
    case.keep_user_files()
    folder = case.medium("floppy/all", "a", "install")
    write(os.path.join(folder, "GAME.CFG"), b"[Game]\r\nResolution=640x480\r\nSound=on\r\n")
    run = case.start(os.path.join(folder, "install"), {"A": folder, "C": case.c})
    run.wait_row(9, texts.text(43))
    run.wait_golden(case.golden("e2e/welcome-floppy"))
    through_form(run, texts, "A", golden=case.golden)
    through_floppies_from_all(case, run)


def cd_case(medium_source, install_type, expected_set, svga_marker, cdletter, golden=None,
            language=None):
    """`cdinstall` from D: on a copy of `medium_source`, the install type chosen by its key;
    the floppy set, all in one folder, asks for each disk, and a key goes on. With `language`
    the catalogue of that language is chosen, and its closing lines on the standard output
    arrive in the terminal's UTF-8."""
    def run_case(case):
        texts = Catalogue(os.path.join(case.args.source, "catalogue"), language or "eng")
        medium = case.medium(medium_source, "d", "cdinstall")
        case.keep_user_files()
        run = case.start(os.path.join(medium, "cdinstall"), {"D": medium, "C": case.c},
                         [language] if language else [])
        if language:
            run.wait_row(9, texts.text(43))
        else:
            run.wait_golden(case.golden("e2e/welcome-cd"))
        # The patch CD's install-type lines are its own.
        through_form(run, texts, "D", install_type=install_type,
                     golden=None if language else case.golden,
                     install_type_screen="e2e/install-type-patch"
                     if medium_source == "cd-patch" else "sequence/install-type")
        key = "y"
        volumes = case.floppy_disks() if medium_source == "floppy/all" else 1
        for number in range(2, volumes + 1):
            run.press(key, then=disk_prompt(texts, number, "D"),
                      what="the prompt for disk %d" % number)
            key = "Space"
        closing = closing_lines_cd(texts, svga_marker)
        run.press(key, then=closing, what="the closing lines")
        if golden:
            run.wait_golden(case.golden(golden), ready=closing)
        extra = {"CDLETTER.TXT": b"D\r\n"} if cdletter else None
        finish_and_check(case, run, expected_set, [texts.text(71), texts.text(72)], extra=extra)
    return run_case


# --- interrupts ----------------------------------------------------------------------------


def expected_files(case, expected_set):
    return tree(case.sample("expected", expected_set))[0]


def start_floppy(case, medium_source="floppy/all"):
    """`install` on a copy of a floppy medium, at the welcome screen; the user's files kept."""
    case.keep_user_files()
    if medium_source == "floppy":
        drive = FloppyDrive(case, case.medium("floppy", "disks", "install"))
        drive.insert_disk(1)
        folder = drive.folder
    else:
        drive = None
        folder = case.medium(medium_source, "a", "install")
    run = case.start(os.path.join(folder, "install"), {"A": folder, "C": case.c})
    run.wait_row(9, case.texts.text(43))
    return run, drive


def floppy_volumes(case, drive):
    return [os.path.join(drive.disks, "disk%d" % n, "QUARN.%03d" % n)
            for n in range(1, case.floppy_disks() + 1)]


# The key waits that Ctrl-C is tried at: each leads a run there and answers it with the check of
# what the install directory must hold afterwards.


def at_install_type(case):
    case.keep_user_files()
    medium = case.medium("cd", "d", "cdinstall")
    run = case.start(os.path.join(medium, "cdinstall"), {"D": medium, "C": case.c})
    run.wait_row(9, case.texts.text(43))
    run.press("Space", then=row_is(9, case.texts.text(73)), what="the install-type screen")
    return run, lambda: check_nothing_installed(case)


def at_path_editor(case):
    texts = case.texts
    run, _ = start_floppy(case)
    run.press("Space", then=row_is(25, texts.text(30)), what="the options form")
    run.press("Enter", what="the destination drive field")
    run.press("Enter", then=row_is(25, texts.text(34)), what="the path editor")
    run.press("X", then=shows("C:\\QUARN\\TQX"), what="the typed letter")
    return run, lambda: check_nothing_installed(case)


def at_not_entered(case):
    """The install directory cannot be made: a file of the user's is in its way."""
    texts = case.texts
    case.kept = {"QUARN": b"a file where the install directory would go\r\n"}
    write(os.path.join(case.c, "QUARN"), case.kept["QUARN"])
    folder = case.medium("floppy/all", "a", "install")
    run = case.start(os.path.join(folder, "install"), {"A": folder, "C": case.c})
    run.wait_row(9, texts.text(43))
    through_form(run, texts, "A")
    run.press("y", then=row_is(24, texts.text(28)), what="message 28")
    run.wait_row(25, texts.text(29))
    return run, lambda: check(tree(case.c) == (case.kept, set()),
                              "drive C: holds %s" % sorted(tree(case.c)[0]))


def at_disk_prompt(case, wrong_disk=False):
    """Member 1 goes on in volume 2: TEMP.EXE is half written while the prompt waits."""
    texts = case.texts
    run, drive = start_floppy(case, "floppy")
    through_form(run, texts, "A")
    run.press("y", then=disk_prompt(texts, 2, "A"), what="the prompt for disk 2")
    if wrong_disk:
        drive.insert_mislabelled(2, 3)
        run.press("Space", then=row_is(24, texts.text(38)), what="the wrong-disk message")
    member = first_member(floppy_volumes(case, drive))

    def after():
        files = check_only_allowed(case, expected_files(case, "floppy"), member)
        check(sorted(files) == ["SAVEGAME.DAT", "TEMP.EXE"],
              "expected the unfinished member alone, found %s" % sorted(files))
        check(len(files["TEMP.EXE"]) < len(member), "TEMP.EXE is whole at the disk prompt")
    return run, after


def at_closing_lines(case):
    texts = case.texts
    run, _ = start_floppy(case)
    through_form(run, texts, "A")
    run.press("y", then=disk_prompt(texts, 2, "A"))
    for number in range(3, case.floppy_disks() + 1):
        run.press("Space", then=disk_prompt(texts, number, "A"))
    run.press("Space", then=closing_lines_floppy(texts), what="the closing lines")
    # Everything is installed; the stamp would come after the key.
    return run, lambda: check_installed(case, "floppy", stamped=False)


def escape_until_ended(run, timeout=15.0):
    """Types Esc until the program has ended. Without texts no row tells when the welcome
    screen waits for its key, and a key typed before it waits is flushed: the first Esc that
    comes in time leads to the finish, and the next ends it."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(run.status) and time.monotonic() < deadline:
        run.session.send_keys("Escape")
        time.sleep(0.5)


def check_nothing_installed(case):
    files = check_only_allowed(case, {})
    check(sorted(files) == ["SAVEGAME.DAT"], "the install directory holds %s" % sorted(files))


def ctrl_c_case(lead_up):
    def run_case(case):
        run, after = lead_up(case)
        run.session.send_keys("C-c")
        run.expect_exit_code(128 + signal.SIGINT)
        run.check_terminal_given_back()
        after()
    return run_case


def big_set(case, folder_name, program, stub=None):
    """A medium with one member of about 8 MB that does not compress, in one volume, so that
    copying and unpacking it take a while. `stub` is the program the member starts with (the
    unpacking program unless given)."""
    stage = os.path.join(case.work, "stage")
    rng = random.Random(7)
    for n in (1, 2):
        write(os.path.join(stage, "DATA", "PART%d.DAT" % n), rng.randbytes(4 * 1000 * 1000))
    shutil.copy2(case.sample("programs", "varlo.exe"), os.path.join(stage, "varlo.exe"))
    medium = os.path.join(case.work, folder_name)
    os.mkdir(medium)
    subprocess.run([case.args.packer, "-n", "QUARN", "-s", "cd", "-o", medium, "--stub",
                    stub or case.args.unpacker, stage], check=True, stdout=subprocess.DEVNULL)
    source = case.sample("floppy/disk1" if program == "install" else "cd")
    for name in os.listdir(source):
        if name.upper().endswith(".DIP"):
            shutil.copy2(os.path.join(source, name), medium)
    shutil.copy2(os.path.join(source, program), medium)
    with open(os.path.join(medium, program), "ab") as f:
        f.write(case.trailer)
    return medium, stage


COPY_CHUNK = 64000  # what the installer reads and writes at a time


def stalling(case, marker, calls, program, fail_past=""):
    """The words that start `program` with the write calls `calls` ("1,4") to TEMP.EXE held
    (tests/e2e/stall_writes.c): for a held call n, the bytes handed over up to its end are
    written into MARKER.n, and the call goes on once MARKER.n.go exists. A write that would
    store a byte at offset `fail_past` or beyond fails with EIO."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return ["LD_PRELOAD=" + case.args.stall_writes, "STALL_WRITES_NAME=TEMP.EXE",
            "STALL_WRITES_AT=" + calls, "STALL_WRITES_MARKER=" + marker,
            "STALL_WRITES_FAIL_PAST=" + str(fail_past),
            # the sanitizers' runtime would not start behind a preloaded library
            "ASAN_OPTIONS=" + (asan + ":" if asan else "") + "verify_asan_link_order=0", program]


def wait_for_held_write(run, marker, call):
    """Until write `call` of TEMP.EXE is held; answers the bytes handed over up to its end."""
    held = "%s.%d" % (marker, call)
    if not wait_for_file(held, timeout=20):
        raise TestFailure("write %d of TEMP.EXE did not come; the screen is:\n%s" %
                          (call, run.session.screen().text()))
    return int(read(held))


def signal_case(signal_number, moment, program):
    """The signal comes while the member is copied (`moment` "copy": the first write of
    TEMP.EXE is held, so the copy has begun and most of the member is still to come) or
    unpacked ("unpack": the stand-in interpreter has stopped the member in the middle of a
    file). An unpack moment that the interpreter misses, because the member was through before
    it looked, is tried again."""
    letter = "A" if program == "install" else "D"

    def attempt(case):
        medium, stage = big_set(case, "medium", program)
        member = first_member([os.path.join(medium, "QUARN.001")])
        case.keep_user_files()
        marker = os.path.join(case.work, "interpreter")  # and interpreter.started
        environment = {"COMSPEC": os.path.join(HERE, "stopping_interpreter.sh"),
                       "E2E_INTERPRETER_MARKER": marker}
        stall = os.path.join(case.work, "stall")
        if moment == "copy":
            run = case.start("env", {letter: medium, "C": case.c},
                             stalling(case, stall, "1", os.path.join(medium, program)),
                             environment=environment)
        else:
            run = case.start(os.path.join(medium, program), {letter: medium, "C": case.c},
                             environment=environment)
        run.wait_row(9, case.texts.text(43))
        through_form(run, case.texts, letter,
                     install_type="3" if program == "cdinstall" else None)
        pid = run.pid()
        run.session.send_keys("y")
        if moment == "copy":
            handed = wait_for_held_write(run, stall, 1)
            check(handed + COPY_CHUNK < len(member),
                  "the first write of TEMP.EXE hands over %d of the member's %d bytes" %
                  (handed, len(member)))
            os.kill(pid, signal_number)
            write(stall + ".1.go", b"")  # where the signal waits for the write's end
        else:
            if not wait_for_file(marker, timeout=20):
                raise TestFailure("the interpreter did not stop the member; the screen is:\n" +
                                  run.session.screen().text())
            own, _, state = read(marker).decode().split()
            case.groups.append(int(own))
            if state == "ended":
                return False
            os.kill(pid, signal_number)
        run.expect_exit_code(128 + signal_number)
        run.check_terminal_given_back()
        files = check_only_allowed(case, tree(stage)[0], member)
        if moment == "copy":
            check(not os.path.exists(marker + ".started"),
                  "the interpreter was started although the copy was cut")
            check(len(files.get("TEMP.EXE", b"")) < len(member),
                  "TEMP.EXE was whole when the signal came")
        else:
            group = case.groups[-1]
            deadline = time.monotonic() + 5
            while live_processes_in_group(group) and time.monotonic() < deadline:
                time.sleep(0.05)
            check(live_processes_in_group(group) == [],
                  "processes of the interpreter's group still run: %s" %
                  live_processes_in_group(group))
            check(files.get("TEMP.EXE") == member, "TEMP.EXE is not the whole member")
            check(any(os.path.basename(n).startswith(".unpack-") for n in files),
                  "the unpacker's unfinished file is not there")
        return True

    def run_case(case):
        for _ in range(3):
            if attempt(case):
                return
            print("the moment was missed; trying again")
            case.reset()
        raise TestFailure("three times the member was through before the signal could come")
    return run_case


def copy_with_writes_held(case, calls):
    """`install` from a medium of one big member, through the form to the copy, with the write
    calls `calls` to TEMP.EXE held; answers the run, the marker of the held writes and the
    staged member."""
    medium, stage = big_set(case, "medium", "install")
    case.keep_user_files()
    marker = os.path.join(case.work, "stall")
    run = case.start("env", {"A": medium, "C": case.c},
                     stalling(case, marker, calls, os.path.join(medium, "install")))
    run.wait_row(9, case.texts.text(43))
    through_form(run, case.texts, "A")
    run.session.send_keys("y")
    return run, marker, stage


def copying_while_held(case, run, marker, call):
    """Once write `call` of TEMP.EXE is held: row 24 says that the game is being copied and row
    25 has a dot for each chunk written before it (a write of the file layer may gather several).
    Answers that screen."""
    handed = wait_for_held_write(run, marker, call)
    dots = -(-handed // COPY_CHUNK) - 1
    return run.wait(lambda s: row_is(24, case.texts.text(3))(s) and row_is(25, "." * dots)(s),
                    "message 3 and %d dots while write %d of TEMP.EXE is held" % (dots, call),
                    timeout=5)


def case_stalled_write(case):
    """A destination whose writes stall: the first and the fourth write to TEMP.EXE are held
    until the test has looked at the screen, which shows the copy so far while each is held.
    Then the installation goes on to its end."""
    run, marker, stage = copy_with_writes_held(case, "1,4")
    for call in (1, 4):
        copying_while_held(case, run, marker, call)
        write("%s.%d.go" % (marker, call), b"")
    run.wait(closing_lines_floppy(case.texts), "the closing lines", timeout=60)
    finish_and_check(case, run, stage, stdout_lines=[])


def case_resize_while_stalled(case):
    """The terminal resized while a write of TEMP.EXE is held: the screen is drawn again at each
    size while the write still waits (the too-small message at 80x20 and 40x10, the whole screen
    back at 80x25), and the installation then goes on to its end."""
    run, marker, stage = copy_with_writes_held(case, "3")
    held = copying_while_held(case, run, marker, 3)
    for columns, rows in ((80, 20), (40, 10)):
        run.session.resize(columns, rows)
        run.wait(shows("This terminal has %d columns" % columns),
                 "the too-small message at %dx%d while the write is held" % (columns, rows))
        run.session.resize(tmux_screen.COLUMNS, tmux_screen.ROWS)
        run.wait(lambda s: tmux_screen.describe_difference(held, s) == "",
                 "the whole screen back at 80x25 while the write is held")
    check(not os.path.exists("%s.3.go" % marker), "the write was let go")
    write("%s.3.go" % marker, b"")
    run.wait(closing_lines_floppy(case.texts), "the closing lines", timeout=60)
    finish_and_check(case, run, stage, stdout_lines=[])


def case_ending_signals(case):
    """Signals whose default action ends a process, besides the terminal's own: the alarm, the
    user's two and the processor-time limit that ulimit -t sends. Each ends the installer by
    itself, at the welcome screen, with the terminal given back."""
    medium = case.medium("floppy/all", "a", "install")
    for number in (signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU):
        run = case.start(os.path.join(medium, "install"), {"A": medium, "C": case.c})
        run.wait_row(9, case.texts.text(43))
        os.kill(run.pid(), number)
        run.expect_exit_code(128 + number)
        run.check_terminal_given_back()
        run.close()


def case_file_size_limit(case):
    """Under a file-size limit below the member's size (ulimit -f), the write that meets it
    fails as a write on a full disk does: the error box and the failed finish, not the end of
    the installer by SIGXFSZ."""
    texts = case.texts
    medium, stage = big_set(case, "medium", "install")
    member = first_member([os.path.join(medium, "QUARN.001")])
    case.keep_user_files()
    run = case.start("sh", {"A": medium, "C": case.c},
                     ["-c", 'ulimit -f 4096 && exec "$0"', os.path.join(medium, "install")])
    run.wait_row(9, texts.text(43))
    through_form(run, texts, "A")
    run.press("y", then=error_box_and_failed_finish(texts), what="the error box", timeout=30)
    run.press("Space", then=lambda s: run.session.query("#{alternate_on}") == "0",
              what="the program to give the screen back")
    run.expect_exit_code(0)
    run.check_terminal_given_back()
    check_only_allowed(case, tree(stage)[0], member)


def case_write_out_fails(case):
    """A destination that cannot store TEMP.EXE past its first chunk. The member is smaller than
    the file layer gathers, so its last bytes reach the disk only when the file is closed: that
    close fails as the write of the last piece, with the error box and the failed finish, and
    the member that was never whole is not run (no temp.log) and is deleted. The CD's set for
    install type 2 lies on one volume, so no disk is asked for."""
    texts = case.texts
    medium = case.medium("cd", "d", "cdinstall")
    case.keep_user_files()
    run = case.start("env", {"D": medium, "C": case.c},
                     stalling(case, os.path.join(case.work, "stall"), "",
                              os.path.join(medium, "cdinstall"), fail_past=COPY_CHUNK))
    run.wait_row(9, texts.text(43))
    through_form(run, texts, "D", install_type="2")
    run.press("y", then=error_box_and_failed_finish(texts), what="the error box")
    check_nothing_installed(case)
    run.press("Space", then=lambda s: run.session.query("#{alternate_on}") == "0",
              what="the program to give the screen back")
    run.expect_exit_code(0)
    run.check_terminal_given_back()


def error_box_and_failed_finish(texts):
    rows = [(21, 53), (22, 54), (23, 55), (24, 47), (25, 48)]
    return lambda s: all(row_is(r, texts.text(m))(s) for r, m in rows)


def case_member_stops(case):
    """A member that stops itself (SIGSTOP) is killed with its group, and the installation goes
    on as after a failed unpacking: no list, so the error box and the failed finish."""
    texts = case.texts
    marker = os.path.join(case.work, "member.pid")
    stub = os.path.join(case.work, "stopping-stub")
    with open(stub, "w") as out:
        out.write("#!/bin/sh\nsleep 600 &\necho $$ > %s\nkill -STOP $$\nexit 0\n" % marker)
    medium, stage = big_set(case, "medium", "install", stub=stub)
    case.keep_user_files()
    run = case.start(os.path.join(medium, "install"), {"A": medium, "C": case.c})
    run.wait_row(9, texts.text(43))
    through_form(run, texts, "A")
    run.press("y", then=error_box_and_failed_finish(texts), what="the error box", timeout=30)
    group = int(read(marker))
    deadline = time.monotonic() + 5
    while live_processes_in_group(group) and time.monotonic() < deadline:
        time.sleep(0.05)
    check(live_processes_in_group(group) == [],
          "processes of the member's group still run: %s" % live_processes_in_group(group))
    run.press("Space", then=lambda s: run.session.query("#{alternate_on}") == "0",
              what="the program to give the screen back")
    run.expect_exit_code(0)
    run.check_terminal_given_back()
    check_only_allowed(case, tree(stage)[0])


def case_child_touches_terminal(case):
    """Each member runs through an interpreter that turns the terminal's echo off through
    /dev/tty and writes an escape sequence that would retitle the terminal. The children have no
    terminal of their own: stty fails instead of stopping them, the terminal keeps its modes,
    and their output, replayed once the screen has gone, shows the sequence as text."""
    texts = case.texts
    medium = case.medium("floppy/all", "a", "install")
    marker = os.path.join(case.work, "stty-status")
    environment = {"COMSPEC": os.path.join(HERE, "terminal_interpreter.sh"),
                   "E2E_INTERPRETER_MARKER": marker}
    case.keep_user_files()
    run = case.start(os.path.join(medium, "install"), {"A": medium, "C": case.c},
                     environment=environment)
    run.wait_row(9, texts.text(43))
    through_form(run, texts, "A")
    run.press("y", then=disk_prompt(texts, 2, "A"), what="the prompt for disk 2")
    for number in range(3, case.floppy_disks() + 1):
        run.press("Space", then=disk_prompt(texts, number, "A"))
    run.press("Space", then=closing_lines_floppy(texts), what="the closing lines")
    statuses = read(marker).decode().split()
    check(statuses and all(status != "0" for status in statuses),
          "stty changed the terminal through /dev/tty: %s" % statuses)
    line = "^[]2;retitled^G by the interpreter"
    finish_and_check(case, run, "floppy", stdout_lines=[line] * len(statuses))
    check(run.session.query("#{pane_title}") != "retitled", "a child retitled the terminal")


def case_dumb_terminal(case):
    """A terminal that cannot place the cursor is refused with a message, exit status 2, and
    the terminal as it was."""
    medium = case.medium("floppy/all", "a", "install")
    run = case.start("env", {"A": medium, "C": case.c},
                     ["TERM=dumb", os.path.join(medium, "install")])
    run.expect_exit_code(2)
    said = " ".join(run.output_rows())
    check('terminal type "dumb" cannot place the cursor' in said,
          "the refusal does not say why: %r" % said)
    run.check_terminal_given_back()


def case_unmapped_folder(case):
    """With DOSDRIVES mapping no drive over the installer's own folder, the installer says so
    on the standard error before it takes the screen, and runs on without its catalogues."""
    medium = case.medium("floppy/all", "a", "install")
    run = case.start(os.path.join(medium, "install"), {"C": case.c})
    escape_until_ended(run)
    run.expect_exit_code(1)
    said = "".join(run.output_rows())
    expected = ("the installer's folder %s is on no drive of DOSDRIVES, so its catalogues cannot "
                "be found; add A=%s to DOSDRIVES" % (medium, medium))
    check(expected in said, "the program said %r" % said)


CASES = {
    "floppy-disks": case_floppy_disks,
    "floppy-french": case_floppy_french,
    "floppy-temp-com": case_floppy_temp_com,
    "floppy-foreign-settings": case_floppy_foreign_settings,
    "floppy-cdinstall": cd_case("floppy/all", "1", "floppy", svga_marker=False, cdletter=False),
    "cd-type1": cd_case("cd", "1", "cd-INSTCD", svga_marker=False, cdletter=True,
                        golden="e2e/done-cd"),
    "cd-type2": cd_case("cd", "2", "cd-INSTSVGA", svga_marker=False, cdletter=False),
    "cd-type3": cd_case("cd", "3", "cd-INSTVGA", svga_marker=False, cdletter=False),
    "cd-patch": cd_case("cd-patch", "2", "cd-patch", svga_marker=True, cdletter=False),
    "cd-french": cd_case("cd", "1", "cd-INSTCD", svga_marker=False, cdletter=True,
                         language="fre"),
    "ctrl-c-install-type": ctrl_c_case(at_install_type),
    "ctrl-c-path-editor": ctrl_c_case(at_path_editor),
    "ctrl-c-not-entered": ctrl_c_case(at_not_entered),
    "ctrl-c-disk-prompt": ctrl_c_case(at_disk_prompt),
    "ctrl-c-wrong-disk": ctrl_c_case(lambda case: at_disk_prompt(case, wrong_disk=True)),
    "ctrl-c-closing-lines": ctrl_c_case(at_closing_lines),
    "sigterm-copy": signal_case(signal.SIGTERM, "copy", "install"),
    "sighup-copy": signal_case(signal.SIGHUP, "copy", "cdinstall"),
    "sigterm-unpack": signal_case(signal.SIGTERM, "unpack", "cdinstall"),
    "sighup-unpack": signal_case(signal.SIGHUP, "unpack", "install"),
    "stalled-write": case_stalled_write,
    "resize-while-stalled": case_resize_while_stalled,
    "ending-signals": case_ending_signals,
    "file-size-limit": case_file_size_limit,
    "write-out-fails": case_write_out_fails,
    "member-stops": case_member_stops,
    "child-touches-terminal": case_child_touches_terminal,
    "dumb-terminal": case_dumb_terminal,
    "unmapped-folder": case_unmapped_folder,
}


def main(cases):
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample", required=True, help="build/sample")
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--packer", required=True)
    parser.add_argument("--unpacker", required=True)
    parser.add_argument("--stall-writes", help="the library that holds chosen writes")
    run_case(cases, Case, parser)


if __name__ == "__main__":
    main(CASES)
