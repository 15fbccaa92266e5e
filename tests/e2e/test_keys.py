"""Keys in a real terminal (tmux): a paste arrives whole in a field that
waits for text, and the keys of a PC keyboard beyond the terminal's usual set
(Alt with a letter, F11, F12, Shift-Tab) arrive as the PC gives them.

Usage: python3 test_keys.py BUILD_DIR
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixtures import temporary_folder  # noqa: E402
from terminal import Terminal, private_env  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")
LIST_PROMPT_ROW = 15


class KeysTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(PROGRAM), PROGRAM + " is not built")
        self.root = temporary_folder(self, "qelv-keys-")
        os.makedirs(os.path.join(self.root, "c"))
        self.env = private_env(self.root)
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "qelvoran")
        os.makedirs(config)
        with open(os.path.join(config, "machine.conf"), "w") as conf:
            conf.write(f"C: fixed {self.root}/c\nD: optical {self.root}/d.vol capacity=16M\n")

    def list_prompt(self):
        """The program at Backup, List of files, Use a list: the list file's
        name is asked on row 15 from column 14."""
        term = Terminal([PROGRAM], env=self.env, cwd=self.root)
        term.wait_for("Retrieve")
        term.type("blun")
        term.wait_for("=> ")
        return term

    def field(self, term):
        return term.screen()[LIST_PROMPT_ROW][14:40].rstrip()

    def field_becomes(self, term, text, timeout):
        """Whether the field shows exactly the text within the timeout."""
        deadline = time.monotonic() + timeout
        while self.field(term) != text:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def wait_field(self, term, text):
        """Waits for the field to show the text."""
        self.assertTrue(self.field_becomes(term, text, 10.0), f"the field shows {self.field(term)!r}")

    def test_a_paste_and_a_burst_of_keys_arrive_whole(self):
        with self.list_prompt() as term:
            # Keys that arrive at once (an expect script, keystrokes bunched
            # by SSH) are all taken by the field that reads them.
            term.type("xyz")
            self.wait_field(term, "XYZ")
            term.send("BSpace", "BSpace", "BSpace")
            self.wait_field(term, "")
            term.paste("c:\\lists\\a.lst")
            self.wait_field(term, "C:\\LISTS\\A.LST")
            term.send("Escape")

    def test_alt_letters_and_extended_keys_do_not_give_a_prompt_up(self):
        # In the editor an extended key is no character: ignored. Sent as Esc
        # and a letter, Alt-X would have given the prompt up.
        with self.list_prompt() as term:
            term.type("a")
            self.wait_field(term, "A")
            term.send("M-x", "F11", "F12", "BTab")
            # Nothing shows when the program has read those keys: a "b" that
            # arrives before it has is dropped with them as typed ahead, and
            # is typed again; the prompt stays all the while.
            for _ in range(5):
                term.type("b")
                if self.field_becomes(term, "AB", 2.0):
                    break
                self.assertEqual(self.field(term), "A")
            self.assertEqual(self.field(term), "AB")
            term.send("Escape")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
