// Events for Python: riviz.connect(source, handler) and its Connection, riviz.pump and riviz.event_fd.
//
// Connect finds the source's event interface in its type information,
// advises an EventSink on its connection point and returns a Connection. The
// sink never calls Python from inside the source: each event it receives
// (with copies of its arguments) is queued and a message is posted to the
// thread's event window. riviz.pump runs the thread's messages; the event
// window then takes the GIL and calls handler.On<EventName>(args...) when the
// handler has such a method. So handlers run only inside pump, on the
// thread that owns the source, in the order the events were raised. An
// exception of a handler leaves pump; the events after it stay queued.
//
// disconnect() unadvises the sink and drops its queued events; a Connection
// that is dropped without it stays connected for as long as the source
// lives (the source holds the sink, the sink the handler): disconnect to
// break that cycle. Connections are also context managers.
//
// Threading: connect, disconnect and pump belong to the thread that owns the
// source. pump waits without the GIL and in slices, so signals (Ctrl-C) are
// seen while it waits.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

#include "automation/connection_point.h"
#include "automation/object.h"

namespace riviz::python {

namespace py = pybind11;

class EventSink;

class Connection {
 public:
  Connection(Ref<IConnectionPoint> point, Ref<EventSink> sink, std::uint32_t cookie);
  Connection(Connection&&) = default;
  ~Connection();

  // Throws HostError (the source's own errors) or TypeError for a source that raises no events.
  static Connection Connect(py::handle source, py::object handler);

  void Disconnect();
  bool connected() const noexcept { return point_ != nullptr; }

 private:
  Ref<IConnectionPoint> point_;
  Ref<EventSink> sink_;
  std::uint32_t cookie_ = 0;
};

// Runs the calling thread's due messages and timers, waiting up to timeout
// seconds (None: without limit) for the first; how many ran.
int Pump(std::optional<double> timeout);
int EventFd();

void BindEvents(py::module_& m);

}  // namespace riviz::python
