"""The program in a real terminal as a user meets it: the Diskspace figure of
a large disc, the frames in the C locale, and a fixed drive whose folder does
not exist. Run as: python3 test_screen_and_machine.py BUILD_DIR"""

import os
import re
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal import Terminal  # noqa: E402

PROGRAM = None

# The VT100 line-drawing letters the program uses, as the terminal draws them.
LINE_DRAWING = {"q": "─", "x": "│", "l": "┌", "k": "┐", "m": "└", "j": "┘", "t": "├", "u": "┤",
                "w": "┬", "v": "┴", "n": "┼", "0": "█", "a": "▒", "s": "⎽", "o": "⎺"}


def drawn_rows(captured):
    """The rows of `capture-pane -e` as the terminal draws them: colours
    dropped, letters between SO and SI shown as their line-drawing glyphs."""
    rows = []
    for line in captured.split("\n"):
        row, shifted = "", False
        for match in re.finditer(r"\x1b\[[0-9;]*m|\x0e|\x0f|(.)", line):
            if match.group(0) == "\x0e":
                shifted = True
            elif match.group(0) == "\x0f":
                shifted = False
            elif match.group(1) is not None:
                character = match.group(1)
                row += LINE_DRAWING.get(character, character) if shifted else character
        rows.append(row)
    return rows


class ScreenAndMachineTest(unittest.TestCase):
    def setUp(self):
        self._home = tempfile.TemporaryDirectory(prefix="qelv-home-")
        self.home = self._home.name
        self.addCleanup(self._home.cleanup)
        self.config = os.path.join(self.home, ".config", "qelvoran")
        os.makedirs(self.config)
        self.work = os.path.join(self.home, "work")
        os.mkdir(self.work)
        self.env = {name: value for name, value in os.environ.items() if not name.startswith(("XDG_", "LC_"))}
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        LANG="C.UTF-8", LC_ALL="C.UTF-8", ESCDELAY="25")

    def machine(self, text):
        with open(os.path.join(self.config, "machine.conf"), "w") as f:
            f.write(text)

    def start(self, command=None):
        term = Terminal(command or [PROGRAM], env=self.env, cwd=self.work)
        self.addCleanup(term.close)
        return term

    def wait_row(self, term, row, text, rows=None, timeout=10.0):
        """Waits until a row shows text; answers the rows."""
        deadline = time.monotonic() + timeout
        while True:
            screen = rows() if rows else term.screen()
            if row < len(screen) and text in screen[row]:
                return screen
            if time.monotonic() > deadline:
                self.fail(f"{text!r} did not appear on row {row}; the screen:\n" + "\n".join(screen))
            time.sleep(0.05)

    def test_diskspace_of_a_large_disc_stays_inside_the_frame(self):
        # 20 GB free has eleven digits: in bytes the figure would run over the
        # frame into column 67, outside the box, and stay on later screens.
        # The footer shows while a file is copied: a large sparse file of
        # zeros, compacted, keeps it up for a few seconds at little cost.
        with open(os.path.join(self.work, "zeros.bin"), "wb") as f:
            f.truncate(300 << 20)
        self.machine(f"C: fixed {self.work}\nD: optical {self.home}/d.vol capacity=20G\n")
        term = self.start()
        self.wait_row(term, 23, "Make a copy of files on disk.")
        term.type("bak")
        self.wait_row(term, 17, "╔")
        term.type("c")
        time.sleep(0.2)
        term.type("d")
        self.wait_row(term, 13, "Type C to continue")
        term.type("c")
        # 20 GB less the disc's own header, in K: 2097xxxxK in the nine cells.
        deadline = time.monotonic() + 30
        while True:
            screen = term.screen()
            footer = screen[23] if len(screen) > 23 else ""
            if re.fullmatch(r" 2097\d{4}K║", footer[56:67]):
                break
            if time.monotonic() > deadline:
                self.fail("the Diskspace figure did not show; the screen:\n" + "\n".join(screen))
            time.sleep(0.02)
        screen = self.wait_row(term, 10, "Total files processed: 1", timeout=60)
        self.assertEqual(screen[23][66:], "║", "\n".join(screen))
        term.type(" ")
        self.wait_row(term, 23, "Make a copy of files on disk.")  # the key after the message's is not typed ahead
        term.type("q")
        self.assertEqual(term.wait_exit(), 0)

    def test_frames_show_in_the_c_locale(self):
        self.env.update(LANG="C", LC_ALL="C")
        term = self.start()
        # The main frame, its sides and bottom, and the about box's single
        # frame; the terminal may show the screen in more than one piece, so
        # the test waits for the last of them.
        expected = {
            (7, 10, 67): "┌" + "─" * 55 + "┐",
            (8, 10, 11): "│",
            (8, 66, 67): "│",
            (24, 10, 67): "└" + "─" * 55 + "┘",
            (10, 26, 51): "┌" + "─" * 23 + "┐",
        }
        deadline = time.monotonic() + 10
        while True:
            rows = drawn_rows(term.screen_with_attributes())
            shown = {k: rows[k[0]][k[1]:k[2]] if k[0] < len(rows) else "" for k in expected}
            if shown == expected or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(shown, expected, "\n".join(rows))
        term.send("Escape")
        self.assertEqual(term.wait_exit(), 0)

    def test_a_missing_fixed_folder_is_made_and_named_by_its_line(self):
        restore = os.path.join(self.home, "restore", "new")
        self.machine(f"C: fixed {self.work}\nE: fixed {restore}\n")
        term = self.start(["sh", "-c", f"{PROGRAM}; echo EXIT=$?; sleep 30"])
        self.wait_row(term, 23, "Make a copy of files on disk.")
        self.assertTrue(os.path.isdir(restore))
        term.send("Escape")
        term.wait_for("EXIT=")
        text = term.history()
        self.assertIn(f"machine.conf:2: the folder of drive E: ({restore}) did not exist; it has been made, empty.",
                      text)
        self.assertIn("EXIT=0", text)

    def test_a_fixed_folder_that_cannot_be_made_stops_the_program(self):
        blocker = os.path.join(self.home, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder\n")
        self.machine(f"C: fixed {self.work}\n\nE: fixed {blocker}/restore\n")
        term = self.start(["sh", "-c", f"{PROGRAM}; echo EXIT=$?; sleep 30"])
        term.wait_for("EXIT=")
        text = term.history()
        self.assertIn(f"machine.conf:3: the folder of drive E: ({blocker}/restore) does not exist and cannot be made",
                      text)
        self.assertIn("EXIT=1", text)


if __name__ == "__main__":
    build = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(os.getcwd(), "build")
    PROGRAM = os.path.join(build, "qelvoran")
    unittest.main(verbosity=2)
