"""The installer's texts by message number, read from the catalogue sources (catalogue/*.txt), so
that the terminal tests look for what the program is meant to show in each language, or from a
compiled catalogue INST*.DIP, as the packer makes one with a game's own texts."""

import os
import re
import struct

_ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}
_PLACEHOLDER = re.compile(r"%%|%(l?[duc]|lu|s)")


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


def _source_texts(path):
    texts = {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            match = re.match(r"(\d+) (.*)$", line.rstrip("\n"))
            if match:
                texts[int(match.group(1))] = _unescape(match.group(2))
    return texts


def _compiled_texts(path):
    """A table of two-byte offsets, one for each message number, ahead of the texts it points
    to, each ended by a zero byte."""
    with open(path, "rb") as f:
        data = f.read()
    offsets, first = [], len(data)
    while 2 * len(offsets) + 2 <= first:
        offset = struct.unpack_from("<H", data, 2 * len(offsets))[0]
        offsets.append(offset)
        if 2 * len(offsets) <= offset < first:
            first = offset
    texts = {}
    for number, offset in enumerate(offsets):
        if offset < len(data):
            texts[number] = data[offset:data.index(b"\0", offset)].decode("cp437")
    return texts


class Catalogue:
    """The texts of the source of `language` in `source_folder`, or with `compiled` those of
    that compiled catalogue."""

    def __init__(self, source_folder=None, language="eng", compiled=None):
        self.texts = (_compiled_texts(compiled) if compiled else
                      _source_texts(os.path.join(source_folder, language.lower() + ".txt")))

    def text(self, number, *arguments):
        """Message `number`, its placeholders filled with `arguments` in order."""
        values = iter(arguments)
        return _PLACEHOLDER.sub(lambda m: "%" if m.group(0) == "%%" else str(next(values)),
                                self.texts[number])
