// Session: riviz as a host of the control: one "RiVizLib.RiVizCtrl.1" made through the class registry, placed at the client's default place.
//
// Opening a session registers the module's classes, creates the control by
// its ProgID, loads its stored properties (IStoredProperties) as a container
// does for a new control (an empty state, so FullName becomes the client's
// default tree and name context) and connects a SearchSink to the events its
// type information names. Everything else is done by late-bound calls on
// control() and the objects it hands out.
// Closing releases the control, lets the module's cache drop what it keeps
// and ends the module, so nothing is left alive at exit.
//
// Ownership: the session owns the control and the sink. Threading: the
// thread that opened it (the control's); one session per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "tools/riviz/search_sink.h"

namespace riviz::cli {

// A text that is not a full name, found before anything was asked of the
// directory: riviz reports it as bad usage.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class Session {
 public:
  // Throws CallError when the control cannot be made.
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  IDispatch* control() const noexcept { return control_.get(); }
  SearchSink& sink() const noexcept { return *sink_; }

  // The client's default place, as the control read it when it was made
  // (empty when the client names none).
  const std::string& default_place() const noexcept { return default_place_; }

  // Sets the control's FullName to text (the default place for an empty
  // text) and returns the full name as the control normalised it. A text the
  // control does not take as a full name throws UsageError.
  std::string Place(std::string_view text);
  // The entry object at a place (Place, then the control's Entry).
  Ref<IDispatch> Entry(std::string_view text);

 private:
  void Open();
  void Close();

  Ref<IDispatch> control_;
  Ref<SearchSink> sink_;
  IID events_ = IID_NULL;  // the interface the sink is advised on
  std::uint32_t cookie_ = 0;
  std::string default_place_;
};

}  // namespace riviz::cli
