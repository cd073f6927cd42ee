"""Events: handlers run only inside riviz.pump, in order, with converted arguments; disconnecting
stops them; an event loop can watch riviz.event_fd()."""

import asyncio
import os
import signal
import sys
import threading
import time

import pytest

import riviz
from riviz import _riviz
from conftest import ACME, ACME_ORG

SALES = ACME_ORG + "\\OU=Sales"


class Recorder:
    def __init__(self):
        self.events = []

    def OnRefreshViews(self):
        self.events.append(("RefreshViews",))

    def OnEntryDeleted(self, entry):
        self.events.append(("EntryDeleted", entry.FullName))


def test_events_are_delivered_only_when_pumping(ctl):
    recorder = Recorder()
    with riviz.connect(ctl, recorder) as connection:
        ctl.FullName = ACME
        ctl.FullName = ACME_ORG
        assert recorder.events == []
        assert riviz.pump(0) >= 2
        assert recorder.events == [("RefreshViews",), ("RefreshViews",)]
        riviz.pump(0)
        assert len(recorder.events) == 2
        assert connection.connected
    assert not connection.connected


def test_events_carry_their_arguments_as_python_values(fresh_tree):
    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    ctl.FullName = SALES
    recorder = Recorder()
    connection = riviz.connect(ctl, recorder)
    entries = ctl.Entries
    assert entries.Remove("CN=Pat") is True
    assert recorder.events == []
    riviz.pump(0)
    assert recorder.events == [("EntryDeleted", SALES + "\\CN=Pat")]
    connection.disconnect()
    connection.disconnect()  # a second time does nothing


def test_disconnect_drops_events_not_yet_delivered(ctl):
    recorder = Recorder()
    connection = riviz.connect(ctl, recorder)
    ctl.FullName = ACME
    connection.disconnect()
    riviz.pump(0)
    ctl.FullName = ACME_ORG
    riviz.pump(0)
    assert recorder.events == []


def test_handlers_need_only_the_methods_they_want(ctl):
    with riviz.connect(ctl, object()):
        ctl.FullName = ACME
        riviz.pump(0)


def test_a_handlers_exception_leaves_pump_and_later_events_wait(ctl):
    class Failing(Recorder):
        def OnRefreshViews(self):
            super().OnRefreshViews()
            if len(self.events) == 1:
                raise ValueError("handler failed")

    handler = Failing()
    with riviz.connect(ctl, handler):
        ctl.FullName = ACME
        ctl.FullName = ACME_ORG
        with pytest.raises(ValueError, match="handler failed"):
            riviz.pump(0)
        assert len(handler.events) == 1
        riviz.pump(0)
        assert len(handler.events) == 2


def test_objects_without_events_cannot_be_connected(tree):
    with pytest.raises(TypeError):
        riviz.connect(_riviz._value_probe(), Recorder())
    with pytest.raises(ValueError):
        riviz.pump(-1)


def test_pump_waits_without_the_gil_and_sees_signals():
    # The worker sleeps until this thread is inside pump and then needs the GIL to send its
    # signal (the long switch interval keeps the GIL from moving otherwise): only a pump that
    # waits without the GIL, and sees signals while it waits, ends early.
    class Interrupted(Exception):
        pass

    def interrupt(signum, frame):
        raise Interrupted()

    def send():
        time.sleep(0.1)
        os.kill(os.getpid(), signal.SIGUSR1)

    previous_handler = signal.signal(signal.SIGUSR1, interrupt)
    previous_interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        worker = threading.Thread(target=send)
        with pytest.raises(Interrupted):
            worker.start()
            # Whatever else comes due (timers of objects still alive) ends a pump early.
            give_up = time.monotonic() + 5
            while time.monotonic() < give_up:
                riviz.pump(1)
        worker.join()
    finally:
        sys.setswitchinterval(previous_interval)
        signal.signal(signal.SIGUSR1, previous_handler)


def test_an_asyncio_loop_pumps_when_the_event_descriptor_is_readable(ctl):
    # As examples/ would: the loop watches the descriptor and pumps when it is readable.
    async def next_refresh():
        loop = asyncio.get_running_loop()
        refreshed = loop.create_future()

        class Views:
            def OnRefreshViews(self):
                if not refreshed.done():
                    refreshed.set_result(ctl.FullName)

        with riviz.connect(ctl, Views()):
            loop.add_reader(riviz.event_fd(), riviz.pump)
            try:
                ctl.FullName = ACME
                return await asyncio.wait_for(refreshed, 10)
            finally:
                loop.remove_reader(riviz.event_fd())

    assert asyncio.run(next_refresh()) == ACME
