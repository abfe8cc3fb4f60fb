#!/usr/bin/env python3
"""Runs a program in an 80x25 tmux pane, waits for a screen that matches a golden screen file,
sends the keys that end the program, and checks that the terminal is usable afterwards: the
alternate screen left, the terminal modes as they were, typed text echoed, the cursor shown.

UPDATE_SCREENS=1 writes the golden file from the screen once it has stopped changing."""

import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmux_screen  # noqa: E402


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for_file(path, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.1)
    return False


def check_resize(session, expected):
    """A terminal too small for the screen shows a message instead; the screen comes back whole
    once the terminal is large enough again."""
    session.resize(60, 20)
    screen, told = session.wait_for(
        lambda s: any("80 columns and 25 rows" in s.row_text(r) for r in range(1, 26)))
    if not told:
        fail("no message in a terminal of 60x20:\n" + screen.text())
    session.resize(tmux_screen.COLUMNS, tmux_screen.ROWS)
    screen, back = session.wait_for(
        lambda s: tmux_screen.describe_difference(expected, s) == "")
    if not back:
        fail("the screen did not come back after the resize:\n" +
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
    session = tmux_screen.TmuxSession(term=args.term, cwd=drive_c)
    try:
        before = os.path.join(work, "before.stty")
        after = os.path.join(work, "after.stty")
        status = os.path.join(work, "status")
        session.run("stty -g > %s" % before)
        if not wait_for_file(before):
            fail("the shell in the pane did not start")
        recorder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "record_status.py")
        session.run("%s %s %s %s; stty -g > %s" %
                    (sys.executable, recorder, status, args.program, after))

        update = os.environ.get("UPDATE_SCREENS", "") not in ("", "0")
        if update:
            screen = session.wait_until_still()
            os.makedirs(os.path.dirname(args.golden), exist_ok=True)
            with open(args.golden, "w", encoding="utf-8") as out:
                out.write(tmux_screen.render_screen(screen))
            print("wrote " + args.golden)
        else:
            with open(args.golden, encoding="utf-8") as golden:
                expected = tmux_screen.parse_screen(golden.read())
            screen, matched = session.wait_for(
                lambda s: tmux_screen.describe_difference(expected, s) == "")
            if not matched:
                fail("the screen differs from %s (UPDATE_SCREENS=1 rewrites it):\n%s" %
                     (args.golden, tmux_screen.describe_difference(expected, screen)))

        if args.resize:
            check_resize(session, expected if not update else screen)

        shown = tmux_screen.render_screen(screen)
        for key in [k for k in args.exit_keys.split(",") if k]:
            session.send_keys(key)
            session.wait_for(lambda s: tmux_screen.render_screen(s) != shown, timeout=5)
            shown = tmux_screen.render_screen(session.screen())
        if not wait_for_file(status):
            fail("the program did not end; the screen is:\n" + session.screen().text())
        with open(status) as code:
            exit_code = int(code.read())
        if args.exit_code is not None and exit_code != args.exit_code:
            fail("exit code %d, expected %d" % (exit_code, args.exit_code))

        if not wait_for_file(after):
            fail("the shell did not come back after the program")
        if session.query("#{alternate_on}") != "0":
            fail("the terminal is still on the alternate screen")
        with open(before) as b, open(after) as a:
            if b.read() != a.read():
                fail("the terminal modes were not restored")
        session.run("echo us''able")
        screen, echoed = session.wait_for(
            lambda s: any(s.row_text(r).rstrip() == "usable" for r in range(1, 26)) and
            any("echo us''able" in s.row_text(r) for r in range(1, 26)))
        if not echoed:
            fail("the shell does not echo after the program:\n" + screen.text())
        if not screen.cursor_visible:
            fail("the cursor is hidden after the program")
        print("PASS: %s under %s, exit code %d" % (os.path.basename(args.program), args.term,
                                                   exit_code))
    finally:
        session.close()


if __name__ == "__main__":
    main()
