"""A tree with the shapes of a user's disk backed up to an optical volume
and retrieved to an empty fixed disk with the built program in batch mode,
without any terminal; then incremental backups after nothing and after two
edits.

Usage: python3 test_backup_retrieve.py BUILD_DIR
"""
import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixtures import files_as_backed_up, folders_as_backed_up, make_tree, temporary_folder, tree_entries  # noqa: E402
from terminal import without_summary  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")
DISC_TOOL = os.path.join(BUILD, "tools", "qelv-disc")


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
        cls.root = temporary_folder(cls, "qelv-e2e-")
        cls.machine = Machine(cls.root)
        links = make_tree(cls.machine.source, cls.root)
        cls.backed_up = files_as_backed_up(cls.machine.source)
        cls.files = sorted(cls.backed_up)
        cls.left_out = sorted("C:\\" + link.replace("/", "\\") for link in links if link not in cls.backed_up)

    def test_backup_retrieve_and_incremental(self):
        m = self.machine

        # The links a backup does not keep are named as not copied.
        code, output = m.run("/BACKUP", "/TYPE", "ALL", "/SOURCE", "C:", "/DEST", "D:", "/QUIET")
        self.assertEqual(code, 2, output)
        named = sorted(line.split(": ")[2] for line in output.splitlines() if line.startswith("qelvoran: not copied: "))
        self.assertEqual(named, self.left_out, output)
        listing = m.disc_listing()
        self.assertEqual(len(listing), len(self.files))

        code, output = m.run("/RETRIEVE", "/TYPE", "ALL", "/SOURCE", "D:", "/DEST", "E:", "/QUIET")
        self.assertEqual((code, output), (0, ""))
        # Every file comes back as a plain file with its content, a link to
        # a file in the tree as its target's copy; links to folders, out of
        # the tree or to nothing are left out (named above). Every folder comes back, one
        # with no file in it too.
        expected = set(self.files) | set(folders_as_backed_up(m.source))
        self.assertEqual(tree_entries(m.target), sorted(expected))
        for relative, content in self.backed_up.items():
            with open(os.path.join(m.target, relative), "rb") as f:
                self.assertTrue(f.read() == content, relative)
        self.assertEqual(sorted(os.listdir(os.path.join(m.target, "case"))),
                         ["Folder", "Index.html", "folder", "index.html"])
        for relative in self.files:
            original = os.stat(os.path.join(m.source, relative)).st_mtime
            restored = os.stat(os.path.join(m.target, relative)).st_mtime
            self.assertLessEqual(abs(original - restored), 2.0, relative)

        # Nothing has changed: an Incremental backup copies nothing.
        code, _ = m.run("/BACKUP", "/TYPE", "INCREMENTAL", "/SOURCE", "C:", "/DEST", "D:", "/QUIET")
        self.assertEqual(code, 2)  # the links named again
        self.assertEqual(m.disc_listing(), listing)

        # A host program edits two files: exactly those are copied again.
        plain = [relative for relative in self.files if not os.path.islink(os.path.join(m.source, relative)) and
                 os.stat(os.path.join(m.source, relative)).st_mode & stat.S_IWUSR]
        edited = plain[:: len(plain) // 2][:2]
        for relative in edited:
            with open(os.path.join(m.source, relative), "a") as f:
                f.write("an edit\n")
        code, _ = m.run("/BACKUP", "/SOURCE", "C:", "/DEST", "D:", "/QUIET")
        self.assertEqual(code, 2)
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
