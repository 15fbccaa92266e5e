"""How the program ends in a real terminal (tmux): every message it prints
to a stream is seen after the terminal is given back, and every end says why.

Usage: python3 test_messages_and_endings.py BUILD_DIR
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal import Terminal  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")


class EndingsTest(unittest.TestCase):
    """C: a fixed disk with one file, D: an optical volume, A: an empty
    diskette drive."""

    def setUp(self):
        if not os.path.exists(PROGRAM):
            self.skipTest("qelvoran is not built")
        self.root = tempfile.mkdtemp(prefix="qelv-endings-")
        self.fixed = os.path.join(self.root, "c")
        os.makedirs(os.path.join(self.fixed, "DOCS"))
        with open(os.path.join(self.fixed, "DOCS", "A.TXT"), "w") as f:
            f.write("a" * 5000)
        config = os.path.join(self.root, "config", "qelvoran")
        os.makedirs(config)
        with open(os.path.join(config, "machine.conf"), "w") as conf:
            conf.write(f"C: fixed {self.fixed}\n"
                       f"D: optical {self.root}/d.vol capacity=16M\n"
                       f"A: diskette {self.root}/no-diskette.img\n")
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def terminal(self, command, **options):
        return Terminal(["sh", "-c", command], env=self.env, cwd=self.root, **options)

    def test_a_disk_that_cannot_be_read_is_reported_after_the_screen(self):
        # An unknown drive letter and an empty diskette drive as the target:
        # the target's first sector cannot be read.
        for target in ("Q:", "A:"):
            with self.subTest(target=target), self.terminal(f"{PROGRAM} /SOURCE C: /DEST {target}") as term:
                self.assertEqual(term.wait_exit(), 255)
                self.assertIn("Disk is unreadable. Program cannot continue.", term.history())

    def test_an_unknown_terminal_type_is_refused_with_a_message(self):
        with self.terminal(PROGRAM, term="foo") as term:
            self.assertEqual(term.wait_exit(), 1)
            text = term.history()
            self.assertIn('qelvoran: the terminal type "foo" (TERM) is not known', text)
            self.assertNotIn("qelvoran: qelvoran:", text)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
