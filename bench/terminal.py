"""A program in a real pseudo-terminal, watched from outside while it runs.

The program gets an 80x25 pseudo-terminal as its standard input, output and error. While it
runs, this side reads everything it writes to the terminal (so that it never waits for a full
terminal buffer) and samples, as often as it can, which system call the program is blocked in
(/proc/PID/syscall). That tells apart three kinds of time:

- waiting for a key: blocked reading the terminal (poll without a time limit, or read on
  standard input) with nothing left in the terminal's input queue;
- waiting by design: blocked in a timed sleep, which is how the zoom animation waits for the
  next timer tick and how the beep lasts its 200 ms;
- working: everything else, running or blocked on files, children and the like.

A key is typed as soon as the program waits for one, so a run takes the program's own time
plus the waits. `Run.work` is the wall time from just before the exec to the exit with both
kinds of wait taken out; each sample stands for the time halfway to its neighbours, so the
error is half a sampling interval at each change of state (about 50 microseconds here). The
program is started with posix_spawn, whose start costs this side little, in a session of its
own with the terminal as its controlling one.

With `trace_tree`, the program and every process it starts are followed with ptrace (seized,
so that nothing stops but at the events asked for), and each one's peak resident memory is read
as it exits, while its memory is still mapped. `Run.tree_peak_kb` is then the most the tree held
at once: the exiting process's peak plus what the others held at that moment (a parent waiting
for its child holds steady). Shared pages count in each process that maps them.
"""

import ctypes
import fcntl
import os
import signal
import select
import struct
import termios
import time

ROWS, COLUMNS = 25, 80

_READ, _POLL, _SELECT, _NANOSLEEP = 0, 7, 23, 35
_CLOCK_NANOSLEEP, _PSELECT6, _PPOLL = 230, 270, 271

WORKING, KEY_WAIT, SLEEP = "working", "key wait", "sleep"
TIMEOUT = 600.0  # seconds a run may take

_PTRACE_CONT, _PTRACE_SEIZE = 7, 0x4206
_PTRACE_O_TRACEFORK, _PTRACE_O_TRACEVFORK, _PTRACE_O_TRACECLONE = 0x2, 0x4, 0x8
_PTRACE_O_TRACEEXEC, _PTRACE_O_TRACEEXIT, _PTRACE_O_EXITKILL = 0x10, 0x40, 0x100000
_PTRACE_EVENT_EXIT, _PTRACE_EVENT_STOP = 6, 128
_WALL = 0x40000000


def classify(syscall_text):
    """The kind of time a line of /proc/PID/syscall stands for."""
    fields = syscall_text.split()
    if not fields or fields[0] in ("running", "-1"):
        return WORKING
    number = int(fields[0])
    args = [int(a, 16) for a in fields[1:7]]
    if number in (_NANOSLEEP, _CLOCK_NANOSLEEP):
        return SLEEP
    if number == _READ and args[0] == 0:
        return KEY_WAIT
    if number == _POLL and args[2] & 0xFFFFFFFF == 0xFFFFFFFF:  # an int of -1
        return KEY_WAIT
    if number == _PPOLL and args[2] == 0:
        return KEY_WAIT
    if number in (_SELECT, _PSELECT6) and args[4] == 0:
        return KEY_WAIT
    return WORKING


class Wait:
    """One wait for a key: when it was seen and what the terminal had received since the key
    before it."""

    def __init__(self, seen, output_before, working_before, hwm_kb, cpu):
        self.seen = seen  # seconds since the start
        self.output_before = output_before  # bytes written since the previous key
        self.working_before = working_before  # seconds of work since the previous key
        self.hwm_kb = hwm_kb  # the program's peak resident memory at this point
        self.cpu = cpu  # seconds the program's threads have run on a processor, all told


class Run:
    """What one run of a program came to."""

    def __init__(self):
        self.wall = 0.0  # seconds from just before the exec to the exit
        self.time_in = {WORKING: 0.0, KEY_WAIT: 0.0, SLEEP: 0.0}
        self.first_pause = None  # seconds to the first wait or sleep after some output
        self.first_output = None  # seconds to the first byte on the terminal
        self.waits = []
        self.output = b""
        self.status = None
        self.samples = 0
        self.keys_typed = 0
        self.cpu = 0.0  # seconds on a processor, the program's and its children's
        self.tree_peak_kb = 0  # with trace_tree: the most the process tree held at once
        self.own_peak_kb = 0  # with trace_tree: the program's own peak, at its exit
        self.child_peak_kb = 0  # with trace_tree: the largest peak of a process it started
        self.children = 0  # with trace_tree: processes it started, at any depth

    @property
    def work(self):
        return self.time_in[WORKING]

    def working_between(self, first_wait, last_wait):
        """Seconds of work from the key typed at wait `first_wait` to wait `last_wait`."""
        return sum(w.working_before for w in self.waits[first_wait + 1:last_wait + 1])


class Stuck(Exception):
    pass


def _read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except PermissionError:
        raise Stuck("%s cannot be read here, so the program cannot be watched (a ptrace "
                    "restriction?)" % path)
    except OSError:
        return ""  # the program has ended


_SETTLE = 0.002  # seconds without output after which the terminal has passed on everything


def _drain(master, output, quiet):
    """Reads what the terminal has for us into `output` until it has had nothing for `quiet`
    seconds; answers the count of bytes read."""
    count = 0
    while select.select([master], [], [], quiet)[0]:
        try:
            chunk = os.read(master, 65536)
        except (BlockingIOError, OSError):
            break
        if not chunk:
            break
        output += chunk
        count += len(chunk)
    return count


def _times_scheduled(pid):
    fields = _read_text("/proc/%d/schedstat" % pid).split()
    return int(fields[2]) if len(fields) >= 3 else -1


def _processor_seconds(pid):
    """What the threads of `pid` have run so far: unlike the wall time, no waiting for a
    processor on a busy machine is in it."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid) if os.path.isdir("/proc/%d/task" % pid) else []:
        fields = _read_text("/proc/%d/task/%s/schedstat" % (pid, task)).split()
        total += int(fields[0]) if fields else 0
    return total / 1e9


def _status_field(pid, name):
    for line in _read_text("/proc/%d/status" % pid).splitlines():
        if line.startswith(name + ":"):
            return int(line.split()[1])
    return 0


def _peak_memory_kb(pid):
    return _status_field(pid, "VmHWM")


def without_leak_checks(environment):
    """`environment` for a program under ptrace: a sanitizer build's leak check stops the
    program from the inside with ptrace of its own, which a traced program cannot take."""
    options = environment.get("ASAN_OPTIONS", "")
    return dict(environment, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=0")


def _descendants(pid):
    """The processes below `pid`, at any depth."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for task in os.listdir("/proc/%d/task" % parent) if os.path.isdir(
                "/proc/%d/task" % parent) else []:
            for child in _read_text("/proc/%d/task/%s/children" % (parent, task)).split():
                found.append(int(child))
                todo.append(int(child))
    return found


class _Tracer:
    """The tree under ptrace: continues every stop and reads each process's peak at its exit."""

    def __init__(self, pid):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.ptrace.restype = ctypes.c_long
        self.libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p,
                                     ctypes.c_void_p]
        self.pid = pid
        options = _PTRACE_O_TRACEFORK | _PTRACE_O_TRACEVFORK | _PTRACE_O_TRACECLONE | \
            _PTRACE_O_TRACEEXEC | _PTRACE_O_TRACEEXIT | _PTRACE_O_EXITKILL
        if self.libc.ptrace(_PTRACE_SEIZE, pid, None, ctypes.c_void_p(options)) != 0:
            raise Stuck("ptrace of %d refused (%s), so its children's memory cannot be read" %
                        (pid, os.strerror(ctypes.get_errno())))
        self.seen = set()

    def service(self, result):
        """Handles every stop and exit waiting; answers (status, usage) once the program has
        ended, else None."""
        while True:
            try:
                tid, status, usage = os.wait3(os.WNOHANG | _WALL)
            except ChildProcessError:
                return None
            if tid == 0:
                return None
            if not os.WIFSTOPPED(status):
                if tid == self.pid:
                    return status, usage
                continue
            stop_signal, event = os.WSTOPSIG(status), status >> 16
            if event == _PTRACE_EVENT_EXIT:
                self.exiting(tid, result)
            inject = stop_signal if event == 0 else 0  # a signal on its way: deliver it
            self.libc.ptrace(_PTRACE_CONT, tid, None, ctypes.c_void_p(inject))

    def exiting(self, tid, result):
        if _status_field(tid, "Tgid") != tid:
            return  # a thread: its process's memory is not going
        peak = _peak_memory_kb(tid)
        others = [p for p in [self.pid] + _descendants(self.pid) if p != tid]
        held = peak + sum(_status_field(p, "VmRSS") for p in others)
        result.tree_peak_kb = max(result.tree_peak_kb, held)
        if tid == self.pid:
            result.own_peak_kb = peak
        else:
            result.child_peak_kb = max(result.child_peak_kb, peak)
            if tid not in self.seen:
                self.seen.add(tid)
                result.children += 1


def run(argv, keys, env=None, cwd=None, term="xterm-256color", timeout=None, trace_tree=False,
        before_key=None):
    """Runs `argv` in a fresh pseudo-terminal and types keys[i] (bytes) at its i-th wait for a
    key. Raises Stuck when it waits once more than there are keys, or runs past `timeout`
    seconds (default TIMEOUT). `trace_tree`: also the peak memory of its process tree.
    `before_key(i)` is called just before key i is typed; its time counts as the wait's."""
    timeout = TIMEOUT if timeout is None else timeout
    environment = dict(os.environ if env is None else env)
    environment["TERM"] = term
    environment["LINES"], environment["COLUMNS"] = str(ROWS), str(COLUMNS)
    if trace_tree:
        environment = without_leak_checks(environment)
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    os.set_inheritable(master, False)
    # A new session, then the terminal opened in it: its controlling terminal. Not fork, whose
    # copy of this process would take longer than some of the figures measured.
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
               (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
    result = Run()
    here = os.getcwd()
    if cwd:
        os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, environment, file_actions=actions, setsid=True)
    finally:
        os.chdir(here)
    tracer = None
    # The slave stays open here, so that its input queue can be asked whether a key is unread.
    os.set_blocking(master, False)
    output = bytearray()
    since_key = 0
    typed = 0
    last_time, last_kind = start, WORKING
    woke = True  # the program has run since the last key was typed
    scheduled_at_key = -1
    working_at_key = 0.0
    try:
        if trace_tree:
            tracer = _Tracer(pid)
        while True:
            now = time.perf_counter()
            if now - start > timeout:
                raise Stuck("%s ran for more than %.0f s" % (argv[0], timeout))
            since_key += _drain(master, output, 0)
            if result.first_output is None and output:
                result.first_output = time.perf_counter() - start
            # In this order: a program that has been scheduled since the key, then finds the
            # queue empty and then is seen waiting, has read the key and waits for the next.
            scheduled = _times_scheduled(pid) if not woke else scheduled_at_key
            pending = struct.unpack("i", fcntl.ioctl(slave, termios.TIOCINQ, b"\0\0\0\0"))[0]
            kind = classify(_read_text("/proc/%d/syscall" % pid))
            now = time.perf_counter()
            result.samples += 1
            middle = (last_time + now) / 2
            result.time_in[last_kind] += middle - last_time
            result.time_in[kind] += now - middle
            last_time, last_kind = now, kind
            # Still in the wait with a key unread: the key is on its way, not yet read.
            waiting = kind == KEY_WAIT and not pending
            if not waiting:
                woke = True
            elif not woke and scheduled != scheduled_at_key:
                woke = True  # it read the key and came back between two samples
            if kind != WORKING and result.first_pause is None and output:
                result.first_pause = now - start
            if waiting and woke:
                if typed >= len(keys):
                    raise Stuck("%s waits for a key after all %d were typed; the screen "
                                "ended with %r" % (argv[0], len(keys), bytes(output[-400:])))
                # What the program wrote before it began to wait passes the terminal's buffers
                # on its way here a little later; it belongs to this wait.
                since_key += _drain(master, output, _SETTLE)
                working = result.time_in[WORKING]
                result.waits.append(Wait(now - start, since_key, working - working_at_key,
                                         _peak_memory_kb(pid), _processor_seconds(pid)))
                since_key = 0
                working_at_key = working
                if before_key is not None:
                    before_key(typed)
                scheduled_at_key = _times_scheduled(pid)
                os.write(master, keys[typed])
                typed += 1
                woke = False
                now = time.perf_counter()
                result.time_in[KEY_WAIT] += now - last_time  # the wait lasted until the key
                last_time = now
            if tracer:
                ended = tracer.service(result)
                ended, status, usage = (pid,) + ended if ended else (0, 0, None)
            else:
                ended, status, usage = os.wait4(pid, os.WNOHANG)
            if ended == pid:
                now = time.perf_counter()
                result.time_in[last_kind] += now - last_time
                result.wall = now - start
                result.status = os.waitstatus_to_exitcode(status)
                result.cpu = usage.ru_utime + usage.ru_stime
                pid = 0
                break
        _drain(master, output, _SETTLE)
        result.output = bytes(output)
        result.keys_typed = typed
        return result
    finally:
        if pid:
            try:
                for process in _descendants(pid) + [pid]:
                    os.kill(process, signal.SIGKILL)
                while True:  # a traced program may stop once more on its way out
                    _, status = os.waitpid(pid, _WALL)
                    if not os.WIFSTOPPED(status):
                        break
                    tracer.libc.ptrace(_PTRACE_CONT, pid, None, None)
            except OSError:
                pass
        os.close(master)
        os.close(slave)
