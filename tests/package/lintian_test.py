#!/usr/bin/env python3
"""The Debian package as Debian's own checker sees it: CPack builds it and lintian, with every
level shown (experimental, info, pedantic), finds no error and no warning. The other levels are
printed for the reader.

Skipped (exit code 77) when lintian, cpack or dpkg-deb is missing."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from package_test import SKIPPED, build_package, fail

# lintian prints each tag as "E: package: tag [detail]"; errors and warnings fail the test.
FAILING = ("E", "W")


def lint(deb):
    command = ["lintian", "--no-cfg", "--ignore-lintian-env", "-EIL", "+pedantic",
               "--tag-display-limit", "0", "--fail-on", "error,warning", deb]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    tags = [line for line in result.stdout.splitlines() if line[1:3] == ": "]
    return result.returncode, tags, result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    for tool in ("lintian", "cpack", "dpkg-deb"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed" % tool)
            sys.exit(SKIPPED)

    work = tempfile.mkdtemp(prefix="package-lintian-")
    try:
        deb = build_package(args.build, work)
        status, tags, errors = lint(deb)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for tag in tags:
        print(tag)
    failing = [tag for tag in tags if tag[0] in FAILING]
    if failing:
        fail("lintian finds %d errors and warnings in %s" % (len(failing), os.path.basename(deb)))
    if status != 0:
        fail("lintian ended with %d:\n%s" % (status, errors))
    print("PASS: no error and no warning; %d tags at the other levels" % len(tags))


if __name__ == "__main__":
    main()
