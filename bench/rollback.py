"""The rollback's figure: a game of 1 GB of mixed files in four members, with the real unpacking
programs, installed with ROLLBACK=1 against the same with ROLLBACK=0, into an empty drive and as
a patch over the installed game that replaces every file; the time of each and the most room the
journal and the backup folder take."""

import os
import shutil
import threading

import data
import installation

MB = data.MB


def rollback_media(bench):
    """The 1 GB game of the rollback's figure."""
    size = bench.size(1024 * MB, 2 * MB)
    media, volumes, members = bench.game_media(installation.game_name(size), size)
    return media, volumes, sum(data.folder_bytes(m) for m in members)


def figure(bench):
    media, volumes, game_bytes = rollback_media(bench)
    bench.check_space(3 * game_bytes + 64 * MB)  # the installed game, the patch's, backups
    destination = bench.folder("rollback", "c")
    install_dir = os.path.join(destination, "QUARN", "TQ")
    rounds = bench.rounds

    def install(flag, over_installed):
        def run():
            bench.clear(destination)
            if over_installed:
                bench.run_install(media["0"], destination, volumes)
                os.sync()
            return {"work": bench.run_install(media[flag], destination, volumes).work}
        return run

    def room(flag, over_installed):
        bench.clear(destination)
        if over_installed:
            bench.run_install(media["0"], destination, volumes)
        os.makedirs(install_dir, exist_ok=True)
        watch = RoomWatch(install_dir)
        watch.start()
        bench.run_install(media[flag], destination, volumes)
        watch.done.set()
        watch.join()
        return watch.peak_journal, watch.peak_backups

    for over_installed, what in ((False, "into an empty drive"),
                                 (True, "as a patch that replaces every file")):
        times = bench.alternate({"rollback": install("1", over_installed),
                                 "plain": install("0", over_installed)}, rounds)
        journal, backups = room("1", over_installed)
        ours, plain = times["rollback"]["work"], times["plain"]["work"]
        bench.report("rollback", "%s in %s, %s: with rollback %.3f s, without %.3f s (%+.1f %%); "
                     "the journal took at most %s, the backup folder %s; %d rounds, spread "
                     "%.0f %% and %.0f %%" %
                     (data.megabytes(game_bytes), data.counted(4, "member"), what, ours, plain,
                      100 * (ours / plain - 1), _bytes(journal), _bytes(backups), rounds,
                      100 * times["rollback"]["spread"], 100 * times["plain"]["spread"]),
                     ours / plain)
    shutil.rmtree(os.path.join(bench.scratch, "rollback"))


class RoomWatch(threading.Thread):
    """The most bytes the rollback's journal and backup folder hold at once while a run goes,
    looked at every 20 ms in a run that is not timed."""

    def __init__(self, install_dir):
        super().__init__(daemon=True)
        self.journal = os.path.join(install_dir, "ROLLBACK.JNL")
        self.backups = os.path.join(install_dir, "ROLLBACK.BAK")
        self.peak_journal = self.peak_backups = 0
        self.done = threading.Event()

    def run(self):
        while not self.done.wait(0.02):
            try:
                journal = os.path.getsize(self.journal)
            except OSError:
                journal = 0
            backups = 0
            try:
                with os.scandir(self.backups) as entries:
                    for entry in entries:
                        try:
                            backups += entry.stat().st_size
                        except OSError:
                            pass
            except OSError:
                pass
            self.peak_journal = max(self.peak_journal, journal)
            self.peak_backups = max(self.peak_backups, backups)


def _bytes(size):
    return "%d bytes" % size if size < MB else data.megabytes(size)
