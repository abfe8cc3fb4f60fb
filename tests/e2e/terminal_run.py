"""A program run in the pane of its own tmux server: started under record_status.py, keys typed
once the screen is ready for them, the screen compared with golden files or read as text, and
at the end the check that the terminal was given back as it was."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmux_screen  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class TestFailure(Exception):
    pass


def run_case(cases, make_case, parser):
    """A test program's whole run: the case that --case names among `cases`, on what
    `make_case` makes of the arguments `parser` reads; PASS, or FAIL with exit status 1, and
    the case closed either way."""
    parser.add_argument("--case", required=True, choices=sorted(cases))
    args = parser.parse_args()
    case = make_case(args)
    try:
        cases[args.case](case)
        print("PASS: " + args.case)
    except TestFailure as failure:
        print("FAIL: %s: %s" % (args.case, failure))
        sys.exit(1)
    finally:
        case.close()


def updating_screens():
    return os.environ.get("UPDATE_SCREENS", "") not in ("", "0")


def wait_for_file(path, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.05)
    return False


def read_golden(path):
    with open(path, encoding="utf-8") as golden:
        return tmux_screen.parse_screen(golden.read())


_FRAME = " \u2591\u2551"  # blanks, the shade background and a box's sides


def row_is(row, text):
    """The condition that a 1-based row shows `text` and nothing else but blanks, the shade
    and the sides of the box it stands in."""
    return lambda s: s.row_text(row).strip(_FRAME) == text.strip()


def shows(text):
    return lambda s: any(text in s.row_text(r) for r in range(1, tmux_screen.ROWS + 1))


def live_processes_in_group(group):
    """Process ids of the group `group` that have not ended (zombies count as ended)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            found.append(int(entry))
    return found


class ProgramRun:
    """One run of `program` with `arguments` in an 80x25 pane whose shell starts in `cwd` with
    `environment` (DOSDRIVES, COMSPEC, ...)."""

    def __init__(self, work, program, arguments=(), environment=None, cwd=None,
                 term="tmux-256color"):
        self.work = work
        self.program = program
        self.arguments = list(arguments)
        self.session = tmux_screen.TmuxSession(term=term, environment=environment, cwd=cwd)
        self.before = os.path.join(work, "before.stty")
        self.after = os.path.join(work, "after.stty")
        self.status = os.path.join(work, "status")
        self.last = None

    def start(self):
        self.session.run("stty -g > %s" % self.before)
        if not wait_for_file(self.before):
            raise TestFailure("the shell in the pane did not start")
        words = [sys.executable, os.path.join(HERE, "record_status.py"), self.status,
                 self.program] + self.arguments
        self.command_line = " ".join("'%s'" % w for w in words) + "; stty -g > " + self.after
        self.session.run(self.command_line)

    def output_rows(self):
        """What the program left on the terminal's own screen: the rows between the command
        line that started it and the shell's next prompt."""
        if not wait_for_file(self.after):
            raise TestFailure("the shell did not come back after the program")
        typed = "$ " + self.command_line

        def between(screen):
            rows = [screen.row_text(r).rstrip() for r in range(1, tmux_screen.ROWS + 1)]
            # A line typed before the shell's first prompt was echoed on a row of its own, and
            # that prompt then stands in front of the next one: "$ $ command".
            starts = [i for i, r in enumerate(rows) if typed[:42] in r]
            if not starts:
                return None
            start = starts[-1]
            used = (rows[start].index(typed[:42]) + len(typed) + tmux_screen.COLUMNS - 1) // \
                tmux_screen.COLUMNS
            rest = rows[start + used:]
            return rest[:rest.index("$")] if "$" in rest else None

        screen, _ = self.session.wait_for(lambda s: between(s) is not None, timeout=5)
        rows = between(screen)
        if rows is None:
            raise TestFailure("no command line and prompt on the screen:\n" + screen.text())
        return rows

    def screen(self):
        self.last = self.session.screen()
        return self.last

    def wait(self, condition, what, timeout=15.0):
        screen, held = self.session.wait_for(condition, timeout=timeout)
        self.last = screen
        if not held:
            raise TestFailure("waited for %s; the screen is:\n%s" % (what, screen.text()))
        return screen

    def wait_row(self, row, text, timeout=15.0):
        return self.wait(row_is(row, text), "row %d to show %r" % (row, text), timeout)

    def wait_golden(self, path, ready=None, timeout=15.0):
        """Waits until the screen is the golden one. With UPDATE_SCREENS=1 the file is written
        from the screen once `ready` holds and the screen has stopped changing; without `ready`
        the file belongs to other tests and is only compared."""
        if updating_screens() and ready is not None:
            self.wait(ready, "the screen for %s" % path, timeout)
            screen = self.session.wait_until_still(quiet=1.0, timeout=timeout)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(tmux_screen.render_screen(screen))
            print("wrote " + path)
            self.last = screen
            return screen
        expected = read_golden(path)
        screen, held = self.session.wait_for(
            lambda s: tmux_screen.describe_difference(expected, s) == "", timeout=timeout)
        self.last = screen
        if not held:
            raise TestFailure("the screen differs from %s (UPDATE_SCREENS=1 rewrites it):\n%s" %
                              (path, tmux_screen.describe_difference(expected, screen)))
        return screen

    def press(self, key, then=None, what=None, timeout=15.0):
        """Types one key (a tmux key name or a character) and waits for the screen it leads to:
        `then`, or else any change of the screen."""
        shown = tmux_screen.render_screen(self.last or self.screen())
        self.session.send_keys(key)
        if then is None:
            then = lambda s: tmux_screen.render_screen(s) != shown  # noqa: E731
            what = what or "the screen to change after %s" % key
        return self.wait(then, what or "the screen after %s" % key, timeout)

    def pid(self, timeout=10.0):
        if not wait_for_file(self.status + ".pid", timeout):
            raise TestFailure("the program did not start")
        with open(self.status + ".pid") as pid:
            return int(pid.read())

    def exit_code(self, timeout=15.0):
        if not wait_for_file(self.status, timeout):
            raise TestFailure("the program did not end; the screen is:\n" +
                              self.session.screen().text())
        with open(self.status) as code:
            return int(code.read())

    def expect_exit_code(self, expected, timeout=15.0):
        code = self.exit_code(timeout)
        if code != expected:
            raise TestFailure("exit code %d, expected %d; the screen is:\n%s" %
                              (code, expected, self.session.screen().text()))

    def check_terminal_given_back(self):
        """The alternate screen left, the terminal modes as they were, typed text echoed and the
        cursor shown."""
        if not wait_for_file(self.after):
            raise TestFailure("the shell did not come back after the program")
        if self.session.query("#{alternate_on}") != "0":
            raise TestFailure("the terminal is still on the alternate screen")
        with open(self.before) as b, open(self.after) as a:
            if b.read() != a.read():
                raise TestFailure("the terminal modes were not restored")
        self.session.run("echo us''able")
        screen, echoed = self.session.wait_for(
            lambda s: any(s.row_text(r).rstrip() == "usable" for r in range(1, 26)) and
            any("echo us''able" in s.row_text(r) for r in range(1, 26)))
        if not echoed:
            raise TestFailure("the shell does not echo after the program:\n" + screen.text())
        if not screen.cursor_visible:
            raise TestFailure("the cursor is hidden after the program")

    def close(self):
        """Ends the program, if it still runs, the way a terminal's end would, then the pane."""
        if os.path.exists(self.status + ".pid") and not os.path.exists(self.status):
            try:
                os.kill(self.pid(), signal.SIGHUP)
            except OSError:
                pass
            wait_for_file(self.status, timeout=5)
        self.session.close()
