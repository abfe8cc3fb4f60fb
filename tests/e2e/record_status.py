#!/usr/bin/env python3
"""Runs a program and writes how it ended into a file: its exit code, or 128 plus the signal
that ended it. The terminal's interrupt key reaches the program; this wrapper outlives it."""

import signal
import subprocess
import sys


def main():
    status_file, program = sys.argv[1], sys.argv[2:]
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    ended = subprocess.run(program,
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    code = ended.returncode if ended.returncode >= 0 else 128 - ended.returncode
    with open(status_file, "w") as out:
        out.write("%d\n" % code)


if __name__ == "__main__":
    main()
