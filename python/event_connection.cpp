// Event sinks that queue what they receive, the per-thread event window that hands it to Python, and the pump.
#include "python/event_connection.h"

#include <pybind11/stl.h>

#include <chrono>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/type_info.h"
#include "platform/message_queue.h"
#include "python/dispatch_proxy.h"
#include "python/host_error.h"
#include "python/value_conversion.h"

namespace riviz::python {

class EventSink final : public Object<IDispatch> {
 public:
  EventSink(std::unordered_map<DISPID, std::string> methods, py::object handler)
      : methods_(std::move(methods)), handler_(handler.release().ptr()) {}

  // The sink describes itself to nobody: the count is zero, so every index given to GetTypeInfo is
  // a bad one.
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, const char* const*, std::uint32_t count, LCID,
                        DISPID* ids) override {
    // All ids are filled, not just the first, so the caller reads no uninitialised value. Events
    // arrive by dispid and need no name lookup.
    for (std::uint32_t i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  // Called by the source, possibly while the GIL is released: copies the
  // arguments (declared order) and queues the event, touching nothing of Python.
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, std::uint32_t*) override;

  // With the GIL: calls the handler's method for the event, when it has one.
  void Deliver(DISPID id, const std::vector<Variant>& args);
  // With the GIL: no more events; the handler and the queued events are let go.
  void Close();

 private:
  // Private, so the sink can't live on the stack or be deleted directly; its lifetime is left to
  // the reference count.
  ~EventSink() override;

  std::unordered_map<DISPID, std::string> methods_;  // dispid -> "On<EventName>"
  PyObject* handler_;                                // one reference, null once closed
};

namespace {

constexpr UINT kDeliverEvent = WM_USER + 1;
// The longest single wait inside pump, and so about the longest a Ctrl-C goes unnoticed while no
// messages arrive.
constexpr std::chrono::milliseconds kPumpSlice{50};

// How deep this thread is inside riviz.pump: a handler's exception leaves pump
// only through a pump; elsewhere it is reported as unraisable.
thread_local int t_pump_depth = 0;

struct QueuedEvent {
  Ref<EventSink> sink;
  DISPID id;
  std::vector<Variant> args;
};

// One hidden window per thread that has connected a sink: each posted message
// delivers the oldest queued event.
class EventWindow {
 public:
  static EventWindow& ForThisThread() {
    // Left to the thread's end: the platform removes the window then.
    thread_local EventWindow* window = new EventWindow();
    return *window;
  }

  // The event goes in before its message is posted, and comes out again if the post fails. So the
  // queue never holds more events than there are messages on their way to deliver them.
  void Queue(QueuedEvent event) {
    queue_.push_back(std::move(event));
    if (!PostMessage(window_, kDeliverEvent, 0, 0)) queue_.pop_back();
  }

  // Messages already posted for the dropped events stay in the thread's queue; DeliverOldest
  // ignores those that find no event left.
  void Drop(const EventSink* sink) {
    std::erase_if(queue_, [sink](const QueuedEvent& e) { return e.sink.get() == sink; });
  }

 private:
  // The callback captures this, so the object must stay at one address; ForThisThread allocates it
  // once and never deletes it.
  EventWindow() {
    window_ = CreateHiddenWindow([this](HWND, UINT msg, WPARAM, LPARAM) {
      if (msg == kDeliverEvent) DeliverOldest();
    });
  }

  void DeliverOldest() {
    if (queue_.empty()) return;  // dropped by a disconnect
    // The event is taken off the queue before the handler runs, because the handler may pump again
    // or disconnect, and both change the queue. The local copy keeps the sink alive through the
    // call, and an event whose handler throws isn't delivered twice.
    QueuedEvent event = std::move(queue_.front());
    queue_.pop_front();
    try {
      py::gil_scoped_acquire gil;
      event.sink->Deliver(event.id, event.args);
    } catch (py::error_already_set& e) {
      if (t_pump_depth > 0) throw;
      // The GIL taken in the try block was released when the exception left it, so it's taken
      // again to report the error.
      py::gil_scoped_acquire gil;
      e.discard_as_unraisable("riviz event handler");
    } catch (...) {
      if (t_pump_depth > 0) throw;
    }
  }

  HWND window_;
  std::deque<QueuedEvent> queue_;
};

// Py_IsFinalizing is public from Python 3.13 (0x030D0000); earlier versions have it under the
// underscore name.
bool InterpreterAlive() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsInitialized() && !Py_IsFinalizing();
#else
  return Py_IsInitialized() && !_Py_IsFinalizing();
#endif
}

}  // namespace

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO*, std::uint32_t*) {
  // The event queue is per thread and has no lock, so an event raised on another thread is refused
  // rather than queued where the owner's pump would never see it.
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (result) VariantInit(result);
  if (!handler_) return S_OK;
  // No C++ exception may pass through the source's call, so each becomes an HRESULT.
  try {
    QueuedEvent event{Ref<EventSink>(this), id, {}};
    std::uint32_t count = params ? params->cArgs : 0;
    // DISPPARAMS holds arguments last to first, so the loop counts down. For Moved(x, y),
    // rgvarg[1] is x and rgvarg[0] is y: i is 1, then 0, and args becomes x, y. With no arguments
    // the body doesn't run.
    for (std::uint32_t i = count; i-- > 0;) {
      Variant copy;
      // Copies through by-reference arguments to the value itself, since the source's variables
      // may be gone by the time the event is delivered.
      if (HRESULT hr = VariantCopyInd(copy.ptr(), &params->rgvarg[i]); FAILED(hr)) return hr;
      event.args.push_back(std::move(copy));
    }
    EventWindow::ForThisThread().Queue(std::move(event));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

void EventSink::Deliver(DISPID id, const std::vector<Variant>& args) {
  if (!handler_) return;
  auto name = methods_.find(id);
  if (name == methods_.end()) return;
  // Looked up at each delivery, so a method set on the handler after connecting is found. A
  // missing method, or one set to None, skips the event.
  py::object method = py::getattr(py::handle(handler_), name->second.c_str(), py::none());
  if (method.is_none()) return;
  py::tuple values(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) values[i] = FromVariant(args[i].get());
  method(*values);
}

// The caller must hold the GIL and a reference on the sink, as dropping the queued events releases
// theirs. handler_ is emptied before the reference is let go, because that may run Python code
// that comes back here.
void EventSink::Close() {
  EventWindow::ForThisThread().Drop(this);
  if (PyObject* handler = std::exchange(handler_, nullptr)) Py_DECREF(handler);
}

EventSink::~EventSink() {
  PyObject* handler = std::exchange(handler_, nullptr);
  // Past the interpreter's end the handler is left alone: nothing may run Python then.
  if (handler && InterpreterAlive()) {
    // The last reference can go while the GIL is released, for instance when DeliverOldest lets go
    // of its event, so the destructor takes it itself.
    py::gil_scoped_acquire gil;
    Py_DECREF(handler);
  }
}

Connection::Connection(Ref<IConnectionPoint> point, Ref<EventSink> sink, std::uint32_t cookie)
    : point_(std::move(point)), sink_(std::move(sink)), cookie_(cookie) {}

// Defined here, where EventSink is a complete type; the header only declares it.
Connection::~Connection() = default;

Connection Connection::Connect(py::handle source, py::object handler) {
  DispatchProxy& proxy = ProxyOf(source);
  IDispatch* d = proxy.dispatch();
  Ref<ITypeInfo> events = EventTypeInfoOf(d);
  if (!events) throw py::type_error(proxy.Repr() + " raises no events");
  TypeAttr attr{};
  CheckResult(events->GetTypeAttr(&attr));
  std::unordered_map<DISPID, std::string> methods;
  for (std::uint32_t i = 0; i < attr.func_count; ++i) {
    FuncDesc desc{};
    CheckResult(events->GetFuncDesc(i, &desc));
    methods.emplace(desc.id, std::string("On") + (desc.name ? desc.name : ""));
  }
  Ref<IConnectionPointContainer> container = QueryRef<IConnectionPointContainer>(d);
  if (!container) throw py::type_error(proxy.Repr() + " raises no events");
  Ref<IConnectionPoint> point;
  CheckResult(container->FindConnectionPoint(attr.guid, point.Receive()));
  // The window exists before the first event, on the thread that connects.
  EventWindow::ForThisThread();
  Ref<EventSink> sink = MakeRef<EventSink>(std::move(methods), std::move(handler));
  std::uint32_t cookie = 0;
  CheckResult(point->Advise(static_cast<IDispatch*>(sink.get()), &cookie));
  return Connection(std::move(point), std::move(sink), cookie);
}

void Connection::Disconnect() {
  // An empty point_ marks a closed connection, so a second disconnect does nothing.
  if (!point_) return;
  HRESULT hr = point_->Unadvise(cookie_);
  // A source that no longer knows the cookie counts as disconnected. Any other failure throws
  // before the sink is closed, so the connection stays as it was and disconnect can be called
  // again.
  if (FAILED(hr) && hr != CONNECT_E_NOCONNECTION) CheckResult(hr);
  sink_->Close();
  sink_.Reset();
  point_.Reset();
}

int Pump(std::optional<double> timeout) {
  using Clock = std::chrono::steady_clock;
  if (timeout && !(*timeout >= 0))
    throw py::value_error("pump timeout must be zero or more seconds");
  struct Depth {
    Depth() { ++t_pump_depth; }
    ~Depth() { --t_pump_depth; }
  } depth;
  const bool forever = !timeout;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(forever ? 0.0 : *timeout));
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    bool last = !forever && left <= kPumpSlice;
    auto wait =
        forever ? kPumpSlice : std::max(std::min(left, kPumpSlice), std::chrono::milliseconds(0));
    int ran;
    {
      py::gil_scoped_release release;
      ran = PumpMessages(wait);
    }
    if (ran != 0 || last) return ran;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

int EventFd() { return MessageQueueFd(); }

void BindEvents(py::module_& m) {
  // __exit__ returns None, so an exception from the with block carries on after the disconnect.
  py::class_<Connection>(m, "Connection", "An event handler connected to an event source.")
      .def("disconnect", &Connection::Disconnect,
           "Stops the events and drops those not yet delivered.")
      .def_property_readonly("connected", &Connection::connected)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Connection& c, py::args) { c.Disconnect(); });
  m.def("connect", &Connection::Connect, py::arg("source"), py::arg("handler"),
        "Calls handler.On<EventName>(args...) for each event of source, inside riviz.pump.");
  m.def("pump", &Pump, py::arg("timeout") = 0.0,
        "Runs this thread's due messages, timers and events, waiting up to timeout seconds "
        "(None: without limit) for the first; returns how many ran.");
  m.def("event_fd", &EventFd,
        "A descriptor that polls readable while this thread has messages or events due.");
}

}  // namespace riviz::python
