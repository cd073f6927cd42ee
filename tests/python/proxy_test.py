"""The proxy: properties, methods with missing arguments, the default member, Count, _NewEnum,
dir() and describe(), on the value probe and on a tree's control and entries."""

import pytest

import riviz
from riviz import _riviz
from conftest import ACME, ACME_ORG


@pytest.fixture
def probe():
    return _riviz._value_probe()


def test_properties_read_and_write_by_name_without_regard_to_case(ctl):
    assert ctl.FullName == ACME_ORG
    ctl.fullname = ACME
    assert ctl.FULLNAME == ACME
    assert ctl.ShortName == "ACME"


def test_missing_arguments_take_defaults_or_arrive_as_missing(probe):
    cases = [
        (probe.Join("a"), "a|-|."),
        (probe.Join("a", riviz.Missing, "c"), "a|-|c"),
        (probe.Join("a", Third="c"), "a|-|c"),
        (probe.Join(Third="c", First="a"), "a|-|c"),
        (probe.TypeOf(riviz.Missing), 10),
        (probe.Echo(), riviz.Missing),
    ]
    for got, expected in cases:
        assert got == expected
    with pytest.raises(riviz.DispatchError) as required:
        probe.Join(riviz.Missing)
    assert required.value.hresult == riviz.DISP_E_PARAMNOTOPTIONAL
    with pytest.raises(riviz.DispatchError) as too_few:
        probe.Convert(1)
    assert too_few.value.hresult == riviz.DISP_E_BADPARAMCOUNT
    with pytest.raises(TypeError, match="no parameter named 'Fourth'"):
        probe.Join("a", Fourth="d")


def test_a_member_taken_as_a_value_keeps_its_object_and_calls_again():
    join = _riviz._value_probe().Join  # the only reference to the probe is the member's
    assert isinstance(join, riviz.Member)
    assert repr(join) == "<riviz member Join>"
    assert [join("a", Third=str(i)) for i in range(3)] == ["a|-|0", "a|-|1", "a|-|2"]
    with pytest.raises(riviz.DispatchError):
        join(riviz.Missing)
    assert join("again") == "again|-|."


def test_the_default_member_answers_indexing_and_calls(probe):
    probe.Value = "kept"
    assert probe() == "kept"
    probe[()] = "by index"
    assert probe.Value == "by index"


def test_unknown_members_are_attribute_errors(ctl):
    assert not hasattr(ctl, "NoSuchMember")
    with pytest.raises(AttributeError):
        ctl.NoSuchMember = 1
    # Restricted members are not for calling by name.
    with pytest.raises(AttributeError):
        ctl.Entries._NewEnum


def test_collections_index_count_and_iterate(ctl):
    ctl.FullName = ACME_ORG + "\\OU=Sales"
    entries = ctl.Entries
    names = [e.ShortName for e in entries]
    assert sorted(names) == ["CN=Lee", "CN=Pat", "OU=East"]
    assert len(entries) == 3
    assert [entries[i].ShortName for i in range(3)] == names
    assert [entries.Item(i).ShortName for i in range(3)] == names
    assert entries["CN=Pat"].FullName == ACME_ORG + "\\OU=Sales\\CN=Pat"
    with pytest.raises(riviz.DispatchError) as bad:
        entries[3]
    assert bad.value.hresult == riviz.DISP_E_BADINDEX
    # An early break leaves nothing behind (the live-object check of every test).
    for entry in entries:
        break
    ctl.FullName = ACME_ORG + "\\OU=Empty"
    assert list(ctl.Entries) == []
    assert len(ctl.Entries) == 0


def test_leaf_entries_have_no_entries_and_proxies_stay_true(ctl):
    ctl.FullName = ACME_ORG + "\\OU=Sales\\CN=Pat"
    pat = ctl.Entry
    assert pat.Entries is None
    assert bool(pat)
    # A collection is true even when empty: truth does not read Count.
    ctl.FullName = ACME_ORG + "\\OU=Empty"
    assert bool(ctl.Entries)


def test_proxies_compare_by_object_identity(ctl):
    first = ctl.Entries
    assert first == ctl.Entries  # the cache hands out the same collection
    assert hash(first) == hash(ctl.Entries)
    assert ctl.Entry != ctl.Entry  # entry objects are made anew each time
    assert first != "not an object"


def test_objects_without_members_are_not_collections(probe):
    with pytest.raises(TypeError):
        len(probe)
    with pytest.raises(TypeError):
        iter(probe)


def test_dir_and_describe_come_from_the_type_information(ctl, probe):
    names = dir(ctl)
    for member in ("FullName", "Entries", "LoginName", "Search", "FindEntry", "AboutBox"):
        assert member in names
    assert "_NewEnum" not in dir(ctl.Entries)

    members = {(m.name, m.kind): m for m in riviz.describe(ctl)}
    assert members["FullName", "get"].dispid == 1
    assert members["FullName", "put"].type == "BSTR"
    assert members["LoginName", "get"].hidden
    search = members["Search", "method"]
    assert search.dispid == 15
    assert [(p.name, p.optional) for p in search.params] == [
        ("NameFilter", False), ("ClassFilter", False), ("Scope", False),
        ("StartContext", False), ("SearchMode", True)]
    assert search.params[2].type == "KrSearchScope"

    join = {m.name: m for m in riviz.describe(probe)}["Join"]
    assert join.type == "BSTR"
    assert [p.name for p in join.params] == ["First", "Second", "Third"]


def test_constants_come_from_the_type_librarys_enumerations():
    expected = {"SYN_STREAM": 21, "SEARCH_SUBTREE": 2, "SEARCH_ASYNCHRONOUS": 1, "AT_IP": 1,
                "EntryBrowse": 1, "KRNS_UNIX": 2}
    for name, value in expected.items():
        assert getattr(riviz.constants, name) == value, name
    for enumeration in _riviz._enumerations().values():
        for name, value in enumeration.items():
            assert getattr(riviz.constants, name) == value, name
