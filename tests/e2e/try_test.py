#!/usr/bin/env python3
"""game-installer-try as a publisher uses it: on the sample's host media, in a real terminal (an
80x25 tmux pane), it starts the installer with the medium on its letter and a scratch drive C:,
the keys are typed as a player types them, and then the files that landed are compared with the
sample's expected tree and with the listing the command printed. Its refusals are run without a
terminal: each gives a message and exit status 2.

    try_test.py --case floppy-disks --try build/bin/try --sample build/sample --source .
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from catalogue import Catalogue  # noqa: E402
from install_test import (closing_lines_cd, closing_lines_floppy, disk_prompt,  # noqa: E402
                          through_form, tree, without_trailer)
from terminal_run import ProgramRun, TestFailure, row_is, run_case  # noqa: E402

SKIPPED = 77
INSTALL_DIR = os.path.join("QUARN", "TQ")


def check(condition, message):
    if not condition:
        raise TestFailure(message)


class Case:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="e2e-try-")
        self.c = os.path.join(self.work, "c")
        self.texts = Catalogue(os.path.join(args.source, "catalogue"))
        self.run = None

    def sample(self, *parts):
        return os.path.join(self.args.sample, *parts)

    def start(self, medium):
        """The try on `medium` in a pane whose output is also recorded, for the listing that
        scrolls past the pane's rows."""
        self.run = ProgramRun(self.work, self.args.try_command, ["--drive-c", self.c, medium],
                              cwd=self.work)
        self.log = os.path.join(self.work, "pane.log")
        self.run.session._tmux("pipe-pane", "-t", ":0.0", "-o", "cat >> '%s'" % self.log)
        self.started = time.monotonic()
        self.run.start()
        self.run.wait_row(9, self.texts.text(43))
        return self.run

    def finish(self, expected_set, extra=None):
        """The exit code 0, the expected files under C:\\QUARN\\TQ, varlo.exe stamped, and each
        file and folder of drive C: in the command's listing with its size."""
        self.run.expect_exit_code(0)
        print("the try took %.1f s from its start to its end" % (time.monotonic() - self.started))
        expected, folders = tree(self.sample("expected", expected_set))
        expected.update(extra or {})
        files, found_folders = tree(os.path.join(self.c, INSTALL_DIR))
        check(sorted(files) == sorted(expected),
              "drive C: holds %s, expected %s" % (sorted(files), sorted(expected)))
        check(found_folders == folders, "folders %s, expected %s" % (found_folders, folders))
        for name, data in expected.items():
            got = without_trailer(files[name]) if name == "varlo.exe" else files[name]
            check(got == without_trailer(data), "%s differs from what was packed" % name)
        check(files["varlo.exe"] != without_trailer(files["varlo.exe"]),
              "varlo.exe has no stamp")
        listing = self.listing()
        everything, _ = tree(self.c)
        for name, data in everything.items():
            check(re.search(r"^ *%d  %s$" % (len(data), re.escape(name)), listing, re.M),
                  "the listing lacks %s (%d bytes):\n%s" % (name, len(data), listing))
        for folder in ("QUARN", INSTALL_DIR):
            check(re.search(r"^ *-  %s/$" % re.escape(folder), listing, re.M),
                  "the listing lacks the folder %s:\n%s" % (folder, listing))

    def listing(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(self.log, "rb") as log:
                text = log.read().decode("utf-8", "replace").replace("\r", "")
            head = "The installer ended with exit code 0. Drive C: (%s) now holds:" % self.c
            if head in text and text.rstrip().endswith("$"):
                return text.split(head, 1)[1]
            time.sleep(0.1)
        raise TestFailure("the command printed no listing of drive C:")

    def close(self):
        if self.run is not None:
            self.run.close()
        shutil.rmtree(self.work, ignore_errors=True)


def case_floppy_disks(case):
    """The parent of the disk folders: the disks are read from one folder, and each disk
    prompt is answered with a key."""
    texts = case.texts
    run = case.start(case.sample("floppy"))
    through_form(run, texts, "A")
    disks = len([n for n in os.listdir(case.sample("floppy")) if re.match(r"disk\d+$", n)])
    key = "y"
    for number in range(2, disks + 1):
        run.press(key, then=disk_prompt(texts, number, "A"), what="the prompt for disk %d" % number)
        key = "Space"
    run.press(key, then=closing_lines_floppy(texts), what="the closing lines")
    run.session.send_keys("Space")
    case.finish("floppy")


def fuse_unavailable(image):
    """Why this machine cannot mount `image` with fuseiso, or None: a mount tried and undone."""
    if shutil.which("fuseiso") is None or shutil.which("fusermount") is None:
        return "fuseiso is not installed"
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse cannot be opened here"
    probe = tempfile.mkdtemp(prefix="e2e-try-fuse-")
    try:
        mounted = subprocess.run(["fuseiso", image, probe], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        if mounted.returncode != 0:
            return "FUSE mounts are not allowed here: " + mounted.stdout.strip()
        subprocess.run(["fusermount", "-u", probe], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    finally:
        os.rmdir(probe)
    return None


def case_cd_image(case):
    """The sample CD's ISO 9660 image, mounted with fuseiso: cdinstall runs from the mount with
    the execute bits of its Rock Ridge entry and installs type 1, whose drive-letter tool runs."""
    texts = case.texts
    image = case.sample("cd.iso")
    check(os.path.isfile(image), "the build wrote no %s" % image)
    why = fuse_unavailable(image)
    if why:
        print("SKIP: " + why)
        sys.exit(SKIPPED)
    run = case.start(image)
    through_form(run, texts, "D", install_type="1")
    closing = closing_lines_cd(texts, False)
    run.press("y", then=closing, what="the closing lines")
    run.session.send_keys("Enter")
    case.finish("cd-INSTCD", extra={"CDLETTER.TXT": b"D\r\n"})
    mounts = open("/proc/mounts").read()
    check(case.work not in mounts, "the image is still mounted:\n" + mounts)


def case_refusals(case):
    """What the command cannot try: each refused with its reason and exit status 2, before any
    installer starts."""
    os.makedirs(os.path.join(case.work, "empty"))
    not_an_image = os.path.join(case.work, "notes.iso")
    with open(not_an_image, "w") as out:
        out.write("not a CD\n")
    cases = [
        ([os.path.join(case.work, "gone")], "no such folder or image"),
        ([os.path.join(case.work, "empty")], "holds no installer"),
        ([not_an_image], "is no CD image"),
        (["--frobnicate", case.sample("cd")], "unknown option --frobnicate"),
        ([], "give one medium"),
        (["--language", "english", case.sample("cd")], "no language code"),
    ]
    dos_cd = os.path.join(os.path.dirname(case.sample("cd")), "dos", "cd")
    if os.path.isdir(dos_cd):
        cases.append(([dos_cd], "holds the DOS edition (CDINSTAL.COM)"))
    for arguments, reason in cases:
        result = subprocess.run([case.args.try_command, "--drive-c", case.c] + arguments,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        check(result.returncode == 2 and reason in result.stderr,
              "%s: exit %d, %r; expected 2 and %r" % (arguments, result.returncode,
                                                     result.stderr, reason))
        check(not os.path.exists(case.c) or os.listdir(case.c) == [],
              "%s: drive C: is not empty" % arguments)


CASES = {
    "floppy-disks": case_floppy_disks,
    "cd-image": case_cd_image,
    "refusals": case_refusals,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--try", dest="try_command", required=True, help="build/bin/try")
    parser.add_argument("--sample", required=True, help="build/sample")
    parser.add_argument("--source", required=True, help="the source tree")
    run_case(CASES, Case, parser)


if __name__ == "__main__":
    main()
