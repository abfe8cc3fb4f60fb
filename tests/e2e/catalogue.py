"""The installer's texts by message number, read from the catalogue sources (catalogue/*.txt),
so that the terminal tests look for what the program is meant to show in each language."""

import os
import re

_ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}
_PLACEHOLDER = re.compile(r"%(l?[duc]|lu|s)")


def _unescape(text):
    out, at = [], 0
    while at < len(text):
        if text[at] == "\\" and at + 1 < len(text) and text[at + 1] in _ESCAPES:
            out.append(_ESCAPES[text[at + 1]])
            at += 2
        else:
            out.append(text[at])
            at += 1
    return "".join(out)


class Catalogue:
    def __init__(self, source_folder, language="eng"):
        self.language = language
        self.texts = {}
        path = os.path.join(source_folder, language.lower() + ".txt")
        with open(path, encoding="utf-8") as source:
            for line in source:
                line = line.rstrip("\n")
                match = re.match(r"(\d+) (.*)$", line)
                if match:
                    self.texts[int(match.group(1))] = _unescape(match.group(2))

    def text(self, number, *arguments):
        """Message `number`, its placeholders filled with `arguments` in order."""
        values = iter(arguments)
        return _PLACEHOLDER.sub(lambda _: str(next(values)), self.texts[number])
