#!/usr/bin/env python3
"""The folders of src/ as a graph of includes: prints each folder with the
folders it includes, floors bottom-up, and fails when the includes make a
cycle or reach a folder that the folder's library does not link (its
qelv_library DEPENDS, followed through).

    check_layering.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LIBRARY = re.compile(r'qelv_library\((\w+)(?:\s+DEPENDS([^)]*))?\)')


def folder_graph(src):
    """Each folder of src/ holding sources, and the folders its files include."""
    graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        folder = path.parent.relative_to(src).as_posix()
        edges = graph.setdefault(folder, set())
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            target = Path(included).parent.as_posix()
            if (src / included).is_file() and target != folder:
                edges.add(target)
    return graph


def declared_links(src):
    """Each folder's library and the libraries it names."""
    links = {}
    for cmake in src.rglob("CMakeLists.txt"):
        for name, depends in LIBRARY.findall(cmake.read_text()):
            folder = cmake.parent.relative_to(src).as_posix()
            links[folder] = (f"qelv_{name}", (depends or "").split())
    return links


def reachable(links, folder):
    """The libraries a folder's library links, directly or through others."""
    by_library = {library: depends for library, depends in links.values()}
    seen, todo = set(), list(links[folder][1])
    while todo:
        library = todo.pop()
        if library not in seen:
            seen.add(library)
            todo.extend(by_library.get(library, []))
    return seen


def floors(graph):
    """The folders bottom-up, or None when they make a cycle."""
    order, placed = [], set()
    while len(placed) < len(graph):
        ready = sorted(f for f in graph if f not in placed and graph[f] <= placed)
        if not ready:
            return None
        order.extend(ready)
        placed.update(ready)
    return order


def cycle(graph):
    """One cycle among the folders that have no floor."""
    def walk(folder, path):
        if folder in path:
            return path[path.index(folder):] + [folder]
        for target in sorted(graph[folder]):
            found = walk(target, path + [folder])
            if found:
                return found
        return None
    for folder in sorted(graph):
        found = walk(folder, [])
        if found:
            return found
    return None


def main():
    src = Path(sys.argv[1]) / "src"
    graph = folder_graph(src)
    links = declared_links(src)
    failures = []
    for folder in sorted(graph):
        print(f"{folder} -> {', '.join(sorted(graph[folder])) or '(nothing)'}")
        if folder not in links:
            failures.append(f"{folder} has no qelv_library")
            continue
        linked = reachable(links, folder)
        for target in sorted(graph[folder]):
            if target in links and links[target][0] not in linked:
                failures.append(f"{folder} includes {target}, whose library {links[target][0]} it does not link")
    order = floors(graph)
    if order is None:
        failures.append("the folders include each other in a cycle: " + " -> ".join(cycle(graph)))
    else:
        print("floors, bottom-up:", " ".join(order))
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
