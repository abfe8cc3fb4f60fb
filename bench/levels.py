#!/usr/bin/env python3
"""The packer's deflate levels side by side: for each level 1 to 9, the volumes it cuts and the
seconds it takes on 1, 2 and 4 processors (taskset), on the sample's floppy set (its members'
folders as the build stages them, 60,000-byte volumes) and on the benchmark's game folder
(data.py, onto 1.44 MB floppies with the installer on disk 1). Medians of --rounds runs.

  python3 bench/levels.py --build build-bench [--rounds 3] [--size 64]"""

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

CORES = (1, 2, 4)


def pack(packer, cores, level, arguments, out):
    shutil.rmtree(out, ignore_errors=True)
    command = ["taskset", "-c", "0-%d" % (cores - 1), packer, "--level", str(level)] + arguments
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def volumes(out):
    return sorted(glob.glob(os.path.join(out, "**", "*.[0-9][0-9][0-9]"), recursive=True))


def measure(name, packer, arguments, out, rounds):
    print("%s:" % name)
    print("level  volumes        bytes   " + "   ".join("%d core%s" % (c, "s" if c > 1 else " ")
                                                     for c in CORES))
    for level in range(1, 10):
        seconds = []
        for cores in CORES:
            seconds.append(statistics.median(
                pack(packer, cores, level, arguments, out) for _ in range(rounds)))
        made = volumes(out)
        print("%5d  %7d  %11d   %s" % (level, len(made), sum(os.path.getsize(v) for v in made),
                                       "   ".join("%6.2f s" % s for s in seconds)))
        sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--size", type=int, default=64, help="the game folder's megabytes")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    packer = os.path.join(build, "bin", "packer")
    stub = os.path.join(build, "bin", "unpacker")
    programs = os.path.join(build, "dist")
    members = sorted(glob.glob(os.path.join(build, "sample", "stage", "floppy", "member*")))
    with tempfile.TemporaryDirectory(prefix="levels-") as scratch:
        out = os.path.join(scratch, "out")
        if members:
            measure("the sample's floppy set", packer,
                    ["-n", "QUARN", "-s", "60000", "-f", "60000", "--stub", stub, "-o", out] +
                    members, out, args.rounds)
        game = os.path.join(scratch, "GAME")
        data.write_game_folder(game, args.size * data.MB)
        measure("the benchmark's game folder, %.1f MB" % (data.folder_bytes(game) / data.MB),
                packer, ["--programs", programs, "--stub", stub, "-s", "1.44m", "--floppies", out,
                         game], out, args.rounds)


if __name__ == "__main__":
    main()
