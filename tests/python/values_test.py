"""Values across the bridge, both ways, against the package's value probe (it reports the VARTYPE
that arrived and hands values back unchanged)."""

import datetime
import decimal

import pytest

import riviz
from riviz import _riviz
from conftest import ACME_ORG

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR = 0, 1, 2, 3, 4, 5, 6, 7, 8
VT_DISPATCH, VT_ERROR, VT_BOOL, VT_UI1, VT_ARRAY = 9, 10, 11, 17, 0x2000
VT_VARIANT = 12


@pytest.fixture
def probe():
    return _riviz._value_probe()


# (value sent, VARTYPE that arrives, value that comes back)
ROUND_TRIPS = [
    ("text", VT_BSTR, "text"),
    ("", VT_BSTR, ""),
    ("Zoë Ångström €", VT_BSTR, "Zoë Ångström €"),
    ("bad \udcff byte", VT_BSTR, "bad \udcff byte"),
    ("nul\0inside", VT_BSTR, "nul\0inside"),
    (True, VT_BOOL, True),
    (False, VT_BOOL, False),
    (0, VT_I4, 0),
    (2**31 - 1, VT_I4, 2**31 - 1),
    (-(2**31), VT_I4, -(2**31)),
    (1.5, VT_R8, 1.5),
    (-1e300, VT_R8, -1e300),
    (datetime.datetime(2026, 12, 22, 15, 4, 5), VT_DATE, datetime.datetime(2026, 12, 22, 15, 4, 5)),
    (datetime.datetime(2026, 1, 2, 3, 4, 5, 678000), VT_DATE, datetime.datetime(2026, 1, 2, 3, 4, 5, 678000)),
    (datetime.datetime(1899, 12, 29, 6, 0), VT_DATE, datetime.datetime(1899, 12, 29, 6, 0)),
    (datetime.datetime(100, 1, 1), VT_DATE, datetime.datetime(100, 1, 1)),
    (None, VT_EMPTY, None),
    (riviz.Null, VT_NULL, riviz.Null),
    ((1, "two", (3.0, None)), VT_ARRAY | VT_VARIANT, (1, "two", (3.0, None))),
    ([True, riviz.Null], VT_ARRAY | VT_VARIANT, (True, riviz.Null)),
    ((), VT_ARRAY | VT_VARIANT, ()),
    (b"\x00\xffab", VT_ARRAY | VT_UI1, b"\x00\xffab"),
    (bytearray(b"xy"), VT_ARRAY | VT_UI1, b"xy"),
    (b"", VT_ARRAY | VT_UI1, b""),
    (decimal.Decimal("12.34565"), VT_CY, decimal.Decimal("12.3456")),
]


@pytest.mark.parametrize("sent, vartype, back", ROUND_TRIPS, ids=[repr(r[0])[:30] for r in ROUND_TRIPS])
def test_values_cross_as_their_automation_types_and_come_back(probe, sent, vartype, back):
    assert probe.TypeOf(sent) == vartype
    echoed = probe.Echo(sent)
    assert echoed == back
    assert type(echoed) is type(back)
    # Stored and read back as a property, the value survives a copy too.
    probe.Value = sent
    assert probe.Value == back


def test_objects_cross_as_dispatch_pointers(probe):
    other = _riviz._value_probe()
    assert probe.TypeOf(other) == VT_DISPATCH
    assert probe.Echo(other) == other
    assert probe.Echo(other) != probe
    assert probe.Nothing is None


def test_aware_datetimes_arrive_as_local_time(probe):
    aware = datetime.datetime(2026, 6, 1, 12, 0, tzinfo=datetime.timezone.utc)
    assert probe.Echo(aware) == aware.astimezone().replace(tzinfo=None)


# Types Python cannot send, made on the far side: (value, VARTYPE to convert to, result).
FAR_SIDE = [
    (7, VT_I2, 7),
    (-7, VT_I2, -7),
    (200, VT_UI1, 200),
    (0.5, VT_R4, 0.5),
    ("12/22/2026 3:04:05 PM", VT_DATE, datetime.datetime(2026, 12, 22, 15, 4, 5)),
    ("1.25", VT_CY, decimal.Decimal("1.25")),
    ("-1", VT_BOOL, True),
]


@pytest.mark.parametrize("value, vartype, result", FAR_SIDE)
def test_types_made_in_cpp_read_as_python_values(probe, value, vartype, result):
    converted = probe.Convert(value, vartype)
    assert converted == result
    assert type(converted) is type(result)


@pytest.mark.parametrize("value, error", [
    (2**31, OverflowError),
    (-(2**31) - 1, OverflowError),
    (10**30, OverflowError),
    (datetime.datetime(99, 12, 31), OverflowError),
    (object(), TypeError),
    ({"a": 1}, TypeError),
    ((1, object()), TypeError),
])
def test_values_without_an_automation_form_are_refused(probe, value, error):
    with pytest.raises(error):
        probe.Echo(value)


def test_a_zero_byte_in_a_text_is_refused_by_the_object_model_rather_than_cut(ctl):
    # A Python str carries the zero byte across; the client would take the text only up to it.
    ctl.FullName = ACME_ORG + "\\OU=Sales\\CN=Pat"
    pat = ctl.Entry
    for action in (lambda: pat.SetFieldValue("Surname", "Doe\0Smith"),
                   lambda: pat.ValidatePassword("secret\0other")):
        with pytest.raises(riviz.DispatchError) as raised:
            action()
        assert (raised.value.code, raised.value.description) == (831, "Text may not contain a zero byte")
    pat.Update()
    assert pat.GetFieldValue("Surname") == "Doe"
