"""A disc outside the program: the image exported by qelv-disc export
extracted by osirrox against a Retrieve ALL of the same disc, and a disc
image read back from a read-only block device (losetup -r), as from a disc
burned from it. The device check is skipped, saying why, where loop devices
are not allowed.

Usage: python3 test_real_media.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_data_safety import BACKUP, DISC_TOOL, RETRIEVE, Machine, pattern  # noqa: E402

COMPACT = "/BACKUP /TYPE INCREMENTAL /FORM COMPRESS /SOURCE C: /DEST D: /QUIET"
SECTOR = 2048  # a disc's sector: a burner pads an image to whole sectors


def diff(first, second):
    done = subprocess.run(["diff", "-r", "--no-dereference", first, second], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class RealMediaTest(unittest.TestCase):
    def backed_up(self):
        """A disc of two versions of a report, a large file, an empty one and
        a compacted log, as the program writes it."""
        m = Machine()
        self.addCleanup(m.close)
        for text in (b"first report", b"second and last report"):
            m.put(m.c, "DOCS/report.txt", text)
            m.put(m.c, "DOCS/deep/LARGE.BIN", pattern(5_000_000, 3))
            m.put(m.c, "EMPTY.DAT", b"")
            self.assertEqual(m.run(BACKUP), (0, ""))
        m.put(m.c, "PACKED/LOG.TXT", b"line of a log that repeats\n" * 5000)
        self.assertEqual(m.run(COMPACT), (0, ""))
        return m

    def test_an_exported_image_extracts_as_a_retrieve_all_gives_the_disc(self):
        for tool in ("xorriso", "osirrox"):
            self.assertIsNotNone(shutil.which(tool), f"{tool} is missing: bash scripts/install-deps tests")
        m = self.backed_up()
        self.assertEqual(m.run(RETRIEVE), (0, ""))
        image = os.path.join(m.root, "out.iso")
        done = subprocess.run([DISC_TOOL, "export", m.volume, image], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        check = subprocess.run(["xorriso", "-md5", "on", "-indev", image, "-check_md5_r", "FAILURE", "/"],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertIn("File contents and their MD5 checksums match.", check.stdout + check.stderr)
        extracted = os.path.join(m.root, "extracted")
        done = subprocess.run(["osirrox", "-indev", image, "-extract", "/", extracted], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(diff(m.e, extracted), (0, ""))

    def test_a_disc_image_reads_back_from_a_read_only_block_device(self):
        m = self.backed_up()
        # Burned, the image fills whole sectors; a loop device would cut
        # off a last part sector.
        size = os.path.getsize(m.volume)
        os.truncate(m.volume, -(-size // SECTOR) * SECTOR)
        # losetup lives in /usr/sbin, which a user's PATH may lack.
        losetup = shutil.which("losetup", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        if losetup is None:
            self.skipTest("no losetup here (util-linux): no loop device can be made")
        done = subprocess.run([losetup, "-r", "-f", "--show", m.volume], capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest(f"no read-only loop device here: {done.stderr.strip() or 'losetup failed'}")
        device = done.stdout.strip()
        self.addCleanup(subprocess.run, [losetup, "-d", device], capture_output=True)

        burned = Machine(volume=lambda _: device)
        self.addCleanup(burned.close)
        self.assertEqual(burned.run(RETRIEVE), (0, ""))
        self.assertEqual(diff(m.c, burned.e), (0, ""))
        burned.put(burned.c, "NEW.TXT", b"a file for a disc that is read-only")
        code, errors = burned.run(BACKUP)
        self.assertNotEqual(code, 0)
        self.assertIn("write-protected", errors)  # the program's words for a read-only disc


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
