"""The packer on games large and small: a 1 GB game onto CD volumes against zip and split, with
the peak memory of each, and the packer's peak memory for 64 MB, 1 GB and 4 GB on the same
processors, which should not grow with the game (bench.py's figure packmemory)."""

import os
import shutil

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
