#!/usr/bin/env python3
"""The installer's benchmarks, against the tools a user would use instead.

Each comparison runs side by side in one run: the sides take turns for several rounds over the
same data, the order turned round every other round, each run starting from the same state (its
output removed and the page cache's dirty pages written back), and the medians are compared.
One line per figure, with its ratio (ours over theirs) and its target:

  copy      installing a set whose unpacking programs (the real one) find nothing to unpack,
            against cat of its volumes into one file on the same drive, and against that cat
            followed by deleting its output (the installer deletes each member's TEMP.EXE);
            100 MB and 1 GB, from the page cache and cold (caches dropped just before each
            side copies, or where that is refused the volumes evicted)
  members   the same against 256 MB in 32 members and in 4: what a member costs beyond its
            bytes and its unpacking program's own run (installation.py)
  install   the whole installation of a 256 MB and a 1 GB game against unzip -q of one ZIP of
            it, and against cat and rm of its volumes; where its time goes (installation.py)
  unpack    the unpacking program on a 64 MB member of mixed files, against unzip -o -q; and
            the start of each on a member of one small file (unpacking.py)
  pack      the packer on a game folder, against zip -r -q and split to the same volume size,
            both at deflate level 6, on 1, 2 and 4 processors (the idlest at the time)
  packmemory  the packer on a 1 GB game onto CD volumes against zip and split, with the peak
            memory of each, and the packer's peak for 64 MB, 1 GB and 4 GB on the same
            processors, which should not grow with the game (packing.py)
  readback  packer --list and --check of a 1 GB CD image, read where it lies, against the same
            of the CD folder it was made of: time, peak memory and bytes written (packing.py)
  terminal  bytes the welcome screen (with its zoom) and each key of the path editor send,
            against dialog's finished box and its input box given the same keys (screens.py)
  startup   time from exec to the finished first screen, against dialog --msgbox's finished box
            (screens.py)
  memory    peak resident memory of a whole installation's process tree (the installer and the
            unpacking programs it starts), against dialog --msgbox (screens.py)
  growth    installation time from 1 MB to 1 GB: the cost a MB at the top against at the foot
  rollback  a game of 1 GB of mixed files in four members, with the real unpacking programs,
            installed with ROLLBACK=1 against the same with ROLLBACK=0: into an empty drive,
            and as a patch over the installed game that replaces every file; the time of each
            and the most room the journal and the backup folder take (rollback.py)

The installer runs as it is, in a pseudo-terminal, with keys typed as soon as it waits for one
(terminal.py); its time is the wall time from exec to exit less the time it spent waiting for
keys and in the timed sleeps of the zoom and the beep. Every other program is timed by
bench_timed, which starts the clock just before it spawns the program and stops it when the
program has been reaped.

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
import installation  # noqa: E402
import packing  # noqa: E402
import rollback  # noqa: E402
import screens  # noqa: E402
import unpacking  # noqa: E402
import terminal  # noqa: E402

MB = data.MB
FIGURES = ["copy", "members", "install", "unpack", "pack", "packmemory", "readback", "terminal",
           "startup", "memory", "growth", "rollback"]
FLOPPY = 1457664  # the packer's 1.44m
COPY_MB = [100, 1024]
GROWTH_MB = [1, 100, 1024]
PACK_CORES = [1, 2, 4]
PACK_LEVEL = 6  # the packer's default and zip's
MEMBER = 32 * MB  # about the size of each member of the copy's sets
START_KEY = 4  # the installer's key after which it goes to work (install_keys)
VOLUME = 64 * MB
LINEAR = 1.10  # how much more a MB may cost at the top of the growth's sizes than at the foot
DROP_CACHES = "/proc/sys/vm/drop_caches"


class Bench(installation.Installations):
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.scratch = args.scratch
        self.smoke = args.smoke
        self.rounds = args.rounds or (1 if args.smoke else 5)
        self.copy_sizes = [4 * MB] if args.smoke else [m * MB for m in args.copy_mb or COPY_MB]
        self.growth_sizes = [m * MB for m in ([1, 2, 4] if args.smoke else GROWTH_MB)]
        if args.smoke:
            terminal.TIMEOUT = 30.0
        self.install = os.path.join(self.build, "dist", "install")
        self.unpacker = os.path.join(self.build, "bin", "unpacker")
        self.copy_loop = os.path.join(self.build, "bin", "bench_copyloop")
        self.timer = os.path.join(self.build, "bin", "bench_timed")
        self.packer = os.path.join(self.build, "bin", "packer")
        self.sample = os.path.join(self.build, "sample", "floppy", "all")
        for program in (self.install, self.unpacker, self.copy_loop, self.timer, self.packer,
                        os.path.join(self.sample, "install")):
            if not os.access(program, os.X_OK):
                sys.exit("bench: %s is missing; build it first (bench/run does)" % program)
        self.copies = {}  # (set bytes, members, cold) -> the copy's medians, reused
        self.cold_by = None  # how the cold runs were made cold, once one has been

    # ---- helpers -------------------------------------------------------------------------------

    def folder(self, *names):
        path = os.path.join(self.scratch, *names)
        os.makedirs(path, exist_ok=True)
        return path

    def size(self, full, smoke):
        return smoke if self.smoke else full

    def report(self, name, text, ratio, target=None, goal=None):
        """Prints a figure's line; `target` is what the ratio must not exceed, `goal` a verdict
        of the figure's own."""
        if target is not None:
            goal = "target <= %.2f: %s" % (target, "met" if ratio <= target else "MISSED")
        if self.smoke and goal is not None and goal.startswith("target"):
            goal = goal.split(":")[0] + ", not judged in a smoke run"
        shown = "%.2f" % ratio
        if target is not None and float(shown) == target and ratio != target:
            shown = "%.3f" % ratio  # the verdict's side of the target shows
        print("%-9s %s  ratio %s  (%s)" % (name, text, shown, goal or "no target"), flush=True)

    def alternate(self, runs, rounds=None):
        """Runs each function of `runs` (name -> function answering a dict of figures) once a
        round, in turns, the order turned round every other round. Answers name -> figure ->
        median, and name -> "spread" -> the range of its first figure over its median."""
        values = {name: [] for name in runs}
        names = list(runs)
        for round_number in range(rounds or self.rounds):
            for name in names if round_number % 2 == 0 else names[::-1]:
                values[name].append(runs[name]())
        medians = {}
        for name, results in values.items():
            medians[name] = {key: statistics.median(r[key] for r in results) for key in results[0]}
            first = [next(iter(r.values())) for r in results]
            middle = statistics.median(first)
            medians[name]["spread"] = (max(first) - min(first)) / middle if middle else 0.0
        return medians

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

    def timed(self, argv, cores=None, stdout=None, remove=None, cwd=None, peak=False):
        """One run of a command through bench_timed: answers its wall, remove (the deletion of
        `remove` after it) and cpu seconds; with `peak` its peak resident KB instead, in a run
        that is not timed."""
        command = [self.timer] + (["--peak"] if peak else [])
        for option, value in (("--cores", cores), ("--stdout", stdout), ("--remove", remove),
                              ("--cwd", cwd)):
            if value is not None:
                command += [option, value]
        line = subprocess.run(command + ["--"] + argv, check=True, stdout=subprocess.PIPE,
                              text=True, env=terminal.without_leak_checks(os.environ)
                              if peak else None).stdout
        figures = dict(field.split("=") for field in line.split())
        if figures["status"] != "0":
            raise RuntimeError("%s ended with status %s" % (argv[0], figures["status"]))
        if peak:
            return int(figures["peak"])
        return {key: float(figures[key]) for key in ("wall", "remove", "cpu")}

    def timed_peak(self, argv, cores=None, stdout=None, cwd=None):
        """One run of a command traced by bench_timed --peak, which follows it for its exit
        alone: its wall and processor seconds, its peak resident KB and the bytes it wrote."""
        command = [self.timer, "--peak"]
        for option, value in (("--cores", cores), ("--stdout", stdout), ("--cwd", cwd)):
            if value is not None:
                command += [option, value]
        line = subprocess.run(command + ["--"] + argv, check=True, stdout=subprocess.PIPE,
                              text=True, env=terminal.without_leak_checks(os.environ)).stdout
        figures = dict(field.split("=") for field in line.split())
        if figures["status"] != "0":
            raise RuntimeError("%s ended with status %s" % (argv[0], figures["status"]))
        return {"wall": float(figures["wall"]), "cpu": float(figures["cpu"]),
                "peak": int(figures["peak"]), "written": int(figures["written"])}

    def make_cold(self, volumes):
        """Empties the page cache (all of it: the programs' files too, as after a start of the
        machine) or, where that is refused or in a smoke run, drops the volumes' pages alone."""
        if not self.smoke:
            try:
                os.sync()
                with open(DROP_CACHES, "w") as f:
                    f.write("3\n")
                self.cold_by = "the whole page cache dropped just before each side copies"
                return
            except OSError as error:
                refused = "refused: " + error.strerror
        else:
            refused = "left alone in a smoke run"
        for volume in volumes:
            _evict(volume)
        self.cold_by = "the volumes evicted just before each side copies; the whole page " \
            "cache %s" % refused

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
        three fields, Y (START_KEY, after which the installer goes to work), a key at each disk
        prompt and one on the closing screen."""
        return [b"x", b"\r", b"\r", b"\r", b"y"] + [b" "] * (volumes - 1) + [b"\r"]

    def run_install(self, medium, destination, volumes, trace_tree=False, before_key=None):
        """A whole installation from drive A: onto C:, checked to have ended cleanly."""
        keys = self.install_keys(volumes)
        run = terminal.run([os.path.join(medium, "install")], keys,
                           env=dict(os.environ, DOSDRIVES="A=%s;C=%s" % (medium, destination)),
                           cwd=destination, trace_tree=trace_tree, before_key=before_key)
        target = os.path.join(destination, "QUARN", "TQ")
        left = [n for n in os.listdir(target) if _is_working_file(n)] \
            if os.path.isdir(target) else ["no install directory"]
        if run.status != 0 or run.keys_typed != len(keys) or left:
            raise RuntimeError("the installation did not end cleanly: exit code %s, %d of %d "
                               "keys typed, left behind: %s" %
                               (run.status, run.keys_typed, len(keys), " ".join(left) or "-"))
        return run

    def compare_copy(self, set_bytes, conditions, members):
        """Installations of a set of `members` members whose unpacking program (the real one)
        finds nothing to unpack, against cat of its volumes into one file on the same drive
        (its deletion timed after it: cat and rm), and beside them the installer's 64,000-byte
        reads and writes as a bare loop (bench_copyloop) and, from the page cache, the run of
        one member's unpacking program as the installer starts it. For each of `conditions`
        (False: from the page cache, True: cold) answers the medians, also kept for reuse.

        Cold, the page cache is dropped just before each side starts to copy: for the
        installer, at the key that starts the installation. On a virtual machine that gives
        freed memory back to its host, each page a copy takes later after the drop costs more
        (docs/performance.md), and the installer spends its first second in the zoom's steps
        and its key waits."""
        name = "copy"
        medium = self.medium(name)
        member = set_bytes // members
        volumes = data.write_no_work_set(medium, self.unpacker, members * member, member,
                                         self.size(VOLUME, 2 * MB))
        destination = self.folder(name, "c")
        output = os.path.join(destination, "CAT.OUT")
        alone = self.folder(name, "alone")
        program = os.path.join(self.folder(name, "member"), "TEMP.EXE")
        data.write_no_work_member(program, self.unpacker, 1, member)
        answers = {}
        for cold in conditions:
            def prepare(now=True):
                self.clear(destination)
                if cold and now:
                    self.make_cold(volumes)

            def at_start(key):
                if key == START_KEY:
                    self.make_cold(volumes)

            def install():
                prepare(now=False)
                run = self.run_install(medium, destination, len(volumes),
                                       before_key=at_start if cold else None)
                return {"work": run.work, "wall": run.wall,
                        "sleep": run.time_in[terminal.SLEEP],
                        "keys": run.time_in[terminal.KEY_WAIT], "cpu": run.cpu}

            def cat():
                prepare()
                times = self.timed(["cat"] + volumes, stdout=output, remove=output)
                return {"cat": times["wall"], "cat+rm": times["wall"] + times["remove"],
                        "cpu": times["cpu"]}

            def loop():
                prepare()
                return {"wall": self.timed([self.copy_loop, str(member),
                                            os.path.join(destination, "TEMP.EXE")] +
                                           volumes)["wall"]}

            def own():
                runs = []
                for _ in range(installation.OWN_RUNS):
                    for entry in os.listdir(alone):
                        os.unlink(os.path.join(alone, entry))
                    runs.append(self.timed([program, "-d", "-o"], cwd=alone,
                                           stdout=os.path.join(alone, "temp.log")))
                return {key: statistics.median(r[key] for r in runs) for key in ("wall", "cpu")}

            sides = {"install": install, "cat": cat, "loop": loop}
            if not cold:
                sides["own"] = own
            times = self.alternate(sides, self.copy_rounds(set_bytes))
            times.update(members=members, volumes=len(volumes), bytes=members * member,
                         rounds=self.copy_rounds(set_bytes))
            self.copies[(set_bytes, members, cold)] = answers[cold] = times
        shutil.rmtree(os.path.join(self.scratch, name))
        os.sync()
        return answers

    def copy_rounds(self, set_bytes):
        """The smaller sets take three times the rounds: they are quick, and the machine's
        noise weighs more in their shorter times."""
        return self.rounds * (3 if set_bytes <= 256 * MB and not self.smoke else 1)

    def copy_results(self, set_bytes, conditions, members=None):
        """The copy's medians at this size, measured now unless an earlier figure did; by
        default in members of about MEMBER."""
        members = members or max(1, round(set_bytes / MEMBER))
        missing = [c for c in conditions if (set_bytes, members, c) not in self.copies]
        if missing:
            self.compare_copy(set_bytes, missing, members)
        return {c: self.copies[(set_bytes, members, c)] for c in conditions}

    def check_space(self, needed):
        free = shutil.disk_usage(self.scratch).free
        if free < needed:
            raise RuntimeError("%s has %d MB free, %d MB are needed" %
                               (self.scratch, free // MB, needed // MB))

    # ---- the figures ---------------------------------------------------------------------------

    def figure_copy(self):
        for size in self.copy_sizes:
            self.check_space(2 * size + 64 * MB)  # the set and cat's copy of it
            for cold, c in self.copy_results(size, (False, True)).items():
                where = "cold (%s)" % self.cold_by if cold else "from the page cache"
                install, cat = c["install"], c["cat"]
                self.report("copy", "%s set of %s on %s, %s: install %.3f s (wall %.3f s less "
                            "%.3f s of zoom ticks and beeps and %.3f s of key waits), cat %.3f s "
                            "(ratio %.2f), cat and rm %.3f s; the bare 64,000-byte loop %.3f s; "
                            "on a processor install %.3f s, cat %.3f s; %d rounds, spread install "
                            "%.0f %%, cat %.0f %%" %
                            (_megabytes(c["bytes"]), _counted(c["members"], "member"),
                             _counted(c["volumes"], "volume"), where, install["work"],
                             install["wall"], install["sleep"], install["keys"], cat["cat"],
                             install["work"] / cat["cat"], cat["cat+rm"], c["loop"]["wall"],
                             install["cpu"], cat["cpu"], c["rounds"], 100 * install["spread"], 100 * cat["spread"]),
                            install["work"] / cat["cat+rm"], 1.05)

    def game_folder(self):
        """The game of mixed files that the unpacking and packing figures share."""
        folder = os.path.join(self.scratch, "game", "GAME")
        if not os.path.isdir(folder):
            data.write_game_folder(folder, self.size(64 * MB, 1 * MB))
        return folder

    def figure_unpack(self):
        unpacking.figure(self)

    def figure_pack(self):
        game = self.game_folder()
        mine, theirs = self.folder("pack", "mine"), self.folder("pack", "zip")
        archive = os.path.join(theirs, "GAME.ZIP")
        usable = len(os.sched_getaffinity(0))
        one_core = None
        for count in PACK_CORES:
            if count > usable:
                print("pack      %d cores: only %d usable here, not measured" % (count, usable),
                      flush=True)
                continue
            cores = ",".join(str(c) for c in sorted(_idlest_cores(count)))

            def packer():
                self.clear(mine)
                t = self.timed([self.packer, "-n", "QUARN", "--level", str(PACK_LEVEL), "-s",
                                "1.44m", "-o", mine, game], cores=cores, stdout=os.devnull)
                return {"wall": t["wall"], "cpu": t["cpu"]}

            def zip_and_split():
                self.clear(theirs)
                z = self.timed(["zip", "-%d" % PACK_LEVEL, "-r", "-q", archive, "GAME"],
                               cores=cores, cwd=os.path.dirname(game))
                s = self.timed(["split", "-b", str(FLOPPY), archive, archive + "."], cores=cores)
                return {"wall": z["wall"] + s["wall"], "cpu": z["cpu"] + s["cpu"]}

            times = self.alternate({"packer": packer, "zip": zip_and_split})
            ours, peer = times["packer"], times["zip"]
            ratio = ours["wall"] / peer["wall"]
            if count == 1:
                one_core = ratio
                goal = None
                target = 1.00
            else:
                faster = ratio < 1.0 and (one_core is None or ratio < one_core)
                goal = "target < 1.00 and below the 1-core ratio: %s" % (
                    "met" if faster else "MISSED")
                target = None
            self.report("pack", "%.1f MB folder onto 1.44 MB volumes at level %d, %s: packer "
                        "%.3f s (%.3f s of processor; %.1f MB, %s), zip and split %.3f s "
                        "(%.3f s; %.1f MB); processor time ratio %.2f; %d rounds" %
                        (data.folder_bytes(game) / MB, PACK_LEVEL,
                         _counted(count, "core") + " (" + cores + ")", ours["wall"], ours["cpu"],
                         data.folder_bytes(mine) / MB, _counted(len(os.listdir(mine)), "volume"),
                         peer["wall"], peer["cpu"], os.path.getsize(archive) / MB,
                         ours["cpu"] / peer["cpu"], self.rounds),
                        ratio, target, goal)
        shutil.rmtree(os.path.join(self.scratch, "pack"))

    def figure_packmemory(self):
        packing.figure(self, _idlest_cores, _counted)

    def figure_readback(self):
        packing.readback(self, _counted)

    def figure_terminal(self):
        screens.terminal_bytes(self)

    def figure_startup(self):
        screens.first_screen_time(self)

    def figure_memory(self):
        screens.peak_memory(self)

    def game_media(self, name, size):
        """A game of about `size` bytes of mixed files packed once as a publisher would pack
        it, each of its folders (and its program) one member that keeps its folder, as two media
        that differ in GAME.CFG's ROLLBACK alone. Answers the media ("0" and "1"), their count of
        volumes and the members' folders (together, the installed game)."""
        work = self.folder(name)
        game = os.path.join(work, "game")
        if not os.path.isdir(game):
            data.write_game_folder(os.path.join(work, "written"), size)
            for number, entry in enumerate(sorted(os.listdir(os.path.join(work, "written")))):
                member = os.path.join(game, "m%d" % (number + 1))
                os.makedirs(member)
                os.rename(os.path.join(work, "written", entry), os.path.join(member, entry))
            packed = os.path.join(work, "set")
            os.makedirs(packed)
            subprocess.run([self.packer, "-n", "QUARN", "-s", str(VOLUME), "-o", packed] +
                           self.game_members(name), check=True,
                           stdout=subprocess.DEVNULL)
            for flag in ("0", "1"):
                medium = self.medium(os.path.join(name, "medium" + flag))
                for volume in glob.glob(os.path.join(packed, "QUARN.*")):
                    os.link(volume, os.path.join(medium, os.path.basename(volume)))
                with open(os.path.join(medium, "GAME.CFG"), "w") as settings:
                    settings.write(";GAME-INSTALLER SETTINGS 1\r\nROLLBACK=%s\r\nSPACE=1000\r\n" % flag)
            shutil.rmtree(packed)
        media = {flag: os.path.join(work, "medium" + flag, "a") for flag in ("0", "1")}
        volumes = len(glob.glob(os.path.join(media["1"], "QUARN.*")))
        return media, volumes, self.game_members(name)

    def game_members(self, name):
        game = os.path.join(self.scratch, name, "game")
        return sorted((os.path.join(game, m) for m in os.listdir(game)),
                      key=lambda path: int(os.path.basename(path)[1:]))

    def figure_rollback(self):
        rollback.figure(self)

    def figure_growth(self):
        sizes = self.growth_sizes
        self.check_space(2 * sizes[-1] + 64 * MB)
        results = [self.copy_results(size, (False,))[False] for size in sizes]
        megabytes = [r["bytes"] / MB for r in results]
        installs = [r["install"]["work"] for r in results]
        processor = [r["install"]["cpu"] for r in results]
        cats = [r["cat"]["cat+rm"] for r in results]

        def steps(times):
            return [(times[i + 1] - times[i]) / (megabytes[i + 1] - megabytes[i])
                    for i in range(len(times) - 1)]

        def costs(times):
            return ", ".join("%.2f ms" % (1000 * s) for s in steps(times))

        slopes, processor_slopes = steps(installs), steps(processor)
        self.report("growth", "install from the page cache %s; the cost a MB %s (on a processor "
                    "%s, ratio %.2f; cat and rm %s); from %s to %s against from %s to %s" %
                    (", ".join("%s %.3f s" % (_megabytes(r["bytes"]), t)
                               for r, t in zip(results, installs)),
                     costs(installs), costs(processor), processor_slopes[-1] / processor_slopes[0],
                     costs(cats), _megabytes(results[-2]["bytes"]),
                     _megabytes(results[-1]["bytes"]), _megabytes(results[0]["bytes"]),
                     _megabytes(results[1]["bytes"])),
                    slopes[-1] / slopes[0], LINEAR)


def _idlest_cores(count, seconds=0.5):
    """The `count` usable processors that were idle the longest over the next `seconds`: on a
    machine others are working on, pinning to fixed ones may meet a build that holds them."""
    def idle():
        times = {}
        with open("/proc/stat") as f:
            for line in f:
                name, *fields = line.split()
                if name.startswith("cpu") and name != "cpu":
                    times[int(name[3:])] = int(fields[3]) + int(fields[4])  # idle and iowait
        return times

    before = idle()
    time.sleep(seconds)
    after = idle()
    usable = os.sched_getaffinity(0)
    return sorted(usable, key=lambda cpu: before.get(cpu, 0) - after.get(cpu, 0))[:count]


def _evict(path):
    """Drops a file's pages from the page cache, so that its next reading comes from the
    disk."""
    descriptor = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(descriptor)
        os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(descriptor)


_counted, _megabytes, _listing = data.counted, data.megabytes, data.listing


def _is_working_file(name):
    name = name.upper()
    return name in ("TEMP.EXE", "TEMP.LOG") or (name.startswith("ZIP") and name.endswith(".VER"))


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
    return "%d cores, %d of them usable (%s), Linux %s, %s; data in %s (%s)" % (
        os.cpu_count(), len(os.sched_getaffinity(0)), model, os.uname().release, _load(), scratch,
        file_system)


def _load():
    one, five, _ = os.getloadavg()
    return "load average %.1f (%.1f over 5 minutes)" % (one, five)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder with dist/ and bin/")
    parser.add_argument("--scratch", help="folder for the data (default: a new one in /tmp, "
                        "removed at the end)")
    parser.add_argument("--rounds", type=int, help="rounds of each comparison (default 5)")
    parser.add_argument("--only", nargs="+", choices=FIGURES, help="these figures alone")
    parser.add_argument("--copy-mb", type=int, nargs="+", metavar="MB",
                        help="the sizes of the copy figure's sets (default %s)" %
                        " ".join(str(m) for m in COPY_MB))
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
    started = time.monotonic()
    failed = []
    try:
        for figure in args.only or FIGURES:
            try:
                getattr(bench, "figure_" + figure)()
            except (RuntimeError, OSError, ValueError, subprocess.CalledProcessError,
                    terminal.Stuck) as error:
                print("%-9s FAILED: %s" % (figure, error), flush=True)
                failed.append(figure)
    finally:
        if own_scratch:
            shutil.rmtree(args.scratch, ignore_errors=True)
    print("end: %.0f s in all, %s" % (time.monotonic() - started, _load()), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
