#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Two engine files that define a class of the same qualified name break the one-definition
# rule: the linker keeps one's inline members for both. Lists every namespace-level class,
# struct, union and enum defined outside an anonymous namespace under engine/, and exits 1
# when a qualified name is defined in more than one file. With --list, prints them all.
import re
import sys
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OPEN = re.compile(r"^(?:inline\s+)?namespace\s*([\w:]*)\s*\{")
CLOSE = re.compile(r"^\}\s*//\s*namespace\b")
TYPE = re.compile(r"^(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)(::\w+)*\b(.*)$")


def definitions(path):
    stack = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        opened = OPEN.match(line)
        if opened:
            stack.append(opened.group(1))
            continue
        if CLOSE.match(line):
            if stack:
                stack.pop()
            continue
        found = TYPE.match(line)
        if not found or found.group(2) or "" in stack:
            continue  # none, a nested class defined out of line, or one of internal linkage
        rest = found.group(3).strip()
        if rest.endswith(";") and "{" not in rest:
            continue  # a declaration only
        yield "::".join([*stack, found.group(1)]), number


def main():
    where = defaultdict(list)
    for path in sorted((ROOT / "engine").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for name, number in definitions(path):
                where[name].append(f"{path.relative_to(ROOT)}:{number}")
    if "--list" in sys.argv:
        for name in sorted(where):
            print(name, " ".join(where[name]))
    clashes = {name: places for name, places in where.items() if len(places) > 1}
    for name, places in sorted(clashes.items()):
        print(f"{name} is defined in more than one file: {' '.join(places)}", file=sys.stderr)
    if not clashes:
        print(f"check-class-names: {len(where)} class names, each defined once")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())
