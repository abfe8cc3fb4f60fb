"""The figures against dialog, in the same pseudo-terminal: the bytes the welcome screen and the
path editor send, the time to the finished first screen, and a whole installation's peak
memory."""

import glob
import os
import shutil
import statistics

import terminal


def terminal_bytes(bench):
    medium = bench.medium("terminal")
    destination = bench.folder("terminal", "c")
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
    # The peers, in the same terminal: dialog's finished box, and its input box given the
    # same path and the same keys (then Enter).
    box = terminal.run(dialog(), [b"\r"])
    field = terminal.run(dialog_input(), path_keys + [b"\r"])
    if box.keys_typed != 1 or field.keys_typed != len(path_keys) + 1:
        raise RuntimeError("dialog did not take the keys")
    their_box = box.waits[0].output_before
    their_keys = [field.waits[1 + i].output_before for i in range(len(path_keys))]
    bench.report("terminal", "welcome screen with its zoom: %d bytes, against dialog "
                 "--msgbox's finished box %d bytes" % (welcome, their_box),
                 welcome / their_box)
    mean, their_mean = statistics.mean(per_key), statistics.mean(their_keys)
    bench.report("terminal", "path editor: %.1f bytes a key on average, %d at most, over %d "
                 "keys; dialog --inputbox with the same path and keys %.1f, %d at most" %
                 (mean, max(per_key), len(per_key), their_mean, max(their_keys)),
                 mean / their_mean, 1.0)
    shutil.rmtree(os.path.join(bench.scratch, "terminal"))


def dialog():
    if shutil.which("dialog") is None:
        raise RuntimeError("dialog is not installed (apt-get install dialog)")
    return [shutil.which("dialog"), "--msgbox", "The game has been installed.", "7", "40"]


def dialog_input():
    """dialog's field for the path the installer offers: the same text to edit."""
    dialog()
    return [shutil.which("dialog"), "--inputbox", "Install into directory:", "8", "50",
            "C:\\QUARN\\TQ"]


def first_screen_time(bench):
    box_command = dialog()
    destination = bench.folder("startup", "c")
    environment = dict(os.environ, DOSDRIVES="A=%s;C=%s" % (bench.sample, destination))

    def first_screen(run):
        if not run.waits:
            raise RuntimeError("%s never waited for a key" % run)
        first = run.waits[0]
        return {"work": first.working_before, "wall": first.seen, "cpu": first.cpu,
                "byte": run.first_output or 0.0}

    def install():
        # Esc on the welcome screen and a key on the closing one
        return first_screen(terminal.run([os.path.join(bench.sample, "install")],
                                         [b"\x1b", b"\r"], env=environment,
                                         cwd=destination))

    def box():
        return first_screen(terminal.run(box_command, [b"\r"]))

    rounds = 10 * bench.rounds  # short runs: more of them
    times = bench.alternate({"install": install, "dialog": box}, rounds)
    ours, peer = times["install"], times["dialog"]
    bench.report("startup", "exec to the finished first screen, waiting for its key: "
                 "installer %.1f ms with its zoom's sleeps left out (%.1f ms with them), "
                 "dialog's box %.1f ms; of that on a processor %.1f ms and %.1f ms (ratio "
                 "%.2f); first byte %.1f ms and %.1f ms; %d rounds, spread %.0f %% and %.0f %%" %
                 (1000 * ours["work"], 1000 * ours["wall"], 1000 * peer["work"],
                  1000 * ours["cpu"], 1000 * peer["cpu"], ours["cpu"] / peer["cpu"],
                  1000 * ours["byte"], 1000 * peer["byte"], rounds, 100 * ours["spread"],
                  100 * peer["spread"]), ours["work"] / peer["work"], 1.0)
    shutil.rmtree(os.path.join(bench.scratch, "startup"))


def peak_memory(bench):
    """The most the process tree holds at once over a whole installation of the sample
    game with its real unpacking programs, against dialog showing its box."""
    box_command = dialog()
    destination = bench.folder("memory", "c")
    volumes = len(glob.glob(os.path.join(bench.sample, "QUARN.*")))

    def install():
        bench.clear(destination)
        run = bench.run_install(bench.sample, destination, volumes, trace_tree=True)
        return {"tree": run.tree_peak_kb, "own": run.own_peak_kb,
                "child": run.child_peak_kb, "children": run.children}

    def box():
        run = terminal.run(box_command, [b"\r"], trace_tree=True)
        return {"tree": run.tree_peak_kb, "children": run.children}

    times = bench.alternate({"install": install, "dialog": box})
    ours, peer = times["install"], times["dialog"]
    bench.report("memory", "peak resident of the process tree over a whole installation of "
                 "the sample: %d KB (the installer %d KB, the largest of its %d unpacking "
                 "programs %d KB), dialog showing its box %d KB (%s); %d rounds" %
                 (ours["tree"], ours["own"], ours["children"], ours["child"], peer["tree"],
                  "%d children" % peer["children"] if peer["children"] else "no children",
                  bench.rounds),
                 ours["tree"] / peer["tree"], 1.0)
    shutil.rmtree(os.path.join(bench.scratch, "memory"))
