#!/usr/bin/env python3
"""The Debian package as a publisher and a player meet it: CPack builds it, dpkg installs it into
a throwaway root, the installed packer lays the sample game out on floppies (with images), in one
folder and on a CD, and the installed installers put the game onto drive C: in a real terminal
(tmux), where the game shows the stamp its installer carried. Where the machine allows a real
`dpkg -i` (root, the package not installed already), the same is done with the package
installed for real, which is removed afterwards.

Skipped (exit code 77) when not run as root or when dpkg, cpack or tmux is missing."""

import argparse
import fcntl
import filecmp
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import tmux_screen  # noqa: E402

SKIPPED = 77
STAMP = "Varlo sample distribution 1.0"
# Other runs of this test on the same machine take their turn for the real install.
LOCK = "/tmp/game-installer-package-test.lock"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def skip(reason):
    print("SKIPPED: " + reason, flush=True)
    sys.exit(SKIPPED)


def run(command, **options):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            **options)
    if result.returncode != 0:
        fail("%s ended with %d:\n%s%s" % (" ".join(command), result.returncode, result.stdout,
                                          result.stderr))
    return result.stdout


def build_package(build, folder):
    run(["cpack", "-G", "DEB", "-B", folder], cwd=build)
    packages = glob.glob(os.path.join(folder, "*.deb"))
    if len(packages) != 1:
        fail("cpack made %s" % (packages or "no package"))
    return packages[0]


def check_contents(deb, args):
    listing = run(["dpkg-deb", "-c", deb])
    paths = {line.split()[5].lstrip(".") for line in listing.splitlines()}
    library = "/usr/" + args.library
    wanted = ["/usr/bin/%s-%s" % (args.package, tool) for tool in ("pack", "mkcatalogue",
                                                                   "screenshot", "try")]
    wanted += [library + "/" + name for name in ("install", "cdinstall", "unpacker", "packer",
                                                 "try", "INSTENG.DIP", "INSTFRE.DIP",
                                                 "preview-install", "preview-cdinstall")]
    if args.dos_programs:
        wanted += [library + "/dos/" + name
                   for name in ("INSTALL.COM", "CDINSTAL.COM", "UNPACKER.EXE", "KEYS.COM")]
    commands = [p for p in paths if p.startswith("/usr/bin/") and p != "/usr/bin/"]
    # A page in section 1 for each command on PATH, in section 7 for the programs off it.
    pages = ["/usr/share/man/man1/%s.1.gz" % os.path.basename(c) for c in commands]
    pages += ["/usr/share/man/man7/%s.7.gz" % name
              for name in (args.package, args.package + "-unpacker", args.package + "-keys")]
    doc = "/usr/share/doc/%s/" % args.package
    documents = [doc + name for name in ("copyright", "changelog.gz", "README.md.gz",
                                         "packing.md.gz", "docs/dos.md.gz")]
    missing = [p for p in wanted + pages + documents if p not in paths]
    if missing:
        fail("the package lacks " + ", ".join(missing))
    spare = [p for p in paths if p.startswith("/usr/share/man/man1/") and p.endswith(".gz")
             and p not in pages]
    if spare:
        fail("manual pages in section 1 for no command on PATH: " + ", ".join(spare))
    for taken in ("/usr/bin/install", "/usr/bin/cdinstall"):
        if taken in paths:
            fail("the package puts %s on PATH" % taken)


def install_into_root(deb, root):
    admin = os.path.join(root, "var", "lib", "dpkg")
    os.makedirs(os.path.join(admin, "info"))
    os.makedirs(os.path.join(admin, "updates"))
    open(os.path.join(admin, "status"), "w").close()
    # The throwaway root has none of the libraries; the host's serve.
    run(["dpkg", "--root=" + root, "--force-depends", "-i", deb])


def pack_sample(packer, sample, out, library):
    """The publisher's one command: floppies with images, the floppy set in one folder, a CD."""
    members = sorted(glob.glob(os.path.join(sample, "stage", "floppy", "member*")))
    if len(members) != 3:
        fail("the sample's staged members are missing under " + sample)
    # Disk 1 takes a small first volume, so that the rest needs a second disk.
    command = [packer, "-s", "400000", "-f", "60000", "--floppies", out + "/floppy", "--one-folder",
               out + "/all", "--cd", out + "/cd", "--stamp", STAMP] + members
    images = shutil.which("mformat") is not None
    if images:
        command[3:3] = ["--image", "1.44m"]
    output = run(command)
    disks = [d for d in glob.glob(out + "/floppy/disk*") if re.fullmatch(r"disk\d+", os.path.basename(d))]
    if len(disks) < 2:
        fail("the sample needs two disks or more:\n" + output)
    for disk in disks:
        if images and not os.path.exists(disk + ".img"):
            fail("no image of " + disk)
    with open(out + "/floppy/disk1/install", "rb") as copy, \
            open(os.path.join(library, "install"), "rb") as program:
        if copy.read()[:-34] != program.read():
            fail("disk 1 does not carry the package's installer with a trailer")
    return len(disks)


def screen_shows(session, text, timeout=15.0):
    screen, shown = session.wait_for(
        lambda s: any(text in s.row_text(r) for r in range(1, tmux_screen.ROWS + 1)), timeout)
    if not shown:
        fail("the screen does not show %r:\n%s" % (text, screen.text()))


def install_sample(program, letter, medium, drive_c, disks):
    """Runs the installer from the medium in a terminal with every default accepted."""
    os.makedirs(drive_c)
    status = os.path.join(os.path.dirname(drive_c), "status")
    recorder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e",
                            "record_status.py")
    session = tmux_screen.TmuxSession(
        cwd=drive_c, environment={"DOSDRIVES": "%s=%s;C=%s" % (letter, medium, drive_c)})
    try:
        session.run("%s %s %s %s" % (sys.executable, recorder, status,
                                     os.path.join(medium, program)))
        screen_shows(session, "Press any key to go on")
        session.send_keys("x")
        if letter == "D":
            screen_shows(session, "Press 1, 2 or 3")
            session.send_keys("1")
        screen_shows(session, "Install from drive:")
        session.send_keys("Enter", "Enter", "Enter")
        screen_shows(session, "Install the game now?")
        session.send_keys("Y")
        for disk in range(2, disks + 1):
            screen_shows(session, "Insert disk %d in drive %s:" % (disk, letter))
            session.send_keys("Space")
        screen_shows(session, "The game has been installed.")
        session.send_keys("Enter")
        # The status file is whole once its line has ended.
        deadline, ended = time.monotonic() + 15, ""
        while not ended.endswith("\n") and time.monotonic() < deadline:
            time.sleep(0.1)
            if os.path.exists(status):
                with open(status) as code:
                    ended = code.read()
        if not ended.endswith("\n"):
            fail("the installer did not end:\n" + session.screen().text())
        ended = ended.strip()
        if ended != "0":
            fail("the installer of %s ended with exit status %s; the screen is:\n%s" %
                 (medium, ended, session.screen().text()))
    finally:
        session.close()


def check_installed(drive_c, expected):
    folder = os.path.join(drive_c, "QUARN", "TQ")
    for base, _, files in os.walk(expected):
        for name in files:
            wanted = os.path.join(base, name)
            got = os.path.join(folder, os.path.relpath(wanted, expected))
            if name == "varlo.exe":
                continue
            if not os.path.exists(got) or not filecmp.cmp(wanted, got, shallow=False):
                fail("%s was not installed as packed" % got)
    game = os.path.join(folder, "varlo.exe")
    shown = run([game])
    if 'stamp text: "%s "' % STAMP not in shown:
        fail("the installed game shows no sample stamp:\n" + shown)


def install_and_play(packer, library, args, work):
    disks = pack_sample(packer, args.sample, work + "/media", library)
    expected = os.path.join(args.sample, "expected", "floppy")
    install_sample("install", "A", work + "/media/all", work + "/floppy/c", disks)
    check_installed(work + "/floppy/c", expected)
    install_sample("cdinstall", "D", work + "/media/cd", work + "/cd/c", 1)
    check_installed(work + "/cd/c", expected)
    # The installed packer finds its preview programs beside itself.
    run([packer, "--preview", work + "/screens", work + "/media/cd"])
    if not os.path.exists(work + "/screens/eng/cd-welcome.png"):
        fail("the installed packer's preview drew no welcome screen")


def dpkg_with_retries(arguments):
    """dpkg waits for no lock; another package manager at work is waited for here."""
    deadline = time.monotonic() + 120
    while True:
        result = subprocess.run(["dpkg"] + arguments, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        if result.returncode == 0:
            return
        if "lock" not in result.stderr or time.monotonic() > deadline:
            fail("dpkg %s ended with %d:\n%s%s" % (" ".join(arguments), result.returncode,
                                                  result.stdout, result.stderr))
        time.sleep(2)


def installed(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.returncode == 0 and "installed" in result.stdout.split()


def install_for_real(deb, args, work):
    with open(LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if installed(args.package):
            print("note: %s is installed on this machine already; the real install is left out"
                  % args.package)
            return
        dpkg_with_retries(["-i", deb])
        try:
            packer = shutil.which(args.package + "-pack")
            if packer is None:
                fail("after dpkg -i, %s-pack is not on PATH" % args.package)
            if shutil.which("man") and subprocess.run(
                    ["man", "-w", args.package + "-pack"], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL).returncode != 0:
                fail("man finds no page for %s-pack" % args.package)
            install_and_play(packer, "/usr/" + args.library, args, work)
        finally:
            dpkg_with_retries(["--purge", args.package])
        if os.path.exists("/usr/" + args.library) or installed(args.package):
            fail("dpkg --purge left the package behind")
        print("PASS: installed with dpkg -i, used and removed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--library", required=True, help="the programs' folder below /usr")
    parser.add_argument("--dos-programs", action="store_true",
                        help="the build has the DOS programs, so the package must carry them")
    args = parser.parse_args()

    if os.geteuid() != 0:
        skip("the package test runs as root only")
    for tool in ("dpkg", "dpkg-deb", "cpack", "tmux"):
        if shutil.which(tool) is None:
            skip(tool + " is not installed")

    work = tempfile.mkdtemp(prefix="package-test-")
    try:
        deb = build_package(args.build, work + "/cpack")
        check_contents(deb, args)
        root = work + "/root"
        install_into_root(deb, root)
        install_and_play(os.path.join(root, "usr", "bin", args.package + "-pack"),
                         os.path.join(root, "usr", args.library), args, work + "/in-root")
        print("PASS: %s installed into a throwaway root, the sample packed and installed"
              % os.path.basename(deb))
        if os.access("/var/lib/dpkg", os.W_OK):
            install_for_real(deb, args, work + "/for-real")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
