"""The terminal console in a real terminal (tmux): colours and the
monochrome rendering, the size check, and the user's screen given back."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal import Terminal  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
PROGRAM = os.path.join(os.path.abspath(BUILD), "qelvoran")


class TerminalConsoleTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(PROGRAM), PROGRAM + " is not built")
        self.home = tempfile.TemporaryDirectory(prefix="qelv-home-")
        home = self.home.name
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_DATA_HOME=os.path.join(home, "data"))

    def tearDown(self):
        self.home.cleanup()

    def run_in_shell(self, script, **options):
        return Terminal(["sh", "-c", script], env=self.env, cwd=self.home.name, **options)

    def test_colours_and_the_users_screen_given_back(self):
        with self.run_in_shell(f"echo a line of the user; {PROGRAM}") as term:
            term.wait_for("Retrieve")
            screen = term.screen()
            self.assertEqual(screen[7][10], "╔")
            self.assertIn("Backup", screen[8])
            # The highlighted label: black on light grey (attribute 70h).
            row = term.screen_with_attributes().split("\n")[8]
            self.assertIn("\x1b[30m\x1b[47mBackup", row)
            self.assertNotIn("a line of the user", term.text())  # the alternate screen
            term.send("Escape")
            self.assertEqual(term.wait_exit(), 0)
            self.assertIn("a line of the user", term.history())

    def test_monochrome_terminal_shows_reverse_instead_of_colours(self):
        with self.run_in_shell(PROGRAM, term="vt100") as term:
            term.wait_for("Retrieve")
            row = term.screen_with_attributes().split("\n")[8]
            self.assertRegex(row, r"\x1b\[[0-9;]*7m(\x1b\[[0-9;]*m)*Backup")
            self.assertNotIn("\x1b[47m", row)
            term.send("Escape")
            self.assertEqual(term.wait_exit(), 0)

    def test_too_small_terminal_is_refused_with_a_message(self):
        with self.run_in_shell(f"{PROGRAM}", columns=79, rows=25) as term:
            self.assertNotEqual(term.wait_exit(), 0)
            self.assertIn("at least 80 x 25", term.history())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
