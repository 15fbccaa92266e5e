#!/usr/bin/env python3
"""Figures for bench/run_all.sh, one subcommand each.

  figures.py mean JSON I             mean and standard deviation (seconds) of
                                     command I of a hyperfine JSON export
  figures.py ratio JSON I J          mean of command I over mean of command J,
                                     and its uncertainty (as hyperfine gives it)
  figures.py perfile JSON I N J M    (mean I / N) over (mean J / M): the cost of
                                     one item in run I against one in run J
  figures.py io COMMAND...           runs the command (stdin /dev/null) and
                                     prints the bytes it made the kernel write
                                     to storage (write_bytes) and the bytes it
                                     passed to write calls (wchar)
  figures.py strace A B NA NB        system calls per item of two `strace -c`
                                     summaries (NA and NB items), side by side,
                                     as a markdown table
"""
import json
import math
import subprocess
import sys


def runs(path):
    with open(path) as f:
        return json.load(f)["results"]


def mean(path, i):
    r = runs(path)[int(i)]
    return r["mean"], r["stddev"] or 0.0


def ratio(a, sa, b, sb):
    q = a / b
    return q, q * math.sqrt((sa / a) ** 2 + (sb / b) ** 2)


def own_io():
    with open("/proc/self/io") as f:
        return {k: int(v) for k, v in (line.split(":") for line in f)}


def io(command):
    # A process's counts join its parent's when the parent reaps it, so the
    # difference across the wait is the child's (and its own children's).
    before = own_io()
    subprocess.run(command, stdin=subprocess.DEVNULL, check=True)
    after = own_io()
    print(after["write_bytes"] - before["write_bytes"], after["wchar"] - before["wchar"])


def strace_counts(path):
    counts = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors,] name
            if len(fields) in (5, 6) and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
    return counts


def strace(a, b, na, nb):
    ca, cb = strace_counts(a), strace_counts(b)
    na, nb = int(na), int(nb)
    names = sorted((n for n in set(ca) | set(cb) if n != "total"), key=lambda n: -max(ca.get(n, 0) / na, cb.get(n, 0) / nb))
    print("| system call | qelvoran a file | cp -a a file |")
    print("|---|---:|---:|")
    for name in ["total"] + [n for n in names if max(ca.get(n, 0) / na, cb.get(n, 0) / nb) >= 0.05]:
        print(f"| {name} | {ca.get(name, 0) / na:.1f} | {cb.get(name, 0) / nb:.1f} |")


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "mean":
        print("%.6f %.6f" % mean(*args))
    elif command == "ratio":
        print("%.3f %.3f" % ratio(*mean(args[0], args[1]), *mean(args[0], args[2])))
    elif command == "perfile":
        path, i, n, j, m = args
        a, sa = mean(path, i)
        b, sb = mean(path, j)
        print("%.3f %.3f" % ratio(a / int(n), sa / int(n), b / int(m), sb / int(m)))
    elif command == "io":
        io(args)
    elif command == "strace":
        strace(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
