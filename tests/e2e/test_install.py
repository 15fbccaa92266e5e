"""The install rules and the help text: `cmake --install` into a temporary
prefix puts the four commands, the three manual pages and the example
translation and colour files in place, and the installed program prints its
command-line forms for --help and -h.
Run as: python3 test_install.py BUILD_DIR"""

import os
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = None


class InstallTest(unittest.TestCase):
    def setUp(self):
        self._prefix = tempfile.TemporaryDirectory(prefix="qelv-prefix-")
        self.prefix = self._prefix.name
        self.addCleanup(self._prefix.cleanup)
        self.env = dict(os.environ, HOME=self.prefix, XDG_CONFIG_HOME=os.path.join(self.prefix, "config"),
                        XDG_DATA_HOME=os.path.join(self.prefix, "data"))

    def install(self):
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix], check=True,
                       capture_output=True, text=True, env=self.env)

    def run_installed(self, *words):
        return subprocess.run([os.path.join(self.prefix, "bin", "qelvoran"), *words], capture_output=True,
                              text=True, env=self.env, stdin=subprocess.DEVNULL, timeout=60)

    def test_commands_and_manual_pages(self):
        self.install()
        for command in ("qelvoran", "krimp", "qelv-disc", "qelv-format"):
            path = os.path.join(self.prefix, "bin", command)
            self.assertTrue(os.access(path, os.X_OK), path)
        for page in ("qelvoran.1", "krimp.1", "qelv-disc.1", "qelv-format.1"):
            path = os.path.join(self.prefix, "share", "man", "man1", page)
            with open(path) as f:
                self.assertTrue(f.read().startswith(".TH "), path)
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
        for example in ("english.nls", "german.nls", "blue.colors"):
            installed = os.path.join(self.prefix, "share", "doc", "qelvoran", "examples", example)
            with open(installed, "rb") as f, open(os.path.join(source, example), "rb") as g:
                self.assertEqual(f.read(), g.read(), installed)

    def test_help_prints_the_command_line_forms(self):
        self.install()
        for word in ("--help", "-h"):
            with self.subTest(word=word):
                done = self.run_installed(word)
                self.assertEqual(done.returncode, 0)
                self.assertTrue(done.stdout.startswith("Usage: qelvoran"), done.stdout)
                for form in ("/NLS FILE", "/COLOR FILE", "/LISTFILE", "/QUIET"):
                    self.assertIn(form, done.stdout)
                self.assertEqual(done.stderr, "")
        # A batch word is still a batch word, and help takes no other words.
        for words in (["/HELP"], ["--help", "/BACKUP"]):
            with self.subTest(words=words):
                done = self.run_installed(*words)
                self.assertEqual(done.returncode, 0)
                self.assertIn("Invalid batch command.", done.stdout)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(os.getcwd(), "build")
    unittest.main(verbosity=2)
