// Call trace: the trace file named by KTR_CLIENT_TRACE, and the forms the arguments of a traced call take in it.
#include "dircli/call_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dircli/value_codec.h"

namespace dircli::trace {

// Builds the text of a traced call piece by piece and appends it to a file shared by the process.
// Configure opens, switches or closes that file and publishes its state in g_enabled, which
// callers test without a lock. Traced in the header runs the call under a CallScope, then has a
// Line pair each argument's source text with its value through the AppendArg overloads.
// Line::Finish adds the result and writes under the mutex Configure holds, so a descriptor is not
// closed during a write.
std::atomic<bool> g_enabled{false};

namespace {

constexpr const char* kVariable = "KTR_CLIENT_TRACE";
// Texts longer than this are cut in the trace (their length is shown).
constexpr std::size_t kShownTextBytes = 256;

// Per thread, so a traced call on one thread does not suppress tracing on another.
thread_local bool t_in_call = false;

// The open trace file. Leaked on purpose: calls on other threads may still
// trace while the process ends.
struct Sink {
  // Guards fd and path, and is held across the write as well.
  std::mutex mutex;
  int fd = -1;
  std::string path;
};

Sink& TheSink() {
  static Sink* sink = new Sink();
  return *sink;
}

// The caller holds sink.mutex. A call that saw the flag set before this still reaches
// Line::Finish, which finds fd at -1 and drops its line.
void CloseLocked(Sink& sink) noexcept {
  g_enabled.store(false, std::memory_order_relaxed);
  if (sink.fd >= 0) close(sink.fd);
  sink.fd = -1;
  sink.path.clear();
}

// Continues after a short write and retries one interrupted by a signal; any other error drops the
// rest of the line, since tracing has no way to report it.
void WriteAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool IsIdentifierChar(char c) noexcept {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The name of one argument as the call site wrote it: its last identifier
// ("trace::Secret(password)" is "password").
std::string_view NameOf(std::string_view piece) noexcept {
  // Scans backwards from the end: for "InOut(iteration)" end stops at 15, before the parenthesis,
  // and begin at 6, giving "iteration".
  std::size_t end = piece.size();
  while (end > 0 && !IsIdentifierChar(piece[end - 1])) --end;
  std::size_t begin = end;
  while (begin > 0 && IsIdentifierChar(piece[begin - 1])) --begin;
  return piece.substr(begin, end - begin);
}

void AppendNumber(std::string& out, long long value) {
  // The longest 64-bit value takes 20 characters with its sign, so 24 leaves room for the
  // terminator.
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%lld", value);
  out.append(digits, static_cast<std::size_t>(n));
}

bool IsNumberSyntax(std::uint32_t syntax) noexcept {
  return syntax == KR_SYN_INTEGER || syntax == KR_SYN_COUNTER || syntax == KR_SYN_TIME ||
         syntax == KR_SYN_INTERVAL;
}

// Reads the variable once when the library is loaded.
[[maybe_unused]] const bool kConfiguredAtLoad = (Configure(), true);

}  // namespace

void Configure() noexcept {
  const char* path = std::getenv(kVariable);
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> lock(sink.mutex);
  if (!path || !*path) {
    CloseLocked(sink);
    return;
  }
  // The same name keeps the descriptor. After a failed open path is empty and fd is -1, so the
  // next Configure tries again.
  if (sink.fd >= 0 && sink.path == path) return;
  CloseLocked(sink);
  // The trace shows names and values of the directory: only its owner may read it.
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return;
  // Copying the name can run out of memory, and this function is noexcept: the new descriptor is
  // closed and the trace stays off.
  try {
    sink.path = path;
  } catch (...) {
    close(fd);
    return;
  }
  sink.fd = fd;
  // Set last, once fd and path are in place. Relaxed order is enough because writers read fd under
  // the mutex.
  g_enabled.store(true, std::memory_order_relaxed);
}

bool InCall() noexcept { return t_in_call; }

CallScope::CallScope() noexcept { t_in_call = true; }
// Clears the flag instead of restoring an earlier value, so scopes must not nest on a thread;
// KR_TRACE_CALL ensures this by testing InCall first.
CallScope::~CallScope() { t_in_call = false; }

void AppendText(std::string& out, const char* text) {
  if (!text) {
    out.append("null");
    return;
  }
  std::size_t size = std::strlen(text);
  // The limit counts source bytes, not escaped output: a 300-byte text shows its first 256 bytes,
  // then ...(300 bytes).
  std::size_t shown = size < kShownTextBytes ? size : kShownTextBytes;
  out.push_back('"');
  for (std::size_t i = 0; i < shown; ++i) {
    // Unsigned, so that a byte such as 0xE9 is formatted as \xE9 and not as a sign-extended
    // negative number.
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      // Control characters and 8-bit bytes: the line stays one printable line.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out.append(hex, 4);
    }
  }
  out.push_back('"');
  if (shown < size) {
    out.append("...(");
    AppendNumber(out, static_cast<long long>(size));
    out.append(" bytes)");
  }
}

void AppendArg(std::string& out, std::uint32_t value, bool) { AppendNumber(out, value); }
void AppendArg(std::string& out, std::int32_t value, bool) { AppendNumber(out, value); }
void AppendArg(std::string& out, const char* text, bool) { AppendText(out, text); }

// A non-const text is an output buffer: after a failed call it may hold nothing valid, so it is
// not read.
void AppendArg(std::string& out, char* text, bool ok) {
  if (!text) {
    out.append("null");
  } else if (ok) {
    AppendText(out, text);
  } else {
    out.push_back('-');
  }
}

void AppendArg(std::string& out, std::uint32_t* value, bool ok) {
  if (!value) {
    out.append("null");
  } else if (ok) {
    AppendNumber(out, *value);
  } else {
    out.push_back('-');
  }
}

void AppendArg(std::string& out, std::int32_t* value, bool ok) {
  if (!value) {
    out.append("null");
  } else if (ok) {
    AppendNumber(out, *value);
  } else {
    out.push_back('-');
  }
}

void AppendArg(std::string& out, KrEntryInfo* info, bool ok) {
  if (!info) {
    out.append("null");
    return;
  }
  if (!ok) {
    out.push_back('-');
    return;
  }
  out.append("{flags=");
  AppendNumber(out, info->flags);
  out.append(", subordinates=");
  AppendNumber(out, info->subordinateCount);
  out.append(", layout=");
  // The layout name is an array of the record: never read past it.
  std::string layout(info->baseLayout, strnlen(info->baseLayout, sizeof info->baseLayout));
  AppendText(out, layout.c_str());
  out.push_back('}');
}

void AppendArg(std::string& out, const KrLayoutDefRecord* def, bool) {
  if (!def) {
    out.append("null");
    return;
  }
  out.append("{flags=");
  AppendNumber(out, def->flags);
  out.push_back('}');
}

void AppendArg(std::string& out, const KrFieldTypeDefRecord* def, bool) {
  if (!def) {
    out.append("null");
    return;
  }
  out.append("{flags=");
  AppendNumber(out, def->flags);
  out.append(", syntax=");
  AppendNumber(out, def->syntax);
  out.append(", lower=");
  AppendNumber(out, def->lowerLimit);
  out.append(", upper=");
  AppendNumber(out, def->upperLimit);
  out.push_back('}');
}

void AppendArg(std::string& out, const void* pointer, bool) {
  out.append(pointer ? "ptr" : "null");
}

// The pointer is not examined either, so a null password looks the same as a given one.
void AppendArg(std::string& out, Secret, bool) { out.append("***"); }

void AppendArg(std::string& out, InOut<std::int32_t> value, bool) {
  if (!value.pointer) {
    out.append("null");
    return;
  }
  // before was captured when the wrapper was built, ahead of the call; the pointer is read after
  // it, even on failure. A handle going from -1 to 7 shows as -1->7.
  AppendNumber(out, value.before);
  out.append("->");
  AppendNumber(out, *value.pointer);
}

void AppendArg(std::string& out, InOut<std::uint32_t> value, bool) {
  if (!value.pointer) {
    out.append("null");
    return;
  }
  AppendNumber(out, value.before);
  out.append("->");
  AppendNumber(out, *value.pointer);
}

void AppendArg(std::string& out, Record record, bool) {
  if (!record.value) {
    out.append("null");
  } else if (IsTextSyntax(record.syntax)) {
    AppendText(out, static_cast<const char*>(record.value));
  } else if (IsNumberSyntax(record.syntax)) {
    std::uint32_t number = 0;
    // Copied because an untyped value need not be aligned for a 32-bit read.
    std::memcpy(&number, record.value, sizeof number);
    AppendNumber(out, number);
  } else if (record.syntax == KR_SYN_BOOLEAN) {
    AppendNumber(out, *static_cast<const unsigned char*>(record.value));
  } else {
    out.append("{record}");
  }
}

void AppendArg(std::string& out, ContextValue value, bool) {
  if (!value.value) {
    out.append("null");
  } else if (value.key == KR_CTX_FLAGS) {
    std::uint32_t flags = 0;
    std::memcpy(&flags, value.value, sizeof flags);
    AppendNumber(out, flags);
  } else if (value.key == KR_CTX_NAME_CONTEXT || value.key == KR_CTX_TREE) {
    AppendText(out, static_cast<const char*>(value.value));
  } else {
    out.append("ptr");
  }
}

void AppendArg(std::string& out, FilterValue value, bool) {
  if (value.value && (value.token == KR_FTOK_FIELD || value.token == KR_FTOK_VALUE)) {
    AppendText(out, static_cast<const char*>(value.value));
  } else {
    out.append(value.value ? "ptr" : "null");
  }
}

// names_ only views the argument text, which must outlive the Line; KR_TRACE_CALL passes a string
// literal.
Line::Line(const char* function, const char* names) : names_(names) {
  text_.reserve(160);
  text_.push_back('[');
  AppendNumber(text_, gettid());
  text_.append("] ");
  text_.append(function);
  text_.push_back('(');
}

void Line::NextName() {
  // Cut the next argument's text at the first comma outside parentheses.
  std::size_t depth = 0;
  // With "context, Record(syntax, value)" the first cut ends at the comma after context; the comma
  // inside the parentheses is skipped at depth 1, and the second argument is named "value".
  std::size_t end = 0;
  while (end < names_.size() && (depth > 0 || names_[end] != ',')) {
    if (names_[end] == '(') ++depth;
    if (names_[end] == ')' && depth > 0) --depth;
    ++end;
  }
  std::string_view piece = names_.substr(0, end);
  // Drops the comma too; the last argument has none, so names_ becomes empty.
  names_.remove_prefix(end < names_.size() ? end + 1 : end);
  if (!first_) text_.append(", ");
  first_ = false;
  text_.append(NameOf(piece));
  text_.push_back('=');
}

void Line::Finish(KrResult result) noexcept {
  try {
    text_.append(") = ");
    AppendNumber(text_, result);
    if (result != KR_OK) {
      text_.append(" (");
      text_.append(KrResultText(result));
      text_.push_back(')');
    }
    text_.push_back('\n');
  } catch (...) {
    return;
  }
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> lock(sink.mutex);
  // The file may have been closed or switched since the call began; the line goes to whichever is
  // open now, or nowhere.
  if (sink.fd >= 0) WriteAll(sink.fd, text_.data(), text_.size());
}

}  // namespace dircli::trace
