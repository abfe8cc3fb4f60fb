#!/usr/bin/env python3
"""Runs a program and writes how it ended into a file: its exit code, or 128 plus the signal
that ended it. The program's process id goes into the same name with ".pid" added, once it has
started, for the tests that signal it. The terminal's interrupt key reaches the program; this
wrapper outlives it."""

import os
import signal
import subprocess
import sys


def main():
    status_file, program = sys.argv[1], sys.argv[2:]
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    child = subprocess.Popen(program,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    with open(status_file + ".pid.part", "w") as out:
        out.write("%d\n" % child.pid)
    os.rename(status_file + ".pid.part", status_file + ".pid")
    returncode = child.wait()
    code = returncode if returncode >= 0 else 128 - returncode
    with open(status_file + ".part", "w") as out:
        out.write("%d\n" % code)
    os.rename(status_file + ".part", status_file)


if __name__ == "__main__":
    main()
