"""The packer on games large and small: a 1 GB game onto CD volumes against zip and split, with
the peak memory of each, and the packer's peak memory for 64 MB, 1 GB and 4 GB on the same
processors, which should not grow with the game (bench.py's figure packmemory); and --list and
--check of a 1 GB CD image against the same of the CD folder it was made of (readback)."""

import os
import shutil
import subprocess

import data

MB = data.MB
GB = 1024 * MB
CD = 681984000  # the packer's cd
CORES = 4
LEVEL = 6  # the packer's default and zip's
GROWTH = 1.20  # how much more memory 64 times the game may take: its list of files, no more
BOUND_KB = 64 * 1024  # the packer's bound, and 2 MB for each processor it uses
PROCESSOR_KB = 2 * 1024


def _link_tree(source, target):
    """`target` as a copy of `source` made of hard links: another member of the same bytes,
    which costs no room."""
    for folder, _, files in os.walk(source):
        into = os.path.join(target, os.path.relpath(folder, source))
        os.makedirs(into, exist_ok=True)
        for name in files:
            os.link(os.path.join(folder, name), os.path.join(into, name))


def _volumes(folder):
    names = os.listdir(folder)
    return len(names), sum(os.path.getsize(os.path.join(folder, n)) for n in names)


def figure(bench, idlest_cores, counted):
    usable = len(os.sched_getaffinity(0))
    count = min(CORES, usable)
    cores = ",".join(str(c) for c in sorted(idlest_cores(count)))
    small = bench.game_folder()
    big = os.path.join(bench.scratch, "packmemory", "big", "GAME")
    largest = os.path.join(bench.scratch, "packmemory", "largest")
    big_bytes, largest_bytes = bench.size(GB, 2 * MB), bench.size(4 * GB, 8 * MB)
    # the 1 GB game (the 4 GB one is four members of its files, linked), the packer's volumes of
    # the 4 GB (under half the game) and its working files beside them (as many again)
    bench.check_space(big_bytes + largest_bytes + 64 * MB)
    data.write_game_folder(big, big_bytes)
    members = []
    for m in range(4):
        members.append(os.path.join(largest, "M%d" % (m + 1)))
        _link_tree(big, members[-1])
    mine = bench.folder("packmemory", "mine")
    theirs = bench.folder("packmemory", "zip")
    archive = os.path.join(theirs, "GAME.ZIP")

    def packer(folders):
        bench.clear(mine)
        return bench.timed_peak([bench.packer, "-n", "QUARN", "--level", str(LEVEL), "-s", "cd",
                                 "-o", mine] + folders, cores=cores, stdout=os.devnull)

    def zip_and_split(folder):
        bench.clear(theirs)
        z = bench.timed_peak(["zip", "-%d" % LEVEL, "-r", "-q", archive,
                              os.path.basename(folder)], cores=cores,
                             cwd=os.path.dirname(folder))
        s = bench.timed_peak(["split", "-b", str(CD), archive, archive + "."], cores=cores)
        return {"wall": z["wall"] + s["wall"], "cpu": z["cpu"] + s["cpu"], "peak": z["peak"],
                "bytes": os.path.getsize(archive)}

    # One round each at 1 GB: zip alone takes most of a minute.
    ours, peer = packer([big]), zip_and_split(big)
    volumes, packed = _volumes(mine)
    bench.report("packmemory", "%.0f MB folder onto CD volumes at level %d, %s: packer %.2f s (%.2f s "
                 "of processor; %.0f MB, %s), peak %d KB; zip and split %.2f s (%.2f s; %.0f MB), "
                 "zip's peak %d KB; peak memory ratio %.1f; 1 round" %
                 (data.folder_bytes(big) / MB, LEVEL, counted(count, "core") + " (" + cores + ")",
                  ours["wall"], ours["cpu"], packed / MB, counted(volumes, "volume"), ours["peak"],
                  peer["wall"], peer["cpu"], peer["bytes"] / MB, peer["peak"],
                  ours["peak"] / peer["peak"]),
                 ours["wall"] / peer["wall"], None, "no time target on a game this size")

    small_peak = packer([small])["peak"]
    small_zip = zip_and_split(small)["peak"]
    largest_run = packer(members)
    bound = BOUND_KB + PROCESSOR_KB * count
    peaks = (small_peak, ours["peak"], largest_run["peak"])
    within = "within" if max(peaks) < bound else "OVER"
    bench.report("packmemory", "peak on %s: packer %d KB for %.0f MB, %d KB for %.0f MB, %d KB "
                 "for %.0f MB in 4 members (%.1f s), %s its bound of %d KB; zip %d KB for %.0f MB, "
                 "%d KB for %.0f MB; growth from %.0f MB to %.0f MB" %
                 (counted(count, "core"), small_peak, data.folder_bytes(small) / MB, ours["peak"],
                  data.folder_bytes(big) / MB, largest_run["peak"],
                  4 * data.folder_bytes(big) / MB, largest_run["wall"], within, bound, small_zip,
                  data.folder_bytes(small) / MB, peer["peak"], data.folder_bytes(big) / MB,
                  data.folder_bytes(small) / MB, 4 * data.folder_bytes(big) / MB),
                 largest_run["peak"] / small_peak, GROWTH)
    shutil.rmtree(os.path.join(bench.scratch, "packmemory"))


def readback(bench, counted):
    """--list and --check of a CD image of about 1 GB (the 1 GB game's files as two members at
    level 1, an image larger than a CD, as a DVD would hold it) against the same of its folder:
    the image is read where it lies, so it should cost what the folder costs, in time, memory
    and bytes written (the listing's own output among them)."""
    game = os.path.join(bench.scratch, "readback", "game")
    members = [os.path.join(game, "M1"), os.path.join(game, "M2")]
    game_bytes = bench.size(GB, 2 * MB)
    bench.check_space(game_bytes + 2 * game_bytes + 64 * MB)  # the game, its volume, its image
    data.write_game_folder(members[0], game_bytes)
    _link_tree(members[0], members[1])
    cd = os.path.join(bench.scratch, "readback", "cd")
    image = os.path.join(bench.scratch, "readback", "game.iso")
    subprocess.run([bench.packer, "-n", "QUARN", "--level", "1", "-s", str(2 * GB - 1), "--cd", cd]
                   + members, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(bench.build, "bin", "bench_cdimage"), cd, image], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.rmtree(game)
    bound = BOUND_KB + PROCESSOR_KB
    for command, rounds in (("--list", bench.rounds), ("--check", 1)):
        def run(medium):
            return lambda: bench.timed_peak([bench.packer, command, medium], stdout=os.devnull)
        sides = bench.alternate({"image": run(image), "folder": run(cd)}, rounds)
        ours, peer = sides["image"], sides["folder"]
        within = ours["peak"] < bound and ours["written"] <= peer["written"] + 4096
        bench.report("readback", "%s of a %.0f MB CD image: %.3f s (%.3f s of processor), peak "
                     "%d KB, %d bytes written; of its folder %.3f s (%.3f s), peak %d KB, %d bytes "
                     "written; %s" %
                     (command, os.path.getsize(image) / MB, ours["wall"], ours["cpu"],
                      ours["peak"], ours["written"], peer["wall"], peer["cpu"], peer["peak"],
                      peer["written"], counted(rounds, "round")),
                     ours["wall"] / peer["wall"], None,
                     "no time target; the image's peak under %d KB and its writes no more than "
                     "the folder's: %s" % (bound, "met" if within else "MISSED"))
    shutil.rmtree(os.path.join(bench.scratch, "readback"))

