#!/usr/bin/env python3
"""Checks of what the benchmarks' figures rest on: the pseudo-terminal runner's split of time
and its peak of a whole process tree, and bench_timed. Small programs of known behaviour stand
in for the installer and its peers.

  python3 bench/harness_test.py BUILD_DIR"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import terminal  # noqa: E402

MB = 1 << 20
BUILD = None

# Holds 30 MB while a child holds 60 MB, then 8 MB more after the child: the tree's peak is
# the two together, its own peak 38 MB. A signal it sends itself decides its exit status, so a
# tracer that swallows signals shows.
PARENT = r"""
import os, signal, subprocess, sys
held = b"p" * (30 << 20)
subprocess.run([sys.executable, "-c", "b = b'c' * (60 << 20)"], check=True)
more = b"q" * (8 << 20)
signal.signal(signal.SIGUSR1, lambda *_: sys.exit(7))
os.kill(os.getpid(), signal.SIGUSR1)
"""


class TreePeak(unittest.TestCase):
    def test_the_tree_holds_parent_and_child_at_once(self):
        run = terminal.run([sys.executable, "-c", PARENT], [], trace_tree=True, timeout=60)
        self.assertEqual(run.status, 7)  # the signal reached it
        self.assertEqual(run.children, 1)
        self.assertGreaterEqual(run.child_peak_kb, 60 * 1024)
        self.assertGreaterEqual(run.own_peak_kb, 38 * 1024)
        self.assertLess(run.own_peak_kb, 60 * 1024)  # the child's pages are not its own
        self.assertGreaterEqual(run.tree_peak_kb, run.child_peak_kb + 30 * 1024)
        self.assertLess(run.tree_peak_kb, run.child_peak_kb + run.own_peak_kb)

    def test_untraced_runs_report_no_tree(self):
        run = terminal.run([sys.executable, "-c", "pass"], [], timeout=60)
        self.assertEqual((run.status, run.tree_peak_kb, run.children), (0, 0, 0))


class TimeSplit(unittest.TestCase):
    def test_sleeps_and_key_waits_are_not_work(self):
        # a timed sleep, then a wait for a line, then a busy stretch of about 100 ms
        program = ("import time, sys\ntime.sleep(0.3)\nsys.stdin.readline()\n"
                   "end = time.process_time() + 0.1\nwhile time.process_time() < end: pass\n")
        run = terminal.run([sys.executable, "-c", program], [b"\n"], timeout=60)
        self.assertEqual((run.status, run.keys_typed), (0, 1))
        self.assertGreaterEqual(run.time_in[terminal.SLEEP], 0.25)
        self.assertGreaterEqual(run.work, 0.09)
        self.assertLess(run.work, run.wall - 0.25)


class VolumeSets(unittest.TestCase):
    """The whole installation's figure runs each member's unpacking program alone, read back
    out of the volumes: what the reader gets must be what was written, across volumes and past
    the end markers that fill a volume too short for a length field."""

    class Member:
        def __init__(self, seed, length):
            self.length = length
            self.bytes = bytes((seed * 31 + i * 7) % 251 for i in range(length))

        def read(self, offset, size):
            return self.bytes[offset:offset + size]

    def test_members_come_back_whole(self):
        cases = [  # member lengths, volume size, first volume's size
            ([5000], 1000, None),  # one member over six volumes
            ([87, 10], 100, None),  # 2 bytes left after the first: an end marker
            ([84, 0, 30], 100, None),  # an empty member's length field, then 1 byte of end
            ([88, 200], 100, 60),  # a shorter first volume, members across volumes
        ]
        for lengths, size, first in cases:
            with self.subTest(lengths=lengths, size=size), \
                    tempfile.TemporaryDirectory() as folder:
                members = [self.Member(n + 1, length) for n, length in enumerate(lengths)]
                paths = data.write_volume_set(folder, "QUARN", members, size, first)
                self.assertEqual(data.read_members(paths), [m.bytes for m in members])


class Timed(unittest.TestCase):
    def timed(self, *arguments):
        return subprocess.run([os.path.join(BUILD, "bin", "bench_timed")] + list(arguments),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_output_removal_cores_and_status(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out")
            cases = [  # arguments, status in the line, what stdout FILE holds (None: removed)
                (["--stdout", out, "--", "echo", "made"], "0", "made\n"),
                (["--stdout", out, "--remove", out, "--", "echo", "made"], "0", None),
                (["--cores", "0", "--stdout", out, "--", sys.executable, "-c",
                  "import os; print(sorted(os.sched_getaffinity(0)))"], "0", "[0]\n"),
                (["--cwd", folder, "--stdout", out, "--", "pwd"], "0", folder + "\n"),
                (["--", "sh", "-c", "exit 3"], "3", None),
                (["--", "sh", "-c", "kill -9 $$"], "137", None),
            ]
            for arguments, status, content in cases:
                with self.subTest(arguments=arguments):
                    if os.path.exists(out):
                        os.unlink(out)
                    result = self.timed(*arguments)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    figures = dict(f.split("=") for f in result.stdout.split())
                    self.assertEqual(figures["status"], status)
                    self.assertGreater(float(figures["wall"]), 0)
                    if content is None:
                        self.assertFalse(os.path.exists(out))
                    else:
                        with open(out) as f:
                            self.assertEqual(f.read(), content)

    def test_peak_of_a_traced_run(self):
        result = self.timed("--peak", "--", sys.executable, "-c", "b = b'x' * (40 << 20)")
        figures = dict(f.split("=") for f in result.stdout.split())
        self.assertEqual(figures["status"], "0")
        self.assertGreaterEqual(int(figures["peak"]), 40 * 1024)
        self.assertLess(int(figures["peak"]), 80 * 1024)
        # what it writes, counted at its exit
        with tempfile.TemporaryDirectory() as folder:
            result = self.timed("--peak", "--", sys.executable, "-c",
                                "open(%r, 'wb').write(b'x' * (3 << 20))" % (folder + "/out"))
        written = int(dict(f.split("=") for f in result.stdout.split())["written"])
        self.assertGreaterEqual(written, 3 << 20)
        self.assertLess(written, 4 << 20)
        # a signal the traced program gets still ends it
        result = self.timed("--peak", "--", "sh", "-c", "kill -TERM $$; sleep 5")
        self.assertIn("status=143", result.stdout)

    def test_refuses_what_it_cannot_run(self):
        for arguments in (["--cores", "3-1", "--", "true"], ["--cores", "x", "--", "true"],
                          ["--stdout"], ["--", "/no/such/program"], ["true"]):
            with self.subTest(arguments=arguments):
                self.assertNotEqual(self.timed(*arguments).returncode, 0)


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main()
