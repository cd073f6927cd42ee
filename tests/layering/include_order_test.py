#!/usr/bin/env python3
"""Checks the include-order checker on small fixture trees, each built in a temporary folder."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_order  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_order.py")


def build_tree(root, files):
    """files: {path: [included names]}; a name in quotes or <> is written as it stands."""
    for path, names in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write("// fixture\n" + "".join(f"#include {n}\n" for n in names))


# (case, files, substrings of the expected violations: one per violation, none for a clean tree)
CASES = [
    ("upward include in the object model",
     {"values/value.h": ['"entries/kr_entry.h"'], "entries/kr_entry.h": []},
     ["values/value.h:2: includes \"entries/kr_entry.h\" — values may not include entries"]),
    ("model and client internals kept apart",
     {"entries/kr_entry.cpp": ['"dircli/session.h"'], "dircli/context.cpp": ['"control/ctrl.h"'],
      "automation/bstr.cpp": ['"directory/full_name.h"'], "dircli/session.h": [],
      "control/ctrl.h": [], "directory/full_name.h": []},
     ["entries may not include dircli", "dircli may not include control",
      "automation may not include directory"]),
    ("store reaches the client's sessions",
     {"dircli/store/store.cpp": ['"dircli/session.h"'], "dircli/session.h": []},
     ["dircli/store may not include dircli"]),
    ("one backend includes the other",
     {"dircli/ldap/ldap.cpp": ['"dircli/store/store.h"'], "dircli/store/store.h": []},
     ["dircli/ldap may not include dircli/store"]),
    ("host includes a model header",
     {"python/module.cpp": ['"entries/kr_entry.h"'], "entries/kr_entry.h": []},
     ["python may not include entries"]),
    ("riviz includes ktr",
     {"tools/riviz/main.cpp": ['"tools/ktr/options.h"'], "tools/ktr/options.h": []},
     ["tools/riviz may not include tools/ktr"]),
    ("relative path out of the folder",
     {"tools/ktr/main.cpp": ['"../riviz/session.h"'], "tools/riviz/session.h": []},
     ["tools/ktr may not include tools/riviz"]),
    ("header not written yet",
     {"automation/bstr.h": ['"dircli/context.h"']},
     ["automation may not include dircli"]),
    ("sqlite3.h outside the store",
     {"dircli/context.cpp": ["<sqlite3.h>"], "control/ctrl.cpp": ["<sqlite3.h>"]},
     ["dircli may not include sqlite3.h", "control may not include sqlite3.h"]),
    ("pybind11 outside python", {"tools/riviz/main.cpp": ["<pybind11/pybind11.h>"]},
     ["tools/riviz may not include pybind11/pybind11.h"]),
    ("unknown folder", {"widgets/button.cpp": [], "widgets/button.h": []},
     ["widgets/ is not in the layer table (2 source files)"]),
    ("two-folder cycle",
     {"entries/a.cpp": ['"search/b.h"'], "search/b.h": ['"entries/a.h"'], "entries/a.h": []},
     ["entries may not include search", "cycle entries -> search -> entries"]),
    # Each include is allowed by its folder's row; only the graph shows the helper leaning back.
    ("helper granted by name leans on its folder",
     {"dircli/status.h": ['"dircli/session.h"'], "dircli/session.h": ['"dircli/status.h"']},
     ["cycle dircli -> dircli/status.h -> dircli"]),
    ("allowed: downward, same folder, the client's public headers",
     {"entries/kr_entry.cpp": ['"entries/kr_entry.h"', '"values/value.h"', '"kr_dircli.h"',
                               '"dircli/include/ascii_text.h"', "<string>"],
      "entries/kr_entry.h": [], "values/value.h": ['"directory/full_name.h"'],
      "directory/full_name.h": [], "dircli/include/kr_dircli.h": [],
      "dircli/include/ascii_text.h": []},
     []),
    ("allowed: same-folder relative include",
     {"dircli/include/kr_handles.h": ['"kr_dircli.h"'], "dircli/include/kr_dircli.h": []},
     []),
    ("allowed: hosts through the module's door",
     {"python/module.cpp": ['"control/riviz_module.h"', '"automation/bstr.h"'],
      "tools/riviz/main.cpp": ['"control/riviz_module.h"', '"tools/terminal_text.h"',
                               '"dircli/admin.h"'],
      "control/riviz_module.h": [], "automation/bstr.h": [], "tools/terminal_text.h": [],
      "dircli/admin.h": []},
     []),
    ("allowed: store with the neutral helpers and SQLite",
     {"dircli/store/store.cpp": ['"dircli/status.h"', '"dircli/names.h"', "<sqlite3.h>"],
      "dircli/status.h": [], "dircli/names.h": ['"dircli/status.h"'],
      "dircli/session.cpp": ['"dircli/store/store.h"'], "dircli/store/store.h": []},
     []),
    ("allowed: tests include anything",
     {"tests/store/store_test.cpp": ['"dircli/store/store.h"', '"tools/ktr/options.h"',
                                     "<sqlite3.h>", "<gtest/gtest.h>"],
      "dircli/store/store.h": [], "tools/ktr/options.h": []},
     []),
]


class IncludeOrderTest(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                build_tree(root, files)
                found = include_order.check(root).violations
                self.assertEqual(len(found), len(expected), "\n".join(found))
                for want in expected:
                    self.assertTrue(any(want in line for line in found),
                                    f"{want!r} not in:\n" + "\n".join(found))

    def test_every_grant_names_a_folder_or_a_file_in_the_table(self):
        for folder, (allowed, why) in include_order.RULES.items():
            self.assertTrue(why, folder)
            for item in () if allowed == "*" else allowed:
                is_file = item.endswith(include_order.SOURCE_SUFFIXES)
                key, _ = include_order.folder_of(os.path.dirname(item) if is_file else item)
                self.assertIsNotNone(key, f"{folder} grants {item}, which no row names")

    def test_walk_skips_build_trees_corpora_and_layering_fixtures(self):
        with tempfile.TemporaryDirectory() as root:
            build_tree(root, {name: [] for name in (
                "values/value.h", "tests/store/store_test.cpp", "build/gen/version.c",
                "build-x/bad.cpp", ".git/hook.c", "fuzz/corpus/seed.c", "fuzz/text_fuzzer.cc",
                "tests/layering/fixture/values/bad.h", "values/build/odd.hpp", "values/notes.txt")})
            self.assertEqual(sorted(include_order.source_files(root)), [
                "fuzz/text_fuzzer.cc", "tests/store/store_test.cpp", "values/build/odd.hpp",
                "values/value.h"])

    def run_script(self, files, *options):
        with tempfile.TemporaryDirectory() as root:
            build_tree(root, files)
            return subprocess.run([sys.executable, SCRIPT, "--root", root, *options],
                                  capture_output=True, text=True)

    def test_command_line(self):
        bad = self.run_script({"values/value.h": ['"entries/kr_entry.h"'],
                               "entries/kr_entry.h": ['"values/value.h"']})
        self.assertEqual(bad.returncode, 1)
        lines = bad.stdout.splitlines()
        self.assertTrue(lines[0].startswith(
            'values/value.h:2: includes "entries/kr_entry.h" — values may not include entries: '
            "the object model includes only downward"), lines[0])
        self.assertTrue(lines[1].startswith("cycle entries -> values -> entries"), lines[1])
        self.assertEqual(lines[2], "include order: 2 files, 2 includes, 2 violations")

        good = self.run_script({"entries/kr_entry.h": ['"values/value.h"', '"values/value.h"'],
                                "values/value.h": []}, "--graph")
        self.assertEqual(good.returncode, 0, good.stdout)
        self.assertEqual(good.stdout.splitlines(), [
            "entries -> values  (2 includes)",
            "include order: 2 files, 2 includes, 0 violations"])

        dot = self.run_script({"entries/kr_entry.h": ['"values/value.h"'],
                               "values/value.h": []}, "--dot")
        self.assertEqual(dot.stdout.splitlines(),
                         ["digraph includes {", '  "entries" -> "values" [label="1"];', "}"])


if __name__ == "__main__":
    unittest.main()
