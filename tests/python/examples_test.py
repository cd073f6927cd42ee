"""The scripts of examples/, each run as an administrator runs it, on a fresh tree, and checked by
its output and by what it left in the directory.
"""

import os
import subprocess
import sys

import riviz
from conftest import ACME, ACME_ORG

EXAMPLES = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
SALES = ACME_ORG + "\\OU=Sales"
STAFF = ACME_ORG + "\\OU=Staff"

STAFF_LDIF = "".join(
    f"dn: cn={cn},ou=Staff,o=Acme\nobjectClass: inetOrgPerson\ncn: {cn}\nsn: {sn}\n\n"
    for cn, sn in [("Ann", "Kay"), ("Bob", "King"), ("Cy", "Kim"), ("Dee", "Lopez"),
                   ("Eve", "Adams"), ("Fay", "Kirk")])


def run(script, *args):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, script), *args],
                          capture_output=True, text=True, check=False, timeout=120)


def field(full_name, name):
    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    ctl.FullName = full_name
    return ctl.Entry.GetFieldValue(name, "")


def test_browse_tree_prints_an_indented_listing(fresh_tree):
    done = run("browse_tree.py", ACME)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == (
        "ACME\n"
        "  O=Acme\n"
        "    CN=Admin\n"
        "    OU=Empty\n"
        "    OU=Sales\n"
        "      CN=Lee\n"
        "      CN=Pat\n"
        "      OU=East\n")
    shallow = run("browse_tree.py", "--depth", "1", SALES)
    assert shallow.stdout == "OU=Sales\n  CN=Lee\n  CN=Pat\n  OU=East\n"
    missing = run("browse_tree.py", ACME_ORG + "\\OU=Nowhere")
    assert missing.returncode == 1
    assert "Directory entry not found (601)" in missing.stderr


def test_bulk_users_creates_each_row_and_reports_the_ones_that_fail(fresh_tree):
    csv_file = os.path.join(fresh_tree.folder, "new_staff.csv")
    with open(csv_file, "w", encoding="utf-8") as f:
        f.write("name,surname,given_name\nAnn,Kay,Ann\nPat,Roe,\nZoë,Ängel,Zoë\n")
    done = run("bulk_users.py", SALES, csv_file)
    assert done.returncode == 1
    assert done.stdout == f"created 2 of 3 users in {SALES}\n"
    assert "line 3: CN=Pat: Directory entry already exists (606)" in done.stderr
    assert done.stderr.rstrip().endswith("3/3")
    assert field(SALES + "\\CN=Ann", "Surname") == "Kay"
    assert field(SALES + "\\CN=Ann", "Given Name") == "Ann"
    assert field(SALES + "\\CN=Zoë", "Surname") == "Ängel"
    # The row that failed left the entry that was there as it was.
    assert field(SALES + "\\CN=Pat", "Surname") == "Doe"


def test_search_report_writes_one_csv_row_per_entry_found(fresh_tree):
    fresh_tree.load(STAFF_LDIF)
    done = run("search_report.py", ACME_ORG, "b*,Pat")
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
    rows = done.stdout.splitlines()
    assert rows[0] == "Full Name,Surname,Given Name"
    assert sorted(rows[1:]) == [f"{SALES}\\CN=Pat,Doe,", f"{STAFF}\\CN=Bob,King,"]
    nothing = run("search_report.py", STAFF, "Nobody*")
    assert nothing.stdout.splitlines() == ["Full Name,Surname,Given Name"]
    # Units have no common name: an empty pattern list takes every entry of the layout.
    units = run("search_report.py", "--layout", "Organizational Unit", ACME_ORG, "")
    assert sorted(units.stdout.splitlines()[1:]) == [
        f"{ACME_ORG}\\OU=Empty,,", f"{SALES},,", f"{SALES}\\OU=East,,", f"{STAFF},,"]


def test_extend_schema_adds_a_field_and_sets_it(fresh_tree):
    args = (SALES + "\\CN=Pat", "B-1001")
    done = run("extend_schema.py", *args)
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
    assert done.stdout == (
        "field type Badge Number: Case Ignore String, single-valued\n"
        "layout User: optional field Badge Number\n"
        f"{SALES}\\CN=Pat: Badge Number = B-1001\n")
    # A second run finds the field type and the field in place and only sets the number.
    again = run("extend_schema.py", SALES + "\\CN=Lee", "B-1002")
    assert (again.returncode, again.stderr) == (0, ""), again.stderr
    assert again.stdout == (
        "field type Badge Number: Case Ignore String, single-valued\n"
        "layout User: optional field Badge Number\n"
        f"{SALES}\\CN=Lee: Badge Number = B-1002\n")
    assert field(SALES + "\\CN=Pat", "Badge Number") == "B-1001"


def test_find_by_surname_steps_through_the_index(fresh_tree):
    fresh_tree.load(STAFF_LDIF)
    done = run("find_by_surname.py", STAFF, "Ki")
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
    assert done.stdout == "Kim\tCN=Cy\nKing\tCN=Bob\nKirk\tCN=Fay\n3 found\n"
    past_the_end = run("find_by_surname.py", STAFF, "Z")
    assert past_the_end.stdout == "0 found\n"
