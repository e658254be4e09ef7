#!/usr/bin/env python3
"""Checks every include of the tree's sources against include_rules.txt.

An include is found the way the build finds it: beside the including file,
then below each root the rule file names. One that names no file of the
tree (a system or generated header) is not checked. A source belongs to the
longest folder the rule file has a row for; it may include its own folder,
the folders of its row, and what an exception or a pending line names for
it. Sources below a tests/, fuzz/ or bench/ folder may also include
testing/. Prints each include that no rule allows, with the rule it broke,
and each exception or pending line that nothing needs any more; exits 1 if
there is any.
"""

import os
import re
import subprocess
import sys

SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|inl)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
TEST_PART = re.compile(r"(^|/)(tests|fuzz|bench)/")


class Rules:
    def __init__(self, path, shown):
        self.path = shown
        self.roots = []
        self.folders = {}  # folder -> (allowed folders, line number)
        self.exceptions = []  # [file, target, line number, kind]
        self.errors = []
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                line = raw.split("#", 1)[0].strip()
                if not line:
                    continue
                words = line.split()
                if words[0] == "root":
                    self.roots += [os.path.normpath(w) for w in words[1:]]
                elif words[0] in ("exception", "pending"):
                    # exception FILE -> TARGET: reason / pending FILE -> TARGET
                    m = re.match(r"(exception|pending)\s+(\S+)\s*->\s*([^\s:]+)\s*(?::\s*(.*))?$", line)
                    if not m or (m.group(1) == "exception" and not m.group(4)):
                        self.errors.append(f"{shown}:{number}: expected '{words[0]} FILE -> FOLDER"
                                           f"{': reason' if words[0] == 'exception' else ''}'")
                        continue
                    self.exceptions.append([m.group(2), m.group(3).rstrip("/"), number, m.group(1)])
                elif words[0].endswith(":"):
                    folder = words[0][:-1].rstrip("/")
                    self.folders[folder] = ([w.rstrip("/") for w in words[1:]], number)
                else:
                    self.errors.append(f"{shown}:{number}: not a rule: {line}")

    def folder_of(self, path):
        best = None
        for folder in self.folders:
            if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
                best = folder
        return best


def under(path, folder):
    return folder == "*" or path == folder or path.startswith(folder + "/")


def tree_files(top):
    try:
        out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=top,
                             capture_output=True, text=True, check=True).stdout
        return sorted(set(out.split()))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for base, dirs, names in os.walk(top):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            found += [os.path.relpath(os.path.join(base, n), top) for n in names]
        return sorted(found)


def check(top, rules_path):
    rules = Rules(os.path.join(top, rules_path), rules_path)
    problems = list(rules.errors)
    files = tree_files(top)
    present = set(files)
    used = set()
    for source in files:
        if not SOURCE.search(source) or not os.path.isfile(os.path.join(top, source)):
            continue
        own = rules.folder_of(source)
        if own is None:
            problems.append(f"{source}: no row of {rules_path} covers its folder")
            continue
        allowed, rule_line = rules.folders[own]
        testing = TEST_PART.search(source[len(own):]) is not None
        here = os.path.dirname(source)
        with open(os.path.join(top, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = None
                for base in [here] + rules.roots:
                    candidate = os.path.normpath(os.path.join(base, m.group(1)))
                    if candidate in present:
                        target = candidate
                        break
                if target is None:
                    continue
                theirs = rules.folder_of(target) or os.path.dirname(target)
                if theirs == own or any(under(theirs, a) for a in allowed):
                    continue
                if testing and under(theirs, "testing"):
                    continue
                granted = [i for i, e in enumerate(rules.exceptions)
                           if e[0] == source and (under(target, e[1]) or under(theirs, e[1]))]
                if granted:
                    used.update(granted)
                    continue
                problems.append(f"{source}:{number}: includes {target} ({theirs}), which the row of {own} "
                                f"({rules_path}:{rule_line}) does not allow")
    for i, (source, target, number, kind) in enumerate(rules.exceptions):
        if i not in used:
            problems.append(f"{rules_path}:{number}: the {kind} line for {source} -> {target} is needed no more")
    return problems


def main(argv):
    # The tree to check: the one this script lies in, or the folder given.
    top = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(top, "include_rules.txt")
    for p in problems:
        print(p)
    if problems:
        print(f"include check: {len(problems)} problem(s)")
        return 1
    print("include check: every include follows include_rules.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
