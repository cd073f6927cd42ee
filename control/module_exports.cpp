// The entry points libriviz.so exports: self-registration, class objects, the unload rule and the host's message pump.
//
// DllGetClassObject starts the module (classes registered, the cache made)
// and registration registers the classes itself, so a host may call any of
// them first. The message pump is exported
// because the module carries its own copy of the platform layer: a host that
// loads the module runs the module's timers and posted messages with it.
// Threading: the host's thread, as the objects they make belong to it.
#include <chrono>
#include <cstdint>

#include "automation/class_registry.h"
#include "automation/dispatch_error.h"
#include "control/riviz_app.h"
#include "platform/message_queue.h"

#define RIVIZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Starts the module; E_OUTOFMEMORY or the cache's error as an HRESULT.
riviz::HRESULT StartModule() {
  return riviz::CallGuarded("RiViz", nullptr, [] { riviz::CRiVizApp::Instance().Start(); });
}

}  // namespace

RIVIZ_EXPORT riviz::HRESULT DllRegisterServer() {
  return riviz::CRiVizApp::Instance().RegisterServer();
}

RIVIZ_EXPORT riviz::HRESULT DllUnregisterServer() {
  return riviz::CRiVizApp::Instance().UnregisterServer();
}

RIVIZ_EXPORT riviz::HRESULT DllGetClassObject(const riviz::CLSID* clsid, const riviz::IID* iid,
                                              void** out) {
  if (!clsid || !iid || !out) return riviz::E_POINTER;
  *out = nullptr;
  if (riviz::HRESULT hr = StartModule(); riviz::FAILED(hr)) return hr;
  return riviz::DllGetClassObject(*clsid, *iid, out);
}

RIVIZ_EXPORT riviz::HRESULT DllCanUnloadNow() {
  return riviz::CRiVizApp::Instance().CanUnloadNow();
}

// Runs the calling thread's messages and timers as PumpMessages does (a
// negative timeout waits without limit); how many were delivered, or -1 when
// the thread's queue cannot be made.
RIVIZ_EXPORT std::int32_t RiVizPumpMessages(std::int32_t timeout_ms) {
  try {
    return riviz::PumpMessages(std::chrono::milliseconds(timeout_ms));
  } catch (...) {
    // Nothing may unwind into a host that is not C++.
    return -1;
  }
}

// A descriptor that polls readable while the calling thread has something
// due (the module's to keep open), or -1.
RIVIZ_EXPORT std::int32_t RiVizMessageQueueFd() {
  try {
    return riviz::MessageQueueFd();
  } catch (...) {
    return -1;
  }
}
