#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets (tests/fuzz/seeds/<target>/). Run it again after
changing a target's input layout; the seeds are kept in the repository."""
import io
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = b"\n--\n"


def write(target, name, data):
    folder = os.path.join(HERE, "seeds", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def length(n):
    return struct.pack("<I", n)


def data(n, seed):
    return bytes((seed * 37 + i * 11) % 251 for i in range(n))


def volume_seeds():
    first = b"\x01HEADER"
    seeds = {
        # keys: low three bits the answers per call, 8 an Esc after them
        "one-volume": b"\x02" + first + length(10) + data(10, 1) + length(5) + data(5, 2),
        "spanning": b"\x02" + SEP.join([first + length(20) + data(8, 3),
                                         b"\x02" + data(12, 4) + length(3) + data(3, 5)]),
        "end-marker": b"\x02" + SEP.join([first + length(4) + data(4, 6) + b"\xff\x00",
                                           b"\x02" + length(2) + data(2, 7)]),
        "length-at-end": b"\x02" + SEP.join([first + length(4) + data(4, 8) + length(6),
                                              b"\x02" + data(6, 9)]),
        "empty-member-last": b"\x02" + SEP.join([first + length(3) + data(3, 1) + length(0),
                                                  b"\x02"]),
        "length-2-31-minus-1": b"\x0b" + first + length(0x7FFFFFFF) + data(30, 10),
        "length-2-31": b"\x03" + SEP.join([first + length(0x80000000) + data(30, 11),
                                            b"\x02" + data(5, 1)]),
        "length-2-32-minus-1": b"\x01" + first + length(0xFFFFFFFF),
        "wrong-number": b"\x0a" + SEP.join([first + length(20) + data(8, 3),
                                             b"\x05" + data(12, 4)]),
        "cut-length": b"\x01" + first + length(3) + data(3, 1) + b"\x07\x00",
        "empty-set": b"\x00" + first,
        "empty-volume": b"\x02" + SEP.join([first + length(20) + data(8, 3), b""]),
        "missing-first": b"\x01",
    }
    # The packer's header: "VS", version 1, the volumes, the members (16-bit).
    def counted(volumes, members):
        return b"\x01VS\x01" + bytes([volumes]) + struct.pack("<H", members)
    seeds.update({
        "counted-whole": b"\x02" + SEP.join([counted(2, 2) + length(20) + data(8, 3),
                                              b"\x02" + data(12, 4) + length(3) + data(3, 5)]),
        "counted-cut-where-a-member-ends": b"\x02" + SEP.join([
            counted(3, 3) + length(4) + data(4, 1) + length(10) + data(2, 2),
            b"\x02" + data(8, 2), b"\x03" + length(3) + data(3, 3)]),
        "counted-first-cut-to-its-header": b"\x00" + counted(2, 4),
        "counted-member-more": b"\x01" + counted(1, 1) + length(2) + data(2, 1) + length(1) + b"x",
        "counted-volume-less": b"\x03" + SEP.join([counted(1, 1) + length(6) + data(2, 1),
                                                    b"\x02" + data(4, 1)]),
        "other-version": b"\x02" + b"\x01VS\x02\x03\x03\x00" + length(3) + data(3, 6),
    })
    for name, seed in seeds.items():
        write("volume", name, seed)


def filelist_seeds():
    seeds = {
        "every-file": b"VARLO.EXE\r\nDATA/\r\nDATA/LEVEL1.DAT\r\n",
        "lf-only": b"varlo.exe\ndata/level1.dat\n",
        "missing": b"VARLO.EXE\r\nMISSING.DAT\r\n",
        "parent": b"..\\..\\OUTSIDE.TXT\r\n..\\..\\NOWHERE.TXT\r\n",
        "absolute": b"C:\\OUTSIDE.TXT\r\nA:\\SETUP.INI\r\n\\OUTSIDE.TXT\r\n",
        "devices": b"NUL\r\nCON\r\nAUX.TXT\r\nCLOCK$\r\n",
        "no-last-end": b"DATA/LEVEL1.DAT\r\nVARLO.EXE",
        "ctrl-z": b"VARLO.EXE\r\n\x1aMISSING\r\n",
        "long-line": b"A" * 150 + b"\r\nVARLO.EXE\r\n",
        "working-files": b"TEMP.EXE\r\ntemp.log\r\nZIP1.VER\r\nUSER.CFG\r\n",
        "empty": b"",
    }
    for name, seed in seeds.items():
        write("filelist", name, seed)


def fields_seeds():
    right, left, up, down = b"\x00\x4d", b"\x00\x4b", b"\x00\x48", b"\x00\x50"
    seeds = {
        "accept-all": b"\x00\r\r\rY",
        "arrows": b"\x3e" + right * 3 + left * 2 + b"\r" + right * 4 + left + b"\r" + up + up + b"N",
        "typed-drives": b"\x16" + b"DZE1B" + b"\r" + b"CAD" + b"y",
        "path": b"\x00\r\r\x1b" + b"GAMES\\QUARN.TQ\\ABCDEFGHIJ.KLMN\\\\X" + b"\x08" * 3 + up +
                down + b"\r",
        "long-path": b"\x80\r\r" + b"ABCDEFGH\\" * 6 + b"\r\x1b",
        "no-floppy": b"\x01" + right + left + b"\r\rA" + b"\r\r",
        "trailing-backslash": b"\xc0\r\r\\A\\" + down + b"\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08",
    }
    for name, seed in seeds.items():
        write("fields", name, seed)


def archive(entries, comment=b"ZIP1.VER"):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, content, kind in entries:
            info = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if len(content) > 8 else zipfile.ZIP_STORED
            if kind == "dir":
                info.external_attr = (0o40755 << 16) | 0x10
            elif kind == "link":
                info.external_attr = 0o120777 << 16
                info.create_system = 3
            else:
                info.external_attr = 0o100644 << 16
                info.create_system = 3
            z.writestr(info, content)
        z.comment = comment
    return buffer.getvalue()


def declared_size(archive_bytes, name, size):
    """The archive with the entry `name` claiming `size` bytes in both its headers."""
    out = bytearray(archive_bytes)
    for signature, at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        header = out.find(signature)
        while header >= 0:
            name_at = header + (30 if signature == b"PK\x03\x04" else 46)
            if out[name_at:name_at + len(name)] == name:
                out[header + at:header + at + 4] = struct.pack("<I", size)
            header = out.find(signature, header + 1)
    return bytes(out)


def zip64_archive(entries):
    """The archive with the 64-bit end record and every size in a 64-bit extra field, as a
    writer makes them for 65,535 entries or 4 GiB."""
    limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 0, 0
    try:
        return archive(entries)
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits


def unpacker_seeds():
    # first byte: 1 -d, 2 -o, 4 the archive is the program itself (TEMP.EXE in its folder)
    good = archive([("DATA/", b"", "dir"), ("DATA/A.TXT", b"alpha alpha alpha\r\n", "file"),
                    ("B.TXT", b"b", "file")])
    seeds = {
        "good-d-o": b"\x03" + good,
        "good-flat": b"\x00" + good,
        "itself": b"\x07" + b"MZ stub " + archive([("TEMP.EXE", b"replace me", "file"),
                                                   ("C.TXT", b"c", "file")], b"ZIP2.VER"),
        "parent": b"\x03" + archive([("../EVIL.TXT", b"x", "file")]),
        "through-link": b"\x03" + archive([("OUTDIR/EVIL.TXT", b"x", "file")]),
        "link": b"\x03" + archive([("LINK", b"../outside", "link")]),
        "overwrite": b"\x03" + archive([("OLD.DAT", b"new content", "file"),
                                         ("OUTFILE", b"through the link?", "file")]),
        "no-overwrite": b"\x01" + archive([("OLD.DAT", b"new content", "file")]),
        "no-comment": b"\x03" + archive([("A.TXT", b"x", "file")], b""),
        "backslashes": b"\x03" + archive([("SUB\\DEEP\\F.TXT", b"f", "file"),
                                           ("C:\\X.TXT", b"x", "file")]),
        # 100 bytes declared, a megabyte inflated
        "declared-size": b"\x03" + declared_size(archive([("GOOD.TXT", b"good", "file"),
                                                          ("BOMB.BIN", bytes(1 << 20), "file")]),
                                                 b"BOMB.BIN", 100),
        "zip64": b"\x03" + zip64_archive([("DATA/", b"", "dir"),
                                          ("DATA/A.TXT", b"alpha alpha alpha\r\n", "file"),
                                          ("B.TXT", b"b", "file")]),
        "deep": b"\x03" + archive([("D/" * 3000 + "X.TXT", b"x", "file")]),
        "longer-than-a-list-line": b"\x03" + archive([("AB/" * 33 + "X.TXT", b"x", "file")]),
        "control-characters": b"\x03" + archive([("\x1b]2;owned\x07.TXT", b"x", "file"),
                                                  ("CSI\u009b.TXT", b"x", "file")]),
    }
    for name, seed in seeds.items():
        write("unpacker", name, seed)


def packer_seeds():
    def lengths(*values):
        return b"".join(struct.pack("<I", v) for v in values)
    seeds = {
        "floppies": b"1.44m" + SEP + b"1200000" + SEP + lengths(4000, 0, 12000, 3),
        "smallest": b"5" + SEP + b"11" + SEP + lengths(1, 0, 2, 3, 0),
        "chunk": b"70000" + SEP + b"64011" + SEP + lengths(64000, 64001, 1),
        "cd": b"cd" + SEP + b"cd" + SEP + lengths(0x80000000 | 0x7FFFFFFF, 10),
        "huge-members": b"1000" + SEP + b"1000" + SEP + lengths(0x8000FFFF, 0xFFFFFFFF),
        "refused-size": b"4" + SEP + b"10" + SEP + lengths(5),
        "too-large": b"2147483648" + SEP + b"99999999999" + SEP + lengths(1),
    }
    for name, seed in seeds.items():
        write("packer", name, seed)


def catalogue_seeds():
    def catalogue(texts, extra=b""):
        table, body = b"", b""
        for text in texts:
            table += struct.pack("<H", 2 * len(texts) + len(body))
            body += text + b"\0"
        return table + body + extra
    texts = [b"t%d" % i for i in range(78)]
    texts[52] = b"Insert disk %s in drive %ld %c %d %n"  # placeholders that do not match
    texts[53] = b"Error %c %lu %%d %5"
    texts[17] = b"%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%080lu"
    texts[32] = b"%s %s %s"
    write("catalogue", "mismatched-formats.dip", catalogue(texts))
    outside = bytearray(catalogue([b"x"] * 78))
    for k in (3, 17, 52, 53):
        struct.pack_into("<H", outside, 2 * k, 0xFFF0)  # beyond the file
    struct.pack_into("<H", outside, 2 * 4, 3)  # inside the table
    write("catalogue", "offsets-outside.dip", bytes(outside))
    long_text = catalogue([b"L" * 300] * 78)
    write("catalogue", "long-texts.dip", long_text)
    # Entries the installer never asks for hold what they like: into the table, past the file.
    unused = bytearray(catalogue([b"t%d" % i for i in range(78)]))
    for k, value in ((0, 78), (2, 0x0010), (11, 0), (14, 1), (15, 0xFFFF), (31, 0x8000)):
        struct.pack_into("<H", unused, 2 * k, value)
    write("catalogue", "unused-entries-hostile.dip", bytes(unused))
    flags = [b"t%d" % i for i in range(78)]
    flags[52] = b"Disk %-2i in %-3c: %+d % d %x %.2s %hd %lld %*d %#d"
    flags[17] = b"%+12ld bytes, %-9lu, %05lu"
    flags[32] = b"%-c %3c %05c %.1c"
    write("catalogue", "flags-and-widths.dip", catalogue(flags))


def settings_seeds():
    # A settings file of ours begins with this line; a file without it is another program's.
    sig = b";GAME-INSTALLER SETTINGS 1\r\n"
    keys = [("SET", "Quarn"), ("CDSET", "QUARN"), ("TYPE1SET", "INSTCD"), ("TYPE2SET", "INSTSVGA"),
            ("TYPE3SET", "INSTVGA"), ("DIRECTORY", "QUARN\\TQ"), ("PROGRAM", "varlo.exe"),
            ("SPACE", "8649670"), ("SVGASPACE", "14600000"), ("TYPE1SPACE", "3000000"),
            ("TYPE2SPACE", "22600000"), ("TYPE3SPACE", "8649670"), ("PATCHSPACE", "500000"),
            ("CDLETTER", "cdletter %c >NUL")]
    lines = "".join("%s=%s\r\n" % pair for pair in keys)
    write("settings", "todays-values.cfg", sig + ("; written by the packer\r\n" + lines).encode())
    write("settings", "some-keys-lf.cfg",
          b";GAME-INSTALLER SETTINGS 1\nSET=BRACK\nDIRECTORY=GAMES\\BRACKWTR\nCDLETTER=\n")
    write("settings", "at-the-limits.cfg",
          sig + ("DIRECTORY=" + "ABCDEFGH.XYZ\\" * 3 + "ABC\r\nSPACE=4294967295\r\n"
           "CDLETTER=" + "x" * 78 + "%c\r\n").encode())
    write("settings", "repeated-key.cfg", sig + b"SPACE=1\r\nSPACE=2\r\n")
    write("settings", "bad-value.cfg", sig + b"SET=GOOD\r\nPROGRAM=\\A.EXE\r\n")
    # The installer's side: a game of its own, whose sets and figures the destination check
    # must take (its size picks the markers: CD.txt unless a multiple of 4, patch.txt by the
    # next bit), figures below the 1,000 bytes the fuzz target leaves free, and whole-file faults.
    game = [("SET", "BRACK"), ("CDSET", "BRACKCD"), ("TYPE1SET", "BRKONE"), ("TYPE2SET", "BRKTWO"),
            ("TYPE3SET", "BRKTHREE"), ("DIRECTORY", "GAMES\\BRACKWTR"),
            ("PROGRAM", "BIN\\BRACKWTR.EXE"), ("SPACE", "393216"), ("SVGASPACE", "393217"),
            ("TYPE1SPACE", "1000003"), ("TYPE2SPACE", "1000004"), ("TYPE3SPACE", "1000005"),
            ("PATCHSPACE", "1000006"), ("CDLETTER", "setcd %c: /q 100%%")]
    body = "".join("%s=%s\r\n" % pair for pair in game)
    for install_type, patch in ((0, False), (1, False), (2, True), (3, False), (3, True)):
        # A comment that brings the file to the size that picks this install type and marker.
        size = len(sig) + len(body) + 3
        while size % 4 != install_type or (size // 4 % 2 != 0) != patch:
            size += 1
        name = "type%d" % install_type if install_type else "no-cd-marker"
        write("settings", "a-game-of-its-own-%s%s.cfg" % (name, "-patch" if patch else ""),
              sig + (";" + "x" * (size - len(sig) - len(body) - 3) + "\r\n" + body).encode())
    write("settings", "small-figures.cfg",
          sig + b"SPACE=0\r\nTYPE1SPACE=1000\r\nTYPE2SPACE=1001\r\nTYPE3SPACE=999\r\nPATCHSPACE=7\r\n")
    write("settings", "one-byte-too-large.cfg", sig + b";" + b"x" * (2046 - len(sig)) + b"\r\n")
    write("settings", "largest.cfg", sig + b"SET=BIG\r\n;" + b"x" * (2048 - 10 - len(sig)))
    write("settings", "another-programs-file.cfg", b"[Game]\r\nResolution=640x480\r\nSET=BRACK\r\n")
    write("settings", "other-version.cfg", b";GAME-INSTALLER SETTINGS 2\r\nSET=BRACK\r\n")


if __name__ == "__main__":
    volume_seeds()
    filelist_seeds()
    fields_seeds()
    unpacker_seeds()
    packer_seeds()
    catalogue_seeds()
    settings_seeds()
