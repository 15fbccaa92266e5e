"""The program in a real terminal: the main menu, every path of the
cascading menus with each box in its place, the confirmation, leaving, and
the start-up refusals. Run as: python3 test_main_menu.py BUILD_DIR"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal import Terminal, cells, private_env  # noqa: E402

BUILD_DIR = None
PROGRAM = None

MAIN_BOX_TOP = "╔═══════════════════════════════════════════════════════╗"
MAIN_BOX_BOTTOM = "╚═══════════════════════════════════════════════════════╝"
BACKUP_HELP = "Make a copy of files on disk."
RETRIEVE_HELP = "Get copies of files from a backup disk."


def highlighted_columns(line):
    """The columns of a captured line (with escape sequences) whose background
    is not the terminal's default or black."""
    columns, column, background = set(), 0, None
    for match in re.finditer(r"\x1b\[([0-9;]*)m|(.)", line):
        if match.group(2) is not None:
            if background not in (None, "40", "49"):
                columns.add(column)
            column += 1
            continue
        for code in (match.group(1) or "0").split(";"):
            if code in ("0", "49") or code == "":
                background = None
            elif code == "7" or (len(code) == 2 and code[0] == "4"):
                background = code
    return columns


class ProgramTest(unittest.TestCase):
    def setUp(self):
        self._home = tempfile.TemporaryDirectory(prefix="qelv-home-")
        self.home = self._home.name
        self.env = private_env(self.home)
        # Drive C: of the default machine is the current folder: an empty one.
        self.work = os.path.join(self.home, "work")
        os.mkdir(self.work)

    def tearDown(self):
        self._home.cleanup()

    def start(self, command=None, columns=80, rows=25):
        term = Terminal(command or [PROGRAM], columns=columns, rows=rows, env=self.env, cwd=self.work)
        self.addCleanup(term.close)
        return term

    def wait_cells(self, term, row, column, text, timeout=10.0):
        """Waits until the screen shows text at row, column."""
        return term.wait_cells(row, column, text, timeout)

    def wait_main_menu(self, term, help_text=BACKUP_HELP):
        """Waits for the main menu: its help line, and no sub-menu below the bar."""
        self.wait_cells(term, 23, 13, help_text.ljust(52))
        self.wait_cells(term, 9, 11, " " * 55)
        self.wait_cells(term, 7, 10, MAIN_BOX_TOP)

    def type_field(self, term, text, row, column):
        """Types into a line editor one key at a time: it drops keys typed ahead."""
        for i, character in enumerate(text):
            term.type(character)
            self.wait_cells(term, row, column, text[:i + 1].upper())


class MainMenuTest(ProgramTest):
    def test_main_box_and_highlight(self):
        for columns, rows in ((80, 25), (100, 30)):
            with self.subTest(size=(columns, rows)):
                term = self.start(columns=columns, rows=rows)
                self.wait_main_menu(term)
                screen = term.screen()
                self.assertEqual(cells(screen, 24, 10, 57), MAIN_BOX_BOTTOM)
                self.assertEqual(cells(screen, 8, 10, 57),
                                 "║  Backup               Retrieve                 Quit   ║")
                bar = highlighted_columns(term.screen_with_attributes().split("\n")[8])
                self.assertEqual(bar, set(range(13, 19)))  # Backup
                term.send("Right")
                self.wait_main_menu(term, RETRIEVE_HELP)
                bar = highlighted_columns(term.screen_with_attributes().split("\n")[8])
                self.assertEqual(bar, set(range(34, 42)))  # Retrieve
                term.send("Left", "Left")
                self.wait_main_menu(term, "Exit QELVORAN.")
                term.send("Enter")
                self.assertEqual(term.wait_exit(), 0)

    def test_every_box_in_its_place(self):
        # keys from the main menu, the box's row and column, its first item line
        paths = [
            ("b", 9, 13, "║ Incremental    ║"),
            ("r", 9, 34, "║ All files     ║"),
            ("bi", 11, 14, "║ Normal          ║"),
            ("bin", 13, 15, "║ Normal ║"),
            ("bis", 14, 15, "║ Normal ║"),
            ("ba", 12, 14, "║ Normal ║"),
            ("bl", 13, 14, "║ Use a list       ║"),
            ("blu", 15, 15, "║ Normal ║"),
            ("bli", 17, 15, "║ Normal ║"),
            ("bls", 18, 15, "║ Normal ║"),
            ("rl", 13, 35, "║ Use a list       ║"),
        ]
        term = self.start()
        self.wait_main_menu(term)
        for keys, row, column, item in paths:
            with self.subTest(path=keys):
                term.type(keys)
                screen = self.wait_cells(term, row + 1, column, item)
                self.assertEqual(cells(screen, row, column, 1), "╔")
                term.send("Escape")
                self.wait_main_menu(term, BACKUP_HELP if keys[0] == "b" else RETRIEVE_HELP)
        # Arrows and Enter reach the same boxes: Backup, Down to All files.
        term.send("Left")
        self.wait_main_menu(term)
        term.send("Enter")
        self.wait_cells(term, 10, 13, "║ Incremental    ║")
        term.send("Down", "Enter")
        self.wait_cells(term, 13, 14, "║ Normal ║")
        term.send("Up", "Enter")  # Quit of the form box
        self.wait_main_menu(term)
        term.send("Escape")
        self.assertEqual(term.wait_exit(), 0)

    def choose(self, term, menu_keys, list_file, drives):
        """Menu keys, then the list file's name (or None) and the drive letters."""
        term.type(menu_keys)
        if list_file is not None:
            self.wait_cells(term, 15, 12, "=> ")
            self.type_field(term, list_file, 15, 14)
            term.send("Enter")
        self.wait_cells(term, 17, 13, "╔")
        # Each drive is one keystroke; the last one brings the next screen.
        for row, drive in enumerate(drives[:-1], start=18):
            self.type_field(term, drive, row, 14)
        term.type(drives[-1])

    def test_confirmation_for_every_function_and_type(self):
        prompt = "Type C to continue or A abort the function."
        cases = [
            ("binn", None, "ca", ["Ready to backup changed files.", "from drive C: to drive A: ", "",
                                 "Insert the target disk. A:", "", prompt]),
            ("ban", None, "ad", ["Ready to backup all files.", "from drive A: to drive D: ", "",
                                 "Insert the source disk. A:", "", prompt]),
            ("blun", "x.lst", "d", ["Ready to backup files listed in:", "X.LST to drive D:", "", prompt]),
            ("ra", None, "dc", ["Ready to retrieve all files.", "from drive D: to drive C: ", "", prompt]),
            ("ru", None, "dc", ["Ready to retrieve updated files.", "from drive D: to drive C: ", "", prompt]),
            # The default machine's only diskette drive is A:; a letter it
            # lacks (B:) is no diskette drive.
            ("rlu", "l.lst", "a", ["Ready to retrieve files listed in:", "L.LST to drive A:", "",
                                   "Insert the target disk. A:", "", prompt]),
            ("rlu", "l.lst", "b", ["Ready to retrieve files listed in:", "L.LST to drive B:", "", prompt]),
        ]
        term = self.start()
        self.wait_main_menu(term)
        for menu_keys, list_file, drives, lines in cases:
            with self.subTest(path=menu_keys):
                self.choose(term, menu_keys, list_file, drives)
                screen = self.wait_cells(term, 10 + len(lines) - 1, 12, prompt)
                for i, line in enumerate(lines):
                    self.assertEqual(cells(screen, 10 + i, 12, len(line)), line, "\n".join(screen))
                term.type("a")
                self.wait_main_menu(term, BACKUP_HELP if menu_keys[0] == "b" else RETRIEVE_HELP)
        # Continue runs the operation, and the main menu comes back.
        self.choose(term, "ban", None, "cd")
        self.wait_cells(term, 13, 12, prompt)
        term.type("c")
        self.wait_cells(term, 10, 12, "Total files processed: 0")
        term.type(" ")
        self.wait_main_menu(term)
        self.choose(term, "ban", None, "cc")
        self.wait_cells(term, 10, 12, "Source and target cannot be on the same drive.")
        term.type(" ")
        self.wait_main_menu(term)
        term.type("q")
        self.assertEqual(term.wait_exit(), 0)

    def test_leaving_gives_the_terminal_back(self):
        # The shell stays after the program, so its screen can be read as the
        # user sees it then.
        pid_file = os.path.join(self.home, "pid")
        program = f"sh -c 'echo $$ > {pid_file}; exec {PROGRAM}'"
        term = self.start(["sh", "-c", f"echo BEFORE-MARK; {program}; echo EXIT=$?; sleep 30"])
        self.wait_main_menu(term)
        # Ctrl-C is Ctrl-Break: it only raises a flag, the menu stays. (The
        # signal goes to the program alone: the shells around it would end.)
        with open(pid_file) as f:
            os.kill(int(f.read()), signal.SIGINT)
        term.send("Right")
        self.wait_main_menu(term, RETRIEVE_HELP)
        term.send("Escape")
        term.wait_for("EXIT=")
        screen = term.screen()
        self.assertEqual(screen[0:2], ["BEFORE-MARK", "EXIT=0"])
        self.assertNotIn(MAIN_BOX_TOP, "\n".join(screen))


class MediaKeyTest(ProgramTest):
    def test_ctrl_f4_puts_the_next_diskette_in(self):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "qelvoran")
        os.makedirs(folder)
        with open(os.path.join(folder, "machine.conf"), "w") as f:
            f.write(f"C: fixed {self.work}\nD: optical disc.vol capacity=1M\n"
                    f"A: diskette disk{{n}}.img\n")
        # A written diskette 1, laid by the program's own formatter: the key
        # goes on from it to a fresh number 2.
        subprocess.run([os.path.join(BUILD_DIR, "tools", "qelv-format"), "A:", "--image",
                        os.path.join(folder, "disk1.img")],
                       input="\n", text=True, capture_output=True, check=True, env=self.env)
        term = self.start(rows=26)
        self.wait_main_menu(term)
        self.wait_cells(term, 25, 0, "Ctrl-F4 puts the next medium into the drives")
        term.send("C-F4")
        self.wait_cells(term, 25, 0, "Ctrl-F4 put in A: disk2.img")
        # The 25 rows of the program are untouched by the key.
        self.wait_main_menu(term)
        term.type("q")
        self.assertEqual(term.wait_exit(), 0)
        # With no 26th row the news covers the last row for a moment, and
        # the program's row comes back.
        term = self.start(rows=25)
        self.wait_main_menu(term)
        bottom = term.screen()[24]
        term.send("C-F4")
        self.wait_cells(term, 24, 0, "Ctrl-F4 put in A: disk2.img")
        self.wait_cells(term, 24, 0, bottom)
        term.type("q")
        self.assertEqual(term.wait_exit(), 0)


class StartUpTest(ProgramTest):
    def test_too_small_a_terminal_is_refused(self):
        error_file = os.path.join(self.home, "stderr.txt")
        for columns, rows in ((79, 25), (80, 24)):
            with self.subTest(size=(columns, rows)):
                term = self.start(["sh", "-c", f"exec {PROGRAM} 2>{error_file}"], columns=columns, rows=rows)
                self.assertNotEqual(term.wait_exit(), 0)
                with open(error_file) as f:
                    self.assertIn("80", f.read())
                self.assertNotIn(MAIN_BOX_TOP, term.text())

    def run_plain(self, *words):
        return subprocess.run([PROGRAM, *words], env=self.env, cwd=self.work, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)

    def test_without_a_terminal(self):
        interactive = self.run_plain()
        self.assertNotEqual(interactive.returncode, 0)
        self.assertNotEqual(interactive.stderr, "")
        self.assertEqual(interactive.stdout, "")
        cases = [
            (["/HELP"], "Invalid batch command.\n"),
            (["/color"], ""),
            (["/NLS", "a", "b"], ""),
            (["/TYPE"], "Invalid batch command.\n"),
        ]
        for words, printed in cases:
            with self.subTest(words=words):
                result = self.run_plain(*words)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, printed)

    def test_unreadable_machine_description_stops_the_program(self):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "qelvoran")
        os.makedirs(folder)
        with open(os.path.join(folder, "machine.conf"), "w") as f:
            f.write("C: fixed .\nQ: teleporter nowhere\n")
        result = self.run_plain("/HELP")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("machine.conf:2:", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_refused_batch_command_in_a_terminal_stays_visible(self):
        term = self.start(["sh", "-c", f"{PROGRAM} /backup /nonsense; echo EXIT=$?; sleep 30"])
        term.wait_for("EXIT=")
        self.assertEqual(term.screen()[0:3],
                         ["Invalid batch command.", "qelvoran: /NONSENSE: not a batch word", "EXIT=0"])


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(os.getcwd(), "build")
    PROGRAM = os.path.join(BUILD_DIR, "qelvoran")
    unittest.main(verbosity=2)
