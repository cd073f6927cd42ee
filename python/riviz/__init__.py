"""riviz: drive the RiViz object model from Python, late-bound, the way a script engine does.

    import riviz
    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    ctl.FullName = "KTR:\\\\ACME\\O=Acme"
    for entry in ctl.Entries:
        print(entry.ShortName)

Every member is reached through IDispatch and the type information; nothing of the
object model is wrapped by hand. Values convert both ways (str, bool, int, float,
datetime, None, riviz.Null, tuples, bytes, objects); failures raise riviz.DispatchError.
Events are delivered to handler.On<EventName>(...) inside riviz.pump(); riviz.event_fd()
lets an event loop (asyncio's add_reader) know when to pump.

Objects belong to the thread that made them; calls run without the GIL.
"""

import types as _types
from collections import namedtuple as _namedtuple

from . import _riviz
from ._riviz import (  # noqa: F401  (re-exported)
    Connection,
    Dispatch,
    DispatchError,
    Enumerator,
    Member,
    Missing,
    Null,
    Object,
    Site,
    Unknown,
    connect,
    event_fd,
    load_properties,
    pump,
    save_properties,
    site,
)

MemberInfo = _namedtuple("MemberInfo", "name dispid kind type params hidden")
MemberInfo.__doc__ = """One function of an interface: kind is "method", "get" or "put"; type is
the result's (a get's, a method's) or the value's (a put's) type, "" for none."""
ParamInfo = _namedtuple("ParamInfo", "name type optional")


def describe(obj):
    """The members of obj's interface from its type information, one MemberInfo per
    function (a property with a get and a put has two); [] without type information."""
    return [
        MemberInfo(name, dispid, kind, type_, tuple(ParamInfo(*p) for p in params), hidden)
        for name, dispid, kind, type_, params, hidden in _riviz._describe(obj)
    ]


def _constants():
    values = {}
    for enumeration in _riviz._enumerations().values():
        for name, value in enumeration.items():
            values.setdefault(name, value)
    return _types.SimpleNamespace(**values)


#: The constants of the type library's enumerations (SYN_STREAM, SEARCH_SUBTREE, ...).
constants = _constants()


def _export_hresults():
    names = {}
    for name in dir(_riviz):
        if name.isupper() and isinstance(getattr(_riviz, name), int):
            names[name] = getattr(_riviz, name)
    globals().update(names)
    return sorted(names)


#: The names of the HRESULT constants, each an attribute of this module (signed 32-bit).
HRESULTS = _export_hresults()
