"""What the program guarantees for stored data, tried with the built program
in batch mode on real folders and volume images: data checked on read, a
failed retrieve that leaves the user's file as it was, media that never
appear on a fixed disk, a damaged disc said to be damaged, and the order in
which a backup makes things durable.

Usage: python3 test_data_safety.py BUILD_DIR
"""
import os
import pwd
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from fixtures import remove_tree  # noqa: E402
from terminal import Terminal, without_summary  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "qelvoran")
DISC_TOOL = os.path.join(BUILD, "tools", "qelv-disc")


def pattern(size, seed):
    """Bytes that do not compact to nothing and differ from file to file."""
    out = bytearray()
    x = seed * 2654435761 + 1
    while len(out) < size:
        x = (x * 1103515245 + 12345) % 2**32
        out += bytes([(x >> 16) & 0xFF])
    return bytes(out)


class Machine:
    """A temporary machine: fixed disks C: and E:, optical D: (by default in
    the folder beside them), its own home and XDG folders."""

    def __init__(self, volume=None, extra=""):
        self.root = tempfile.mkdtemp(prefix="qelv-safety-")
        self.c = os.path.join(self.root, "c")
        self.e = os.path.join(self.root, "e")
        self.volume = volume(self) if volume else os.path.join(self.root, "d.vol")
        for folder in (self.c, self.e, os.path.join(self.root, "home"), os.path.join(self.root, "config/qelvoran")):
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(self.root, "config/qelvoran/machine.conf"), "w") as conf:
            conf.write(f"C: fixed {self.c}\nE: fixed {self.e}\nD: optical {self.volume} capacity=16M\n{extra}")
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                        XDG_STATE_HOME=os.path.join(self.root, "state"))

    def close(self):
        remove_tree(self.root)

    def put(self, folder, relative, data):
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, folder, relative):
        with open(os.path.join(folder, relative), "rb") as f:
            return f.read()

    def run(self, line, prefix=(), limit_file_size=None, timeout=60):
        """Runs a batch command without a terminal: (exit code, stderr)."""
        def limits():
            if limit_file_size is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))
        done = subprocess.run([*prefix, PROGRAM, *line.split()], env=self.env, cwd=self.root,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout,
                              start_new_session=True, preexec_fn=limits)
        return done.returncode, without_summary(done.stderr)

    def disc(self, command="list"):
        done = subprocess.run([DISC_TOOL, command, self.volume], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


BACKUP = "/BACKUP /TYPE ALL /SOURCE C: /DEST D: /QUIET"
RETRIEVE = "/RETRIEVE /TYPE ALL /SOURCE D: /DEST E: /QUIET"


class DataSafetyTest(unittest.TestCase):
    def machine(self, **options):
        m = Machine(**options)
        self.addCleanup(m.close)
        return m

    def test_a_damaged_version_is_a_data_error_and_the_users_file_stays(self):
        m = self.machine()
        m.put(m.c, "DOCS/REPORT.TXT", b"the backed-up report, " * 50)
        self.assertEqual(m.run(BACKUP), (0, ""))
        with open(m.volume, "r+b") as f:
            image = f.read()
            at = image.index(b"the backed-up report")
            f.seek(at + 100)
            f.write(bytes([image[at + 100] ^ 0x01]))
        m.put(m.e, "DOCS/REPORT.TXT", b"the user's own report")
        # A batch run leaves the damaged version out, names it and ends with 2.
        code, said = m.run(RETRIEVE)
        self.assertEqual(code, 2)
        self.assertIn("DOCS\\REPORT.TXT: damaged on the disc at byte ", said)
        self.assertEqual(m.read(m.e, "DOCS/REPORT.TXT"), b"the user's own report")
        self.assertEqual(os.listdir(os.path.join(m.e, "DOCS")), ["REPORT.TXT"])
        self.assertNotEqual(m.disc("check")[0], 0)

    def test_a_retrieve_that_fails_for_room_leaves_the_users_file(self):
        m = self.machine()
        m.put(m.c, "BIG.DAT", pattern(300_000, 1))
        self.assertEqual(m.run(BACKUP), (0, ""))
        m.put(m.e, "BIG.DAT", b"the user's own file")
        # No file on this run may grow past 100 KB: the host's full disk.
        self.assertEqual(m.run(RETRIEVE, limit_file_size=100_000)[0], 1)
        self.assertEqual(m.read(m.e, "BIG.DAT"), b"the user's own file")
        self.assertEqual(os.listdir(m.e), ["BIG.DAT"])
        # With the room, the file is replaced whole.
        self.assertEqual(m.run(RETRIEVE), (0, ""))
        self.assertEqual(m.read(m.e, "BIG.DAT"), pattern(300_000, 1))

    def test_a_folder_the_user_cannot_write_to_never_has_its_file_cut(self):
        m = self.machine()
        m.put(m.c, "DOC.TXT", pattern(200_000, 3))
        self.assertEqual(m.run(BACKUP), (0, ""))
        m.put(m.e, "DOC.TXT", b"the user's own file")
        as_user = ()
        if os.geteuid() == 0:  # root writes anywhere: the retrieve is run by another user
            nobody = pwd.getpwnam("nobody")
            for folder, folders, files in os.walk(m.root):
                for name in [folder] + [os.path.join(folder, f) for f in folders + files]:
                    os.lchown(name, nobody.pw_uid, nobody.pw_gid)
            os.chown(m.e, 0, 0)  # the folder is root's; its file is the user's
            as_user = ("setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups")
        os.chmod(m.e, 0o555)
        self.addCleanup(os.chmod, m.e, 0o755)
        code, said = m.run(RETRIEVE, prefix=as_user)
        self.assertEqual(code, 2, said)
        self.assertIn("DOC.TXT: the target's folder cannot be written", said)
        self.assertEqual(m.read(m.e, "DOC.TXT"), b"the user's own file")

    def test_a_retrieve_killed_at_the_full_disk_message_leaves_the_users_file(self):
        m = self.machine()
        m.put(m.c, "BIG.DAT", pattern(300_000, 2))
        self.assertEqual(m.run(BACKUP), (0, ""))
        m.put(m.e, "BIG.DAT", b"the user's own file")
        # The copy stops at 100 KB on the full-disk message, and the program
        # is killed there: no half-written file, the user's file as it was.
        script = f"ulimit -f 200; trap '' XFSZ; exec {PROGRAM} /RETRIEVE /TYPE ALL /SOURCE D: /DEST E:"
        with Terminal(["sh", "-c", script], env=m.env, cwd=m.root) as term:
            term.wait_for("The disk is full", timeout=30)
            shell = int(term._tmux("display-message", "-p", "#{pane_pid}").stdout)
            with open(f"/proc/{shell}/task/{shell}/children") as f:
                program = int(f.read().split()[0])
            os.kill(program, signal.SIGKILL)
            term.wait_exit()
        self.assertEqual(m.read(m.e, "BIG.DAT"), b"the user's own file")
        self.assertEqual(os.listdir(m.e), ["BIG.DAT"])

    def test_a_backup_killed_in_the_middle_of_a_large_file_loses_only_that_version(self):
        m = self.machine()
        m.put(m.c, "BIG.DAT", pattern(50_000, 1))
        self.assertEqual(m.run(BACKUP), (0, ""))
        # A new content of 3 MB goes to the disc's image as it is copied; the
        # program is killed before its tenth write to the image, with the
        # file half on the disc.
        m.put(m.c, "BIG.DAT", pattern(3_000_000, 2))
        kill = ("strace", "-f", "-o", os.devnull, "-e", "trace=pwritev", "-e", "inject=pwritev:signal=KILL:when=10")
        self.assertNotEqual(m.run(BACKUP, prefix=kill)[0], 0)
        code, report = m.disc("check")
        self.assertEqual(code, 1, report)
        self.assertIn("a torn tail at byte", report)
        self.assertIn("(record cut short)", report)
        self.assertEqual(m.run(RETRIEVE), (0, ""))
        self.assertEqual(m.read(m.e, "BIG.DAT"), pattern(50_000, 1))

        # The next backup writes over the torn tail; the disc is whole again.
        self.assertEqual(m.run(BACKUP), (0, ""))
        code, report = m.disc("check")
        self.assertEqual(code, 0, report)
        self.assertNotIn("torn", report)
        self.assertEqual(m.run(RETRIEVE), (0, ""))
        self.assertEqual(m.read(m.e, "BIG.DAT"), pattern(3_000_000, 2))

    def test_media_inside_a_fixed_disk_are_never_copied_nor_written_over(self):
        m = self.machine(volume=lambda m: os.path.join(m.c, "discs", "backup.vol"))
        with open(os.path.join(m.root, "config/qelvoran/machine.conf"), "a") as conf:
            conf.write(f"A: diskette {m.c}/floppies/disk{{n}}.img\n")
        m.put(m.c, "discs/notes.txt", b"notes")
        m.put(m.c, "floppies/disk3.img", b"a diskette image")
        self.assertEqual(m.run(BACKUP), (0, ""))
        m.put(m.c, "later.txt", b"later")
        self.assertEqual(m.run(BACKUP), (0, ""))  # the disc is larger than before, and still not copied
        listed = m.disc()[1]
        self.assertIn("\\discs\\notes.txt", listed)
        self.assertNotIn("backup.vol", listed)
        self.assertNotIn("disk3.img", listed)
        size = os.path.getsize(m.volume)
        self.assertEqual(m.run("/RETRIEVE /TYPE ALL /SOURCE D: /DEST C: /QUIET"), (0, ""))
        self.assertEqual(os.path.getsize(m.volume), size)
        self.assertEqual(m.disc("check")[0], 0)
        self.assertEqual(m.read(m.c, "floppies/disk3.img"), b"a diskette image")

    def test_a_disc_damaged_in_the_middle_is_reported_and_the_retrieve_ends_non_zero(self):
        m = self.machine()
        m.put(m.c, "A/FIRST.TXT", b"first")
        self.assertEqual(m.run(BACKUP), (0, ""))
        damaged = os.path.getsize(m.volume)
        m.put(m.c, "B/SECOND.TXT", b"second")
        self.assertEqual(m.run("/BACKUP /TYPE INCREMENTAL /SOURCE C: /DEST D: /QUIET"), (0, ""))
        with open(m.volume, "r+b") as f:
            f.seek(damaged + 6)
            f.write(b"\x33")
        code, said = m.run(RETRIEVE)
        self.assertEqual(code, 2)
        self.assertIn(f"the disc is damaged at bytes {damaged} to ", said)
        self.assertEqual(m.read(m.e, "A/FIRST.TXT"), b"first")
        # The damage hit B's Directory record: B is made again for what follows.
        self.assertEqual(m.read(m.e, "B/SECOND.TXT"), b"second")
        code, said = m.disc("list")
        self.assertEqual(code, 1)
        self.assertIn(f"the disc is damaged at bytes {damaged} to ", said)
        # A backup to it is refused, not met with a write-protected disc.
        m.put(m.c, "C/THIRD.TXT", b"third")
        self.assertEqual(m.run(BACKUP)[0], 1)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_the_disc_is_durable_before_the_archive_stamps_are_saved(self):
        m = self.machine()
        m.put(m.c, "X.TXT", b"x" * 5000)
        trace = os.path.join(m.root, "trace")
        prefix = ("strace", "-f", "-y", "-o", trace, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2")
        self.assertEqual(m.run(BACKUP, prefix=prefix)[0], 0)
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f if "(" in line and "resumed" not in line]
        disc_synced = next(i for i, c in enumerate(calls) if c.startswith("fdatasync(") and "d.vol>" in c)
        store_synced = next(i for i, c in enumerate(calls) if c.startswith("fsync(") and ".attr.new" in c)
        store_renamed = next(i for i, c in enumerate(calls) if "rename" in c and ".attr.new" in c)
        self.assertLess(disc_synced, store_synced, calls)
        self.assertLess(store_synced, store_renamed, calls)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
