#!/usr/bin/env python3
"""Fails when a C++ excerpt of the user guide is not in the program it quotes.

In docs/guide.md, a ```cpp block belongs to the last file linked with
"From [`examples/...`](...)" before it; the block's text must appear in that
file exactly as quoted, so that the guide cannot drift from the programs that
the test command builds and runs.
Usage: check_excerpts.py ROOT   (exit status 1 on a stale excerpt)
"""
import re
import sys


def main(root):
    guide = open(f"{root}/docs/guide.md", encoding="utf-8").read()
    source = None
    failures = 0
    checked = 0
    for match in re.finditer(r"From\s+\[`([^`]+)`\]|```cpp\n(.*?)```", guide, re.S):
        if match.group(1):
            source = match.group(1)
            continue
        block = match.group(2)
        if source is None:
            print("docs/guide.md: a C++ excerpt names no source file:\n" + block)
            failures += 1
            continue
        text = open(f"{root}/{source}", encoding="utf-8").read()
        checked += 1
        if block not in text:
            print(f"docs/guide.md: excerpt not found in {source}:\n{block}")
            failures += 1
    print(f"guide excerpts: {checked} checked, {failures} stale")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
