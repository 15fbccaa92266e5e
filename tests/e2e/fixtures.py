"""What the end-to-end tests share besides the terminal: temporary folders
that are removed however a test ends, a tree of files with the shapes a
user's disk has, made by the test itself, and another user for the checks
that root would pass whatever the permissions.

    root = temporary_folder(self, "qelv-e2e-")   # in setUp or setUpClass
    make_tree(os.path.join(root, "c"), root)
    drop = other_user(self)                      # preexec_fn of a run
"""

import os
import pwd
import random
import shutil
import stat
import tempfile
import time


def temporary_folder(test, prefix):
    """A new folder under the system's temporary folder, removed when the
    test ends (given a class, from setUpClass: when the class's tests have
    run), also when it fails or its setUp stops half-way."""
    path = tempfile.mkdtemp(prefix=prefix)
    if isinstance(test, type):
        test.addClassCleanup(remove_tree, path)
    else:
        test.addCleanup(remove_tree, path)
    return path


def remove_tree(path):
    """Removes a folder and everything in it, folders a test made
    unreadable or unwritable included; links are not followed."""
    def writable(folder):
        try:
            os.chmod(folder, stat.S_IRWXU)
            with os.scandir(folder) as entries:
                for entry in entries:
                    if entry.is_dir(follow_symlinks=False):
                        writable(entry.path)
        except OSError:
            pass
    if os.path.isdir(path) and not os.path.islink(path):
        writable(path)
        shutil.rmtree(path, ignore_errors=True)


def other_user(test):
    """A preexec_fn that runs a child as the user nobody, for a check that
    root would pass whatever the permissions; the test is skipped, saying
    why, on a machine without that user. What the child reads must lie where
    that user can read it: a copy in the test's folder, never the build."""
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        test.skipTest("running as root, and there is no user 'nobody' to run the check as")

    def drop():
        os.setgroups([])
        os.setgid(nobody.pw_gid)
        os.setuid(nobody.pw_uid)
    drop.user = nobody
    return drop


def give_to(user, folder):
    """Makes the user the owner of the folder and of everything in it."""
    for parent, folders, files in os.walk(folder):
        for path in [parent] + [os.path.join(parent, name) for name in folders + files]:
            os.lchown(path, user.pw_uid, user.pw_gid)


# --- a tree of files ---

FOLDER_WORDS = ("Documents", "src", "include", "Photos", "invoices", "archive", "projects", "drafts", "Music",
                "reports", "old", "config", "data", "notes", "letters", "clients", "scans", "contracts",
                "build", "assets", "Travel", "budget", "minutes", "site", "vendor", "docs")
FILE_WORDS = ("report", "invoice", "letter", "notes", "IMG", "scan", "main", "util", "parser", "index", "README",
              "budget", "minutes", "draft", "summary", "table", "chart", "photo", "memo", "Quarterly review",
              "statement", "-dash first", "it's mine", "50% off", "a&b", "#1 hit", "(copy)")
EXTENSIONS = (".txt", ".doc", ".pdf", ".jpg", ".c", ".h", ".cpp", ".xls", ".csv", ".md", ".log", ".png", ".tar.gz",
              "", ".JPG", ".Txt")
# Names in other scripts and with accents; some of them the PC character set
# lacks, and so show as ■ while the files keep their names.
WORLD_NAMES = ("café", "Übersicht", "résumé 2024", "naïve", "日本語のメモ", "Ελληνικά", "Москва",
               "emoji 📷 photos", "señor niño")
# A name of 255 bytes, the longest a name on an optical disc may be.
LONG_NAME = ("a long name " * 22)[:251] + ".txt"
# Sizes around the boundaries of sectors, clusters and buffers.
EDGE_SIZES = (0, 1, 511, 512, 513, 2047, 2048, 2049, 32767, 32768, 65535, 65536, 65537)
LARGE_SIZE = 3 * 1024 * 1024 + 17


def make_tree(root, outside, files=2000, seed=1):
    """A tree of about `files` files in the new folder root, the same for the
    same seed: folders up to eight levels deep with everyday names, names in
    UTF-8, one of 255 bytes, a chain of sixteen folders, empty files and
    files of sizes about block and buffer boundaries, a large file, a
    read-only one, files and folders whose names differ only in letter case,
    and a few symbolic links: to a file and to a folder in the tree, a
    dangling one, one that leads out of the tree (to a file made in the
    folder outside), and a folder holding nothing but dangling links. The
    files' times spread over thirty years. Answers the files' paths,
    relative to root, that are links."""
    rng = random.Random(seed)
    os.makedirs(root)
    folders = [""]
    for _ in range(max(1, files // 40)):
        parent = rng.choice([f for f in folders if f.count("/") < 7])
        name = rng.choice(FOLDER_WORDS + WORLD_NAMES) + rng.choice(("", "", f" {rng.randrange(1995, 2025)}",
                                                                     f"_{rng.randrange(100)}"))
        folders.append(os.path.join(parent, name))
    for folder in folders:
        os.makedirs(os.path.join(root, folder), exist_ok=True)

    made = set()

    def write(relative, size, text=True):
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if text:
            line = f"{relative} line\n".encode()
            content = (line * (size // len(line) + 1))[:size]
        else:
            content = rng.randbytes(size)
        with open(path, "wb") as f:
            f.write(content)
        stamp = rng.randrange(int(time.mktime((1995, 1, 1, 0, 0, 0, 0, 0, -1))),
                              int(time.mktime((2024, 12, 31, 0, 0, 0, 0, 0, -1))))
        os.utime(path, (stamp, stamp))
        made.add(relative)

    special = [
        (LONG_NAME, 100), ("é" * 100 + ".txt", 10), (os.path.join("long names", LONG_NAME[:200], "inside.txt"), 5),
        (os.path.join(*[f"level {n:02}" for n in range(16)], "deep.txt"), 40),
        ("empty/empty.txt", 0), ("empty/also empty", 0), (".hidden", 8), (".config/settings.ini", 30),
        ("large/movie.bin", LARGE_SIZE), ("case/index.html", 11), ("case/Index.html", 19),
        ("case/Folder/same.txt", 10), ("case/folder/same.txt", 18),
    ] + [(f"sizes/{size:05}.bin", size) for size in EDGE_SIZES]
    for relative, size in special:
        write(relative, size, text=not relative.endswith(".bin"))
    os.chmod(os.path.join(root, "case", "index.html"), 0o444)
    while len(made) < files:
        folder = rng.choice(folders)
        name = rng.choice(FILE_WORDS + WORLD_NAMES) + rng.choice(("", f"_{rng.randrange(10000)}",
                                                                   f"-{rng.randrange(2000, 2025)}-{rng.randrange(1, 13)}"))
        relative = os.path.join(folder, name + rng.choice(EXTENSIONS))
        if relative not in made and not os.path.isdir(os.path.join(root, relative)):
            write(relative, int(rng.lognormvariate(7, 1.5)) % (256 * 1024), text=rng.random() < 0.7)

    with open(os.path.join(outside, "outside.txt"), "w") as f:
        f.write("a file outside the tree\n")
    write("links/report 2024.txt", 300)
    links = {"links/latest report.txt": "report 2024.txt", "links/current": "../sizes",
             "links/dangling.txt": "no such file", "links/escape.txt": os.path.join(outside, "outside.txt"),
             "only dangling links/one": "../nowhere/one", "only dangling links/two": "/nonexistent/two"}
    for relative, target in links.items():
        os.makedirs(os.path.join(root, os.path.dirname(relative)), exist_ok=True)
        os.symlink(target, os.path.join(root, relative))
    return sorted(links)


def files_as_backed_up(root):
    """What a backup of the tree takes, as {relative path: content}: every
    regular file, and every link that leads to a regular file inside the
    tree, with its target's content (a fixed disk never follows a link to
    a folder, nor out of its folder). Folders: see folders_as_backed_up."""
    real_root = os.path.realpath(root)
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            target = os.path.realpath(path)
            if os.path.commonpath([real_root, target]) == real_root and os.path.isfile(target):
                with open(target, "rb") as f:
                    found[os.path.relpath(path, root)] = f.read()
    return found


def folders_as_backed_up(root):
    """Every folder of the tree (never one reached through a link), relative
    and with a trailing '/': each comes back, with its files or empty."""
    found = []
    for folder, folders, _ in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, name), root) + "/" for name in folders
                  if not os.path.islink(os.path.join(folder, name))]
    return sorted(found)


def tree_entries(root):
    """Every path below root, relative, folders with a trailing '/' and
    links (never followed) with a trailing '@'."""
    entries = []
    for folder, folders, names in os.walk(root):
        for name in folders + names:
            path = os.path.join(folder, name)
            mark = "@" if os.path.islink(path) else "/" if name in folders else ""
            entries.append(os.path.relpath(path, root) + mark)
    return sorted(entries)
