"""Batch command lines as scripts give them, each run by the built program
without a terminal, with the exit code it must end with and what it leaves
on the drives.

Usage: python3 test_backup_retrieve_batch.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixtures import temporary_folder  # noqa: E402
from terminal import machine_env  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")
DISC_TOOL = os.path.join(BUILD, "tools", "qelv-disc")
REFUSED = "Invalid batch command.\n"


class BatchTest(unittest.TestCase):
    """C: a fixed disk, A: an optical volume."""

    def setUp(self):
        self.root = temporary_folder(self, "qelv-batch-")
        self.fixed = os.path.join(self.root, "c")
        self.volume = os.path.join(self.root, "a.vol")
        os.makedirs(os.path.join(self.fixed, "DOCS"))
        self.env = machine_env(os.path.join(self.root, "home"), f"C: fixed {self.fixed}\nA: optical {self.volume} capacity=16M\n")
        self.write("DOCS/NEW.TXT", "new " * 400, (1990, 1, 1))
        self.write("DOCS/OLD.TXT", "old", (1986, 1, 1))

    def write(self, relative, text, date):
        path = os.path.join(self.fixed, relative)
        with open(path, "w") as f:
            f.write(text)
        stamp = time.mktime((*date, 12, 0, 0, 0, 0, -1))
        os.utime(path, (stamp, stamp))

    def run_program(self, line):
        done = subprocess.run([PROGRAM, *line.split()], env=self.env, cwd=self.root, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120, start_new_session=True)
        return done.returncode, done.stdout

    def disc(self):
        if not os.path.exists(self.volume):
            return []
        done = subprocess.run([DISC_TOOL, "list", self.volume], capture_output=True, text=True, check=True)
        return [line.split(" [")[0] for line in done.stdout.splitlines() if line.startswith("\\")]

    def read_disc_file(self, name):
        """The content of a file on the volume, read back by retrieving it."""
        shutil.rmtree(os.path.join(self.fixed, "DOCS"))
        self.assertEqual(self.run_program("/RETRIEVE /TYPE ALL /SOURCE A: /DEST C: /QUIET"), (0, ""))
        with open(os.path.join(self.fixed, name), "rb") as f:
            return f.read()

    def test_backup_of_changed_files_by_default(self):
        self.assertEqual(self.run_program("/SOURCE C: /DEST A:"), (0, ""))
        self.assertEqual(sorted(self.disc()), ["\\DOCS\\NEW.TXT", "\\DOCS\\OLD.TXT"])
        # The archive bits are cleared: nothing more to copy.
        self.assertEqual(self.run_program("/SOURCE C: /DEST A:"), (0, ""))
        self.assertEqual(len(self.disc()), 2)

    def test_compressed_backup_in_quiet_mode_and_retrieve_all(self):
        self.assertEqual(self.run_program("/BACKUP /TYPE ALL /FORM COMPRESS /SOURCE C: /DEST A: /QUIET"), (0, ""))
        self.assertEqual(len(self.disc()), 2)
        done = subprocess.run([DISC_TOOL, "list", self.volume], capture_output=True, text=True, check=True)
        size = int(next(line for line in done.stdout.splitlines() if "NEW.TXT" in line).split()[2])
        self.assertLess(size, 1600)  # 1600 bytes of text, compacted
        self.assertEqual(self.read_disc_file("DOCS/NEW.TXT"), b"new " * 400)

    def test_a_list_on_the_target_drive_is_refused_with_exit_code_1(self):
        os.makedirs(os.path.join(self.fixed, "LISTS"))
        with open(os.path.join(self.fixed, "LISTS", "A.LST"), "w") as f:
            f.write("A:\\DOCS\\NEW.TXT\r\n")
        self.assertEqual(self.run_program("/BACKUP /TYPE ALL /SOURCE C: /DEST A: /QUIET")[0], 0)
        # A list file on the target drive is refused: the list could be
        # overwritten by the files it names.
        self.assertEqual(self.run_program("/RETRIEVE /TYPE LIST /LISTFILE C:\\LISTS\\A.LST /DEST C:")[0], 1)

    def test_backup_of_a_list_since_a_date(self):
        with open(os.path.join(self.fixed, "X.LST"), "w") as f:
            f.write("C:\\DOCS\\NEW.TXT\r\nC:\\DOCS\\OLD.TXT\r\n")
        line = "/BACKUP /TYPE LIST /LISTTYPE DATE /LISTFILE X.LST /DEST A: /MONTH 6 /DAY 1 /YEAR 1987"
        self.assertEqual(self.run_program(line), (0, ""))
        self.assertEqual(self.disc(), ["\\DOCS\\NEW.TXT"])

    def test_accepted_lines_end_with_exit_code_0(self):
        for line in ["/MONTH 6 /SOURCE C: /DEST A:", "/backup /source c: /dest a:",
                     "/RETRIEVE /TYPE ALL /SOURCE A: /DEST C:"]:
            with self.subTest(line=line):
                self.assertEqual(self.run_program(line), (0, ""))

    def test_refused_lines_say_so_and_end_with_exit_code_0(self):
        date = "/BACKUP /TYPE LIST /LISTTYPE DATE /LISTFILE X.LST /DEST A: /MONTH {} /DAY 1 /YEAR {}"
        for line in [date.format(6, 87), date.format(13, 1987), "/SOURCE C: /DEST A: /TYPE",
                     "/TYPE FULL /SOURCE C: /DEST A:", "/FORM PACKED /SOURCE C: /DEST A:", "/HELP",
                     "/TYPE LIST /DEST A:", "/TYPE LIST /LISTFILE X.LST", "/TYPE ALL /DEST A:"]:
            with self.subTest(line=line):
                self.assertEqual(self.run_program(line), (0, REFUSED))
        self.assertEqual(self.disc(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
