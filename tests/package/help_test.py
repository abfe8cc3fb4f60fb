#!/usr/bin/env python3
"""Every tool answers --help, and the options its help names are those of its manual page:
neither names one that the other lacks."""

import argparse
import glob
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w.*/-])--?[A-Za-z][A-Za-z0-9-]*")


def help_options(program):
    result = subprocess.run([program, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    if result.returncode != 0 or not result.stdout.startswith("usage: "):
        return None, "%s --help ended with %d and wrote %r" % (program, result.returncode,
                                                                result.stdout[:80])
    return set(OPTION.findall(result.stdout)), result.stdout


def page_options(path):
    """The options of the page's OPTIONS section: the tags of its .TP paragraphs."""
    with open(path, encoding="utf-8") as page:
        lines = page.read().splitlines()
    options, section, tag_next = set(), None, False
    for line in lines:
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
            continue
        if section != "OPTIONS":
            continue
        if line.startswith(".TP"):
            tag_next = True
            continue
        if tag_next:
            text = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
            options.update(OPTION.findall(re.sub(r"^\.\w+\s*", "", text)))
            tag_next = False
    return options


def page_names(path):
    with open(path, encoding="utf-8") as page:
        text = page.read()
    name = re.search(r"^\.SH NAME\n(.*?)\\-", text, re.M | re.S)
    return name.group(1).replace("\\-", "-").strip() if name else ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--man", required=True, help="the folder of the manual pages")
    parser.add_argument("--package", required=True)
    parser.add_argument("--tool", action="append", default=[],
                        help="NAME=PROGRAM: the command PACKAGE-NAME and the program it runs")
    args = parser.parse_args()
    failures = []
    for tool in args.tool:
        name, program = tool.split("=", 1)
        pages = glob.glob(os.path.join(args.man, "%s-%s.[1-8]" % (args.package, name)))
        if len(pages) != 1:
            failures.append("%s: %d manual pages in %s, not one" % (name, len(pages), args.man))
            continue
        page = pages[0]
        in_help, shown = help_options(program)
        if in_help is None:
            failures.append(shown)
            continue
        in_page = page_options(page)
        for option in sorted(in_help - in_page):
            failures.append("%s: --help names %s, its manual page does not" % (name, option))
        for option in sorted(in_page - in_help):
            failures.append("%s: the manual page names %s, --help does not" % (name, option))
        if not in_page:
            failures.append("%s: the manual page has no options" % name)
    for page in sorted(os.listdir(args.man)):
        if re.search(r"\.[1-8]$", page) and not page_names(os.path.join(args.man, page)):
            failures.append("%s has no NAME line" % page)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print("PASS: %d tools, their --help and manual pages agree" % len(args.tool))


if __name__ == "__main__":
    main()
