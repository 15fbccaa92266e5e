"""How the program ends in a real terminal (tmux): every message it prints
to a stream is seen after the terminal is given back, and every end says why.

Usage: python3 test_messages_and_endings.py BUILD_DIR
"""

import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixtures import temporary_folder  # noqa: E402
from terminal import Terminal, private_env, without_summary  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")
DISC_TOOL = os.path.join(BUILD, "tools", "qelv-disc")


class EndingsTest(unittest.TestCase):
    """C: a fixed disk with one file, D: an optical volume, A: an empty
    diskette drive."""

    def setUp(self):
        self.assertTrue(os.path.exists(PROGRAM), PROGRAM + " is not built")
        self.root = temporary_folder(self, "qelv-endings-")
        self.fixed = os.path.join(self.root, "c")
        os.makedirs(os.path.join(self.fixed, "DOCS"))
        with open(os.path.join(self.fixed, "DOCS", "A.TXT"), "w") as f:
            f.write("a" * 5000)
        self.env = private_env(self.root)
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "qelvoran")
        os.makedirs(config)
        with open(os.path.join(config, "machine.conf"), "w") as conf:
            conf.write(f"C: fixed {self.fixed}\n"
                       f"D: optical {self.root}/d.vol capacity=16M\n"
                       f"A: diskette {self.root}/no-diskette.img\n")

    def terminal(self, command, **options):
        return Terminal(["sh", "-c", command], env=self.env, cwd=self.root, **options)

    def test_a_disk_that_cannot_be_read_is_reported_after_the_screen(self):
        # An empty diskette drive as the target: its first sector cannot be
        # read.
        with self.terminal(f"{PROGRAM} /SOURCE C: /DEST A:") as term:
            self.assertEqual(term.wait_exit(), 255)
            self.assertIn("Disk is unreadable. Program cannot continue.", term.history())

    def test_a_drive_the_machine_lacks_is_named_with_its_machine_description(self):
        # The refusal is shown on the screen and waits for its key; the
        # drive and the description it is missing from stay on the terminal.
        with self.terminal(f"{PROGRAM} /SOURCE C: /DEST Q:") as term:
            term.wait_for("Drive Q: is not in machine.conf.")
            term.send("Enter")
            self.assertEqual(term.wait_exit(), 1)
            conf = os.path.join(self.env["XDG_CONFIG_HOME"], "qelvoran", "machine.conf")
            self.assertIn(f"qelvoran: drive Q: is not in {conf}", term.history())
            self.assertIn("refused: Drive Q: is not in machine.conf.", term.history())
            self.assertNotIn("Disk is unreadable", term.history())

    def test_an_unknown_terminal_type_is_refused_with_a_message(self):
        with self.terminal(PROGRAM, term="foo") as term:
            self.assertEqual(term.wait_exit(), 1)
            text = term.history()
            self.assertIn('qelvoran: the terminal type "foo" (TERM) is not known', text)
            self.assertNotIn("qelvoran: qelvoran:", text)

    def disc(self):
        done = subprocess.run([DISC_TOOL, "list", os.path.join(self.root, "d.vol")], capture_output=True,
                              text=True, check=True)
        return [line.split(" [")[0] for line in done.stdout.splitlines() if line.startswith("\\")]

    def run_with_pid(self, command, then="", before=""):
        """A terminal whose shell runs the command (after `before`), then
        `then`; with the command's process id once it has started."""
        pid_file = os.path.join(self.root, "pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        term = self.terminal(f"trap : QUIT; sh -c '{before} echo $$ > {pid_file}; exec {command}'; {then}")
        deadline = time.monotonic() + 10
        while True:
            with open(pid_file) if os.path.exists(pid_file) else open(os.devnull) as f:
                pid = f.read().strip()
            if pid:
                return term, int(pid)
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)

    def test_quit_and_term_give_the_terminal_back_and_keep_the_archive_stamps(self):
        # The list backup stops at its question; the signal ends it there.
        words = self.write_list().replace("\\", "\\\\")
        for name, send, code in (("SIGQUIT", lambda term, pid: term.send("C-\\"), 131),
                                 ("SIGTERM", lambda term, pid: os.kill(pid, signal.SIGTERM), 143)):
            with self.subTest(signal=name):
                if os.path.exists(os.path.join(self.root, "d.vol")):
                    os.remove(os.path.join(self.root, "d.vol"))
                term, pid = self.run_with_pid(f"{PROGRAM} {words}",
                                              then='echo "ended with $?"; sleep 60')
                with term:
                    term.wait_for("ELSEWHERE")
                    send(term, pid)
                    term.wait_for(f"ended with {code}")
                    self.assertFalse(term.alternate_screen())
                    self.assertTrue(term.cursor()[2])  # the cursor shows again
                    self.assertIn("qelvoran: the operation was given up: ended by signal", term.text())
                # The stamp of the copied file was saved: an incremental
                # backup finds nothing new.
                done = subprocess.run([PROGRAM, "/SOURCE", "C:", "/DEST", "D:"], env=self.env, cwd=self.root,
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(self.disc().count("\\DOCS\\A.TXT"), 1)

    def write_list(self):
        """A list that copies DOCS\\A.TXT, then names a file on the target
        drive, which asks whether to go on."""
        with open(os.path.join(self.fixed, "BACKUP.LST"), "w") as f:
            f.write("C:\\DOCS\\A.TXT\nD:\\ELSEWHERE.TXT\n")
        return "/TYPE LIST /LISTFILE C:\\BACKUP.LST /DEST D:"

    def test_an_abandoned_batch_run_says_why_on_the_error_stream(self):
        expected = ('qelvoran: the operation was given up: there was no terminal to answer '
                    '"D:\\ELSEWHERE.TXT Source and target cannot be on the same drive. D '
                    'Type C to continue or A abort the function.".\n')
        words = self.write_list()
        # No terminal at all (cron).
        done = subprocess.run([PROGRAM, *words.split()], env=self.env, cwd=self.root, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60, start_new_session=True)
        self.assertEqual((done.returncode, without_summary(done.stderr)), (1, expected))
        # In a terminal, with the output redirected.
        out, err = os.path.join(self.root, "out"), os.path.join(self.root, "err")
        words = words.replace("\\", "\\\\")
        with self.terminal(f"{PROGRAM} {words} > {out} 2> {err}") as term:
            self.assertEqual(term.wait_exit(), 1)
        with open(err) as f:
            self.assertEqual(without_summary(f.read()), expected)

    def test_a_quiet_run_takes_no_screen_until_it_asks(self):
        recorded = os.path.join(self.root, "recorded")
        # Started by a key once the output is recorded.
        with self.terminal(f'echo a line of the user; read go; {PROGRAM} /SOURCE C: /DEST D: /QUIET; '
                           f'echo "ended with $?"; sleep 60') as term:
            term.wait_for("a line of the user")
            term.record(recorded)
            term.send("Enter")
            term.wait_for("ended with 0")
            self.assertIn("a line of the user", term.text())
        self.assertEqual(self.disc(), ["\\DOCS\\A.TXT"])
        with open(recorded, "rb") as f:
            self.assertNotIn(b"\x1b[?1049h", f.read())  # never on the alternate screen

        # A question is shown, and answered.
        words = self.write_list().replace("\\", "\\\\")
        with self.terminal(f"{PROGRAM} {words} /QUIET") as term:
            term.wait_for("Type C to continue or A abort the function.")
            term.type("c")
            self.assertEqual(term.wait_exit(), 0)

    def test_a_batch_run_in_a_small_terminal_says_it_has_no_screen(self):
        with self.terminal(f"{PROGRAM} /SOURCE C: /DEST D:", columns=70, rows=20) as term:
            self.assertEqual(term.wait_exit(), 0)
            history = term.history().replace("\n", "")
            self.assertIn("qelvoran: the terminal has 70 x 20 characters; it needs at least 80 x 25. "
                          "The batch run goes on without a screen", history)
        self.assertEqual(self.disc(), ["\\DOCS\\A.TXT"])

    @staticmethod
    def running(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().split()[2] != "Z"
        except FileNotFoundError:
            return False

    def test_a_terminal_that_goes_away_ends_the_program(self):
        # SIGHUP ignored (nohup): the closed terminal must still end the run.
        err = os.path.join(self.root, "err")
        term, pid = self.run_with_pid(f"{PROGRAM} 2> {err}", before='trap "" HUP;')
        term.wait_for("Retrieve")
        term.close()
        deadline = time.monotonic() + 10
        while self.running(pid):
            self.assertLess(time.monotonic(), deadline, "the program did not end")
            time.sleep(0.05)
        with open(err) as f:
            self.assertEqual(f.read(), "qelvoran: the terminal went away.\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
