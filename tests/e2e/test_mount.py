"""qelv-disc mount with the real kernel interface: a disc written by the
built program, mounted, browsed and read as any program reads a folder, and
unmounted. Skipped, saying why, where /dev/fuse or mounting is missing.

Usage: python3 test_mount.py BUILD_DIR
"""
import errno
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_data_safety import BACKUP, DISC_TOOL, RETRIEVE, Machine, pattern  # noqa: E402

COMPACT = "/BACKUP /TYPE INCREMENTAL /FORM COMPRESS /SOURCE C: /DEST D: /QUIET"
LARGE = pattern(4_500_000, 4)  # over 4 MiB: read where it lies, not held in memory
LOG = b"line of a log that repeats\n" * 5000


def why_mounting_is_missing():
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing"
    if not shutil.which("fusermount3"):
        return "fusermount3 is not installed (the fuse3 package)"
    return None


class MountedDisc:
    """The machine's disc mounted at a folder of its own, unmounted at close."""

    def __init__(self, test, m):
        self.path = os.path.join(m.root, "mnt")
        os.makedirs(self.path)
        done = subprocess.run([DISC_TOOL, "mount", m.volume, self.path], capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            test.skipTest(f"mounting is not allowed here: {done.stderr.strip()}")
        test.addCleanup(self.close)

    def __truediv__(self, relative):
        return os.path.join(self.path, relative)

    def close(self):
        if os.path.ismount(self.path):
            subprocess.run([DISC_TOOL, "unmount", self.path], capture_output=True, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def digest(path):
    return hashlib.sha256(read(path)).hexdigest()


@unittest.skipIf(why_mounting_is_missing(), why_mounting_is_missing())
class MountTest(unittest.TestCase):
    def machine(self):
        m = Machine()
        self.addCleanup(m.close)
        return m

    def backed_up(self):
        """A disc of three versions of a report, a large file, an empty one
        and a compacted log, as the program writes it."""
        m = self.machine()
        for text in (b"first report", b"second report!", b"third and last report"):
            m.put(m.c, "DOCS/report.txt", text)
            m.put(m.c, "DOCS/deep/LARGE.BIN", LARGE)
            m.put(m.c, "EMPTY.DAT", b"")
            self.assertEqual(m.run(BACKUP), (0, ""))
        m.put(m.c, "PACKED/LOG.TXT", LOG)
        self.assertEqual(m.run(COMPACT), (0, ""))
        return m

    def test_a_disc_browses_and_reads_as_a_folder_and_refuses_every_change(self):
        m = self.backed_up()
        image = digest(m.volume)
        mnt = MountedDisc(self, m)

        self.assertEqual(sorted(os.listdir(mnt.path)), [".versions", "DOCS", "EMPTY.DAT", "PACKED"])
        self.assertEqual(sorted(os.listdir(mnt / "DOCS")), ["deep", "report.txt"])  # versions are not listed
        self.assertEqual(read(mnt / "DOCS/report.txt"), b"third and last report")
        self.assertEqual(read(mnt / "DOCS/report.txt[1]"), b"first report")
        self.assertEqual(read(mnt / ".versions/DOCS/report[2].txt"), b"second report!")
        self.assertEqual(sorted(os.listdir(mnt / ".versions/DOCS")), ["deep", "report[1].txt", "report[2].txt",
                                                                      "report[3].txt"])
        st = os.stat(mnt / "DOCS/report.txt")
        self.assertEqual(st.st_size, len(b"third and last report"))
        self.assertEqual(st.st_mode & 0o777, 0o644)
        self.assertLess(abs(st.st_mtime - os.stat(m.c + "/DOCS/report.txt").st_mtime), 3)  # a DOS stamp, 2 s steps

        # Reads at offsets, across the end, and of the whole file.
        self.assertEqual(read(mnt / "DOCS/deep/LARGE.BIN"), LARGE)
        with open(mnt / "DOCS/deep/LARGE.BIN[2]", "rb") as f:
            for offset in (4_000_000, 17, len(LARGE) - 5):
                f.seek(offset)
                self.assertEqual(f.read(1000), LARGE[offset:offset + 1000], offset)
        self.assertEqual(read(mnt / "EMPTY.DAT"), b"")
        # The compacted log reads expanded, with its expanded size.
        self.assertEqual(os.stat(mnt / "PACKED/LOG.TXT").st_size, len(LOG))
        self.assertEqual(read(mnt / "PACKED/LOG.TXT"), LOG)
        self.assertNotIn(LOG[:200], read(m.volume))  # it is compacted on the disc

        target = mnt / "DOCS/report.txt"
        changes = {
            "write": lambda: open(target, "ab"),
            "create": lambda: open(mnt / "NEW.TXT", "wb"),
            "mkdir": lambda: os.mkdir(mnt / "NEWDIR"),
            "rename": lambda: os.rename(target, mnt / "DOCS/other.txt"),
            "unlink": lambda: os.unlink(target),
            "rmdir": lambda: os.rmdir(mnt / "DOCS/deep"),
            "chmod": lambda: os.chmod(target, 0o600),
            "truncate": lambda: os.truncate(target, 0),
            "utime": lambda: os.utime(target, (0, 0)),
            "symlink": lambda: os.symlink("x", mnt / "LINK"),
            "setxattr": lambda: os.setxattr(target, "user.x", b"1"),
        }
        for what, change in changes.items():
            with self.assertRaises(OSError, msg=what) as raised:
                change()
            self.assertEqual(raised.exception.errno, errno.EROFS, what)

        self.assertEqual(subprocess.run([DISC_TOOL, "unmount", mnt.path]).returncode, 0)
        self.assertFalse(os.path.ismount(mnt.path))
        self.assertEqual(digest(m.volume), image)  # the mount never changed the image

    def test_the_mounted_folder_holds_what_a_retrieve_gives(self):
        m = self.backed_up()
        self.assertEqual(m.run(RETRIEVE), (0, ""))
        mnt = MountedDisc(self, m)
        diff = subprocess.run(["diff", "-r", "--no-dereference", "--exclude=.versions", mnt.path, m.e],
                              capture_output=True, text=True)
        self.assertEqual(diff.returncode, 0, diff.stdout + diff.stderr)

        # A backup written while the disc is mounted does not tear the view:
        # it shows the versions committed when it was mounted.
        m.put(m.c, "LATER.TXT", b"written while mounted")
        m.put(m.c, "DOCS/report.txt", b"a fourth report")
        self.assertEqual(m.run("/BACKUP /TYPE INCREMENTAL /SOURCE C: /DEST D: /QUIET"), (0, ""))
        self.assertFalse(os.path.exists(mnt / "LATER.TXT"))
        self.assertEqual(read(mnt / "DOCS/report.txt"), b"third and last report")
        self.assertFalse(os.path.exists(mnt / "DOCS/report.txt[4]"))

    def test_damaged_data_reads_as_eio_and_the_rest_of_the_disc_reads_on(self):
        m = self.backed_up()
        with open(m.volume, "r+b") as f:
            image = f.read()
            at = image.index(b"second report!")
            f.seek(at + 3)
            f.write(bytes([image[at + 3] ^ 0x01]))
        mnt = MountedDisc(self, m)
        for _ in range(2):
            with self.assertRaises(OSError) as raised:
                read(mnt / "DOCS/report.txt[2]")
            self.assertEqual(raised.exception.errno, errno.EIO)
        self.assertEqual(read(mnt / "DOCS/report.txt[1]"), b"first report")
        self.assertEqual(read(mnt / "PACKED/LOG.TXT"), LOG)
        self.assertEqual(len(os.listdir(mnt / ".versions/DOCS")), 4)  # the damaged version is still listed


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
