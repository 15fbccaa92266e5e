"""The list builder in a real terminal (80 x 25): a machine of two fixed disks
(C:, E:) and an optical disc (D:); the tree of a folder tree walked with
every move key, files marked, annotated and added by name, the list saved on
E: and checked byte for byte, then a batch Backup by that list; and the
versions of a file on the disc, one of them marked, saved and retrieved.

Usage: python3 test_list_builder.py BUILD_DIR
"""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixtures import temporary_folder  # noqa: E402
from terminal import Terminal  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")
DISC_TOOL = os.path.join(BUILD, "tools", "qelv-disc")
LINE = "─"


def chained(name):
    """A tree level of a one-child chain: the name, then lines to the next level."""
    return name + LINE * (15 - len(name))


class ListBuilderTest(unittest.TestCase):
    def setUp(self):
        self.root = temporary_folder(self, "qelv-lb-")
        self.c = os.path.join(self.root, "c")
        self.e = os.path.join(self.root, "e")
        self.volume = os.path.join(self.root, "d.vol")
        config = os.path.join(self.root, "config", "qelvoran")
        for folder in (self.c, self.e, config, os.path.join(self.root, "home")):
            os.makedirs(folder)
        with open(os.path.join(config, "machine.conf"), "w") as conf:
            conf.write(f"C: fixed {self.c}\nD: optical {self.volume} capacity=32M\nE: fixed {self.e}\n")
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        LANG="C.UTF-8", LC_ALL="C.UTF-8", ESCDELAY="25")
        for name in ("XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
            self.env.pop(name, None)

    def write(self, relative, text):
        path = os.path.join(self.c, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def batch(self, line):
        done = subprocess.run([PROGRAM, *line.split()], env=self.env, cwd=self.root, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120, start_new_session=True)
        return done.returncode, done.stdout

    def disc(self):
        done = subprocess.run([DISC_TOOL, "list", self.volume], capture_output=True, text=True, check=True)
        return [line.split(" [")[0] for line in done.stdout.splitlines() if line.startswith("\\")]

    # --- the terminal ---
    def key(self, *keys, settle=0.3):
        """Sends keys one by one: a key that arrives while the program is
        still busy with the one before is dropped, as the PC's keyboard
        buffer was emptied before each key was read."""
        for k in keys:
            self.term.send(k)
            time.sleep(settle)

    def eventually(self, check, timeout=5.0):
        """Waits until check(rows) holds; returns the rows."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.rows()
            if check(rows):
                return rows
            if time.monotonic() > deadline:
                self.fail("the screen:\n" + "\n".join(rows[:25]))
            time.sleep(0.05)

    def type(self, text):
        """Types slowly: the line editor drops keys typed ahead of it."""
        for c in text:
            self.term.type(c)
            time.sleep(0.06)

    def rows(self):
        return [line.ljust(80) for line in self.term.screen()] + [" " * 80] * 25

    def create_a_list(self, drive):
        self.term.wait_for("Backup")
        for letter in "blc":
            self.key(letter)
        self.term.wait_for("Type in drive letter and hit ENTER :")
        self.type(drive)
        self.key("Enter")
        self.term.wait_for("Select a subdirectory")

    def save_list(self, name):
        self.key("F2")
        self.term.wait_for("Type in the file name for the list and hit ENTER :")
        self.type(name)
        self.key("Enter")
        self.term.wait_for("Copy files named in a list file.")  # back in the list sub-menu

    def test_tree_marking_annotation_save_and_backup(self):
        self.write("A/L1/L2/L3/L4/L5/L6/deep.txt", "deep")
        for name in ("My Notes.txt", "a-long-file-name-beyond-fifteen.txt", "caf\u00e9.txt", "plain.txt",
                     "report[2].txt"):
            self.write("B/" + name, "content of " + name)
        self.write("E2/x.txt", "x")
        self.write("E2/y.txt", "y")
        # Folders enough that the tree is longer than its window, some with
        # folders of their own, all sorting before the last ones.
        for n in range(30):
            self.write(f"zdoc/doc{n:02}/" + "sub/" * (n % 3) + "file.txt", str(n))
        for n in range(20):
            os.makedirs(os.path.join(self.c, "zdoc", f"extra{n:02}"))

        with Terminal([PROGRAM], env=self.env, cwd=self.c) as self.term:
            self.create_a_list("c")
            rows = self.rows()
            self.assertEqual(rows[5].rstrip(), "   C:\\" + LINE * 10 + "┬─" + chained("A") + chained("L1") +
                             chained("L2") + chained("L3"))
            self.assertEqual(rows[6][:19], "                ├─B")
            self.assertEqual(rows[7][:20], "                ├─E2")
            self.assertTrue(rows[8].startswith("                └─zdoc"), rows[8])
            self.assertIn("F2= Save    F3= Quit     F4= New Tree", rows[23])

            # Five levels to the right: the window shifts one level, the
            # root's connectors stand in columns 1 and 2.
            self.key("Right", "Right", "Right", "Right", "Right")
            rows = self.eventually(lambda rows: rows[5][1:3] == "┬─")
            self.assertEqual(rows[5][1:3], "┬─")
            self.assertEqual(rows[5][3:].rstrip(), chained("A") + chained("L1") + chained("L2") + chained("L3") +
                             "L4" + LINE * 13)
            self.key("Right", "Right")  # L6: two more shifts
            self.eventually(lambda rows: rows[5][3:].startswith(chained("L2")))
            self.key("Left", "Home")
            self.eventually(lambda rows: rows[5].startswith("   C:\\"))
            self.key("End")  # the last folder, on the window's last row
            self.eventually(lambda rows: rows[21].strip() == "└─extra19")
            self.key("PageUp", "C-Left", "C-Right", "Up", "Down", "PageDown", "Home")
            self.eventually(lambda rows: rows[5].startswith("   C:\\" + LINE * 10 + "┬─A"))

            # B's files: marked, unmarked, annotated.
            self.key("Right", "Down", "Enter")
            self.term.wait_for("Default")
            rows = self.rows()
            self.assertEqual(rows[5][1:16], "My Notes.txt   ")
            self.assertEqual(rows[6][1:16], "a-long-file-na»")
            self.assertEqual(rows[7][1:9], "café.txt")
            self.key("a")
            self.eventually(lambda rows: all(rows[r][0] == "►" for r in range(5, 10)))
            self.key("u")
            self.eventually(lambda rows: all(rows[r][0] == " " for r in range(5, 10)))
            self.key("space", "Down", "space", "Down", "Down", "space")
            self.key("n")
            self.term.wait_for("Annotate a file")
            self.type("note one")
            self.key("Enter")
            self.key("Down", "space")
            self.eventually(lambda rows: rows[9][0] == "►" and "Attribute:A---" in rows[22])
            self.key("q")
            self.term.wait_for("Select a subdirectory")

            # E2: one file marked; F6 adds the other by name.
            self.key("Down", "Enter")
            self.term.wait_for("Default")
            self.key("space", "Escape")
            self.term.wait_for("Select a subdirectory")
            self.key("F6")
            self.term.wait_for(">C:\\E2\\")
            self.type("y.txt")
            self.key("Enter")
            self.save_list("E:\\my.lst")

        with open(os.path.join(self.e, "my.lst"), "rb") as f:
            lines = f.read()
        self.assertEqual(lines,
                         b'"C:\\B\\My Notes.txt"   \r\n'
                         b'C:\\B\\a-long-file-name-beyond-fifteen.txt\r\n'
                         b'C:\\B\\plain.txt' + b" " * 21 + b"note one\r\n"
                         b"C:\\B\\report[2].txt  \r\n"
                         b"C:\\E2\\x.txt" + b" " * 10 + b"\r\n"
                         b"C:\\E2\\y.txt" + b" " * 10 + b"\r\n")

        self.assertEqual(self.batch("/BACKUP /TYPE LIST /LISTFILE E:\\my.lst /SOURCE C: /DEST D: /QUIET"), (0, ""))
        self.assertEqual(sorted(self.disc()), sorted([
            "\\B\\My Notes.txt", "\\B\\a-long-file-name-beyond-fifteen.txt", "\\B\\plain.txt",
            "\\B\\report[2].txt", "\\E2\\x.txt", "\\E2\\y.txt"]))

    def test_versions_of_a_file_on_the_disc(self):
        for n, content in enumerate(("first", "second version", "third")):
            self.write("V/f.txt", content)
            stamp = time.mktime((2001 + n, 1 + n, 1 + n, 10, 0, 0, 0, 0, -1))
            os.utime(os.path.join(self.c, "V", "f.txt"), (stamp, stamp))
            self.assertEqual(self.batch("/BACKUP /TYPE ALL /SOURCE C: /DEST D: /QUIET"), (0, ""))
        self.assertEqual(self.disc(), ["\\V\\f.txt"] * 3)

        with Terminal([PROGRAM], env=self.env, cwd=self.c) as self.term:
            self.create_a_list("d")
            self.key("Right", "Enter")
            self.term.wait_for("F5= Versions")
            self.key("F5")
            self.term.wait_for("[3]    f.txt")
            rows = self.rows()
            self.assertEqual([rows[r][1:13] for r in range(5, 9)],
                             ["f.txt       ", "[1]    f.txt", "[2]    f.txt", "[3]    f.txt"])
            dates = []
            for n, date in enumerate(["Date: 1/01/01", "Date: 2/02/02", "Date: 3/03/03"]):
                self.key("Down")
                self.eventually(lambda rows: rows[22].startswith(date) and "Attribute:A---" in rows[22])
            self.key("Up", "space", "F5")  # F5 on a version entry changes nothing
            self.assertEqual(self.rows()[9].strip(), "")
            self.key("Escape")
            self.term.wait_for("Select a subdirectory")
            self.save_list("C:\\v.lst")

        with open(os.path.join(self.c, "v.lst"), "rb") as f:
            self.assertEqual(f.read(), b"D:\\V\\f.txt[2]" + b" " * 13 + b"\r\n")
        self.assertEqual(self.batch("/RETRIEVE /TYPE LIST /LISTFILE C:\\v.lst /SOURCE D: /DEST E: /QUIET"), (0, ""))
        with open(os.path.join(self.e, "V", "f.txt")) as f:
            self.assertEqual(f.read(), "second version")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
