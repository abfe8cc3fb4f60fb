"""The unpacking program's figures: a 64 MB member of mixed files against unzip -o -q, and the
start of each on a member of one small file."""

import os
import shutil
import subprocess

import data

MB = data.MB


def member_of(bench, folder, work):
    """`folder` packed into one member, written out as the installer writes it: the bytes
    after the first volume's number byte, header and length field. Answers its path and
    length."""
    packed = os.path.join(work, "set")
    os.makedirs(packed)
    subprocess.run([bench.packer, "-n", "QUARN", "-s", str(0x7FFFFFFF), "-o", packed, folder],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(packed, "QUARN.001"), "rb") as f:
        volume = f.read()
    shutil.rmtree(packed)
    length = int.from_bytes(volume[7:11], "little")
    member = os.path.join(work, "TEMP.EXE")
    with open(member, "wb") as f:
        f.write(volume[11:11 + length])
    os.chmod(member, 0o755)
    return member, length


def unpack_sides(bench, member, work, sync):
    """The unpacking program (as the installer runs it) and unzip on `member`, each into a
    folder of its own emptied before each run."""
    mine, theirs = os.path.join(work, "mine"), os.path.join(work, "unzip")
    os.makedirs(mine)
    os.makedirs(theirs)

    def empty(folder):
        if sync:
            bench.clear(folder)
        else:
            for entry in os.listdir(folder):
                path = os.path.join(folder, entry)
                shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)

    def unpacker(peak=False):
        empty(mine)
        return bench.timed([member, "-d", "-o"], cwd=mine,
                           stdout=os.path.join(mine, "temp.log"), peak=peak)

    def unzip(peak=False):
        empty(theirs)
        return bench.timed(["unzip", "-o", "-q", member], cwd=theirs, peak=peak)

    def peaks():
        """Each side's peak resident memory, in a run of its own."""
        return unpacker(peak=True), unzip(peak=True)

    return mine, theirs, {"unpacker": unpacker, "unzip": unzip}, peaks


def figure(bench):
    game = bench.game_folder()
    work = bench.folder("unpack")
    member, length = member_of(bench, game, work)
    mine, theirs, sides, peaks = unpack_sides(bench, member, work, sync=True)
    times = bench.alternate(sides)
    own_peak, peer_peak = peaks()
    for working_file in ("temp.log", "ZIP1.VER"):
        os.unlink(os.path.join(mine, working_file))
    if data.listing(mine) != data.listing(theirs):
        raise RuntimeError("the unpacker and unzip did not unpack the same files")
    ours, peer = times["unpacker"], times["unzip"]
    bench.report("unpack", "%.1f MB of %d files from a %.1f MB member: unpacker %.3f s "
                 "(%.3f s of processor, peak %d KB), unzip %.3f s (%.3f s, %d KB); %d rounds, "
                 "spread %.0f %% and %.0f %%" %
                 (data.folder_bytes(theirs) / MB, len(data.listing(theirs)), length / MB,
                  ours["wall"], ours["cpu"], own_peak, peer["wall"], peer["cpu"],
                  peer_peak, bench.rounds, 100 * ours["spread"], 100 * peer["spread"]),
                 ours["wall"] / peer["wall"], 0.60)
    shutil.rmtree(work)

    # The start: a member of one small file, where loading and starting the program is
    # nearly all there is; many short runs.
    work = bench.folder("unpack-start")
    small = bench.folder("unpack-start", "game")
    with open(os.path.join(small, "README.TXT"), "wb") as f:
        f.write(b"Quarn\r\n")
    member, length = member_of(bench, small, work)
    shutil.rmtree(small)
    _, _, sides, peaks = unpack_sides(bench, member, work, sync=False)
    rounds = 20 * bench.rounds
    times = bench.alternate(sides, rounds)
    own_peak, peer_peak = peaks()
    ours, peer = times["unpacker"], times["unzip"]
    bench.report("unpack", "start: a %d-byte member of one 7-byte file: unpacker %.2f ms "
                 "(on a processor %.2f ms, peak %d KB), unzip %.2f ms (%.2f ms, %d KB); "
                 "processor time ratio %.2f; %d rounds; the target on the wall time" %
                 (length, 1000 * ours["wall"], 1000 * ours["cpu"], own_peak,
                  1000 * peer["wall"], 1000 * peer["cpu"], peer_peak,
                  ours["cpu"] / peer["cpu"], rounds), ours["wall"] / peer["wall"], 1.00)
    shutil.rmtree(work)
