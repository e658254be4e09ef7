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


def includes(top, rules, files):
    """Every include that names a file of the tree: (source, line number, target)."""
    present = set(files)
    for source in files:
        if not SOURCE.search(source) or not os.path.isfile(os.path.join(top, source)):
            continue
        here = os.path.dirname(source)
        with open(os.path.join(top, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                for base in [here] + rules.roots:
                    candidate = os.path.normpath(os.path.join(base, m.group(1)))
                    if candidate in present:
                        yield source, number, candidate
                        break


def check(top, rules_path):
    rules = Rules(os.path.join(top, rules_path), rules_path)
    problems = list(rules.errors)
    files = tree_files(top)
    used = set()
    unruled = set()
    for source in files:
        if SOURCE.search(source) and rules.folder_of(source) is None and os.path.isfile(os.path.join(top, source)):
            problems.append(f"{source}: no row of {rules_path} covers its folder")
            unruled.add(source)
    for source, number, target in includes(top, rules, files):
        if source in unruled:
            continue
        own = rules.folder_of(source)
        allowed, rule_line = rules.folders[own]
        testing = TEST_PART.search(source[len(own):]) is not None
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


def largest_circle(top, rules_path):
    """The largest set of files that all reach each other through includes.

    A header and its source are one unit: a.cpp including b.h while b.cpp
    includes a.h ties a and b, although no single file includes itself back.
    Tests, test helpers and benchmarks are left out."""
    rules = Rules(os.path.join(top, rules_path), rules_path)
    files = [f for f in tree_files(top) if SOURCE.search(f) and not TEST_PART.search(f)
             and not under(f, "testing") and not under(f, "bench")]
    unit = lambda path: os.path.splitext(path)[0]
    members, edges = {}, {}
    for f in files:
        members.setdefault(unit(f), []).append(f)
        edges.setdefault(unit(f), set())
    for source, _, target in includes(top, rules, files):
        if unit(target) in edges and unit(target) != unit(source):
            edges[unit(source)].add(unit(target))
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, best = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top_unit = stack.pop()
                    on_stack.discard(top_unit)
                    component.append(top_unit)
                    if top_unit == node:
                        break
                found = sorted(f for u in component for f in members[u])
                if len(component) > 1 and len(found) > len(best):
                    best = found
    return best


def main(argv):
    # The tree to check: the one this script lies in, or the folder given.
    args = [a for a in argv[1:] if a != "--circle"]
    top = os.path.abspath(args[0]) if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if "--circle" in argv:
        circle = largest_circle(top, "include_rules.txt")
        for path in circle:
            print(path)
        print(f"largest include circle: {len(circle)} files")
        return 0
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
