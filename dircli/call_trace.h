// Call trace: the client's optional record of every exported call with its arguments and result, switched on by KTR_CLIENT_TRACE.
//
// With KTR_CLIENT_TRACE naming a file, each exported call a host makes
// appends one line to it, written by one write() so that lines of calls on
// several threads never mix:
//
//   [4711] KrDSPutChange(context=3, buffer=5, changeType=6, fieldName="Surname") = 0
//   [4711] KrDSModifyEntry(context=3, name="CN=Pat.O=Acme", iteration=null, reserved=0, request=5) = -601 (Entry not found)
//
// The number in brackets is the calling thread. Arguments appear in the
// order of the header: numbers as numbers; texts quoted, escaped (\" \\ \xNN)
// and cut after 256 bytes with their length; value records of the text and
// number syntaxes as their text or number, others as {record}; in/out
// iteration handles as before->after; outputs after a successful call as
// what was written (texts, numbers, the entry information), after a failed
// one as "-", other outputs as out. Password arguments are always written
// "***". A call the library makes of its own entry points is not traced
// again.
//
// The variable is read when the library loads and again by each
// KrClientInit: a new name opens that file (created owner-only, appended to),
// an unset or empty variable closes the trace. A file that cannot be opened
// leaves the trace off; the calls themselves are never affected.
//
// Cost while off: KR_TRACE_CALL is one relaxed load and one branch that is
// predicted not taken. Threading: any thread; Configure is serialised with
// the writers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "dircli/include/kr_dircli.h"

namespace dircli::trace {

// Whether a trace file is open. Set only by Configure.
extern std::atomic<bool> g_enabled;

inline bool Enabled() noexcept { return g_enabled.load(std::memory_order_relaxed); }

// Reads KTR_CLIENT_TRACE and opens, switches or closes the trace file.
void Configure() noexcept;

// True while the calling thread is inside a traced call (so the nested call
// of the traced function itself, and anything it calls, is not traced).
bool InCall() noexcept;

// Marks the calling thread as inside a traced call for its lifetime.
class CallScope {
 public:
  CallScope() noexcept;
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

// Argument wrappers for KR_TRACE_CALL: each stands for the argument it
// wraps in the call and says how the trace shows it. Each has a constructor,
// as clang 14 (the fuzz build) cannot initialise aggregates from parentheses.
struct Secret {  // a password: always "***"
  explicit Secret(const char* v) noexcept : value(v) {}
  const char* value;
};
template <class T>
struct InOut {  // an in/out integer: before->after
  explicit InOut(T* p) noexcept : pointer(p), before(p ? *p : T{}) {}
  T* pointer;
  T before;
};
struct Record {  // a value record of KrDSPutFieldValue, shown by its syntax
  Record(std::uint32_t s, const void* v) noexcept : syntax(s), value(v) {}
  std::uint32_t syntax;
  const void* value;
};
struct ContextValue {  // the value of KrDSSetContextValue, shown by its key
  ContextValue(std::uint32_t k, const void* v) noexcept : key(k), value(v) {}
  std::uint32_t key;
  const void* value;
};
struct FilterValue {  // the value of KrDSAddFilterToken, shown by its token
  FilterValue(std::uint32_t t, const void* v) noexcept : token(t), value(v) {}
  std::uint32_t token;
  const void* value;
};

template <class T>
T Unwrap(T value) noexcept {
  return value;
}
inline const char* Unwrap(Secret s) noexcept { return s.value; }
template <class T>
T* Unwrap(InOut<T> w) noexcept {
  return w.pointer;
}
inline const void* Unwrap(Record r) noexcept { return r.value; }
inline const void* Unwrap(ContextValue v) noexcept { return v.value; }
inline const void* Unwrap(FilterValue v) noexcept { return v.value; }

// Appends the trace form of one argument; ok: the call succeeded, so its
// outputs were written.
void AppendText(std::string& out, const char* text);
void AppendArg(std::string& out, std::uint32_t value, bool ok);
void AppendArg(std::string& out, std::int32_t value, bool ok);
void AppendArg(std::string& out, const char* text, bool ok);
void AppendArg(std::string& out, char* text, bool ok);
void AppendArg(std::string& out, std::uint32_t* value, bool ok);
void AppendArg(std::string& out, std::int32_t* value, bool ok);
void AppendArg(std::string& out, KrEntryInfo* info, bool ok);
void AppendArg(std::string& out, const KrLayoutDefRecord* def, bool ok);
void AppendArg(std::string& out, const KrFieldTypeDefRecord* def, bool ok);
void AppendArg(std::string& out, const void* pointer, bool ok);
void AppendArg(std::string& out, Secret secret, bool ok);
void AppendArg(std::string& out, InOut<std::int32_t> value, bool ok);
void AppendArg(std::string& out, InOut<std::uint32_t> value, bool ok);
void AppendArg(std::string& out, Record record, bool ok);
void AppendArg(std::string& out, ContextValue value, bool ok);
void AppendArg(std::string& out, FilterValue value, bool ok);
// Any other pointer is an output the trace does not read.
template <class T>
void AppendArg(std::string& out, T* pointer, bool) {
  out.append(pointer ? "out" : "null");
}

// One line being built: the function, then each argument under the name the
// call site gave it (the last identifier of its text), then the result.
class Line {
 public:
  Line(const char* function, const char* names);
  template <class T>
  void Add(const T& arg, bool ok) {
    NextName();
    AppendArg(text_, arg, ok);
  }
  // Ends the line with the result and writes it to the trace file.
  void Finish(KrResult result) noexcept;

 private:
  void NextName();

  std::string text_;
  std::string_view names_;
  bool first_ = true;
};

// Writes the line of a call of fn with args; the call itself is made exactly
// once, whatever the trace does.
template <class... P, class... A>
[[gnu::noinline, gnu::cold]] KrResult Traced(const char* function, const char* names,
                                             KrResult (*fn)(P...), A... args) noexcept {
  KrResult result;
  {
    CallScope scope;
    result = fn(Unwrap(args)...);
  }
  try {
    Line line(function, names);
    (line.Add(args, result == KR_OK), ...);
    line.Finish(result);
  } catch (...) {
    // The trace is for debugging: a line that cannot be built is dropped.
  }
  return result;
}

}  // namespace dircli::trace

// The first line of every exported entry point: KR_TRACE_CALL(KrDSFoo, a, b,
// Secret(password), InOut(iteration)) lists the function's parameters in
// order, wrapping those the trace must show in a particular way.
#define KR_TRACE_CALL(function, ...)                                                   \
  do {                                                                                 \
    if (::dircli::trace::Enabled() && !::dircli::trace::InCall()) [[unlikely]]         \
      return ::dircli::trace::Traced(#function, #__VA_ARGS__, &function, __VA_ARGS__); \
  } while (0)
