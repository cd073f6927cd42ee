#!/usr/bin/env python3
"""Finds the users of a container by the surname index and steps through them.

    find_by_surname.py 'KTR:\\\\ACME\\O=Acme\\OU=Sales' Ki

Positions the directory's surname index at the given beginning and lists the entries from
there on, in index order, for as long as their surnames begin with it (without regard to
case). Needs a directory client with the KTR 8 features.
"""

import argparse
import sys

import riviz

NO_MORE_ENTRIES = 825


def step(ctl, container, prefix):
    try:
        entry = ctl.FindEntry(container, "Surname", prefix)
        while True:
            surname = entry.GetFieldValue("Surname", "")
            if not surname.lower().startswith(prefix.lower()):
                return
            yield entry.ShortName, surname
            entry = ctl.FindNextEntry()
    except riviz.DispatchError as e:
        if e.code != NO_MORE_ENTRIES:
            raise


def main(argv=None):
    parser = argparse.ArgumentParser(description="List users by surname, in index order.")
    parser.add_argument("container", help="full name of the container to look in")
    parser.add_argument("prefix", help="the beginning of the surnames to list")
    args = parser.parse_args(argv)

    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    ctl.FullName = args.container
    try:
        found = 0
        for short_name, surname in step(ctl, args.container, args.prefix):
            print(f"{surname}\t{short_name}")
            found += 1
        print(f"{found} found")
    except riviz.DispatchError as e:
        print(f"find_by_surname.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
