#!/usr/bin/env python3
"""Fails on any #include that runs against the project's layers, as the table below states them."""

import argparse
import os
import re
import sys
from collections import defaultdict

# The layers. A key names one folder (its files, not its subfolders); "x/**" names x and
# everything under it; "x/*" any subfolder of x without a row of its own. A row says what the
# folder's files may include besides their own folder: folders (keys) or single files (paths);
# "*" allows anything. A file granted by name is a node of its own in the folder graph.
OBJECT_MODEL = ("directory", "core", "pictures", "schema", "values", "entries", "search", "pages",
                "control")  # bottom to top


def below(folder):
    return OBJECT_MODEL[:OBJECT_MODEL.index(folder)]


UNDER_MODEL = ("automation", "platform", "resources", "dircli/include")
MODEL_WHY = ("the object model includes only downward (" + " < ".join(OBJECT_MODEL) + ") and "
             "reaches the directory through the client's public headers")
MODULE_DOOR = ("control/riviz_module.h",)
TOOL_CLIENT = ("dircli/include", "dircli/admin.h")
BACKEND_SHARED = ("dircli/include", "dircli/status.h", "dircli/names.h", "dircli/unique_fd.h")
BACKEND_WHY = ("a backend knows nothing of the client's sessions or of another backend; what "
               "backends share lives in the client's neutral value helpers")
HOST = ("automation", "platform", "resources") + MODULE_DOOR

RULES = {
    "directory": (UNDER_MODEL + below("directory"), MODEL_WHY),
    "core": (UNDER_MODEL + below("core"), MODEL_WHY),
    "pictures": (UNDER_MODEL + below("pictures"), MODEL_WHY),
    "schema": (UNDER_MODEL + below("schema"), MODEL_WHY),
    "values": (UNDER_MODEL + below("values"), MODEL_WHY),
    "entries": (UNDER_MODEL + below("entries"), MODEL_WHY),
    "search": (UNDER_MODEL + below("search"), MODEL_WHY),
    "pages": (UNDER_MODEL + below("pages"), MODEL_WHY),
    "control": (UNDER_MODEL + below("control"), MODEL_WHY),
    "automation": (("dircli/include/ascii_text.h",),
                   "the automation runtime knows nothing of directories; ascii_text.h is plain "
                   "text"),
    "platform": (("automation", "dircli/include/ascii_text.h"),
                 "the platform stands on automation alone and knows nothing of directories"),
    "resources": (("automation",), "resources are data with lookups, under the object model"),
    "dircli/include": ((), "the client's public headers stand alone"),
    "dircli": (("dircli/include", "dircli/store", "dircli/ldap"),
               "the client owns its backends and knows nothing of the object model or hosts"),
    "dircli/store": (BACKEND_SHARED, BACKEND_WHY),
    "dircli/ldap": (BACKEND_SHARED, BACKEND_WHY),
    "python": (HOST, "a host talks to the model through dispatch and the module's door only"),
    "tools": ((), "headers shared by the tools stand alone"),
    "tools/riviz": (HOST + ("tools",) + TOOL_CLIENT,
                    "a host of the model through dispatch and the module's door, and a tool that "
                    "sees the client through kr_dircli.h and dircli/admin.h"),
    "tools/riviz-designer": (HOST + ("tools",) + TOOL_CLIENT,
                             "a host of the model through dispatch and the module's door, and a "
                             "tool that sees the client through kr_dircli.h and dircli/admin.h"),
    "tools/ktr": (("tools",) + TOOL_CLIENT,
                  "a tool sees the client through kr_dircli.h and dircli/admin.h only"),
    "tools/*": (("tools",), "a tool includes its own folder and the tools' shared headers"),
    "tests/**": ("*", "tests reach internals on purpose"),
    "bench/**": ("*", "benchmarks reach internals on purpose"),
    "fuzz/**": ("*", "fuzz targets reach internals on purpose"),
    "examples/**": ("*", "examples may show anything"),
}

# Outside headers that belong to one layer: a pattern over the header's name, the folders that
# may include it, and why.
TESTING = ("tests/**", "bench/**", "fuzz/**")
SYSTEM_HEADERS = (
    (r"sqlite3\.h", ("dircli/store",) + TESTING, "only the embedded store talks to SQLite"),
    (r"(ldap|lber)\.h", ("dircli/ldap",) + TESTING, "only the LDAP backend talks to libldap"),
    (r"Q\w*(/.*)?", ("tools/riviz-designer", "tests/**"),
     "Qt stays in the designer; the page models are toolkit-free"),
    (r"pybind11/.*|Python\.h|datetime\.h", ("python", "tests/**"),
     "only the Python package binds to the interpreter"),
    (r"(gtest|gmock)/.*", ("tests/**",), "the test framework stays in tests"),
    (r"benchmark/.*", ("bench/**",), "the benchmark framework stays in bench"),
    (r"fuzzer/.*", ("fuzz/**",), "the fuzzing helpers stay in fuzz"),
)

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp", ".cc")
# Folders the compiler searches for a quoted include after the includer's own folder.
INCLUDE_PATH = ("", "dircli/include")
SKIPPED = ("fuzz/corpus", "tests/layering")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Enough to list every cycle of a tangle worth untangling, few enough to stay quick.
CYCLE_LIMIT = 1000


def folder_of(directory, rules=RULES):
    """The row a folder's files obey and the folder's name in reports, or (None, directory)."""
    if directory in rules:
        return directory, directory
    for key in rules:
        if key.endswith("/**"):
            base = key[:-3]
            if directory == base or directory.startswith(base + "/"):
                return key, base
    parent = os.path.dirname(directory)
    if parent + "/*" in rules:
        return parent + "/*", directory
    return None, directory


def named_files(rules=RULES):
    """Files granted by name in some row: each is a node of its own in the folder graph."""
    return {item for allowed, _ in rules.values() if allowed != "*" for item in allowed
            if item.endswith(SOURCE_SUFFIXES)}


def source_files(root):
    """Every C and C++ source under root, root-relative, in a stable order."""
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
        rel_dir = "" if rel_dir == "." else rel_dir
        dirnames[:] = sorted(
            d for d in dirnames
            if not d.startswith(".") and not (rel_dir == "" and d.startswith("build"))
            and (rel_dir + "/" + d).lstrip("/") not in SKIPPED)
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield (rel_dir + "/" + name).lstrip("/")


def includes_of(root, path):
    """(line number, quoted?, name) of each #include in a file."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE_LINE.match(line)
            if match:
                yield number, match.group(1) == '"', match.group(2).strip()


def resolve(root, includer, name, quoted, rules=RULES):
    """The project file an include names, or None for a header from outside the project. A
    quoted name in a folder of the table counts as that file even before it is written."""
    here = os.path.dirname(includer)
    for base in ([here] if quoted else []) + list(INCLUDE_PATH):
        path = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if not path.startswith("../") and os.path.isfile(os.path.join(root, path)):
            return path
    path = os.path.normpath(name).replace(os.sep, "/")
    if quoted and "/" in path and folder_of(os.path.dirname(path), rules)[0] is not None:
        return path
    return None


class Report:
    """What one run found: report lines, the folder graph with the include sites of each edge,
    its cycles, and how much was read."""

    def __init__(self):
        self.violations = []
        self.edges = defaultdict(list)  # (from node, to node) -> [(path, line)]
        self.cycles = []  # one list of closed node lists per strongly connected group
        self.files = 0
        self.includes = 0


def check(root, rules=RULES, system_headers=SYSTEM_HEADERS):
    """Reads every source file under root and returns the Report."""
    report = Report()
    unknown = defaultdict(list)
    singles = named_files(rules)
    for path in source_files(root):
        report.files += 1
        key, own = folder_of(os.path.dirname(path), rules)
        if key is None:
            unknown[own].append(path)
            continue
        allowed, why = rules[key]
        for line, quoted, name in includes_of(root, path):
            report.includes += 1
            shown = f'"{name}"' if quoted else f"<{name}>"
            target = resolve(root, path, name, quoted, rules)
            if target is None:
                for pattern, folders, reason in system_headers:
                    if re.fullmatch(pattern, name) and key not in folders:
                        report.violations.append(
                            f"{path}:{line}: includes {shown} — {own} may not include {name}: "
                            f"{reason}")
                continue
            target_key, target_own = folder_of(os.path.dirname(target), rules)
            # A file granted by name is a node of its own, so leaning back on its folder shows.
            source_node = path if path in singles else own
            target_node = target if target in singles else target_own
            if source_node != target_node:
                report.edges[(source_node, target_node)].append((path, line))
            if allowed != "*" and target_own != own and target not in allowed and not (
                    target_key and target_own in allowed):
                report.violations.append(f"{path}:{line}: includes {shown} — {own} may not "
                                         f"include {target_own}: {why}")
    for folder, paths in sorted(unknown.items()):
        report.violations.append(
            f"{paths[0]}: {folder or '(root)'}/ is not in the layer table ({len(paths)} source "
            f"files) — add the folder to the table")
    report.cycles = cycle_groups(report.edges)
    for group in report.cycles:
        more = f" ({len(group)} cycles in this group)" if len(group) > 1 else ""
        report.violations.append(f"cycle {describe(group[0], report.edges)} — folders may not "
                                 f"include each other{more}")
    return report


def describe(cycle, edges):
    steps = "; ".join(f"{a} -> {b} at {edges[(a, b)][0][0]}:{edges[(a, b)][0][1]}"
                      for a, b in zip(cycle, cycle[1:]))
    return f"{' -> '.join(cycle)}: {steps}"


def cycle_groups(edges):
    """The elementary cycles of the folder graph, one list per strongly connected group, each
    cycle a closed list of nodes that starts at its smallest, the shortest first."""
    graph = defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    groups = []
    for part in strongly_connected(graph):
        if len(part) < 2:
            continue
        found = []
        for start in sorted(part):
            inside = {n for n in part if n >= start}
            stack = [[start]]
            while stack and len(found) < CYCLE_LIMIT:
                trail = stack.pop()
                for nxt in sorted(graph[trail[-1]] & inside):
                    if nxt == start:
                        found.append(trail + [start])
                    elif nxt not in trail:
                        stack.append(trail + [nxt])
        groups.append(sorted(found, key=lambda c: (len(c), c)))
    return sorted(groups)


def strongly_connected(graph):
    nodes = set(graph) | {b for bs in graph.values() for b in bs}
    index, low, on_stack, stack, parts = {}, {}, set(), [], []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.add(w)
                if w == v:
                    break
            parts.append(part)

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return parts


def print_graph(report, dot):
    edges = sorted(report.edges.items())
    if dot:
        print("digraph includes {")
        for (a, b), sites in edges:
            print(f'  "{a}" -> "{b}" [label="{len(sites)}"];')
        print("}")
        return
    for (a, b), sites in edges:
        print(f"{a} -> {b}  ({len(sites)} include{'s' if len(sites) != 1 else ''})")
    for group in report.cycles:
        for cycle in group:
            print(f"cycle {describe(cycle, report.edges)}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."),
                        help="the project's root folder")
    parser.add_argument("--graph", action="store_true",
                        help="print the folder-level include graph and every cycle in it")
    parser.add_argument("--dot", action="store_true", help="print the graph as DOT")
    args = parser.parse_args(argv)
    report = check(os.path.abspath(args.root))
    if args.graph or args.dot:
        print_graph(report, args.dot)
    # With --dot the report goes to stderr, so stdout stays a graph that dot reads.
    out = sys.stderr if args.dot else sys.stdout
    for line in report.violations:
        print(line, file=out)
    count = len(report.violations)
    print(f"include order: {report.files} files, {report.includes} includes, {count} "
          f"violation{'s' if count != 1 else ''}", file=out)
    return 1 if report.violations else 0


if __name__ == "__main__":
    sys.exit(main())
