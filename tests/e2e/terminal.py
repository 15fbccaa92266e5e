"""Drives a command in a real terminal (tmux) for the end-to-end tests.

    with Terminal([program], columns=80, rows=25, env={...}) as term:
        term.wait_for("Backup")
        term.send("Down", "Enter")       # tmux key names
        term.type("c")                   # literal text
        screen = term.screen()           # the visible rows as text
        term.wait_exit()                 # the command's exit code

Each Terminal runs its own tmux server (a socket in a temporary folder), so
the tests touch neither the user's tmux nor each other. The command runs
under `sh -c` with its exit code written to a file when it ends.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time


def private_env(folder):
    """An environment whose home and XDG folders lie in a temporary folder."""
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        env.pop(name, None)
    env["HOME"] = folder
    env["XDG_CONFIG_HOME"] = os.path.join(folder, ".config")
    env["XDG_DATA_HOME"] = os.path.join(folder, ".local", "share")
    env["LANG"] = "C.UTF-8"
    env["LC_ALL"] = "C.UTF-8"
    env["ESCDELAY"] = "25"
    return env


def machine_env(folder, machine):
    """private_env(folder) with the machine description `machine` (the text
    of a machine.conf) in its configuration folder."""
    env = private_env(folder)
    config = os.path.join(env["XDG_CONFIG_HOME"], "qelvoran")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "machine.conf"), "w") as conf:
        conf.write(machine)
    return env


SUMMARY_LINE = re.compile(r"^qelvoran: (backup|retrieve) .*: [0-9,]+ files copied \(.*\n", re.M)


def without_summary(said):
    """What a batch run printed without the summary line every batch run
    ends with, for tests that look at the other lines."""
    return SUMMARY_LINE.sub("", said)


def cells(screen, row, column, width):
    """The text of a screen row's cells from column, width cells long."""
    line = screen[row] if row < len(screen) else ""
    return line.ljust(column + width)[column:column + width]


class Terminal:
    def __init__(self, command, columns=80, rows=25, env=None, cwd=None, term="xterm-256color"):
        if shutil.which("tmux") is None:
            raise RuntimeError("tmux is not installed")
        self._folder = tempfile.mkdtemp(prefix="qelv-term-")
        self._socket = os.path.join(self._folder, "tmux.sock")
        self._status = os.path.join(self._folder, "status")
        self._env = dict(os.environ if env is None else env)
        self._env.pop("TMUX", None)  # our own server, also when the tests run inside tmux
        quoted = " ".join(shlex.quote(str(word)) for word in command)
        # The command sees the terminal type given here; tmux itself
        # translates the keys it is sent into xterm's sequences.
        # Like an interactive shell, the shell survives Ctrl-\ (SIGQUIT) and
        # still writes the exit code; the command gets the signal.
        script = f"trap : QUIT; TERM={shlex.quote(term)} {quoted}; echo $? > {shlex.quote(self._status)}"
        # The server reads its options before the command starts: no status
        # line, and the window stays when the command ends, so its last
        # screen can still be read.
        config = os.path.join(self._folder, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit on\n")
        try:
            self._tmux("-f", config, "new-session", "-d", "-x", str(columns), "-y", str(rows),
                       *(["-c", str(cwd)] if cwd else []), "sh", "-c", script)
            self._pane = int(self._tmux("display-message", "-p", "#{pane_pid}").stdout)
        except BaseException:
            shutil.rmtree(self._folder, ignore_errors=True)
            raise

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self._socket, *args], env=self._env, check=check,
                              capture_output=True, text=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._tmux("kill-server", check=False)
        # The command ends on the terminal's hang-up, and may still write
        # while it ends: it is waited for (a few seconds at most), so that a
        # test removes its folders only once nothing writes there.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                os.killpg(self._pane, 0)
            except ProcessLookupError:
                break
            time.sleep(0.02)
        shutil.rmtree(self._folder, ignore_errors=True)

    def send(self, *keys):
        """Sends tmux key names: Enter, Escape, Up, Down, Left, Right, F1, C-c, C-F4, ..."""
        self._tmux("send-keys", *keys)

    def type(self, text):
        """Sends text literally, one character as one key."""
        self._tmux("send-keys", "-l", text)

    def paste(self, text):
        """Pastes text as a terminal does: in one piece, between the marks of
        bracketed paste when the program has asked for them."""
        self._tmux("set-buffer", "--", text)
        self._tmux("paste-buffer", "-p", "-d")

    def record(self, path):
        """From now on appends everything the command writes to the file."""
        self._tmux("pipe-pane", "-o", f"cat >> {shlex.quote(str(path))}")

    def screen(self):
        """The visible rows, one string each (trailing blanks removed)."""
        out = self._tmux("capture-pane", "-p").stdout
        return out.split("\n")[:-1] if out.endswith("\n") else out.split("\n")

    def history(self):
        """Everything the command wrote, scrolled-off lines included."""
        return self._tmux("capture-pane", "-p", "-J", "-S", "-").stdout

    def screen_with_attributes(self):
        """The visible rows with the terminal's escape sequences for colours."""
        return self._tmux("capture-pane", "-p", "-e").stdout

    def cursor(self):
        """(row, column, visible) of the cursor."""
        out = self._tmux("display-message", "-p", "#{cursor_y} #{cursor_x} #{cursor_flag}").stdout.split()
        return int(out[0]), int(out[1]), out[2] == "1"

    def alternate_screen(self):
        """Whether the terminal shows its alternate screen (a full-screen
        program's) rather than the normal one."""
        return self._tmux("display-message", "-p", "#{alternate_on}").stdout.strip() == "1"

    def text(self):
        return "\n".join(self.screen())

    def wait_for(self, text, timeout=10.0):
        """Waits until text shows anywhere on the screen; returns the screen."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.text()
            if text in screen:
                return screen
            if time.monotonic() > deadline:
                raise AssertionError(f"{text!r} did not appear; the screen:\n{screen}")
            time.sleep(0.05)

    def wait_cells(self, row, column, text, timeout=10.0):
        """Waits until the screen shows text at row, column; returns the screen."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if cells(screen, row, column, len(text)) == text:
                return screen
            if time.monotonic() > deadline:
                raise AssertionError(f"{text!r} did not appear at {row}, {column}; the screen:\n" +
                                     "\n".join(screen))
            time.sleep(0.05)

    def exited(self):
        return os.path.exists(self._status)

    def wait_exit(self, timeout=10.0):
        """Waits for the command to end; returns its exit code."""
        deadline = time.monotonic() + timeout
        while not self.exited():
            if time.monotonic() > deadline:
                raise AssertionError("the command did not end; the screen:\n" + self.text())
            time.sleep(0.05)
        time.sleep(0.05)  # the status file is complete once the shell has closed it
        with open(self._status) as f:
            return int(f.read().strip() or "-1")
