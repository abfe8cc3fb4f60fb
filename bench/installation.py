"""The figures of a whole installation, for bench.py: what one member costs beyond its bytes,
and the installation of a real game against unzip.

  members   the same 256 MB copied in 32 members and in 4 (unpacking programs that find
            nothing to unpack), each against cat and rm of its volumes, from the page cache and
            cold; what a member costs beyond its bytes, less its unpacking program's own run,
            from the same in 128 members against 4
  install   the whole installation of a 256 MB and a 1 GB game (every member unpacked, its list
            checked, the working files deleted) against unzip -q of one ZIP of the same game at
            the same level into an empty folder, and against cat and rm of its volumes; where
            the installer's time goes"""

import glob
import os
import shutil
import subprocess

import data

MB = data.MB
MEMBERS_SET = 256 * MB
# 32 members against 4 as the target has it, and a member's own cost from 128 against 4: the
# difference of two medians, spread over more members, is less their noise
MEMBERS_MANY, MEMBERS_FEW, MEMBERS_MOST = 32, 4, 128
OWN_RUNS = 10  # runs of a member's unpacking program alone in a round of the copy
MEMBER_TARGET_MS = 0.30  # a member's cost beyond its bytes and its unpacking program's run
MEMBERS_TARGET = 1.10  # 256 MB in 32 members against cat and rm
INSTALL_MB = [256, 1024]
INSTALL_LEVEL = 6  # the packer's default and zip's


class Installations:
    """Figures over Bench's helpers (bench.py)."""

    def report_value(self, name, text, value, unit, target):
        """A figure's line whose verdict is on a value of its own, not a ratio."""
        verdict = "target <= %.2f %s: %s" % (target, unit, "met" if value <= target else
                                              "MISSED")
        if self.smoke:
            verdict = verdict.split(":")[0] + ", not judged in a smoke run"
        print("%-9s %s  (%s)" % (name, text, verdict), flush=True)

    # ---- members -------------------------------------------------------------------------------

    def figure_members(self):
        # A smoke run's members hold a sanitizer build's unpacking program too (700 KB).
        size = self.size(MEMBERS_SET, 8 * MB)
        many, few, most = (MEMBERS_MANY, MEMBERS_FEW, MEMBERS_MOST) if not self.smoke else (4, 2, 8)
        self.check_space(2 * size + 64 * MB)
        sets = {count: self.copy_results(size, (False, True), count) for count in (many, few)}
        sets[most] = self.copy_results(size, (False,), most)
        for count in (many, few):
            for cold, c in sets[count].items():
                install, cat = c["install"], c["cat"]
                self.report("members", "%s in %s of %s on %s, %s: install %.3f s, cat and rm "
                            "%.3f s; on a processor %.3f s and %.3f s; %d rounds" %
                            (_megabytes(c["bytes"]), _counted(count, "member"),
                             _megabytes(c["bytes"] // count), _counted(c["volumes"], "volume"),
                             "cold (%s)" % self.cold_by if cold else "from the page cache",
                             install["work"], cat["cat+rm"], install["cpu"], cat["cpu"],
                             c["rounds"]),
                            install["work"] / cat["cat+rm"],
                            MEMBERS_TARGET if count == many else None)
        # What the extra members add, from the page cache: the same bytes either way.
        warm = {count: sets[count][False] for count in (most, few)}
        extra = most - few
        wall = (warm[most]["install"]["work"] - warm[few]["install"]["work"]) / extra
        cpu = (warm[most]["install"]["cpu"] - warm[few]["install"]["cpu"]) / extra
        own = warm[most]["own"]
        self.report_value("members", "a member's own cost, %s in %d members against %d, over the "
                          "%d more: %.3f ms (on a processor %.3f ms, the thread that frees the "
                          "deleted files with it); its unpacking program's own run, "
                          "started and reaped, %.3f ms (%.3f ms), median of %d runs a round; "
                          "beyond that run %.3f ms (on a processor %.3f ms), the target on the "
                          "first; %d rounds" %
                          (_megabytes(size), most, few, extra, 1000 * wall, 1000 * cpu,
                           1000 * own["wall"], 1000 * own["cpu"], OWN_RUNS,
                           1000 * (wall - own["wall"]), 1000 * (cpu - own["cpu"]),
                           warm[most]["rounds"]),
                          1000 * (wall - own["wall"]), "ms", MEMBER_TARGET_MS)

    # ---- the whole installation ----------------------------------------------------------------

    def game_set(self, size):
        """The game of `size` bytes as bench.py's game_media packs it (its medium without
        rollback), and one ZIP of the same files at the same level. Answers the medium, its
        volumes, the members' folders and the ZIP."""
        media, _, members = self.game_media(game_name(size), size)
        archive = os.path.join(self.folder("install"), "GAME.ZIP")
        for member in members:  # each adds its files, and so the ZIP holds the installed game
            subprocess.run(["zip", "-%d" % INSTALL_LEVEL, "-r", "-q", archive, "."], cwd=member,
                           check=True)
        volumes = sorted(glob.glob(os.path.join(media["0"], "QUARN.*")))
        return media["0"], volumes, members, archive

    def figure_install(self):
        for size in [self.size(m * MB, 2 * MB) for m in INSTALL_MB[:1 if self.smoke else None]]:
            self.check_space(7 * size + 64 * MB)  # the game, its ZIP and volumes, three copies
            self.compare_install(size)

    def compare_install(self, size):
        medium, volumes, members, archive = self.game_set(size)
        root = os.path.join(self.scratch, "install")
        destination = self.folder("install", "c")
        unzipped = self.folder("install", "unzip")
        alone = self.folder("install", "alone")
        copied = self.folder("install", "cat")
        output = os.path.join(copied, "CAT.OUT")
        programs = []  # each member as the installer writes it, to be run alone
        for number, member in enumerate(data.read_members(volumes)):
            path = os.path.join(self.folder("install", "members"), "M%d.EXE" % (number + 1))
            with open(path, "wb") as f:
                f.write(member)
            os.chmod(path, 0o755)
            programs.append(path)

        def install():
            self.clear(destination)
            run = self.run_install(medium, destination, len(volumes))
            return {"work": run.work, "cpu": run.cpu}

        def unzip():
            self.clear(unzipped)
            t = self.timed(["unzip", "-q", archive], cwd=unzipped)
            return {"wall": t["wall"], "cpu": t["cpu"]}

        def cat():
            self.clear(copied)
            t = self.timed(["cat"] + volumes, stdout=output, remove=output)
            return {"wall": t["wall"] + t["remove"], "cpu": t["cpu"]}

        def unpackers():
            """The members' unpacking programs alone, one after the other, into one folder."""
            self.clear(alone)
            wall = cpu = 0.0
            for program in programs:
                t = self.timed([program, "-d", "-o"], cwd=alone,
                               stdout=os.path.join(alone, "temp.log"))
                wall, cpu = wall + t["wall"], cpu + t["cpu"]
            return {"wall": wall, "cpu": cpu}

        times = self.alternate({"install": install, "unzip": unzip, "cat": cat,
                                "unpackers": unpackers})
        installed = os.path.join(destination, "QUARN", "TQ")
        game = sorted(entry for member in members for entry in _listing(member))
        if _files(installed) != _files(game) or _listing(unzipped) != game:
            raise RuntimeError("the installation and unzip did not both give the game's files")
        ours, peer, cat_rm, alone_t = (times[k] for k in ("install", "unzip", "cat", "unpackers"))
        game_bytes = sum(size for _, size in game)
        what = "%s game of %d files in %s on %s at level %d" % (
            _megabytes(game_bytes), len(game), _counted(len(programs), "member"),
            _counted(len(volumes), "volume"), INSTALL_LEVEL)
        self.report("install", "%s: install %.3f s (on a processor %.3f s), unzip -q of one "
                    "%.1f MB ZIP into an empty folder %.3f s (%.3f s); %d rounds, spread %.0f %% "
                    "and %.0f %%" % (what, ours["work"], ours["cpu"],
                                     os.path.getsize(archive) / MB, peer["wall"], peer["cpu"],
                                     self.rounds, 100 * ours["spread"], 100 * peer["spread"]),
                    ours["work"] / peer["wall"], 1.00)
        self.report("install", "%s: install %.3f s, cat and rm of its volumes %.3f s (on a "
                    "processor %.3f s)" % (what, ours["work"], cat_rm["wall"], cat_rm["cpu"]),
                    ours["work"] / cat_rm["wall"])
        rest = ours["work"] - alone_t["wall"]
        print("install   where the time goes, %s: the unpacking programs run alone %.3f s "
              "(%.0f %%, on a processor %.3f s); the rest %.3f s (%.0f %%), of which a copy "
              "as cat and rm would make it %.3f s; on a processor the rest %.3f s" %
              (_megabytes(game_bytes), alone_t["wall"],
               100 * alone_t["wall"] / ours["work"], alone_t["cpu"], rest,
               100 * rest / ours["work"], cat_rm["wall"], ours["cpu"] - alone_t["cpu"]),
              flush=True)
        shutil.rmtree(root)
        os.sync()


_counted, _megabytes, _listing = data.counted, data.megabytes, data.listing


def game_name(size):
    """The scratch folder of the game of `size` bytes, which figures of the same size share."""
    return "game-%dMB" % (size // MB)


def _files(where):
    """The listing of a folder (or a listing), but for the size of the game's program, which the
    installer stamps."""
    listing = _listing(where) if isinstance(where, str) else where
    return [(name, None if name == data.GAME_PROGRAM else size) for name, size in listing]
