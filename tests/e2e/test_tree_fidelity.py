"""A tree backed up to an optical disc and retrieved to an empty folder by
the built program in batch mode comes back as it was: the files' contents,
their permission bits and modification times to the nanosecond, and the
folders that hold nothing; a disc of format version 1 gives back what DOS
keeps, as it always did.

Usage: python3 test_tree_fidelity.py BUILD_DIR
"""
import os
import shutil
import stat
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixtures import temporary_folder  # noqa: E402
from terminal import machine_env  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")

# Relative path, mode made with, mode a retrieve gives back, nanoseconds.
FILES = [
    (".ssh/id_ed25519", 0o600, 0o600, 123456789),
    (".ssh/config", 0o644, 0o644, 1),
    ("bin/private", 0o700, 0o700, 999999999),
    ("bin/script.sh", 0o755, 0o755, 500000000),
    ("notes/read only.txt", 0o444, 0o444, 0),
    ("bin/setuid", 0o4755, 0o755, 250000000),  # never more than the permission bits
]
EMPTY_FOLDERS = ["empty", "a/b/c/empty", "notes/nothing here"]
SECONDS = 1_700_000_001  # odd: DOS keeps times to 2 seconds


def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def make_version1_disc(path, capacity):
    """An empty disc of format version 1, its header laid out as
    platform/optical/volume_format.h describes it."""
    header = bytearray(512)
    header[0:3] = b"\xeb\x3c\x90"
    header[3:11] = b"QELVDISC"
    struct.pack_into("<H", header, 11, 512)
    sectors = capacity // 512
    struct.pack_into("<H", header, 19, sectors if sectors < 65536 else 0)
    struct.pack_into("<I", header, 32, min(sectors, 0xFFFFFFFF))
    struct.pack_into("<I", header, 64, 1)
    struct.pack_into("<Q", header, 68, capacity)
    struct.pack_into("<I", header, 76, crc32c(bytes(header[:76])))
    header[510:512] = b"\x55\xaa"
    with open(path, "wb") as f:
        f.write(header)


class TreeFidelityTest(unittest.TestCase):
    """C: the source, D: the empty folder retrieved to, A: the disc."""

    def setUp(self):
        self.root = temporary_folder(self, "qelv-fidelity-")
        self.source = os.path.join(self.root, "c")
        self.target = os.path.join(self.root, "d")
        self.volume = os.path.join(self.root, "a.vol")
        os.makedirs(self.target)
        self.env = machine_env(os.path.join(self.root, "home"),
                               f"C: fixed {self.source}\nD: fixed {self.target}\nA: optical {self.volume} capacity=16M\n")
        for relative, mode, _, nanoseconds in FILES:
            path = os.path.join(self.source, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(f"{relative}\n" * 100)
            os.utime(path, ns=(SECONDS * 10**9, SECONDS * 10**9 + nanoseconds))
            os.chmod(path, mode)
        for folder in EMPTY_FOLDERS:
            os.makedirs(os.path.join(self.source, folder))

    def run_program(self, line):
        done = subprocess.run([PROGRAM, *line.split()], env=self.env, cwd=self.root, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120, start_new_session=True)
        return done.returncode, done.stdout, done.stderr

    def backup_and_retrieve(self):
        for line in ("/BACKUP /TYPE ALL /SOURCE C: /DEST A: /QUIET", "/RETRIEVE /TYPE ALL /SOURCE A: /DEST D: /QUIET"):
            code, out, err = self.run_program(line)
            self.assertEqual((code, out), (0, ""), err)
            self.assertIn(f"{len(FILES)} files copied", err)
            self.assertIn(" 0 not copied", err)

    def test_a_retrieve_gives_back_modes_exact_times_and_empty_folders(self):
        self.backup_and_retrieve()
        # diff judges the contents and the folders, empty ones included;
        # the modes and times are compared below.
        done = subprocess.run(["diff", "-r", "--no-dereference", self.source, self.target],
                              capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (0, ""))
        for relative, _, restored, nanoseconds in FILES:
            with self.subTest(relative):
                st = os.lstat(os.path.join(self.target, relative))
                self.assertEqual(oct(stat.S_IMODE(st.st_mode)), oct(restored))
                self.assertEqual(st.st_mtime_ns, SECONDS * 10**9 + nanoseconds)

    def test_a_version1_disc_gives_back_what_dos_keeps(self):
        make_version1_disc(self.volume, 16 << 20)
        self.backup_and_retrieve()
        for relative, _, _, _ in FILES:
            with self.subTest(relative):
                path = os.path.join(self.target, relative)
                with open(os.path.join(self.source, relative)) as a, open(path) as b:
                    self.assertEqual(a.read(), b.read())
                st = os.lstat(path)
                self.assertEqual(st.st_mtime_ns % (2 * 10**9), 0)
                self.assertEqual(stat.S_IMODE(st.st_mode) & 0o7000, 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
