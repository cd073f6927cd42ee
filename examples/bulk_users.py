#!/usr/bin/env python3
"""Creates users in bulk from a CSV file, with a progress bar.

    bulk_users.py 'KTR:\\\\ACME\\O=Acme\\OU=Sales' new_staff.csv

The file has a header line and the columns name, surname and given_name (given_name may
be empty). Each row becomes a User entry CN=<name> in the container. Users get no
password here: set it later, from a channel the user trusts. A row that fails (an entry
that exists, a name the directory refuses) is reported and the next one tried; the exit
status is 1 when any row failed.
"""

import argparse
import csv
import sys

import riviz

BAR_WIDTH = 30


def progress(done, total, stream):
    filled = BAR_WIDTH * done // total if total else BAR_WIDTH
    stream.write(f"\r[{'#' * filled}{'.' * (BAR_WIDTH - filled)}] {done}/{total}")
    stream.flush()


def create_user(entries, row):
    user = entries.Add("User", "CN=" + row["name"])
    user.SetFieldValue("Surname", row["surname"])
    if row.get("given_name"):
        user.SetFieldValue("Given Name", row["given_name"])
    user.Update()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Create users from a CSV file.")
    parser.add_argument("container", help="full name of the container for the new users")
    parser.add_argument("csv_file", help="CSV with the columns name, surname, given_name")
    args = parser.parse_args(argv)

    with open(args.csv_file, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    missing = {"name", "surname"} - set(rows[0] if rows else {})
    if rows and missing:
        parser.error(f"{args.csv_file} lacks the columns {', '.join(sorted(missing))}")

    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    ctl.FullName = args.container
    try:
        entries = ctl.Entries
    except riviz.DispatchError as e:
        print(f"bulk_users.py: {args.container}: {e}", file=sys.stderr)
        return 1
    if entries is None:
        print(f"bulk_users.py: {args.container} holds no entries", file=sys.stderr)
        return 1

    created = 0
    for number, row in enumerate(rows, start=2):  # line 1 is the header
        try:
            create_user(entries, row)
            created += 1
        except riviz.DispatchError as e:
            sys.stderr.write(f"\rline {number}: CN={row['name']}: {e}\n")
        progress(number - 1, len(rows), sys.stderr)
    sys.stderr.write("\n")
    print(f"created {created} of {len(rows)} users in {ctl.FullName}")
    return 0 if created == len(rows) else 1


if __name__ == "__main__":
    sys.exit(main())
