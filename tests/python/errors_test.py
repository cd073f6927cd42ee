"""riviz.DispatchError: codes, descriptions, help contexts and HRESULTs of dispatch exceptions
and of bare errors, from the value probe and from the object model."""

import threading

import pytest

import riviz
from riviz import _riviz
from conftest import ACME_ORG


def test_hresult_constants_are_signed_32_bit():
    assert riviz.E_NOTIMPL == 0x80004001 - 2**32
    assert riviz.DISP_E_EXCEPTION == 0x80020009 - 2**32
    for name in ("DISP_E_BADINDEX", "DISP_E_TYPEMISMATCH", "DISP_E_OVERFLOW",
                 "CTL_E_SETNOTSUPPORTED", "RPC_E_WRONG_THREAD", "S_OK"):
        assert name in riviz.HRESULTS
        assert -(2**31) <= getattr(riviz, name) < 2**31


# (Raise arguments, code, description, help_context, hresult)
RAISED = [
    ((601, "Directory entry not found", -1), 601, "Directory entry not found", -1, riviz.DISP_E_EXCEPTION),
    ((603, "Directory field not found"), 603, "Directory field not found", -1, riviz.DISP_E_EXCEPTION),
    ((830, "Too large", 7), 830, "Too large", 7, riviz.DISP_E_EXCEPTION),
    ((riviz.E_FAIL, "bug"), riviz.E_FAIL, "bug", -1, riviz.DISP_E_EXCEPTION),
    ((riviz.DISP_E_BADINDEX, "", 0, True), riviz.DISP_E_BADINDEX, "Invalid index", -1, riviz.DISP_E_BADINDEX),
    ((riviz.E_NOTIMPL, "", 0, True), riviz.E_NOTIMPL, "Not implemented", -1, riviz.E_NOTIMPL),
]


@pytest.mark.parametrize("args, code, description, help_context, hresult", RAISED)
def test_errors_carry_their_code_description_and_help_context(args, code, description,
                                                              help_context, hresult):
    probe = _riviz._value_probe()
    with pytest.raises(riviz.DispatchError) as raised:
        probe.Raise(*args)
    error = raised.value
    assert (error.code, error.description, error.help_context, error.hresult) == (
        code, description, help_context, hresult)
    assert error.source == ("ValueProbe" if hresult == riviz.DISP_E_EXCEPTION else "")
    assert description in str(error)


def test_the_object_models_errors_keep_their_codes(ctl):
    def error_of(action):
        with pytest.raises(riviz.DispatchError) as raised:
            action()
        return raised.value

    ctl.FullName = ACME_ORG + "\\OU=Sales"
    entries = ctl.Entries
    cases = [
        # a message of the catalogue, raised with help context -1
        (lambda: entries.Item(""), 601, riviz.DISP_E_EXCEPTION),
        # the framework's error for a read-only property travels as an exception
        (lambda: setattr(ctl, "ShortName", "x"), riviz.CTL_E_SETNOTSUPPORTED, riviz.DISP_E_EXCEPTION),
        # automation errors travel bare
        (lambda: entries.Item(99), riviz.DISP_E_BADINDEX, riviz.DISP_E_BADINDEX),
        (lambda: entries.Item(riviz.Null), riviz.DISP_E_TYPEMISMATCH, riviz.DISP_E_TYPEMISMATCH),
        (lambda: entries.Item(1e12), riviz.DISP_E_OVERFLOW, riviz.DISP_E_OVERFLOW),
    ]
    for action, code, hresult in cases:
        error = error_of(action)
        assert (error.code, error.hresult) == (code, hresult), str(error)
    missing = error_of(lambda: entries.Item(""))
    assert missing.description == "Directory entry not found"
    assert missing.help_context == -1
    assert missing.source == "KrEntries"


def test_calls_from_another_thread_are_refused(ctl):
    errors = []

    def read():
        try:
            ctl.FullName
        except riviz.DispatchError as e:
            errors.append(e.hresult)

    worker = threading.Thread(target=read)
    worker.start()
    worker.join()
    assert errors == [riviz.RPC_E_WRONG_THREAD]


def test_client_codes_without_a_message_of_their_own_carry_the_clients_text(fresh_tree):
    control = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    control.FullName = ACME_ORG
    entries = control.Entries
    sales = entries.Item("OU=Sales")
    cases = [
        (lambda: entries.Item("x\\"), "-303 Invalid request or argument"),
        (lambda: sales.Move(ACME_ORG + "\\OU=Sales\\OU=East\\OU=Sales"), "-637 Entry cannot move below itself"),
        # The control is logged in as the tree's only administrator.
        (lambda: entries.Remove("CN=Admin"),
         "-674 Entry is or holds the current login or the tree's last supervisor"),
    ]
    for action, client_text in cases:
        with pytest.raises(riviz.DispatchError) as raised:
            action()
        error = raised.value
        assert (error.code, error.description) == (600, "Directory Services API error: " + client_text)
        assert error.description in str(error)
    entries.Refresh()
    assert [entry.ShortName for entry in entries] == ["CN=Admin", "OU=Empty", "OU=Sales"]
    assert entries.Item("OU=Sales").Parent.ShortName == "O=Acme"





def test_a_for_each_that_fails_raises_the_lists_own_message(fresh_tree):
    control = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    control.SortedEntries = True
    control.FullName = ACME_ORG + "\\OU=Sales"
    items = iter(control.Entries)
    other = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    other.FullName = ACME_ORG + "\\OU=Sales"
    other.Entries.Remove("CN=Lee")
    # The walk still holds the entry removed: the enumerator's HRESULT alone reads "Out of memory".
    with pytest.raises(riviz.DispatchError) as raised:
        list(items)
    assert (raised.value.code, raised.value.description) == (601, "Directory entry not found")
