"""The translation and colour patch on a copy of the built program in a
temporary folder: the shipped German translation and colour scheme show on
the copy's next start, in a real terminal (tmux); the running program keeps
its texts; a folder the user cannot write to, a full disk and an end signal
leave the copy as it was. Run as: python3 test_patch.py BUILD_DIR"""

import fcntl
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixtures import other_user  # noqa: E402
from terminal import Terminal, cells, private_env  # noqa: E402

BUILD_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD_DIR, "qelvoran")
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
GERMAN = os.path.join(EXAMPLES, "german.nls")
ENGLISH = os.path.join(EXAMPLES, "english.nls")
COLOURS = os.path.join(EXAMPLES, "blue.colors")

GERMAN_BAR = "║  Sichern              Zurückholen              Ende   ║"
ENGLISH_BAR = "║  Backup               Retrieve                 Quit   ║"
HELP_ROW, HELP_COLUMN = 23, 13


def read(path):
    with open(path, "rb") as f:
        return f.read()


def colour_table(path):
    data = read(path)
    at = data.index(b"PATCH-" + b"COLOR\0") + 12
    return data[at:at + 34]


class PatchTest(unittest.TestCase):
    def setUp(self):
        self._home = tempfile.TemporaryDirectory(prefix="qelv-patch-")
        self.home = self._home.name
        self.env = private_env(self.home)
        self.work = os.path.join(self.home, "work")
        os.mkdir(self.work)
        self.bin = os.path.join(self.home, "bin")
        os.mkdir(self.bin)
        self.program = os.path.join(self.bin, "qelvoran")
        shutil.copy2(PROGRAM, self.program)

    def tearDown(self):
        os.chmod(self.bin, 0o755)
        self._home.cleanup()

    def patch(self, *words, preexec_fn=None):
        return subprocess.run([self.program, *words], env=self.env, cwd=self.work, capture_output=True,
                              text=True, timeout=60, preexec_fn=preexec_fn)

    def start(self):
        term = Terminal([self.program], env=self.env, cwd=self.work)
        self.addCleanup(term.close)
        return term

    def folder_names(self):
        return sorted(os.listdir(self.bin))

    def test_german_translation_shows_on_the_next_start(self):
        running = self.start()
        running.wait_cells(8, 10, ENGLISH_BAR)

        done = self.patch("/NLS", GERMAN)
        self.assertEqual((done.returncode, done.stdout), (0, "translating..."), done.stderr)
        self.assertEqual(self.folder_names(), ["qelvoran"])

        # The program that was running keeps its texts.
        running.send("Right")
        running.wait_cells(HELP_ROW, HELP_COLUMN, "Get copies of files from a backup disk.")
        running.send("Escape")
        self.assertEqual(running.wait_exit(), 0)

        term = self.start()
        term.wait_cells(8, 10, GERMAN_BAR)
        term.wait_cells(HELP_ROW, HELP_COLUMN, "Eine Kopie der Dateien auf Platte anlegen.")
        # B no longer selects anything; S (Sichern) opens the Backup sub-menu.
        term.type("b")
        time.sleep(0.3)
        self.assertNotIn("Inkrementell", term.text())
        term.type("s")
        term.wait_cells(10, 13, "║ Inkrementell   ║")
        term.wait_cells(HELP_ROW, HELP_COLUMN, "Nur geänderte Dateien sichern.")
        term.type("a")
        term.wait_cells(13, 14, "║ Normal ║")
        term.wait_cells(14, 14, "║ Krimp  ║")
        term.type("n")
        term.wait_cells(18, 13, "║   <==Von welchem Laufwerk kopieren?       ║")
        term.type("c")
        term.wait_cells(18, 14, "C")
        term.type("d")
        term.wait_cells(10, 12, "Bereit, alle Dateien zu sichern.")
        term.wait_cells(11, 12, "von Laufwerk C: auf Laufwerk D:")
        term.wait_cells(13, 12, "W = weiter, A = Funktion abbrechen.")
        # The English letter does nothing; the German one goes on.
        term.type("c")
        time.sleep(0.3)
        term.wait_cells(13, 12, "W = weiter, A = Funktion abbrechen.")
        term.type("w")
        term.wait_cells(10, 12, "Verarbeitete Dateien insgesamt: 0")
        term.type(" ")
        term.wait_cells(HELP_ROW, HELP_COLUMN, "Eine Kopie der Dateien auf Platte anlegen.")
        # E, the translated quit letter, leaves the main menu.
        term.type("e")
        self.assertEqual(term.wait_exit(), 0)

    def test_english_file_gives_back_the_program_texts(self):
        self.assertEqual(self.patch("/NLS", GERMAN).returncode, 0)
        done = self.patch("/nls", ENGLISH)
        self.assertEqual(done.returncode, 0, done.stdout)
        term = self.start()
        term.wait_cells(8, 10, ENGLISH_BAR)
        term.wait_cells(HELP_ROW, HELP_COLUMN, "Make a copy of files on disk.")
        term.type("b")
        term.wait_cells(10, 13, "║ Incremental    ║")
        term.type("q")  # the quit letter is Q again
        deadline = time.monotonic() + 10
        while "Incremental" in term.text() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertNotIn("Incremental", term.text())
        term.type("q")
        self.assertEqual(term.wait_exit(), 0)

    def open_file_list(self, term):
        """From the German main menu to the list builder's file list."""
        term.wait_cells(8, 10, GERMAN_BAR)
        term.type("sdn")  # Sichern, Dateiliste, Neue Liste: the list builder
        term.wait_for("Laufwerksbuchstaben eingeben, dann ENTER :")
        term.type("c")
        term.wait_for(">C")  # Enter only once the letter is in: a key typed ahead of the field's read is dropped
        term.send("Enter")
        term.wait_for("Verzeichnis mit den Tasten Auf, Ab, Links, Rechts")
        term.send("Enter")

    def test_list_builder_menu_bar_translated_or_refused(self):
        self.assertEqual(self.patch("/NLS", GERMAN).returncode, 0)
        term = self.start()
        self.open_file_list(term)
        term.wait_for("Standard")
        bar = term.screen()[1]
        for label in ("Standard", "Alle", "Keine", "Notiz", "Ende"):
            self.assertIn(f" {label} ", bar)
        term.close()

        # Labels too long for the bar are refused by the translation.
        with open(GERMAN, "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(lines[100], b"Standard")  # help line 30, the first label
        lines[100] = b"Standardeinstellung-ohne-Markierung-aller-Dateien-im-Verzeichnis"
        broken = os.path.join(self.home, "broken.nls")
        with open(broken, "wb") as f:
            f.write(b"\r\n".join(lines))
        original = read(self.program)
        done = self.patch("/NLS", broken)
        self.assertEqual(done.returncode, 255)
        self.assertIn("Lines 101, 102, 103, 110 and 104 of the translation file have", done.stderr)
        self.assertEqual(read(self.program), original)

        # A label without a capital for its key: the list builder's internal
        # error ends the program once the file list is opened.
        lines[100] = b"standard"
        with open(broken, "wb") as f:
            f.write(b"\r\n".join(lines))
        self.assertEqual(self.patch("/NLS", broken).returncode, 0)
        term = Terminal(["sh", "-c", f"{self.program}; echo EXIT=$?; sleep 30"], env=self.env, cwd=self.work)
        self.addCleanup(term.close)
        self.open_file_list(term)
        screen = term.wait_for("EXIT=")
        self.assertIn("QUARN INTERNAL ERROR : CAN'T INITIALIZE KEY_STROKEEXIT=255", screen)
        self.assertNotIn("Sichern", screen)  # the terminal was given back first

    def test_colours_show_on_the_next_start(self):
        before = colour_table(self.program)
        done = self.patch("/COLOR", COLOURS)
        self.assertEqual((done.returncode, done.stdout), (0, ""), done.stderr)
        after = colour_table(self.program)
        self.assertEqual(after[0], 0x1E)  # COLORMAINBODY: yellow on blue
        self.assertEqual(after[1], 0x30)  # COLORINVMAINBODY: black on cyan
        self.assertEqual(after[2:4], before[2:4])  # the monochrome entries as shipped

        term = self.start()
        term.wait_cells(8, 10, ENGLISH_BAR)
        bar = term.screen_with_attributes().split("\n")[8]
        self.assertIn("\x1b[44m", bar)  # blue background
        self.assertIn("\x1b[93m", bar)  # yellow (bright) characters
        self.assertIn("\x1b[46m", bar)  # the highlight on cyan
        term.type("q")
        self.assertEqual(term.wait_exit(), 0)

    def test_a_folder_the_user_cannot_write_to_is_named(self):
        original = read(self.program)
        os.chmod(self.home, 0o755)
        os.chmod(self.bin, 0o555)
        drop, german, colours = None, GERMAN, COLOURS
        if os.geteuid() == 0:  # root writes anywhere: run as another user
            drop = other_user(self)
            # ... who reads copies of the files (the clone may lie in /root).
            german = shutil.copy2(GERMAN, self.home)
            colours = shutil.copy2(COLOURS, self.home)
        for words in (("/NLS", german), ("/COLOR", colours)):
            with self.subTest(words=words):
                done = self.patch(*words, preexec_fn=drop)
                self.assertEqual(done.returncode, 255)
                self.assertIn(f"Cannot write the patched program beside {self.program}: Permission denied",
                              done.stdout)
                self.assertEqual(read(self.program), original)

    def test_a_full_disk_during_the_copy_leaves_the_program_untouched(self):
        original = read(self.program)

        def small_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, resource.RLIM_INFINITY))
        for words in (("/NLS", GERMAN), ("/COLOR", COLOURS)):
            with self.subTest(words=words):
                done = self.patch(*words, preexec_fn=small_disk)
                self.assertEqual(done.returncode, 255)
                self.assertIn(f"Cannot write the patched copy of {self.program}: ", done.stdout)
                self.assertIn(f"{self.program} is unchanged.", done.stdout)
                self.assertEqual(read(self.program), original)
                self.assertEqual(self.folder_names(), ["qelvoran"])
                self.assertEqual(stat.S_IMODE(os.stat(self.program).st_mode),
                                 stat.S_IMODE(os.stat(PROGRAM).st_mode))

    def test_an_end_signal_ends_a_patch_that_waits_for_another(self):
        """The lock wait is the one wait of a patch run with no end of its
        own: each end signal, sent from outside, ends it with the program
        as it was and no copy left."""
        original = read(self.program)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(sig=sig.name), open(self.program, "rb") as held:
                fcntl.flock(held, fcntl.LOCK_EX)  # another patch run holds the program
                run = subprocess.Popen([self.program, "/COLOR", COLOURS], env=self.env, cwd=self.work,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    self.assertIn("waiting for another patch", run.stderr.readline())
                    run.send_signal(sig)
                    out, errors = run.communicate(timeout=30)
                finally:
                    run.kill()
                    run.wait()
                self.assertEqual(run.returncode, 128 + sig, out + errors)
                self.assertIn(f"qelvoran: ended by signal {int(sig)} (", errors)
                self.assertIn(f"{self.program} is unchanged.", errors)
                self.assertEqual(read(self.program), original)
                self.assertEqual(self.folder_names(), ["qelvoran"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
