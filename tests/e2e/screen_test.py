#!/usr/bin/env python3
"""Runs a program in an 80x25 tmux pane, waits for a screen that matches a golden screen file,
sends the keys that end the program, and checks that the terminal is usable afterwards: the
alternate screen left, the terminal modes as they were, typed text echoed, the cursor shown.

UPDATE_SCREENS=1 writes the golden file from the screen once it has stopped changing."""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmux_screen  # noqa: E402
from terminal_run import ProgramRun, TestFailure, read_golden, updating_screens  # noqa: E402


def check_resize(run, expected):
    """A terminal too small for the screen shows a message instead; the screen comes back whole
    once the terminal is large enough again."""
    run.session.resize(60, 20)
    run.wait(lambda s: any("80 columns and 25 rows" in s.row_text(r) for r in range(1, 26)),
             "the message in a terminal of 60x20")
    run.session.resize(tmux_screen.COLUMNS, tmux_screen.ROWS)
    screen, back = run.session.wait_for(
        lambda s: tmux_screen.describe_difference(expected, s) == "")
    if not back:
        raise TestFailure("the screen did not come back after the resize:\n" +
                          tmux_screen.describe_difference(expected, screen))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--term", default="tmux-256color")
    parser.add_argument("--exit-keys", default="Escape",
                        help="comma-separated tmux key names, each sent once the screen changed")
    parser.add_argument("--exit-code", type=int, default=None)
    parser.add_argument("--resize", action="store_true",
                        help="shrink the terminal below 80x25 and back before the exit keys")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="e2e-work-")
    drive_c = os.path.join(work, "c")
    os.mkdir(drive_c)
    run = ProgramRun(work, args.program, term=args.term, cwd=drive_c)
    try:
        run.start()
        screen = run.wait_golden(args.golden, ready=lambda s: True)
        if args.resize:
            check_resize(run, screen if updating_screens() else read_golden(args.golden))
        for key in [k for k in args.exit_keys.split(",") if k]:
            try:
                run.press(key, timeout=5)
            except TestFailure:
                pass  # the last key may end the program without a change of the screen
        exit_code = run.exit_code()
        if args.exit_code is not None and exit_code != args.exit_code:
            raise TestFailure("exit code %d, expected %d" % (exit_code, args.exit_code))
        run.check_terminal_given_back()
        print("PASS: %s under %s, exit code %d" % (os.path.basename(args.program), args.term,
                                                   exit_code))
    except TestFailure as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)
    finally:
        run.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
