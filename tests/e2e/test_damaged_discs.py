"""A campaign of damaged discs: a real backup made by the built program, then
a few hundred copies of its volume cut short, with bits flipped and with
garbage written over them, each retrieved in batch mode. For every one: the
program ends by itself (no crash, no hang), and either every file it
retrieved is identical to its source or it reports the failure with a
non-zero exit code. qelv-disc check must end too, and say so when it fails.

Usage: python3 test_damaged_discs.py BUILD_DIR
"""
import os
import random
import shutil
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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
