#!/usr/bin/env python3
"""Searches a subtree and reports what it found as CSV.

    search_report.py 'KTR:\\\\ACME\\O=Acme' 'K*' > k_users.csv
    search_report.py --layout 'Organizational Unit' 'KTR:\\\\ACME\\O=Acme' ''

The search runs in the background; its results arrive with the control's SearchCompleted
event, which this script waits for by pumping. Patterns match common names (CN), a
trailing "*" matching any end, several separated by ","; an empty pattern takes every
entry of the layouts (units and other entries without a common name are found so). The
report has one row per entry found, with its full name, surname and given name (empty
when the entry has none).
"""

import argparse
import csv
import sys

import riviz

WAIT_SECONDS = 60


class Results:
    def __init__(self):
        self.names = None

    def OnSearchCompleted(self, results):
        # No match gives one empty element.
        self.names = [name for name in results if name is not None]


def search(ctl, start, patterns, layout):
    results = Results()
    with riviz.connect(ctl, results):
        ctl.Search(patterns, layout, riviz.constants.SEARCH_SUBTREE, start,
                   riviz.constants.SEARCH_ASYNCHRONOUS)
        waited = 0
        while results.names is None and waited < WAIT_SECONDS:
            riviz.pump(1.0)
            waited += 1
    if results.names is None:
        ctl.StopSearch()
        raise TimeoutError(f"no search results after {WAIT_SECONDS} seconds")
    return results.names


def main(argv=None):
    parser = argparse.ArgumentParser(description="Search a subtree and report as CSV.")
    parser.add_argument("start", help="full name of the place to search below")
    parser.add_argument("patterns", help="common-name patterns, such as 'K*' or 'Pat,Lee'")
    parser.add_argument("--layout", default="User", help="layouts to find, separated by ','")
    args = parser.parse_args(argv)

    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    ctl.FullName = args.start
    try:
        names = search(ctl, args.start, args.patterns, args.layout)
        report = csv.writer(sys.stdout)
        report.writerow(["Full Name", "Surname", "Given Name"])
        for name in names:
            ctl.FullName = name
            entry = ctl.Entry
            report.writerow([name, entry.GetFieldValue("Surname", ""),
                             entry.GetFieldValue("Given Name", "")])
    except (riviz.DispatchError, TimeoutError) as e:
        print(f"search_report.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
