#!/usr/bin/env python3
"""Prints the entries below a place in a tree as an indented listing.

    browse_tree.py 'KTR:\\\\ACME\\O=Acme'
    browse_tree.py --depth 1 ACME

Each entry is shown by its short name, indented two blanks per level below the starting
place; containers are walked in the directory's order.
"""

import argparse
import sys

import riviz


def browse(entry, out, depth, max_depth):
    out.write("  " * depth + entry.ShortName + "\n")
    if max_depth is not None and depth >= max_depth:
        return
    children = entry.Entries  # None for an entry that holds no others
    if children is not None:
        for child in children:
            browse(child, out, depth + 1, max_depth)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Indented listing of a directory tree.")
    parser.add_argument("full_name", help="where to start: a full name or a tree name")
    parser.add_argument("--depth", type=int, default=None, help="levels to show below the start")
    args = parser.parse_args(argv)

    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    ctl.FullName = args.full_name
    if not ctl.FullName:
        parser.error(f"not a full name: {args.full_name}")
    try:
        browse(ctl.Entry, sys.stdout, 0, args.depth)
    except riviz.DispatchError as e:
        print(f"browse_tree.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
