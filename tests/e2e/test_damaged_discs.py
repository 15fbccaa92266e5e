"""A campaign of damaged discs: a real backup made by the built program, then
a few hundred copies of its volume cut short, with bits flipped and with
garbage written over them, each retrieved in batch mode. For every one: the
program ends by itself (no crash, no hang), and either every file it
retrieved is identical to its source or it reports the failure with a
non-zero exit code. qelv-disc check must end too, and say so when it fails.

Then damage placed where it costs most: in the data of one version, in a
record header in the middle, in two places, just before a copy of a disc
image backed up as a file, and on a disc of the first format version. A
retrieve brings back every version the damage did not touch, byte for
byte, and names the ones it did.

Usage: python3 test_damaged_discs.py BUILD_DIR
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_data_safety import BACKUP, DISC_TOOL, RETRIEVE, Machine, pattern  # noqa: E402

CASES = {"cut": 90, "flipped": 150, "garbage": 70}


def source_files():
    files = {
        "DOCS/LETTER.TXT": b"Dear reader, " * 300,
        "DOCS/deep/NOTES.TXT": b"short",
        "DATA/TABLE.BIN": pattern(70_000, 7),
        "DATA/EMPTY.DAT": b"",
        "SIGNED.BIN": b"\x06\xff" + pattern(3000, 9),
    }
    compacted = {
        "PACKED/LOG.TXT": b"line of a log that repeats\n" * 2000,
        "PACKED/MIXED.BIN": pattern(20_000, 3) + b"z" * 20_000,
    }
    return files, compacted


def damaged(image, kind, rng):
    data = bytearray(image)
    if kind == "cut":
        return bytes(data[:rng.randrange(0, len(data))])
    if kind == "flipped":
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(0, len(data))
            data[at] ^= 1 << rng.randrange(8)
        return bytes(data)
    at = rng.randrange(0, len(data))
    length = rng.randint(1, 300)
    data[at:at + length] = bytes(rng.randrange(256) for _ in range(length))
    if rng.random() < 0.2:
        data += bytes(rng.randrange(256) for _ in range(rng.randint(1, 2000)))
    return bytes(data)


class DamagedDiscCampaign(unittest.TestCase):
    def test_every_damaged_disc_is_retrieved_right_or_reported(self):
        m = Machine()
        self.addCleanup(m.close)
        files, compacted = source_files()
        for name, data in files.items():
            m.put(m.c, name, data)
        self.assertEqual(m.run(BACKUP), (0, ""))
        for name, data in compacted.items():
            m.put(m.c, name, data)
        self.assertEqual(m.run("/BACKUP /TYPE INCREMENTAL /FORM COMPRESS /SOURCE C: /DEST D: /QUIET"), (0, ""))
        everything = {**files, **compacted}
        with open(m.volume, "rb") as f:
            image = f.read()

        rng = random.Random(1212)
        failures = []
        for kind, count in CASES.items():
            for case in range(count):
                with open(m.volume, "wb") as f:
                    f.write(damaged(image, kind, rng))
                shutil.rmtree(m.e)
                os.makedirs(m.e)
                where = f"{kind} #{case}"
                try:
                    code, said = m.run(RETRIEVE, timeout=30)
                except subprocess.TimeoutExpired:
                    failures.append(f"{where}: the retrieve did not end")
                    continue
                if code < 0 or code >= 128 and code != 255:
                    failures.append(f"{where}: the program ended with {code}: {said}")
                    continue
                if code == 0:
                    for name, data in everything.items():
                        path = os.path.join(m.e, name)
                        if os.path.exists(path) and m.read(m.e, name) != data:
                            failures.append(f"{where}: {name} came back different with exit code 0")
                try:
                    check = subprocess.run([DISC_TOOL, "check", m.volume], capture_output=True, text=True,
                                           timeout=30)
                except subprocess.TimeoutExpired:
                    failures.append(f"{where}: qelv-disc check did not end")
                    continue
                if check.returncode not in (0, 1) or (check.returncode == 1 and not check.stderr):
                    failures.append(f"{where}: qelv-disc check ended with {check.returncode}")
        self.assertEqual(failures, [])


def crc32c(data, crc=0):
    table = crc32c.table
    crc ^= 0xFFFFFFFF
    for b in data:
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


def crc32c_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0x82F63B78 if c & 1 else c >> 1
        table.append(c)
    return table


crc32c.table = crc32c_table()


def records(image):
    """(offset, type, length) of each record of a version 2 image, while its
    headers lie back to back."""
    pos, found = 512, []
    while pos + 40 <= len(image):
        kind, length = image[pos + 4], struct.unpack_from("<Q", image, pos + 8)[0]
        found.append((pos, kind, length))
        pos += 40 + length
    return found


def as_version_1(image):
    """The same disc in format version 1: 24-byte record headers, every data
    offset moved with them, the header's version and checksum set again;
    without the records version 1 does not have (the host's metadata)."""
    header = bytearray(image[:512])
    struct.pack_into("<I", header, 64, 1)
    header[40:48] = bytes(8)
    struct.pack_into("<I", header, 76, crc32c(header[:76]))
    out, moved = bytearray(header), {}
    for pos, kind, length in records(image):
        if kind > 8:
            continue
        moved[pos] = len(out)
        payload = bytearray(image[pos + 40:pos + 40 + length])
        if kind == 2:  # Version: its dataOffset is its last field
            old = struct.unpack_from("<Q", payload, len(payload) - 8)[0]
            struct.pack_into("<Q", payload, len(payload) - 8, moved.get(old, 0))
        head = bytearray(24)
        head[4] = kind
        struct.pack_into("<QI", head, 8, length, crc32c(payload) if kind != 1 else
                         struct.unpack_from("<I", image, pos + 16)[0])
        struct.pack_into("<I", head, 0, crc32c(head[4:]))
        out += head + payload
    return bytes(out)


def flipped(image, at):
    data = bytearray(image)
    data[at] ^= 0x01
    return bytes(data)


class DamageCostsOnlyWhatItTouches(unittest.TestCase):
    """One backup of twelve files; each case damages a copy of its disc."""

    @classmethod
    def setUpClass(cls):
        cls.m = Machine()
        cls.files = {f"DIR{i % 3}/FILE{i:02}.BIN": pattern(3000 + 500 * i, i) for i in range(12)}
        for name, data in cls.files.items():
            cls.m.put(cls.m.c, name, data)
        assert cls.m.run(BACKUP) == (0, "")
        with open(cls.m.volume, "rb") as f:
            cls.image = f.read()
        cls.data = {}  # file name -> offset of its Data record
        for pos, kind, length in records(cls.image):
            if kind == 1:
                for name, content in cls.files.items():
                    if cls.image[pos + 40:pos + 40 + length] == content:
                        cls.data[name] = pos

    @classmethod
    def tearDownClass(cls):
        cls.m.close()

    def retrieve(self, image, volume=None):
        """Retrieves the damaged image: (exit code, stderr); E: emptied first."""
        with open(volume or self.m.volume, "wb") as f:
            f.write(image)
        shutil.rmtree(self.m.e)
        os.makedirs(self.m.e)
        return self.m.run(RETRIEVE)

    def assert_all_but(self, lost, said):
        for name, data in self.files.items():
            path = os.path.join(self.m.e, name)
            if name in lost:
                self.assertFalse(os.path.exists(path), name)
                self.assertIn(name.replace("/", "\\") + ": damaged on the disc at byte", said)
            else:
                self.assertEqual(self.m.read(self.m.e, name), data, name)

    def test_one_damaged_version_costs_that_version(self):
        names = sorted(self.data, key=self.data.get)
        for name in (names[0], names[len(names) // 2], names[-1]):
            with self.subTest(name=name):
                code, said = self.retrieve(flipped(self.image, self.data[name] + 40 + 100))
                self.assertEqual(code, 2, said)
                self.assert_all_but({name}, said)
                code, report = self.m.disc("check")
                self.assertEqual(code, 1)
                self.assertIn(f"{name.replace('/', chr(92))}[1]: data damaged at byte {self.data[name]}", report)
                self.assertIn("12 versions, 1 damaged", report)

    def test_damaged_headers_in_the_middle_cost_only_their_records(self):
        names = sorted(self.data, key=self.data.get)
        for hit in ({names[5]}, {names[3], names[8]}):
            with self.subTest(hit=sorted(hit)):
                image = self.image
                for name in hit:
                    image = flipped(image, self.data[name] + 9)  # its length
                code, said = self.retrieve(image)
                self.assertEqual(code, 2, said)
                self.assert_all_but(hit, said)
                self.assertEqual(said.count(" to "), len(hit), said)  # each damaged range named
                code, listed = self.m.disc("list")
                self.assertEqual(code, 1)
                for name in self.files:
                    self.assertIn(name.replace("/", "\\") + " [1]", listed)

    def test_a_disc_image_backed_up_as_a_file_is_never_read_as_records(self):
        m = Machine()
        self.addCleanup(m.close)
        m.put(m.c, "INNER/SECRET.TXT", b"a file of the disc inside")
        self.assertEqual(m.run(BACKUP), (0, ""))
        with open(m.volume, "rb") as f:
            own = f.read()
        # Another disc's image, and a copy of this very disc, as files.
        m.put(m.c, "COPIES/OTHER.VOL", self.image)
        m.put(m.c, "COPIES/SELF.VOL", own)
        os.remove(os.path.join(m.c, "INNER/SECRET.TXT"))
        m.put(m.c, "AFTER.TXT", b"after the copies")
        self.assertEqual(m.run("/BACKUP /TYPE INCREMENTAL /SOURCE C: /DEST D: /QUIET"), (0, ""))
        with open(m.volume, "rb") as f:
            image = f.read()
        for copied in (self.image, own):
            at = image.index(copied, 1) - 40  # the Data record holding the copy (this disc starts as its own)
            with open(m.volume, "wb") as f:
                f.write(flipped(image, at + 9))
            code, listed = m.disc("list")
            self.assertEqual(code, 1, listed)
            self.assertIn("\\AFTER.TXT [1]", listed)
            self.assertNotIn("FILE", listed)  # the other disc's files
            self.assertEqual(listed.count("SECRET.TXT"), 1, listed)  # its own version, never the copy's
            # The scan goes on only at the Version record behind the copy.
            self.assertIn(f"damaged at bytes {at} to {at + 40 + len(copied)} (bad record header)", m.disc("check")[1])
            shutil.rmtree(m.e)
            os.makedirs(m.e)
            code, said = m.run(RETRIEVE)
            self.assertEqual(code, 2, said)
            self.assertEqual(m.read(m.e, "AFTER.TXT"), b"after the copies")

    def test_a_version_1_disc_mounts_as_it_always_did(self):
        old = as_version_1(self.image)
        self.assertEqual(self.retrieve(old), (0, ""))
        self.assert_all_but(set(), "")
        names = sorted(self.data, key=self.data.get)
        # The same damage: a version 1 disc gives back what precedes it.
        moved = old.index(self.files[names[5]]) - 24
        code, said = self.retrieve(flipped(old, moved + 9))
        self.assertEqual(code, 2, said)
        self.assertIn(f"the disc is damaged at byte {moved} (bad record header): what was written after it "
                      "cannot be read", said)
        for name in names[:5]:
            self.assertEqual(self.m.read(self.m.e, name), self.files[name], name)
        for name in names[5:]:
            self.assertFalse(os.path.exists(os.path.join(self.m.e, name)), name)
        code, salvaged = self.m.disc("salvage")
        self.assertEqual(code, 1)
        self.assertIn("best effort", salvaged)
        for name in names[6:]:
            self.assertIn(name.replace("/", "\\") + " [1]", salvaged)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
