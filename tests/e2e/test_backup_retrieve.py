"""A real tree backed up to an optical volume and retrieved to an empty
fixed disk with the built program in batch mode, without any terminal; then
incremental backups after nothing and after two edits.

Usage: python3 test_backup_retrieve.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from terminal import without_summary

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")
DISC_TOOL = os.path.join(BUILD, "tools", "qelv-disc")
TREE_ORIGIN = "/usr/share/doc"
MIN_FILES = 2000


def copy_tree(origin, target):
    """A copy of the origin's regular files and folders, times kept; links
    are left out (the walk never follows them). Files and folders whose names
    differ only in letter case must come back as two: a small pair of each is
    added so that every host's tree has them."""
    shutil.copytree(origin, target, symlinks=True, ignore_dangling_symlinks=True)
    for folder, dirs, files in os.walk(target):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                os.unlink(path)
                if name in dirs:
                    dirs.remove(name)
            elif not os.path.isdir(path):
                os.chmod(path, 0o644)
    pair = os.path.join(target, "case-pair")
    os.makedirs(pair)
    for name, content in (("index.html", "lower case\n"), ("Index.html", "Upper Case, longer\n")):
        with open(os.path.join(pair, name), "w") as f:
            f.write(content)
    for folder, content in (("Folder", "in Folder\n"), ("folder", "in folder, longer\n")):
        os.makedirs(os.path.join(pair, folder))
        with open(os.path.join(pair, folder, "same.txt"), "w") as f:
            f.write(content)


class Machine:
    """A temporary home with a machine.conf: C: the tree, E: an empty
    folder, D: an optical volume."""

    def __init__(self, root):
        self.root = root
        self.source = os.path.join(root, "source")
        self.target = os.path.join(root, "target")
        self.volume = os.path.join(root, "backup.vol")
        config = os.path.join(root, "config", "qelvoran")
        os.makedirs(config)
        os.makedirs(self.target)
        with open(os.path.join(config, "machine.conf"), "w") as conf:
            conf.write(f"C: fixed {self.source}\n")
            conf.write(f"E: fixed {self.target}\n")
            conf.write(f"D: optical {self.volume} capacity=1G\n")
        self.env = dict(os.environ, HOME=os.path.join(root, "home"),
                        XDG_CONFIG_HOME=os.path.join(root, "config"),
                        XDG_DATA_HOME=os.path.join(root, "data"),
                        XDG_STATE_HOME=os.path.join(root, "state"),
                        XDG_CACHE_HOME=os.path.join(root, "cache"))
        os.makedirs(self.env["HOME"])

    def run(self, *words):
        """Runs the program with no terminal at all; answers the exit code
        and what it printed."""
        done = subprocess.run([PROGRAM, *words], env=self.env, cwd=self.root, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=600, start_new_session=True)
        return done.returncode, done.stdout + without_summary(done.stderr)

    def disc_listing(self):
        done = subprocess.run([DISC_TOOL, "list", self.volume], capture_output=True, text=True, check=True)
        return [line for line in done.stdout.splitlines() if line.startswith("\\")]


class BackupRetrieveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qelv-e2e-")
        cls.machine = Machine(cls.root)
        copy_tree(TREE_ORIGIN, cls.machine.source)
        cls.files = [os.path.relpath(os.path.join(folder, name), cls.machine.source)
                     for folder, _, names in os.walk(cls.machine.source) for name in names]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_backup_retrieve_and_incremental(self):
        m = self.machine
        self.assertGreaterEqual(len(self.files), MIN_FILES)

        code, output = m.run("/BACKUP", "/TYPE", "ALL", "/SOURCE", "C:", "/DEST", "D:", "/QUIET")
        self.assertEqual((code, output), (0, ""))
        listing = m.disc_listing()
        self.assertEqual(len(listing), len(self.files))

        code, output = m.run("/RETRIEVE", "/TYPE", "ALL", "/SOURCE", "D:", "/DEST", "E:", "/QUIET")
        self.assertEqual((code, output), (0, ""))
        diff = subprocess.run(["diff", "-r", m.source, m.target], capture_output=True, text=True)
        self.assertEqual(diff.returncode, 0, diff.stdout[:2000])
        self.assertEqual(sorted(os.listdir(os.path.join(m.target, "case-pair"))),
                         ["Folder", "Index.html", "folder", "index.html"])
        for relative in self.files:
            original = os.stat(os.path.join(m.source, relative)).st_mtime
            restored = os.stat(os.path.join(m.target, relative)).st_mtime
            self.assertLessEqual(abs(original - restored), 2.0, relative)

        # Nothing has changed: an Incremental backup copies nothing.
        code, _ = m.run("/BACKUP", "/TYPE", "INCREMENTAL", "/SOURCE", "C:", "/DEST", "D:", "/QUIET")
        self.assertEqual(code, 0)
        self.assertEqual(m.disc_listing(), listing)

        # A host program edits two files: exactly those are copied again.
        edited = sorted(self.files)[:: len(self.files) // 2][:2]
        for relative in edited:
            with open(os.path.join(m.source, relative), "a") as f:
                f.write("an edit\n")
        code, _ = m.run("/BACKUP", "/SOURCE", "C:", "/DEST", "D:", "/QUIET")
        self.assertEqual(code, 0)
        second_versions = [line for line in m.disc_listing() if " [2] " in line]
        self.assertEqual(len(second_versions), 2, second_versions)
        for relative in edited:
            dos_path = "\\" + relative.replace("/", "\\")
            self.assertTrue(any(line.startswith(dos_path + " [2] ") for line in second_versions), dos_path)

    def test_a_dialog_without_a_terminal_ends_with_exit_code_1(self):
        # The source is a fixed disk and so is the target: the message waits
        # for a key, which a run without a terminal cannot give.
        code, _ = self.machine.run("/BACKUP", "/TYPE", "ALL", "/SOURCE", "C:", "/DEST", "E:", "/QUIET")
        self.assertEqual(code, 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
