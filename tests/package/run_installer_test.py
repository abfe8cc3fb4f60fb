#!/usr/bin/env python3
"""./run-installer in a copy of the source tree whose cmake, dependency script and installer
programs are stand-ins: it refuses a bad argument before building, ends with the installer's
exit status, and on a terminal shows a failed build's output after its one progress line."""

import argparse
import os
import pty
import shutil
import subprocess
import sys
import tempfile

# The stand-in cmake records each call; a build fails when FAIL_BUILD is set.
FAKE_CMAKE = """#!/bin/sh
echo "$*" >> "$RECORD/cmake"
case "$1" in --build) echo "[ 50%] Building CXX object one.o"; echo "[100%] Linking two" ;; esac
if [ "$1" = --build ] && [ -n "$FAIL_BUILD" ]; then echo "one.cpp:1: error: broken"; exit 1; fi
exit 0
"""
# The stand-in installer records its argument and drives and ends with STATUS.
FAKE_INSTALLER = """#!/bin/sh
echo "$(basename "$0") $* $DOSDRIVES" > "$RECORD/installer"
exit "$STATUS"
"""

# arguments, exit status of the installer, run-installer's exit status, whether cmake runs
CASES = [
    (["bogus"], 0, 2, False),
    (["floppy", "XYZ"], 0, 2, False),
    (["floppy", "FRE", "extra"], 0, 2, False),
    (["--help"], 0, 0, False),
    ([], 0, 0, True),
    (["floppy", "fre"], 1, 1, True),
    (["cd-patch", "GER"], 130, 130, True),
]


def write(path, text, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)
    if executable:
        os.chmod(path, 0o755)


def make_tree(source, work):
    tree = os.path.join(work, "tree")
    os.makedirs(tree)
    shutil.copy(os.path.join(source, "run-installer"), tree)
    write(os.path.join(tree, "scripts", "install-dependencies"), "#!/bin/sh\n", True)
    for language in ("eng", "fre", "ger"):
        write(os.path.join(tree, "catalogue", language + ".txt"), "")
    for folder, program in (("floppy/all", "install"), ("cd", "cdinstall"),
                            ("cd-patch", "cdinstall")):
        write(os.path.join(tree, "build", "sample", folder, program), FAKE_INSTALLER, True)
    write(os.path.join(work, "bin", "cmake"), FAKE_CMAKE, True)
    return tree


def environment(work, record, status, fail_build=False):
    env = dict(os.environ, RECORD=record, STATUS=str(status),
               PATH=os.path.join(work, "bin") + os.pathsep + os.environ["PATH"])
    env.pop("FAIL_BUILD", None)
    if fail_build:
        env["FAIL_BUILD"] = "1"
    return env


def read(path):
    if not os.path.exists(path):
        return None
    with open(path) as record:
        return record.read()


def run_on_terminal(command, env):
    """Runs the command with a terminal as its output; returns its status and what it wrote."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=terminal,
                               stderr=terminal, env=env)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    return process.wait(), shown.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    failures = []
    work = tempfile.mkdtemp(prefix="run-installer-test-")
    try:
        tree = make_tree(args.source, work)
        script = os.path.join(tree, "run-installer")
        for number, (arguments, installer_status, wanted, builds) in enumerate(CASES):
            record = os.path.join(work, "record%d" % number)
            os.makedirs(record)
            result = subprocess.run([script] + arguments, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True,
                                    env=environment(work, record, installer_status))
            name = " ".join(arguments) or "(no argument)"
            if result.returncode != wanted:
                failures.append("%s: exit status %d, not %d:\n%s" % (
                    name, result.returncode, wanted, result.stderr))
            if (read(os.path.join(record, "cmake")) is not None) != builds:
                failures.append("%s: cmake %s" % (name, "did not run" if builds else "ran"))
            if wanted == 2 and "usage: " not in result.stderr:
                failures.append("%s: no usage on the standard error" % name)
            ran = read(os.path.join(record, "installer"))
            if builds and arguments[1:] and (ran is None or arguments[1] not in ran.split()):
                failures.append("%s: the installer was run as %r" % (name, ran))

        # A failed build on a terminal: the progress line, then the end of the log and its name.
        record = os.path.join(work, "record-failed")
        os.makedirs(record)
        status, shown = run_on_terminal([script], environment(work, record, 0, fail_build=True))
        if status == 0:
            failures.append("a failed build: exit status 0")
        if "\r\x1b[K[ 50%] Building CXX object one.o" not in shown:
            failures.append("a failed build: no progress line:\n%r" % shown)
        if "one.cpp:1: error: broken" not in shown or "run-installer.log" not in shown:
            failures.append("a failed build: its error and log are not shown:\n%r" % shown)
        if read(os.path.join(record, "installer")) is not None:
            failures.append("a failed build: the installer ran")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print("PASS: %d command lines and a failed build" % len(CASES))


if __name__ == "__main__":
    main()
