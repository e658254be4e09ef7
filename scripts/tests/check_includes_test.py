#!/usr/bin/env python3
"""The include check on small trees: what it lets through and what it names."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_includes  # noqa: E402

RULES = """\
root . engine
libs/common:
engine/core: libs
engine/world: libs engine/core
testing: *
exception engine/core/Hook.cpp -> engine/world/Api.h: the start-up wires it
pending engine/core/Old.cpp -> engine/world
"""

BASE = {
    "libs/common/hv/String.h": "",
    "engine/core/Math.h": '#include "hv/String.h"\n',
    "engine/world/Api.h": '#include "core/Math.h"\n',
    "engine/world/Other.h": "",
    "testing/Kit.h": '#include "world/Api.h"\n',
    "engine/core/Hook.cpp": '#include "world/Api.h"\n',
    "engine/core/Old.cpp": '#include <vector>\n#include "world/Other.h"\n',
}


def forbidden(source, line, target, row):
    """The message for an include the row of the source's folder forbids."""
    return (f"{source}:{line}: includes {target} ({os.path.dirname(target)}), which the row of "
            f"{os.path.dirname(source).replace('/tests', '')} (include_rules.txt:{row}) does not allow")


def run(extra, rules=RULES, measure=check_includes.check):
    with tempfile.TemporaryDirectory() as top:
        files = dict(BASE)
        files.update(extra)
        files["include_rules.txt"] = rules
        for path, text in files.items():
            if text is None:
                continue
            os.makedirs(os.path.dirname(os.path.join(top, path)) or top, exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as f:
                f.write(text)
        return measure(top, "include_rules.txt")


class IncludeCheck(unittest.TestCase):
    def test_allowed_trees_pass(self):
        cases = {
            "downward and within the folder": {"engine/world/W.cpp": '#include "Api.h"\n#include "core/Math.h"\n'},
            "a test includes testing/": {"engine/core/tests/T.cpp": '#include "testing/Kit.h"\n'},
            "headers outside the tree": {"engine/core/S.cpp": "#include <vector>\n#include <SDL.h>\n"},
            "a folder that allows everything": {"testing/More.h": '#include "engine/core/Math.h"\n'},
        }
        for name, extra in cases.items():
            with self.subTest(name):
                self.assertEqual(run(extra), [])

    def test_each_broken_rule_is_named_with_its_place(self):
        cases = [
            ("an upward include", {"engine/core/New.cpp": '\n#include "world/Api.h"\n'},
             forbidden("engine/core/New.cpp", 2, "engine/world/Api.h", 3)),
            ("libs reaching the engine", {"libs/common/Bad.h": '#include "engine/core/Math.h"\n'},
             forbidden("libs/common/Bad.h", 1, "engine/core/Math.h", 2)),
            ("an exception names one file, not its folder", {"engine/core/Hook.cpp": '#include "world/Other.h"\n'},
             forbidden("engine/core/Hook.cpp", 1, "engine/world/Other.h", 3)),
            ("a test reaches above what it tests", {"engine/core/tests/T.cpp": '#include "world/Api.h"\n'},
             forbidden("engine/core/tests/T.cpp", 1, "engine/world/Api.h", 3)),
            ("a folder without a row", {"engine/anim/A.cpp": '#include "core/Math.h"\n'},
             "engine/anim/A.cpp: no row of include_rules.txt covers its folder"),
        ]
        for name, extra, expected in cases:
            with self.subTest(name):
                self.assertIn(expected, run(extra))

    def test_lines_nothing_needs_any_more_fail(self):
        problems = run({"engine/core/Old.cpp": "#include <vector>\n"})
        self.assertEqual(problems,
                         ["include_rules.txt:7: the pending line for engine/core/Old.cpp -> engine/world is needed no more"])

    def test_an_exception_without_a_reason_is_refused(self):
        rules = RULES.replace(": the start-up wires it", "")
        self.assertIn("include_rules.txt:6: expected 'exception FILE -> FOLDER: reason'", run({}, rules))


class LargestCircle(unittest.TestCase):
    def test_a_header_and_its_source_close_a_circle(self):
        # No file includes itself back: only a.cpp -> b.h and b.cpp -> a.h,
        # with each source including its own header.
        tied = {
            "engine/world/A.h": "",
            "engine/world/A.cpp": '#include "A.h"\n#include "world/B.h"\n',
            "engine/world/B.h": "",
            "engine/world/B.cpp": '#include "B.h"\n#include "world/A.h"\n',
            "engine/world/C.cpp": '#include "A.h"\n',
        }
        cases = {
            "two units tied": (tied, ["engine/world/A.cpp", "engine/world/A.h", "engine/world/B.cpp", "engine/world/B.h"]),
            "the larger of two circles": (dict(tied, **{
                "engine/core/X.h": '#include "core/Y.h"\n', "engine/core/Y.h": '#include "core/X.h"\n'}),
                ["engine/world/A.cpp", "engine/world/A.h", "engine/world/B.cpp", "engine/world/B.h"]),
            "tests and test helpers are left out": ({
                "engine/world/tests/T.cpp": '#include "testing/Kit.h"\n', "testing/Kit.h": '#include "engine/world/tests/T.cpp"\n'}, []),
            "no circle": ({}, []),
        }
        for name, (extra, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(run(extra, measure=check_includes.largest_circle), expected)


if __name__ == "__main__":
    unittest.main()
