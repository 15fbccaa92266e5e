"""Names through the built program in batch mode: files whose names look
like version tags, version tags in a list file, files and folders the user
cannot read.

Usage: python3 test_names_batch.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixtures import give_to, other_user, temporary_folder  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")


class NamesBatchTest(unittest.TestCase):
    """C: the files, E: where they come back, D: an optical volume."""

    def setUp(self):
        self.root = temporary_folder(self, "qelv-names-")
        self.source = os.path.join(self.root, "c")
        self.restore = os.path.join(self.root, "e")
        config = os.path.join(self.root, "config", "qelvoran")
        for folder in (config, self.source, self.restore, os.path.join(self.root, "home")):
            os.makedirs(folder)
        with open(os.path.join(config, "machine.conf"), "w") as conf:
            conf.write(f"C: fixed {self.source}\nE: fixed {self.restore}\n"
                       f"D: optical {os.path.join(self.root, 'd.vol')} capacity=16M\n")
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"))

    def write(self, folder, relative, text):
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def read(self, relative):
        with open(os.path.join(self.restore, relative)) as f:
            return f.read()

    def run_program(self, line, preexec_fn=None, program=PROGRAM):
        done = subprocess.run([program, *line.split()], env=self.env, cwd=self.root, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120, start_new_session=True,
                              preexec_fn=preexec_fn)
        self.stderr = done.stderr
        return done.returncode, done.stdout

    def backup_all(self):
        self.assertEqual(self.run_program("/BACKUP /TYPE ALL /SOURCE C: /DEST D: /QUIET"), (0, ""))

    def test_names_like_version_tags_come_back_under_their_own_names(self):
        self.write(self.source, "tag/weird", "plain")
        self.write(self.source, "tag/weird[1]", "bracketed")
        self.write(self.source, "tag/weird[1][0]", "marked")
        self.write(self.source, "box[3]/inside", "in a bracketed folder")
        self.backup_all()
        self.assertEqual(self.run_program("/RETRIEVE /TYPE ALL /SOURCE D: /DEST E: /QUIET"), (0, ""))
        compared = subprocess.run(["diff", "-r", self.source, self.restore], capture_output=True, text=True)
        self.assertEqual((compared.returncode, compared.stdout), (0, ""))

    def test_a_list_entry_with_a_version_tag_retrieves_that_version(self):
        self.write(self.source, "tag/report.txt[2]", "a file of that name")
        for content in ("one", "two", "three"):
            self.write(self.source, "tag/report.txt", content)
            self.backup_all()
        # Batch words are upper-cased: the list file's name is written so.
        self.write(self.source, "LISTS/RUN.LST", "D:\\tag\\report.txt[2]\r\n")
        self.assertEqual(self.run_program("/RETRIEVE /TYPE LIST /LISTFILE C:\\LISTS\\RUN.LST /SOURCE D: /DEST E: "
                                          "/QUIET"), (0, ""))
        self.assertEqual(os.listdir(os.path.join(self.restore, "tag")), ["report.txt"])
        self.assertEqual(self.read("tag/report.txt"), "two")

    def test_what_the_user_cannot_read_is_reported_and_the_run_goes_on(self):
        self.write(self.source, "a.txt", "readable")
        self.write(self.source, "secret.txt", "not for the user")
        self.write(self.source, "locked/inner.txt", "behind a locked folder")
        self.write(self.source, "z/last.txt", "after them")
        os.chmod(os.path.join(self.source, "secret.txt"), 0)
        os.chmod(os.path.join(self.source, "locked"), 0)
        user, program = None, PROGRAM
        if os.geteuid() == 0:  # root reads anything: the run is made by another user, who owns the tree
            user = other_user(self)
            # The build may lie where that user cannot reach (a clone in
            # /root): the user runs a copy in the tree it owns.
            program = shutil.copy2(PROGRAM, os.path.join(self.root, "qelvoran"))
            os.chmod(self.root, 0o755)
            give_to(user.user, self.root)
        code, _ = self.run_program("/BACKUP /TYPE ALL /SOURCE C: /DEST D: /QUIET", preexec_fn=user, program=program)
        self.assertEqual(code, 2, self.stderr)
        self.assertIn("secret.txt", self.stderr)
        self.assertIn("locked", self.stderr)
        self.assertIn("access denied", self.stderr.lower())
        self.assertEqual(self.run_program("/RETRIEVE /TYPE ALL /SOURCE D: /DEST E: /QUIET", preexec_fn=user,
                                          program=program), (0, ""))
        self.assertEqual(self.read("a.txt"), "readable")
        self.assertEqual(self.read("z/last.txt"), "after them")
        self.assertFalse(os.path.exists(os.path.join(self.restore, "secret.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.restore, "locked", "inner.txt")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
