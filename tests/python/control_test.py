"""The control in the Python host: ambient user mode, the host site's records, stored properties."""

import pytest

import riviz
from riviz import _riviz
from conftest import ACME, ACME_ORG

SALES = ACME_ORG + "\\OU=Sales"


@pytest.mark.parametrize("full_name", ["", ACME_ORG, "not a full name"])
def test_login_name_is_empty_in_design_mode(tree, full_name):
    designer = riviz.Dispatch("RiVizLib.RiVizCtrl.1", user_mode=False)
    designer.FullName = full_name
    assert designer.LoginName == ""
    assert riviz.site(designer).user_mode is False


def test_login_name_names_the_logged_in_user_in_run_mode(ctl):
    assert riviz.site(ctl).user_mode is True
    assert ctl.LoginName == ACME_ORG + "\\CN=Admin"


def test_the_site_records_bound_property_changes_and_the_modified_flag(tree):
    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    site = riviz.site(ctl)
    assert (site.changed, site.modified) == ([], False)
    ctl.FullName = ACME
    ctl.FullName = ACME  # the same text again changes nothing
    ctl.Filters = "User"
    assert (site.changed, site.modified) == ([1, 9], True)
    riviz.save_properties(ctl)
    assert site.modified is False
    assert site.changed == [1, 9]


def test_site_is_only_for_controls_made_here(tree):
    with pytest.raises(TypeError):
        riviz.site(_riviz._value_probe())
    with pytest.raises(TypeError):
        riviz.save_properties(_riviz._value_probe())


def test_stored_properties_save_and_load(ctl):
    ctl.Filters = "User,Organizational Unit"
    saved = riviz.save_properties(ctl)
    assert saved == {"version": 0x20000, "FullName": ACME_ORG, "Filters": "User,Organizational Unit"}

    other = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    seen = []
    with riviz.connect(other, type("Views", (), {"OnRefreshViews": lambda self: seen.append(1)})()):
        riviz.load_properties(other, dict(saved, FullName=SALES))
        riviz.pump(0)
    assert (other.FullName, other.Filters) == (SALES, "User,Organizational Unit")
    assert seen == []  # loading raises no event
    assert riviz.site(other).modified is False


@pytest.mark.parametrize("stored, full_name, filters", [
    # an empty full name is replaced by the client's current tree and name context
    ({"version": 0x20000, "FullName": "", "Filters": "User"}, ACME_ORG, "User"),
    # a state of another version is read and dropped: the filters stay as they were
    ({"version": 0x10000, "FullName": SALES, "Filters": "User"}, ACME_ORG, "Group"),
    # absent names take their defaults
    ({"version": 0x20000}, ACME_ORG, ""),
])
def test_loading_follows_the_exchange_rules(tree, stored, full_name, filters):
    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    ctl.FullName = SALES
    ctl.Filters = "Group"
    riviz.load_properties(ctl, stored)
    assert (ctl.FullName, ctl.Filters) == (full_name, filters)


def test_stored_properties_must_be_storable(ctl):
    with pytest.raises(KeyError):
        riviz.load_properties(ctl, {"FullName": ACME})
    with pytest.raises(TypeError):
        riviz.load_properties(ctl, {"version": 0x20000, "FullName": (1, 2)})
    with pytest.raises(TypeError):
        riviz.load_properties(ctl, {"version": 0x20000, 5: "x"})
    assert ctl.FullName == ACME_ORG
