#!/usr/bin/env python3
"""game-installer-try as a publisher uses it: on the sample's host media, in a real terminal (an
80x25 tmux pane), it starts the installer with the medium on its letter and a scratch drive C:,
the keys are typed as a player types them, and then the files that landed are compared with the
sample's expected tree and with the listing the command printed. On the DOS media it runs
DOSBox without a window from a key script, and the screens it saved are read too. Its refusals
are run without a terminal: each gives a message and exit status 2 (3 for a wait that timed
out).

    try_test.py --case floppy-disks --try build/bin/try --sample build/sample --source .
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from catalogue import Catalogue  # noqa: E402
from install_test import (closing_lines_cd, closing_lines_floppy, disk_prompt,  # noqa: E402
                          through_form, tree, without_trailer)
from terminal_run import ProgramRun, TestFailure, row_is, run_case  # noqa: E402

SKIPPED = 77
INSTALL_DIR = os.path.join("QUARN", "TQ")


def check(condition, message):
    if not condition:
        raise TestFailure(message)


class Case:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="e2e-try-")
        self.c = os.path.join(self.work, "c")
        self.texts = Catalogue(os.path.join(args.source, "catalogue"))
        self.run = None

    def sample(self, *parts):
        return os.path.join(self.args.sample, *parts)

    def start(self, medium):
        """The try on `medium` in a pane whose output is also recorded, for the listing that
        scrolls past the pane's rows."""
        self.run = ProgramRun(self.work, self.args.try_command, ["--drive-c", self.c, medium],
                              cwd=self.work)
        self.log = os.path.join(self.work, "pane.log")
        self.run.session._tmux("pipe-pane", "-t", ":0.0", "-o", "cat >> '%s'" % self.log)
        self.started = time.monotonic()
        self.run.start()
        self.run.wait_row(9, self.texts.text(43))
        return self.run

    def finish(self, expected_set, extra=None):
        """The exit code 0, the expected files under C:\\QUARN\\TQ, varlo.exe stamped, and each
        file and folder of drive C: in the command's listing with its size."""
        self.run.expect_exit_code(0)
        print("the try took %.1f s from its start to its end" % (time.monotonic() - self.started))
        expected, folders = tree(self.sample("expected", expected_set))
        expected.update(extra or {})
        files, found_folders = tree(os.path.join(self.c, INSTALL_DIR))
        check(sorted(files) == sorted(expected),
              "drive C: holds %s, expected %s" % (sorted(files), sorted(expected)))
        check(found_folders == folders, "folders %s, expected %s" % (found_folders, folders))
        for name, data in expected.items():
            got = without_trailer(files[name]) if name == "varlo.exe" else files[name]
            check(got == without_trailer(data), "%s differs from what was packed" % name)
        check(files["varlo.exe"] != without_trailer(files["varlo.exe"]),
              "varlo.exe has no stamp")
        listing = self.listing()
        everything, _ = tree(self.c)
        for name, data in everything.items():
            check(re.search(r"^ *%d  %s$" % (len(data), re.escape(name)), listing, re.M),
                  "the listing lacks %s (%d bytes):\n%s" % (name, len(data), listing))
        for folder in ("QUARN", INSTALL_DIR):
            check(re.search(r"^ *-  %s/$" % re.escape(folder), listing, re.M),
                  "the listing lacks the folder %s:\n%s" % (folder, listing))

    def listing(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(self.log, "rb") as log:
                text = log.read().decode("utf-8", "replace").replace("\r", "")
            head = "The installer ended with exit code 0. Drive C: (%s) now holds:" % self.c
            if head in text and text.rstrip().endswith("$"):
                return text.split(head, 1)[1]
            time.sleep(0.1)
        raise TestFailure("the command printed no listing of drive C:")

    def close(self):
        if self.run is not None:
            self.run.close()
        shutil.rmtree(self.work, ignore_errors=True)


def case_floppy_disks(case):
    """The parent of the disk folders: the disks are read from one folder, and each disk
    prompt is answered with a key."""
    texts = case.texts
    run = case.start(case.sample("floppy"))
    through_form(run, texts, "A")
    disks = len([n for n in os.listdir(case.sample("floppy")) if re.match(r"disk\d+$", n)])
    key = "y"
    for number in range(2, disks + 1):
        run.press(key, then=disk_prompt(texts, number, "A"), what="the prompt for disk %d" % number)
        key = "Space"
    run.press(key, then=closing_lines_floppy(texts), what="the closing lines")
    run.session.send_keys("Space")
    case.finish("floppy")


def fuse_unavailable(image):
    """Why this machine cannot mount `image` with fuseiso, or None: a mount tried and undone."""
    if shutil.which("fuseiso") is None or shutil.which("fusermount") is None:
        return "fuseiso is not installed"
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse cannot be opened here"
    probe = tempfile.mkdtemp(prefix="e2e-try-fuse-")
    try:
        mounted = subprocess.run(["fuseiso", image, probe], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        if mounted.returncode != 0:
            return "FUSE mounts are not allowed here: " + mounted.stdout.strip()
        subprocess.run(["fusermount", "-u", probe], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    finally:
        os.rmdir(probe)
    return None


def case_cd_image(case):
    """The sample CD's ISO 9660 image, mounted with fuseiso: cdinstall runs from the mount with
    the execute bits of its Rock Ridge entry and installs type 1, whose drive-letter tool runs."""
    texts = case.texts
    image = case.sample("cd.iso")
    check(os.path.isfile(image), "the build wrote no %s" % image)
    why = fuse_unavailable(image)
    if why:
        print("SKIP: " + why)
        sys.exit(SKIPPED)
    run = case.start(image)
    through_form(run, texts, "D", install_type="1")
    closing = closing_lines_cd(texts, False)
    run.press("y", then=closing, what="the closing lines")
    run.session.send_keys("Enter")
    case.finish("cd-INSTCD", extra={"CDLETTER.TXT": b"D\r\n"})
    mounts = open("/proc/mounts").read()
    check(case.work not in mounts, "the image is still mounted:\n" + mounts)


def case_refusals(case):
    """What the command cannot try: each refused with its reason and exit status 2, before any
    installer starts."""
    os.makedirs(os.path.join(case.work, "empty"))
    not_an_image = os.path.join(case.work, "notes.iso")
    with open(not_an_image, "w") as out:
        out.write("not a CD\n")
    cases = [
        ([os.path.join(case.work, "gone")], "no such folder or image"),
        ([os.path.join(case.work, "empty")], "holds no installer"),
        ([not_an_image], "is no image of a medium"),
        (["--frobnicate", case.sample("cd")], "unknown option --frobnicate"),
        ([], "give one medium"),
        (["--language", "english", case.sample("cd")], "no language code"),
    ]
    # Keys go to the DOS edition only.
    script = os.path.join(case.work, "space.key")
    with open(script, "w") as out:
        out.write("Space\n")
    cases.append((["--keys", script, case.sample("cd")], "--keys types into the DOS edition"))
    for arguments, reason in cases:
        result = subprocess.run([case.args.try_command, "--drive-c", case.c] + arguments,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        check(result.returncode == 2 and reason in result.stderr,
              "%s: exit %d, %r; expected 2 and %r" % (arguments, result.returncode,
                                                     result.stderr, reason))
        check(not os.path.exists(case.c) or os.listdir(case.c) == [],
              "%s: drive C: is not empty" % arguments)


def case_host_names(case):
    """A medium whose name starts with a dash and holds blanks, quotes and a %: the Linux
    edition starts from it (here without a keyboard, so it ends at once). A name with a ;,
    which DOSDRIVES cannot carry, is refused with that reason."""
    odd = "-cd 50% 'a' \"b\""
    shutil.copytree(case.sample("cd"), os.path.join(case.work, odd), symlinks=True)
    result = subprocess.run([case.args.try_command, "--drive-c", case.c, "--", odd],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, cwd=case.work, timeout=60)
    check("Starting cdinstall..." in result.stdout and
          "Drive D: is %s;" % os.path.join(case.work, odd) in result.stdout,
          "the installer did not start from %r: exit %d, %r %r" %
          (odd, result.returncode, result.stdout, result.stderr))
    semicolon = os.path.join(case.work, "a;b")
    shutil.copytree(case.sample("cd"), semicolon, symlinks=True)
    result = subprocess.run([case.args.try_command, "--drive-c", case.c, semicolon],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=60)
    check(result.returncode == 2 and "DOSDRIVES cannot" in result.stderr and
          "Starting" not in result.stdout,
          "%s: exit %d, %r; expected 2 and a refusal" % (semicolon, result.returncode,
                                                        result.stderr))


# ---- the DOS edition under DOSBox, from a key script ----------------------------------------


def quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def dos_sample(case):
    """The DOS sample, or the test is skipped."""
    folder = case.sample("dos")
    if shutil.which("dosbox") is None:
        print("SKIP: dosbox is not installed")
        sys.exit(SKIPPED)
    if not os.path.isdir(os.path.join(folder, "floppy", "disk1")):
        print("SKIP: the DOS sample was not built")
        sys.exit(SKIPPED)
    return folder


def run_try(case, arguments, environment=None):
    env = dict(os.environ)
    env.update(environment or {})
    started = time.monotonic()
    result = subprocess.run([case.args.try_command, "--drive-c", case.c] + arguments,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                            timeout=300)
    print("the try took %.1f s" % (time.monotonic() - started))
    return result


def dos_installed(case, dos, expected_set, extra=None):
    """Drive C: holds the set's files, VARLO.EXE stamped, each in the command's listing."""
    expected, _ = tree(os.path.join(dos, "expected", expected_set))
    expected.update(extra or {})
    files, _ = tree(os.path.join(case.c, INSTALL_DIR))
    check(sorted(files) == sorted(expected),
          "drive C: holds %s, expected %s" % (sorted(files), sorted(expected)))
    for name, data in expected.items():
        got = without_trailer(files[name]) if name == "VARLO.EXE" else files[name]
        check(got == data, "%s differs from what was packed" % name)
    check(files["VARLO.EXE"] != expected["VARLO.EXE"], "VARLO.EXE has no stamp")


def check_listing(case, output):
    everything, _ = tree(case.c)
    for name, data in everything.items():
        check(re.search(r"^ *%d  %s$" % (len(data), re.escape(name)), output, re.M),
              "the listing lacks %s (%d bytes):\n%s" % (name, len(data), output))


def check_screens(folder, count, first_text):
    """`count` screens and the one at the end, each as text and as a PNG picture."""
    names = sorted(os.listdir(folder))
    wanted = sorted(["screen-%02d.%s" % (n, kind) for n in range(1, count + 1)
                     for kind in ("txt", "png")] + ["end.txt", "end.png"])
    check(names == wanted, "the screens folder holds %s, expected %s" % (names, wanted))
    with open(os.path.join(folder, "screen-01.txt"), encoding="utf-8") as text:
        rows = text.read().split("\n")
    check(len(rows) == 26 and first_text in "\n".join(rows),
          "screen-01.txt is no 25 rows with %r:\n%s" % (first_text, "\n".join(rows)))
    for name in names:
        if name.endswith(".png"):
            with open(os.path.join(folder, name), "rb") as picture:
                check(picture.read(8) == b"\x89PNG\r\n\x1a\n", "%s is no PNG" % name)


def case_dos_floppy_disks(case):
    """The DOS floppy set from its disk folders: a wait for each screen, a key at each disk
    prompt, and the screens saved."""
    dos = dos_sample(case)
    texts = case.texts
    disks = len([n for n in os.listdir(os.path.join(dos, "floppy")) if re.match(r"disk\d+$", n)])
    lines = ["timeout 30", "wait %s Space" % quoted(texts.text(43)),
             "wait %s Enter Enter Enter \"y\"" % quoted(texts.text(30))]
    lines += ["wait %s Space" % quoted(texts.text(52, n, "A")) for n in range(2, disks + 1)]
    lines += ["wait %s Enter" % quoted(texts.text(46))]
    script = os.path.join(case.work, "floppy.key")
    with open(script, "w") as out:
        out.write("\n".join(lines) + "\n")
    screens = os.path.join(case.work, "screens")
    result = run_try(case, ["--keys", script, "--screens", screens, os.path.join(dos, "floppy")])
    check(result.returncode == 0, "exit %d:\n%s%s" % (result.returncode, result.stdout,
                                                     result.stderr))
    dos_installed(case, dos, "floppy")
    check_listing(case, result.stdout)
    check_screens(screens, len(lines) - 1, texts.text(43))


def case_dos_cd_image(case):
    """The DOS CD's ISO image, mounted with imgmount: install type 1 and its drive-letter tool."""
    dos = dos_sample(case)
    texts = case.texts
    script = os.path.join(case.work, "cd.key")
    with open(script, "w") as out:
        out.write("wait %s Space\nwait %s \"1\"\n" % (quoted(texts.text(43)), quoted(texts.text(73))))
        out.write("wait %s Enter Enter Enter \"y\"\nwait %s Enter\n" %
                  (quoted(texts.text(30)), quoted(texts.text(71))))
    result = run_try(case, ["--keys", script, os.path.join(dos, "cd.iso")])
    check(result.returncode == 0, "exit %d:\n%s%s" % (result.returncode, result.stdout,
                                                     result.stderr))
    dos_installed(case, dos, "cd-INSTCD", {"CDLETTER.TXT": b"D\r\n"})
    check_listing(case, result.stdout)


def case_dos_french(case):
    """The DOS CD in French, from a script written as a person writes it, in UTF-8: the waits for
    texts with accents (Entrée, été installé) find them on the screen, which holds them in code
    page 437."""
    dos = dos_sample(case)
    texts = Catalogue(os.path.join(case.args.source, "catalogue"), "fre")
    script = os.path.join(case.work, "fre.key")
    with open(script, "w", encoding="utf-8") as out:
        out.write("timeout 30\nwait %s Space\nwait %s \"1\"\n" %
                  (quoted(texts.text(43)), quoted(texts.text(73))))
        out.write("wait %s Enter Enter Enter \"y\"\nwait %s Enter\n" %
                  (quoted(texts.text(30)), quoted(texts.text(71))))
    check("é" in texts.text(71) and "é" in texts.text(30), "the texts have no accents")
    result = run_try(case, ["--language", "FRE", "--keys", script, os.path.join(dos, "cd")])
    check(result.returncode == 0, "exit %d:\n%s%s" % (result.returncode, result.stdout,
                                                      result.stderr))
    dos_installed(case, dos, "cd-INSTCD", {"CDLETTER.TXT": b"D\r\n"})


def case_dos_refusals(case):
    """A script with a word that is no key, a wait whose text never comes, and requests the DOS
    form cannot run: each named, with a non-zero exit status."""
    dos = dos_sample(case)
    unknown = os.path.join(case.work, "unknown.key")
    with open(unknown, "w") as out:
        out.write("Space\nwait \"Welcome\" Entr\n")
    never = os.path.join(case.work, "never.key")
    with open(never, "w") as out:
        out.write("timeout 1\nwait \"a text no screen shows\" Space\n")
    floppy = os.path.join(dos, "floppy", "all")
    # A disk change empties the drive it changes, here the medium's own folder: a copy of it.
    changed = os.path.join(case.work, "changed")
    shutil.copytree(floppy, changed)
    disk = os.path.join(case.work, "disk.key")
    with open(disk, "w") as out:
        out.write("wait %s Space\nwait %s Enter Enter Enter \"y\"\n" %
                  (quoted(case.texts.text(43)), quoted(case.texts.text(30))))
        out.write("wait %s  disk A: E:  Space\n" % quoted(case.texts.text(52, 2, "A")))
    japanese = os.path.join(case.work, "japanese.key")
    with open(japanese, "w", encoding="utf-8") as out:
        out.write("Space\nwait \"ようこそ\"\n")
    # An image that names the installer but is no FAT image: DOSBox refuses to mount it.
    fake = os.path.join(case.work, "fake.img")
    with open(fake, "wb") as out:
        out.write(b"INSTALL COM" + bytes(5000))
    cases = [
        (["--keys", never, fake], {}, 2, "DOSBox found no INSTALL.COM on drive A:"),
        (["--keys", disk, changed], {}, 2, "disk.key:3: disk would delete the files of a drive"),
        (["--keys", japanese, floppy], {}, 2,
         "japanese.key:2: a character that code page 437, the screen's, does not have"),
        (["--keys", unknown, floppy], {}, 2, "unknown.key:2: not a key name nor a command"),
        (["--screens", case.work, floppy], {}, 2, "give it with --keys"),
        (["--keys", never, "--timeout", "soon", floppy], {}, 2, "takes whole seconds"),
        ([floppy], {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, 2, "no display for DOSBox's window"),
        (["--keys", never, floppy], {}, 3,
         'never.key:2: the wait timed out, its text never came on the screen: '
         'wait "a text no screen shows" Space'),
    ]
    for arguments, environment, status, reason in cases:
        result = run_try(case, arguments, environment)
        check(result.returncode == status and reason in result.stderr,
              "%s: exit %d, %r; expected %d and %r" % (arguments, result.returncode,
                                                      result.stderr, status, reason))
    check(sorted(os.listdir(changed)) == sorted(os.listdir(floppy)),
          "the medium's folder lost files: %s" % sorted(os.listdir(changed)))


def floppy_script(case, folder, disks):
    """A key script that installs the DOS floppy set of `disks` disks from `folder`."""
    texts = case.texts
    lines = ["timeout 30", "wait %s Space" % quoted(texts.text(43)),
             "wait %s Enter Enter Enter \"y\"" % quoted(texts.text(30))]
    lines += ["wait %s Space" % quoted(texts.text(52, n, "A")) for n in range(2, disks + 1)]
    lines += ["wait %s Enter" % quoted(texts.text(46))]
    script = os.path.join(folder, "floppy.key")
    with open(script, "w") as out:
        out.write("\n".join(lines) + "\n")
    return script


def case_dos_names(case):
    """The DOS floppy set in one folder whose name starts with a dash and holds blanks, quotes,
    a ; and what DOSBox's start-up would read as %variables%, installed onto a drive C: named
    alike: every file lands where the names say, nowhere else."""
    dos = dos_sample(case)
    disks = len([n for n in os.listdir(os.path.join(dos, "floppy")) if re.match(r"disk\d+$", n)])
    odd = "-50% off;%PATH% 'a' \"b\""
    shutil.copytree(os.path.join(dos, "floppy", "all"), os.path.join(case.work, odd))
    script = floppy_script(case, case.work, disks)
    drive_c = os.path.join(case.work, "c 100%;%PATH%")
    started = time.monotonic()
    result = subprocess.run([case.args.try_command, "--drive-c", drive_c, "--keys", script,
                             "--", odd], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, cwd=case.work, timeout=300)
    print("the try took %.1f s" % (time.monotonic() - started))
    check(result.returncode == 0, "exit %d:\n%s%s" % (result.returncode, result.stdout,
                                                      result.stderr))
    case.c = drive_c
    dos_installed(case, dos, "floppy")
    check_listing(case, result.stdout)
    check(sorted(os.listdir(case.work)) == sorted([odd, os.path.basename(drive_c), "floppy.key"]),
          "files landed beside the medium: %s" % sorted(os.listdir(case.work)))


def dosbox_processes(scratch):
    """The DOSBox processes that run in a folder below `scratch`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink("/proc/%s/cwd" % pid).startswith(scratch) and \
                    open("/proc/%s/comm" % pid).read().strip() == "dosbox":
                found.append(int(pid))
        except OSError:
            pass
    return found


def case_dos_interrupted(case):
    """Ctrl-C while DOSBox runs without a window: the command ends at once with 130, DOSBox with
    it, and its scratch folder goes. A DOSBox that ends before the installer does (its window
    closed, say) is told as such, not as the timeout."""
    dos = dos_sample(case)
    script = os.path.join(case.work, "never.key")
    with open(script, "w") as out:
        out.write("timeout 300\nwait \"a text no screen shows\"\n")
    scratch = os.path.join(case.work, "tmp")
    os.makedirs(scratch)
    env = dict(os.environ, TMPDIR=scratch)
    for stop in ("interrupt", "dosbox-ends"):
        # In a session of its own, as in a terminal: the interrupt key signals its whole group.
        run = subprocess.Popen([case.args.try_command, "--drive-c", case.c, "--keys", script,
                                "--timeout", "300", os.path.join(dos, "floppy", "all")],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=env, start_new_session=True)
        deadline = time.monotonic() + 30
        while not dosbox_processes(scratch):
            check(time.monotonic() < deadline and run.poll() is None, "DOSBox never started")
            time.sleep(0.2)
        time.sleep(1)
        if stop == "interrupt":
            os.killpg(run.pid, signal.SIGINT)
        else:
            for pid in dosbox_processes(scratch):
                os.kill(pid, signal.SIGKILL)
        try:
            _, errors = run.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
            raise TestFailure("%s: the command went on for 20 s" % stop)
        if stop == "interrupt":
            check(run.returncode == 130, "exit %d after Ctrl-C, expected 130" % run.returncode)
        else:
            check(run.returncode == 3 and "DOSBox ended before the installer did" in errors,
                  "exit %d, %r after DOSBox was ended" % (run.returncode, errors))
        check(not dosbox_processes(scratch), "%s: DOSBox still runs" % stop)
        check(os.listdir(scratch) == [], "%s: the scratch folder is left: %s" %
              (stop, os.listdir(scratch)))


CASES = {
    "dos-floppy-disks": case_dos_floppy_disks,
    "dos-cd-image": case_dos_cd_image,
    "dos-refusals": case_dos_refusals,
    "dos-names": case_dos_names,
    "dos-french": case_dos_french,
    "dos-interrupted": case_dos_interrupted,
    "host-names": case_host_names,
    "floppy-disks": case_floppy_disks,
    "cd-image": case_cd_image,
    "refusals": case_refusals,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--try", dest="try_command", required=True, help="build/bin/try")
    parser.add_argument("--sample", required=True, help="build/sample")
    parser.add_argument("--source", required=True, help="the source tree")
    run_case(CASES, Case, parser)


if __name__ == "__main__":
    main()
