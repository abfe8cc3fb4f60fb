"""The benchmarks' data, made afresh in the scratch folder: game folders of mixed files, members
whose unpacking program does no work, and volume sets cut by the rules the installer reads."""

import os
import random
import struct

MB = 1 << 20

# ---- game folders ------------------------------------------------------------------------------

_SYLLABLES = ["ka", "ro", "mi", "tan", "el", "vor", "qu", "ar", "un", "is", "ba", "ley", "dra",
              "go", "th", "sen", "ul", "pe", "ri", "os", "ne", "fa", "lo", "wy"]


def _prose(rng, size):
    """Prose-like text of made-up words in lines of about 70 characters with CR LF ends."""
    words = ["".join(rng.choice(_SYLLABLES) for _ in range(rng.randint(1, 4)))
             for _ in range(3000)]
    lines, line, total = [], [], 0
    while total < size:
        word = rng.choice(words)
        if rng.random() < 0.08:
            word = word.capitalize() + rng.choice(".,;")
        line.append(word)
        if sum(len(w) + 1 for w in line) > 68:
            lines.append(" ".join(line) + "\r\n")
            total += len(lines[-1])
            line = []
    return "".join(lines).encode()


class _Makers:
    """Makers of file contents by kind. Each draws on a stock made once, so that tens of
    megabytes come quickly, in pieces far enough apart that deflate (with its 32 KB window)
    sees no more repetition than in real files of the kind."""

    def __init__(self, rng):
        self.rng = rng
        self.prose = _prose(rng, 1 << 20)
        # 64 tiles of 16x16 pixels: runs of colour with some noise, as tiles and sprites are
        self.tiles = []
        for _ in range(64):
            tile = bytearray()
            while len(tile) < 256:
                colour = rng.randrange(256) if rng.random() < 0.3 else rng.randrange(16)
                tile += bytes((colour,)) * rng.choice((1, 2, 3, 4, 8, 16))
            self.tiles.append(bytes(tile[:256]))

    def text(self, size):
        out = bytearray()
        while len(out) < size:
            at = self.rng.randrange(len(self.prose) - 8192)
            out += self.prose[at:at + self.rng.randint(2048, 8192)]
        return bytes(out[:size])

    def picture(self, size):
        """A picture made of tiles, 20 to a row of 320 pixels."""
        out = bytearray()
        while len(out) < size:
            row = [self.rng.choice(self.tiles) for _ in range(20)]
            for line in range(16):
                out += b"".join(tile[line * 16:line * 16 + 16] for tile in row)
        return bytes(out[:size])

    def level(self, size):
        """A tile map: rows of a few tile numbers that repeat with small changes."""
        row = bytearray(self.rng.randrange(16) for _ in range(128))
        out = bytearray()
        while len(out) < size:
            for _ in range(self.rng.randint(0, 3)):
                row[self.rng.randrange(len(row))] = self.rng.randrange(16)
            out += row
        return bytes(out[:size])

    def noise(self, size):
        """Bytes that do not compress, as digitised sound and music already packed are."""
        return self.rng.randbytes(size)


# (folder, extension, maker, share of the bytes)
_KINDS = [("STORY", "TXT", _Makers.text, 0.30), ("LEVELS", "MAP", _Makers.level, 0.15),
          ("GRAPHICS", "VGA", _Makers.picture, 0.25), ("SOUND", "RAW", _Makers.noise, 0.28)]


GAME_PROGRAM = "VARLO.EXE"  # the program the installer stamps, as it does the sample's


def write_game_folder(root, total_bytes, seed=8):
    """Writes a game of about `total_bytes` under `root`: varlo.exe at the top, the rest in
    folders of text, levels, pictures and sound; file sizes from 2 KB to 4 MB. Every name is a
    DOS 8.3 name. Answers the bytes written."""
    rng = random.Random(seed)
    makers = _Makers(rng)
    os.makedirs(root, exist_ok=True)
    program = rng.randbytes(total_bytes // 200) + makers.text(total_bytes // 200)
    with open(os.path.join(root, GAME_PROGRAM), "wb") as f:
        f.write(b"MZ" + program)
    written = len(program) + 2
    largest = max(2048, min(4 * MB, total_bytes // 8))
    for folder, extension, maker, share in _KINDS:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        goal = int(total_bytes * share)
        number = 0
        while goal > 0:
            size = min(goal, int(2048 * (largest / 2048) ** rng.random()))
            number += 1
            name = "%s%03d.%s" % (folder[:4], number, extension)
            with open(os.path.join(root, folder, name), "wb") as f:
                f.write(maker(makers, size))
            goal -= size
            written += size
    return written


def folder_bytes(root):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(root) for f in files)


def listing(root):
    """Every file below `root` with its size."""
    return sorted((os.path.relpath(os.path.join(d, f), root), os.path.getsize(os.path.join(d, f)))
                  for d, _, files in os.walk(root) for f in files)


def counted(count, thing):
    return "%d %s%s" % (count, thing, "" if count == 1 else "s")


def megabytes(size):
    if size >= 1000 * MB:
        return "%.0f GB" % (size / (1024 * MB)) if size % (1024 * MB) == 0 else \
            "%.2f GB" % (size / (1024 * MB))
    return "%.0f MB" % (size / MB)


# ---- members that need no unpacking -----------------------------------------------------------

class NoWorkMember:
    """The benchmark's unpacking program followed by filler and the end record of an empty ZIP
    archive whose comment names the member's list, as the packer's members name theirs."""

    _FILLER = random.Random(4).randbytes(MB)

    def __init__(self, stub, number, length):
        comment = b"ZIP%d.VER" % number
        self.tail = struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, 0, 0, 0, 0, len(comment)) + comment
        self.stub = stub
        self.length = length
        if length < len(stub) + len(self.tail):
            raise ValueError("a member of %d bytes cannot hold its program" % length)

    def read(self, offset, size):
        """`size` bytes of the member from `offset` on."""
        out = bytearray()
        end = offset + size
        filler_end = self.length - len(self.tail)
        while offset < end:
            if offset < len(self.stub):
                piece = self.stub[offset:min(end, len(self.stub))]
            elif offset < filler_end:
                at = (offset - len(self.stub)) % MB
                piece = self._FILLER[at:at + min(end, filler_end) - offset]
            else:
                piece = self.tail[offset - filler_end:end - filler_end]
            out += piece
            offset += len(piece)
        return bytes(out)


# ---- volume sets -------------------------------------------------------------------------------

MAX_VOLUMES = 127


def plan_volumes(lengths, first_size, other_size):
    """The pieces of each volume after its number byte, as the packer lays them out: a length
    field is never cut (1 to 3 bytes left become an end marker), and no volume but the last
    ends where a member's data ends. Pieces are ("header", 6), ("end", n), ("length", m) and
    ("data", m, offset, size)."""
    volumes, used = [[]], [1]

    def space():
        return (first_size if len(volumes) == 1 else other_size) - used[-1]

    def add(piece, size):
        volumes[-1].append(piece)
        used[-1] += size

    def next_volume():
        if len(volumes) >= MAX_VOLUMES:
            raise ValueError("the set needs more than %d volumes" % MAX_VOLUMES)
        volumes.append([])
        used.append(1)

    add(("header", 6), 6)
    for m, length in enumerate(lengths):
        last = m + 1 == len(lengths)
        if space() < 4:
            add(("end", space()), space())
            next_volume()
        add(("length", m), 4)
        if space() == 0 or (last and length == 0):
            next_volume()
        offset = 0
        while offset < length:
            take = min(length - offset, space())
            if take == length - offset and take == space() and not last:
                take -= 1
            if take > 0:
                add(("data", m, offset, take), take)
            offset += take
            if offset < length:
                next_volume()
    return volumes


def write_volume_set(folder, base, members, volume_size, first_size=None):
    """Writes the members (objects with `length` and `read(offset, size)`) as the volume files
    BASE.001, BASE.002, ... in `folder`. Answers their paths."""
    plan = plan_volumes([m.length for m in members], first_size or volume_size, volume_size)
    paths = []
    for v, pieces in enumerate(plan):
        path = os.path.join(folder, "%s.%03d" % (base, v + 1))
        with open(path, "wb") as f:
            f.write(bytes((v + 1,)))
            for piece in pieces:
                if piece[0] == "header":
                    f.write(b"VS\1" + struct.pack("<BH", len(plan), min(len(members), 0xFFFF)))
                elif piece[0] == "end":
                    f.write(b"\xff" + bytes(piece[1] - 1))
                elif piece[0] == "length":
                    f.write(struct.pack("<I", members[piece[1]].length))
                else:
                    _, m, offset, size = piece
                    for at in range(offset, offset + size, 4 * MB):
                        f.write(members[m].read(at, min(4 * MB, offset + size - at)))
        paths.append(path)
    return paths


def write_no_work_set(folder, program_path, set_bytes, member_bytes, volume_size, base="QUARN"):
    """A set of about `set_bytes` in members of `member_bytes` whose program finds nothing to
    unpack."""
    with open(program_path, "rb") as f:
        program = f.read()
    count = max(1, round(set_bytes / member_bytes))
    members = [NoWorkMember(program, n + 1, member_bytes) for n in range(count)]
    return write_volume_set(folder, base, members, volume_size)


def write_no_work_member(path, program_path, number, length):
    """Member `number` of such a set, as the installer writes it to TEMP.EXE."""
    with open(program_path, "rb") as f:
        member = NoWorkMember(f.read(), number, length)
    with open(path, "wb") as f:
        for at in range(0, length, 4 * MB):
            f.write(member.read(at, min(4 * MB, length - at)))
    os.chmod(path, 0o755)


def read_members(paths):
    """The members of a volume set (its files in order), each as the installer writes it: the
    bytes after its length field, across the volumes it spans."""
    members, current, left = [], None, 0
    for number, path in enumerate(paths):
        with open(path, "rb") as f:
            volume = f.read()
        at = 7 if number == 0 else 1  # the volume's number byte, and the set's header on the first
        while at < len(volume):
            if left == 0:
                if len(volume) - at < 4:
                    break  # an end marker: the next length field is on the next volume
                left = struct.unpack_from("<I", volume, at)[0]
                at += 4
                current = bytearray()
                members.append(current)
                if left == 0:
                    continue
            take = min(left, len(volume) - at)
            current += volume[at:at + take]
            at += take
            left -= take
    if left:
        raise ValueError("the set ends inside a member")
    return [bytes(m) for m in members]
