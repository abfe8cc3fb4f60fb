#!/usr/bin/env python3
"""The installer's benchmarks, against the tools a user would use instead.

Each comparison runs side by side in one run: the two commands take turns for several rounds
over the same data, the order turned round every other round, each run starting from the same
state (its output removed and the page cache's dirty pages written back), and the medians are
compared. One line per figure, with its ratio (ours over theirs) and its target:

  copy      installing a set whose unpacking programs do no work, against cat of its volumes
            into one file on the same drive; once from the page cache, once from the disk
  unpack    the unpacking program on a member of mixed files, against unzip -o -q
  pack      the packer on a game folder, against zip -r -q and split to the same volume size
  terminal  bytes the welcome screen (with its zoom) and each key of the path editor send
  startup   time from exec to the first frame, against dialog --msgbox
  memory    peak resident memory of a whole installation, against dialog --msgbox
  growth    installation time at 64, 256 and 1024 MB, and its slope

The installer runs as it is, in a pseudo-terminal, with keys typed as soon as it waits for one
(terminal.py); its time is the wall time from exec to exit less the time it spent waiting for
keys and in the timed sleeps of the zoom and the beep.

bench/run builds what is needed and calls this with --build build-bench."""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import terminal  # noqa: E402

MB = data.MB
FIGURES = ["copy", "unpack", "pack", "terminal", "startup", "growth"]
FULL_REPAINT_BYTES = 80 * 25 * 2  # a character and an attribute for every cell
FLOPPY = 1457664  # the packer's 1.44m
GROWTH_SPACE = 2300 * MB  # the 1024 MB set and cat's copy of it


class Bench:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.scratch = args.scratch
        self.smoke = args.smoke
        self.rounds = args.rounds or (1 if args.smoke else 5)
        if args.smoke:
            terminal.TIMEOUT = 30.0
        self.install = os.path.join(self.build, "dist", "install")
        self.stub = os.path.join(self.build, "bin", "bench_stub")
        self.copy_loop = os.path.join(self.build, "bin", "bench_copyloop")
        self.packer = os.path.join(self.build, "bin", "packer")
        self.sample = os.path.join(self.build, "sample", "floppy", "all")
        for program in (self.install, self.stub, self.copy_loop, self.packer,
                        os.path.join(self.sample, "install")):
            if not os.access(program, os.X_OK):
                sys.exit("bench: %s is missing; build it first (bench/run does)" % program)

    # ---- helpers -------------------------------------------------------------------------------

    def folder(self, *names):
        path = os.path.join(self.scratch, *names)
        os.makedirs(path, exist_ok=True)
        return path

    def size(self, full, smoke):
        return smoke if self.smoke else full

    def report(self, name, text, ratio, target=None, goal=None):
        """Prints a figure's line; `target` is what the ratio must not exceed."""
        if target is None:
            verdict = goal
        elif self.smoke:
            verdict = "target <= %.2f, not judged in a smoke run" % target
        else:
            verdict = "target <= %.2f: %s" % (target, "met" if ratio <= target else "MISSED")
        print("%-9s %s  ratio %.2f  (%s)" % (name, text, ratio, verdict), flush=True)

    def alternate(self, runs):
        """Runs each function of `runs` (name -> function answering seconds) once a round, in
        turns, and answers name -> the median."""
        times = {name: [] for name in runs}
        names = list(runs)
        for round_number in range(self.rounds):
            for name in names if round_number % 2 == 0 else names[::-1]:
                times[name].append(runs[name]())
        return {name: statistics.median(values) for name, values in times.items()}

    def clear(self, *folders):
        """Empties the folders and writes the dirty pages back, so that each timed run starts
        as the one before it did."""
        for folder in folders:
            for entry in os.listdir(folder):
                path = os.path.join(folder, entry)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                else:
                    os.unlink(path)
        os.sync()

    # ---- installations -------------------------------------------------------------------------

    def medium(self, name):
        """Drive A: of the floppy installer: the program, its catalogues and nothing else."""
        folder = self.folder(name, "a")
        for path in glob.glob(os.path.join(self.build, "dist", "INST*.DIP")) + [self.install]:
            shutil.copy2(path, folder)
        return folder

    @staticmethod
    def install_keys(volumes):
        """A person who takes every default: a key on the welcome screen, Enter through the
        three fields, Y, a key at each disk prompt and one on the closing screen."""
        return [b"x", b"\r", b"\r", b"\r", b"y"] + [b" "] * (volumes - 1) + [b"\r"]

    def run_install(self, medium, destination, volumes):
        """A whole installation from drive A: onto C:, checked to have ended cleanly."""
        keys = self.install_keys(volumes)
        run = terminal.run([os.path.join(medium, "install")], keys,
                           env=dict(os.environ, DOSDRIVES="A=%s;C=%s" % (medium, destination)),
                           cwd=destination)
        target = os.path.join(destination, "QUARN", "TQ")
        left = [n for n in os.listdir(target) if _is_working_file(n)] \
            if os.path.isdir(target) else ["no install directory"]
        if run.status != 0 or run.keys_typed != len(keys) or left:
            raise RuntimeError("the installation did not end cleanly: exit code %s, %d of %d "
                               "keys typed, left behind: %s" %
                               (run.status, run.keys_typed, len(keys), " ".join(left) or "-"))
        return run

    def compare_copy(self, name, set_bytes, cold=False):
        """Installations of a set whose unpacking programs do nothing, against cat of its
        volumes into one file on the same drive, and beside them the installer's reads and
        writes alone (bench_copyloop). `cold`: the volumes are dropped from the page cache
        before each run, so that all three read them from the disk."""
        medium = self.medium(name)
        member = self.size(32 * MB, 1 * MB)
        volumes = data.write_no_work_set(medium, self.stub, set_bytes, member,
                                         self.size(64 * MB, 2 * MB))
        destination = self.folder(name, "c")
        runs = []

        def prepare():
            self.clear(destination)
            if cold:
                for volume in volumes:
                    _evict(volume)

        def install():
            prepare()
            runs.append(self.run_install(medium, destination, len(volumes)))
            return runs[-1].work

        def cat():
            prepare()
            with open(os.path.join(destination, "CAT.OUT"), "wb") as out:
                return _timed(["cat"] + volumes, stdout=out)

        def loop():
            prepare()
            return _timed([self.copy_loop, str(member), os.path.join(destination, "TEMP.EXE")] +
                          volumes)

        times = self.alternate({"install": install, "cat": cat, "loop": loop})
        shutil.rmtree(os.path.join(self.scratch, name))
        os.sync()
        times.update(members=max(1, round(set_bytes / member)), volumes=len(volumes),
                     wall=statistics.median(r.wall for r in runs),
                     sleep=statistics.median(r.time_in[terminal.SLEEP] for r in runs),
                     keys=statistics.median(r.time_in[terminal.KEY_WAIT] for r in runs))
        return times

    # ---- the figures ---------------------------------------------------------------------------

    def figure_copy(self):
        size = self.size(256 * MB, 4 * MB)
        for cold in (False, True):
            c = self.compare_copy("copy", size, cold)
            where = "read from the disk" if cold else "in the page cache"
            self.report("copy", "%d MB set of %s on %s, %s: install %.3f s (wall "
                        "%.3f s less %.3f s of zoom ticks and beeps and %.3f s of key waits; its "
                        "reads and writes alone %.3f s), cat %.3f s" %
                        (size // MB, _counted(c["members"], "member"),
                         _counted(c["volumes"], "volume"), where, c["install"], c["wall"],
                         c["sleep"], c["keys"], c["loop"], c["cat"]),
                        c["install"] / c["cat"], 1.10)

    def game_folder(self):
        """The game of mixed files that the unpacking and packing figures share."""
        folder = os.path.join(self.scratch, "game", "GAME")
        if not os.path.isdir(folder):
            data.write_game_folder(folder, self.size(64 * MB, 1 * MB))
        return folder

    def figure_unpack(self):
        game = self.game_folder()
        work = self.folder("unpack")
        packed = self.folder("unpack", "set")
        subprocess.run([self.packer, "-n", "QUARN", "-s", str(0x7FFFFFFF), "-o", packed, game],
                       check=True, stdout=subprocess.DEVNULL)
        # The member as the installer writes it out: the bytes after the first volume's number
        # byte, header and length field.
        with open(os.path.join(packed, "QUARN.001"), "rb") as f:
            volume = f.read()
        length = int.from_bytes(volume[7:11], "little")
        member = os.path.join(work, "TEMP.EXE")
        with open(member, "wb") as f:
            f.write(volume[11:11 + length])
        del volume
        os.chmod(member, 0o755)
        mine, theirs = self.folder("unpack", "mine"), self.folder("unpack", "unzip")

        def unpacker():
            self.clear(mine)
            with open(os.path.join(mine, "temp.log"), "wb") as log:
                return _timed([member, "-d", "-o"], cwd=mine, stdout=log)

        def unzip():
            self.clear(theirs)
            return _timed(["unzip", "-o", "-q", member], cwd=theirs)

        times = self.alternate({"unpacker": unpacker, "unzip": unzip})
        for working_file in ("temp.log", "ZIP1.VER"):
            os.unlink(os.path.join(mine, working_file))
        if _listing(mine) != _listing(theirs):
            raise RuntimeError("the unpacker and unzip did not unpack the same files")
        self.report("unpack", "%.1f MB of %d files in a %.1f MB member: unpacker %.3f s, unzip "
                    "%.3f s" % (data.folder_bytes(theirs) / MB, len(_listing(theirs)),
                                length / MB, times["unpacker"], times["unzip"]),
                    times["unpacker"] / times["unzip"], 1.10)
        shutil.rmtree(work)

    def figure_pack(self):
        game = self.game_folder()
        mine, theirs = self.folder("pack", "mine"), self.folder("pack", "zip")
        archive = os.path.join(theirs, "GAME.ZIP")

        def packer():
            self.clear(mine)
            return _timed([self.packer, "-n", "QUARN", "--level", "6", "-s", "1.44m", "-o", mine,
                           game],
                          stdout=subprocess.DEVNULL)

        def zip_and_split():
            self.clear(theirs)
            return _timed(["zip", "-6", "-r", "-q", archive, "GAME"], cwd=os.path.dirname(game)) + \
                _timed(["split", "-b", str(FLOPPY), archive, archive + "."])

        times = self.alternate({"packer": packer, "zip": zip_and_split})
        self.report("pack", "%.1f MB folder onto 1.44 MB volumes: packer %.3f s (%.1f MB, %s), "
                    "zip and split %.3f s (%.1f MB)" %
                    (data.folder_bytes(game) / MB, times["packer"], data.folder_bytes(mine) / MB,
                     _counted(len(os.listdir(mine)), "volume"), times["zip"],
                     os.path.getsize(archive) / MB),
                    times["packer"] / times["zip"], 1.25)
        shutil.rmtree(os.path.join(self.scratch, "pack"))

    def figure_terminal(self):
        medium = self.medium("terminal")
        destination = self.folder("terminal", "c")
        backspace = b"\x7f"
        path_keys = [backspace] * 8 + [bytes((c,)) for c in b"GAMES\\QUARN\\TQ"] + \
            [backspace] * 3 + [b"T", b"2"]
        # the welcome screen, the two drive fields, the path, Enter on it, Esc at the question
        # and a key on the closing screen
        keys = [b"x", b"\r", b"\r"] + path_keys + [b"\r", b"\x1b", b"\r"]
        run = terminal.run([os.path.join(medium, "install")], keys,
                           env=dict(os.environ, DOSDRIVES="A=%s;C=%s" % (medium, destination)),
                           cwd=destination)
        if run.keys_typed != len(keys):
            raise RuntimeError("the installer ended before the path editor")
        welcome = run.waits[0].output_before
        # waits[3] is the path editor's first; what a key sends comes before the next wait
        per_key = [run.waits[4 + i].output_before for i in range(len(path_keys))]
        self.report("terminal", "welcome screen with its zoom: %d bytes, against %d of one full "
                    "repaint" % (welcome, FULL_REPAINT_BYTES), welcome / FULL_REPAINT_BYTES,
                    goal="no target")
        mean = statistics.mean(per_key)
        self.report("terminal", "path editor: %.1f bytes a key on average, %d at most, over %d "
                    "keys, against 32" % (mean, max(per_key), len(per_key)), mean / 32, 1.0)
        shutil.rmtree(os.path.join(self.scratch, "terminal"))

    def figure_startup(self):
        if shutil.which("dialog") is None:
            raise RuntimeError("dialog is not installed (apt-get install dialog)")
        dialog = [shutil.which("dialog"), "--msgbox", "The game has been installed.", "7", "40"]
        destination = self.folder("startup", "c")
        environment = dict(os.environ, DOSDRIVES="A=%s;C=%s" % (self.sample, destination))
        boxes = []

        def install():
            # Esc on the welcome screen and a key on the closing one: start-up and first frame
            return terminal.run([os.path.join(self.sample, "install")], [b"\x1b", b"\r"],
                                env=environment, cwd=destination).first_pause

        def box():
            boxes.append(terminal.run(dialog, [b"\r"]))
            return boxes[-1].first_pause

        rounds, self.rounds = self.rounds, 3 * self.rounds  # short runs: more of them
        try:
            times = self.alternate({"install": install, "dialog": box})
        finally:
            self.rounds = rounds
        self.report("startup", "exec to the first frame: installer %.1f ms, dialog %.1f ms" %
                    (times["install"] * 1000, times["dialog"] * 1000),
                    times["install"] / times["dialog"], 1.0)

        # The peak as it stands when the closing screen waits for its key, over a whole
        # installation of the sample game with its real unpacking programs.
        volumes = len(glob.glob(os.path.join(self.sample, "QUARN.*")))
        installs = []
        for _ in range(self.rounds):
            self.clear(destination)
            installs.append(self.run_install(self.sample, destination, volumes))
        own = statistics.median(r.waits[-1].hwm_kb for r in installs)
        theirs = statistics.median(r.waits[-1].hwm_kb for r in boxes)
        self.report("memory", "peak resident over a whole installation of the sample: installer "
                    "%d KB, dialog showing its box %d KB" % (own, theirs), own / theirs, 1.0)
        shutil.rmtree(os.path.join(self.scratch, "startup"))

    def figure_growth(self):
        sizes = [self.size(s, t) for s, t in ((64 * MB, 1 * MB), (256 * MB, 2 * MB),
                                              (1024 * MB, 4 * MB))]
        if shutil.disk_usage(self.scratch).free < self.size(GROWTH_SPACE, 32 * MB):
            raise RuntimeError("%s has less than %d MB free" %
                               (self.scratch, self.size(GROWTH_SPACE, 32 * MB) // MB))
        rounds, self.rounds = self.rounds, min(self.rounds, 3)
        try:
            results = [self.compare_copy("growth", size) for size in sizes]
        finally:
            self.rounds = rounds
        megabytes = [s / MB for s in sizes]
        installs = [r["install"] for r in results]
        cats = [r["cat"] for r in results]

        def step(times, i):
            return (times[i + 1] - times[i]) / (megabytes[i + 1] - megabytes[i])

        self.report("growth", "install %s: %.2f ms a MB (cat %.2f ms a MB); the cost a MB from "
                    "%d to %d MB against that from %d to %d MB" %
                    (", ".join("%d MB %.3f s" % (m, t) for m, t in zip(megabytes, installs)),
                     _slope(megabytes, installs) * 1000, _slope(megabytes, cats) * 1000,
                     megabytes[1], megabytes[2], megabytes[0], megabytes[1]),
                    step(installs, 1) / step(installs, 0), goal="linear is 1.00")


def _timed(argv, cwd=None, stdout=None):
    """Runs a command to its end and answers its seconds."""
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, stdout=stdout, check=True)
    return time.perf_counter() - start


def _evict(path):
    """Drops a file's pages from the page cache, so that its next reading comes from the
    disk."""
    descriptor = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(descriptor)
        os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(descriptor)


def _counted(count, thing):
    return "%d %s%s" % (count, thing, "" if count == 1 else "s")


def _is_working_file(name):
    name = name.upper()
    return name in ("TEMP.EXE", "TEMP.LOG") or (name.startswith("ZIP") and name.endswith(".VER"))


def _listing(root):
    """Every file below `root` with its size."""
    return sorted((os.path.relpath(os.path.join(d, f), root), os.path.getsize(os.path.join(d, f)))
                  for d, _, files in os.walk(root) for f in files)


def _slope(xs, ys):
    """Of the least-squares line through the points."""
    mean_x, mean_y = statistics.mean(xs), statistics.mean(ys)
    return sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / \
        sum((x - mean_x) ** 2 for x in xs)


def _machine(scratch):
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = " ".join(line.split(":", 1)[1].split())
                break
    file_system, longest = "?", -1
    with open("/proc/mounts") as f:
        for line in f:
            fields = line.split()
            if scratch.startswith(fields[1]) and len(fields[1]) > longest:
                file_system, longest = fields[2], len(fields[1])
    return "%d cores, %d of them usable (%s), Linux %s, load average %.1f; data in %s (%s)" % (
        os.cpu_count(), len(os.sched_getaffinity(0)), model, os.uname().release, os.getloadavg()[0], scratch, file_system)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder with dist/ and bin/")
    parser.add_argument("--scratch", help="folder for the data (default: a new one in /tmp, "
                        "removed at the end)")
    parser.add_argument("--rounds", type=int, help="rounds of each comparison (default 5; "
                        "the growth takes at most 3)")
    parser.add_argument("--only", nargs="+", choices=FIGURES, help="these figures alone")
    parser.add_argument("--smoke", action="store_true",
                        help="every figure on tiny data, once: that the pieces still work")
    args = parser.parse_args()

    own_scratch = args.scratch is None
    if own_scratch:
        args.scratch = tempfile.mkdtemp(prefix="installer-bench-")
    else:
        os.makedirs(args.scratch, exist_ok=True)
    args.scratch = os.path.realpath(args.scratch)
    bench = Bench(args)
    print("machine: " + _machine(args.scratch) + ("; smoke run" if args.smoke else ""),
          flush=True)
    failed = []
    try:
        for figure in args.only or FIGURES:
            try:
                getattr(bench, "figure_" + figure)()
            except (RuntimeError, OSError, subprocess.CalledProcessError,
                    terminal.Stuck) as error:
                print("%-9s FAILED: %s" % (figure, error), flush=True)
                failed.append(figure)
    finally:
        if own_scratch:
            shutil.rmtree(args.scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
