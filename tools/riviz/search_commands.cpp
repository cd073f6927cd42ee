// riviz search and find: the control's Search and SearchLimited with their SearchCompleted event, and FindEntry with FindNextEntry and FindPrevEntry.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "tools/riviz/command.h"
#include "tools/riviz/json_line.h"
#include "tools/riviz/late_call.h"
#include "tools/riviz/session.h"
#include "tools/terminal_text.h"

namespace riviz::cli {
namespace {

// The scope and mode values of the type library's KrSearchScope and KrSearchMode.
constexpr std::int32_t kSearchSubordinates = 1;
constexpr std::int32_t kSearchSubtree = 2;
constexpr std::int32_t kSearchSynchronous = 0;
constexpr std::int32_t kSearchAsynchronous = 1;

// The message number of "No more entries.": the end of a find walk.
constexpr SCODE kNoMoreEntries = 825;

volatile sig_atomic_t g_stop_requested = 0;

// Only sets the flag, as little else is allowed in a signal handler; WaitForSearch makes the
// StopSearch call from its loop.
void OnInterrupt(int) { g_stop_requested = 1; }

// Ctrl-C while an asynchronous search runs asks for StopSearch; a second
// Ctrl-C ends the program as usual.
class StopOnInterrupt {
 public:
  StopOnInterrupt() {
    // Cleared before the handler is installed, so that neither an old request nor a new one is
    // mistaken.
    g_stop_requested = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // SA_RESETHAND restores the default action after the first signal, which is what lets the
    // second one end the program. SA_RESTART lets an interrupted read or write carry on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
  ~StopOnInterrupt() { ::sigaction(SIGINT, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

// Runs this thread's messages until the search started last has delivered
// its results, showing the time it runs on a terminal.
void WaitForSearch(Invocation& in, std::size_t completed_before) {
  using Clock = std::chrono::steady_clock;
  // The progress line uses cursor control, so it is shown only when standard error is a terminal.
  // The results on standard output are not touched by it.
  const bool live = ::isatty(STDERR_FILENO) == 1;
  const Clock::time_point start = Clock::now();
  StopOnInterrupt guard;
  bool stopping = false;
  while (in.session.sink().completed() == completed_before) {
    PumpMessages(std::chrono::milliseconds(100));
    // The stopping flag makes this a single StopSearch call. The loop goes on afterwards, because
    // the names count as complete only once the completion count has moved.
    if (g_stop_requested && !stopping) {
      // The search ends early and still delivers what it has found.
      Call(in.session.control(), "StopSearch");
      stopping = true;
    }
    if (live) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      char line[96];
      // The carriage return makes each round overwrite the line before it; the escape sequence
      // after the loop erases what is left of it.
      std::snprintf(line, sizeof line, "\rsearching... %.1f s %s", seconds,
                    stopping ? "(stopping)" : "(Ctrl-C stops)");
      in.err << line << std::flush;
    }
  }
  if (live) {
    in.err << "\r\033[K" << in.session.sink().names().size() << " found\n";
  }
  if (stopping) {
    in.err << "riviz: search stopped; " << in.session.sink().names().size() << " found so far\n";
  }
}

void WriteFullName(Invocation& in, const std::string& full_name) {
  if (in.json()) {
    in.out << JsonLine().Text("full_name", full_name).str() << '\n';
  } else {
    in.out << Printable(full_name) << '\n';
  }
}

int RunSearch(Invocation& in) {
  IDispatch* control = in.session.control();
  const std::string* layouts = in.line.Value("layout");
  const std::string* base = in.line.Value("base");
  const std::string* limit = in.line.Value("limit");
  const std::string* sort = in.line.Value("sort");
  const bool asynchronous = in.line.Flag("async");
  // Without --base the control starts at its own place, the client's default.
  const std::string start = base ? in.session.Place(*base) : std::string();
  if (base) in.session.Place("");
  // SortBy is a property of the control and not an argument of the search, so it must be set
  // before the call.
  if (sort) Put(control, "SortBy", Variant(*sort));

  // The first five arguments are the same for Search and SearchLimited, and their order is what
  // binds them. Without --layout an empty text is passed.
  std::vector<Variant> args = Args(
      Variant(in.Positional(0)), Variant(layouts ? std::string_view(*layouts) : std::string_view()),
      Variant(in.line.Flag("subtree") ? kSearchSubtree : kSearchSubordinates), Variant(start),
      Variant(asynchronous ? kSearchAsynchronous : kSearchSynchronous));
  // Taken before the search starts. If the search completes during the call itself, the counts
  // already differ and WaitForSearch does not wait for an event that has passed.
  const std::size_t before = in.session.sink().completed();
  // --sort alone also needs SearchLimited. The count is then passed as missing, which is not the
  // same as the 0 that --limit 0 gives.
  if (limit || sort) {
    std::int64_t count = 0;
    // CheckSearch has accepted this text already, so the result is not tested again. The upper
    // bound makes the cast to 32 bits lossless.
    if (limit) ParseCount(*limit, 0, INT32_MAX, &count);
    args.push_back(limit ? Variant(static_cast<std::int32_t>(count)) : Variant::Missing());
    Call(control, "SearchLimited", std::move(args));
  } else {
    Call(control, "Search", std::move(args));
  }
  if (asynchronous) WaitForSearch(in, before);
  // Both ways of searching end here: the names come from the sink, whether the call delivered them
  // before returning or the wait did.
  for (const std::string& name : in.session.sink().names()) WriteFullName(in, name);
  return kExitOk;
}

int RunFind(Invocation& in) {
  IDispatch* control = in.session.control();
  const std::string container = in.session.Place(in.Positional(0));
  Ref<IDispatch> entry = ObjectOf(
      Call(control, "FindEntry",
           Args(Variant(container), Variant(in.Positional(1)), Variant(in.Positional(2)))));
  WriteFullName(in, TextOf(Get(entry.get(), "FullName")));
  const std::string* next = in.line.Value("next");
  const std::string* prev = in.line.Value("prev");
  std::int64_t steps = 0;
  // CheckFind lets at most one of the two options through. With neither, steps stays 0 and only
  // the entry found is printed.
  if (next || prev) ParseCount(next ? *next : *prev, 0, INT32_MAX, &steps);
  for (std::int64_t i = 0; i < steps; ++i) {
    try {
      // The call takes no arguments, so the position is kept by the control and FindEntry must
      // have come first. With --next 3 and two entries left, the third call fails with 825 and the
      // command still returns kExitOk.
      entry = ObjectOf(Call(control, next ? "FindNextEntry" : "FindPrevEntry"));
    } catch (const CallError& error) {
      // The walk has reached its end: what came before is the answer.
      if (error.code() == kNoMoreEntries) break;
      // Any other error goes on to RunCommand, which reports it as a refusal; the names printed
      // before it stay printed.
      throw;
    }
    WriteFullName(in, TextOf(Get(entry.get(), "FullName")));
  }
  return kExitOk;
}

// An option that was not given passes, since an empty string means no problem. Otherwise the text
// must satisfy the same range that the run functions use when they parse it again.
std::string CheckCount(const CommandLine& line, std::string_view option) {
  std::int64_t count = 0;
  if (const std::string* text = line.Value(option);
      text && !ParseCount(*text, 0, INT32_MAX, &count))
    return "--" + std::string(option) + " must be a whole number from 0: got '" + *text + "'";
  return {};
}

std::string CheckSearch(const CommandLine& line) { return CheckCount(line, "limit"); }

// Runs before the session is opened, so two directions or a bad count cost no connection. RunFind
// relies on both checks.
std::string CheckFind(const CommandLine& line) {
  if (line.Value("next") && line.Value("prev")) return "give --next or --prev, not both";
  if (std::string problem = CheckCount(line, "next"); !problem.empty()) return problem;
  return CheckCount(line, "prev");
}

// These names must match the ones that RunSearch asks for through Value and Flag, and true marks
// those that take a value.
constexpr OptionSpec kSearchOptions[] = {{"json"},  {"base", true},  {"layout", true}, {"subtree"},
                                         {"async"}, {"limit", true}, {"sort", true}};
constexpr OptionSpec kFindOptions[] = {{"json"}, {"next", true}, {"prev", true}};

constexpr char kSearchUsage[] =
    "usage: riviz search PATTERN[,PATTERN] [--base FULLNAME] [--layout L[,L]] [--subtree]\n"
    "                    [--async] [--limit N] [--sort INDEX] [--json]\n"
    "\n"
    "Searches the entries below a place (the client's default place without --base) whose\n"
    "layout is one of the layouts given (User without --layout) and whose common name matches\n"
    "a pattern: \"Pa*\" matches the names that begin with Pa, a pattern without \"*\" the whole\n"
    "name, in any case; an empty PATTERN (\"\") matches every name. Prints the full names\n"
    "found. --subtree searches the whole subtree instead of the entries right below the\n"
    "place. --limit N takes the first N entries in the order of the index --sort names\n"
    "(_BaseClass,_RDN, Surname, Given Name, CN or UniqueID). --async searches in the\n"
    "background: on a terminal the time it runs is shown, and Ctrl-C stops it with what it\n"
    "has found so far. --json writes one JSON object per entry with the key full_name.\n";

constexpr char kFindUsage[] =
    "usage: riviz find CONTAINER INDEX VALUE [--next N | --prev N] [--json]\n"
    "\n"
    "Finds the entry of CONTAINER at VALUE in the order of INDEX (_BaseClass,_RDN, Surname,\n"
    "Given Name, CN or UniqueID) and prints its full name; --next N and --prev N print up to N\n"
    "entries that follow or precede it. --json writes one JSON object per entry with the key\n"
    "full_name.\n";

// Equal least and most counts make the arguments exact: one for search, three for find. RunFind
// can therefore read positions 0 to 2 without testing them.
constexpr Command kSearch[] = {
    {"search", "search a subtree by layout and name pattern", kSearchUsage, kSearchOptions, 1, 1,
     CheckSearch, RunSearch},
    {"find", "find entries in the order of an index", kFindUsage, kFindOptions, 3, 3, CheckFind,
     RunFind},
};

}  // namespace

std::span<const Command> SearchCommands() { return kSearch; }

}  // namespace riviz::cli
