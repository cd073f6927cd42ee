// Killed writers: a child making changes through the object model is killed with SIGKILL, and the store must hold every change that returned, whole.
//
// The child (update_crash_child.cpp) reports each change after its call returned; after each
// kill the store passes SQLite's integrity check, every entry below the test's container and
// every import is as the reported changes left it, and the one change in flight left its
// fields, entry or import as they were or as it made them, never a mix or a piece.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dircli/unique_fd.h"
#include "tests/dircli/tree_fixture.h"
#include "tests/store/raw_store.h"
#include "tests/values/update_crash_ops.h"

namespace riviz::testing::crash {
namespace {

using Clock = std::chrono::steady_clock;
using dircli::UniqueFd;

// How long the random kills go on: RIVIZ_CRASH_SECONDS, else the build's default.
std::chrono::seconds CrashSeconds() {
  const char* given = std::getenv("RIVIZ_CRASH_SECONDS");
  long seconds = given ? std::strtol(given, nullptr, 10) : RIVIZ_CRASH_DEFAULT_SECONDS;
  return std::chrono::seconds(std::max(1L, seconds));
}

// One run of the child program in a process group of its own, with its pipes.
class ChildRun {
 public:
  ChildRun(const std::string& work, const std::vector<Edit>& changes) {
    int input[2], reports[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    UniqueFd input_read(input[0]);
    input_ = UniqueFd(input[1]);
    if (::pipe2(reports, O_CLOEXEC) != 0) return;
    UniqueFd reports_write(reports[1]);
    reports_ = UniqueFd(reports[0]);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(input_read.get(), 0);
      ::dup2(reports_write.get(), 3);
      ::execl(UPDATE_CRASH_CHILD, UPDATE_CRASH_CHILD, KTR_BINARY, work.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) return;
    ::setpgid(pid_, pid_);  // as the child does: whichever runs first, the kill finds the group
    std::string text;
    for (const Edit& c : changes) text += Format(c);
    // Far below a pipe's capacity, so the write never waits for the child. The pipe stays open
    // until the kill: a child done with its changes waits for more instead of ending.
    if (::write(input_.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      Kill();
  }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;
  ~ChildRun() { Kill(); }

  bool started() const { return pid_ > 0; }

  // The next report line, or nothing once the child's reports end or the deadline passes.
  std::optional<std::string> Next(Clock::time_point deadline) {
    while (true) {
      if (size_t eol = pending_.find('\n'); eol != std::string::npos) {
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        return line;
      }
      if (!reports_) return std::nullopt;
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{reports_.get(), POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
        if (Clock::now() >= deadline) return std::nullopt;
        continue;
      }
      char chunk[4096];
      ssize_t n = ::read(reports_.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        reports_.reset();
        continue;
      }
      pending_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Kills the child and whatever it started, and waits until every one of them is gone.
  // Returns whether the child was still running (rather than done, or failed).
  bool Kill() {
    if (pid_ <= 0) return false;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The test is its children's subreaper, so what the child started is the test's now.
    while (::waitpid(-pid_, nullptr, 0) > 0 || errno == EINTR) {
    }
    pid_ = 0;
    input_.reset();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd input_;
  UniqueFd reports_;
  std::string pending_;
};

// What an entry holds of the fields the changes write.
struct EntryState {
  std::vector<std::string> surname;
  std::vector<std::string> mailbox;
  std::vector<std::string> descriptions;  // sorted
  std::optional<std::string> stream;      // the content; nothing when the entry has no stream
  bool operator==(const EntryState&) const = default;
};

std::string Shown(const std::vector<std::string>& values) {
  std::string text = "{";
  for (const std::string& v : values) text += (text.size() > 1 ? ", " : "") + v;
  return text + "}";
}

std::string Shown(const std::optional<std::string>& stream) {
  return stream ? std::to_string(stream->size()) + " bytes" : "no stream";
}

// What the changes that returned leave below the container and in imports.
struct Model {
  std::map<std::string, EntryState> entries;  // by relative name
  std::vector<std::string> imports;

  void Apply(const Edit& c) {
    switch (c.kind) {
      case Kind::kUpdate:
      case Kind::kAdd: {
        EntryState& e = entries[c.rdn];
        if (c.surname) e.surname = {*c.surname};
        if (c.mailbox) e.mailbox = {*c.mailbox};
        if (c.descriptions) {
          e.descriptions = *c.descriptions;
          std::sort(e.descriptions.begin(), e.descriptions.end());
        }
        if (c.stream) e.stream = StreamBytes(*c.stream);
        return;
      }
      case Kind::kRemove: entries.erase(c.rdn); return;
      case Kind::kRename: {
        EntryState moved = std::move(entries.at(c.rdn));
        entries.erase(c.rdn);
        entries[c.target] = std::move(moved);
        return;
      }
      case Kind::kImport: imports.push_back(c.rdn); return;
    }
  }
};

// What the random kills checked, for the figures the test prints.
struct Tally {
  size_t kills = 0;
  std::map<Kind, size_t> returned;  // changes that returned, by kind
  size_t in_flight_made = 0;        // changes in flight at a kill that the store holds (in part)
  size_t in_flight_not_made = 0;
  size_t checks = 0;  // entries and imports compared with the model
};

// How one run of the child went.
struct RunOutcome {
  size_t returned = 0;  // changes reported, in order from the first
  bool killed = false;  // the kill found it running
};

class UpdateCrashTest : public dircli::testing::TreeFixture {
 protected:
  static constexpr int kWorkEntries = 6;

  void SetUp() override {
    TreeFixture::SetUp();
    ::prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper_);
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    work_ = dir_.File("work");
    std::filesystem::create_directory(work_);
    ASSERT_EQ(Add(kContainerDn, "Organizational Unit"), KR_OK);
    for (int i = 0; i < kWorkEntries; ++i) {
      std::string rdn = "CN=W" + std::to_string(i);
      ASSERT_EQ(AddUser(Dn(rdn)), KR_OK);
      model_.entries[rdn].surname = {"Doe"};
    }
  }
  void TearDown() override {
    ::prctl(PR_SET_CHILD_SUBREAPER, was_subreaper_);
    TreeFixture::TearDown();
  }

  static std::string Dn(const std::string& rdn) { return rdn + "." + kContainerDn; }

  // Runs the child on changes and kills it: once kill_after changes have returned, or, when
  // kill_after is 0, delay after it is ready.
  RunOutcome Run(const std::vector<Edit>& changes, size_t kill_after,
                 std::chrono::microseconds delay) {
    RunOutcome outcome;
    ChildRun child(work_, changes);
    EXPECT_TRUE(child.started());
    auto take = [&](const std::string& line) {
      if (line.starts_with("fail ")) {
        ADD_FAILURE() << "the child was refused a change: " << line;
        return false;
      }
      if (outcome.returned >= changes.size() ||
          line != std::to_string(changes[outcome.returned].number)) {
        ADD_FAILURE() << "unexpected report: " << line;
        return false;
      }
      ++outcome.returned;
      return true;
    };
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    std::optional<std::string> ready = child.Next(limit);
    EXPECT_EQ(ready, "ready");
    if (ready == "ready") {
      const Clock::time_point kill_at = kill_after ? limit : Clock::now() + delay;
      while (std::optional<std::string> line = child.Next(kill_at)) {
        if (!take(*line) || outcome.returned == kill_after) break;
      }
    }
    outcome.killed = child.Kill();
    // Reports already written when it died count too.
    while (std::optional<std::string> line = child.Next(Clock::now() + std::chrono::seconds(10))) {
      if (!take(*line)) break;
    }
    return outcome;
  }

  std::optional<std::string> Stream(const std::string& dn) {
    int32_t fd = -1;
    KrResult opened = KrDSOpenStream(ctx(), dn.c_str(), kScript, KR_STREAM_READ, &fd);
    if (opened == KR_ERR_NO_FIELD_DATA) return std::nullopt;
    EXPECT_EQ(opened, KR_OK) << dn;
    UniqueFd stream(fd);
    std::string bytes;
    char chunk[65536];
    for (ssize_t n; (n = ::read(stream.get(), chunk, sizeof chunk)) > 0;)
      bytes.append(chunk, size_t(n));
    return bytes;
  }

  // The values of a field; none when the entry lacks the field.
  std::vector<std::string> Field(const std::string& dn, const char* field) {
    KrResult r = KR_OK;
    std::vector<std::string> values = Texts(dn, field, &r, 65536);
    EXPECT_TRUE(r == KR_OK || r == KR_ERR_FIELD_NOT_FOUND) << dn << " " << field << ": " << r;
    return values;
  }

  // The entry as the store holds it; nothing when there is no such entry.
  std::optional<EntryState> Observe(const std::string& dn) {
    KrResult r = KR_OK;
    EntryState state;
    state.surname = Texts(dn, kSurname, &r);
    if (r == KR_ERR_ENTRY_NOT_FOUND) return std::nullopt;
    EXPECT_EQ(r, KR_OK) << dn;
    state.mailbox = Field(dn, kMailbox);
    state.descriptions = Field(dn, kDescription);
    std::sort(state.descriptions.begin(), state.descriptions.end());
    state.stream = Stream(dn);
    return state;
  }

  // The next change against plan (which takes it): updates of any of the three fields, with
  // streams of sizes around the copy and pipe buffers; adds, removes, renames; now and then
  // an import.
  Edit Plan(Model& plan, std::mt19937& random) {
    Edit c;
    c.number = ++changes_planned_;
    std::string n = std::to_string(c.number);
    auto pick = [&] {
      auto it = plan.entries.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, plan.entries.size() - 1)(random));
      return it->first;
    };
    auto descriptions = [&] {
      std::vector<std::string> values;
      int count = std::uniform_int_distribution<int>(1, 3)(random);
      for (int i = 0; i < count; ++i) values.push_back("d" + n + "." + std::to_string(i));
      return values;
    };
    int roll = std::uniform_int_distribution<int>(0, 99)(random);
    if (roll < 4) {
      c.kind = Kind::kImport;
      c.rdn = n;
    } else if (roll < 16 && plan.entries.size() < 16) {
      c.kind = Kind::kAdd;
      c.rdn = "CN=E" + n;
      c.surname = "S" + n;
      c.descriptions = descriptions();
    } else if (roll < 26 && plan.entries.size() > 4) {
      c.kind = Kind::kRemove;
      c.rdn = pick();
    } else if (roll < 36) {
      c.kind = Kind::kRename;
      c.rdn = pick();
      c.target = "CN=E" + n;
    } else {
      c.kind = Kind::kUpdate;
      c.rdn = pick();
      int parts = std::uniform_int_distribution<int>(1, 7)(random);
      if (parts & 1) c.mailbox = "m" + n;
      if (parts & 2) c.descriptions = descriptions();
      if (parts & 4) {
        static constexpr uint32_t kSizes[] = {0, 1, 4096, 32768, 65537, 150000};
        c.stream = StreamContent{
            static_cast<uint32_t>(c.number),
            kSizes[std::uniform_int_distribution<size_t>(0, std::size(kSizes) - 1)(random)]};
      }
    }
    plan.Apply(c);
    return c;
  }

  // After a kill: the integrity check, then every entry and import as the changes that
  // returned left them, and the change in flight, when there is one, whole or not at all. The
  // model then takes what the change in flight left.
  void Verify(const std::optional<Edit>& in_flight) {
    {
      dircli::testing::RawStore raw(store_path_);
      EXPECT_EQ(raw.Lines("PRAGMA integrity_check"), "ok\n");
    }
    std::string skipped = in_flight && in_flight->kind != Kind::kImport ? in_flight->rdn : "";
    for (const auto& [rdn, state] : model_.entries) {
      if (rdn == skipped) continue;
      SCOPED_TRACE(rdn);
      std::optional<EntryState> found = Observe(Dn(rdn));
      ++tally_.checks;
      if (!found) {
        ADD_FAILURE() << "an entry whose changes returned is gone";
        continue;
      }
      ExpectState(*found, state);
    }
    for (const std::string& import : model_.imports) {
      EXPECT_EQ(ImportedUsersPresent(import), ImportedUsers(import).size()) << "import " << import;
      ++tally_.checks;
    }
    if (in_flight)
      ++(ResolveInFlight(*in_flight) ? tally_.in_flight_made : tally_.in_flight_not_made);
    std::vector<std::string> children = Children(kContainerDn);
    std::set<std::string> names;
    for (const auto& [rdn, state] : model_.entries) names.insert(rdn);
    EXPECT_EQ(std::set<std::string>(children.begin(), children.end()), names);
  }

  void ExpectState(const EntryState& found, const EntryState& expected) {
    EXPECT_EQ(found.surname, expected.surname) << Shown(found.surname);
    EXPECT_EQ(found.mailbox, expected.mailbox) << Shown(found.mailbox);
    EXPECT_EQ(found.descriptions, expected.descriptions) << Shown(found.descriptions);
    EXPECT_TRUE(found.stream == expected.stream)
        << Shown(found.stream) << ", expected " << Shown(expected.stream);
  }

  // How many of an import's users the store holds, each of them whole.
  size_t ImportedUsersPresent(const std::string& import) {
    size_t present = 0;
    for (const ImportedUser& user : ImportedUsers(import)) {
      SCOPED_TRACE(user.dn);
      KrResult r = KR_OK;
      std::vector<std::string> surname = Texts(user.dn, kSurname, &r);
      if (r == KR_ERR_ENTRY_NOT_FOUND) continue;
      ++present;
      EXPECT_EQ(surname, std::vector<std::string>{user.surname});
      EXPECT_EQ(Field(user.dn, kDescription), std::vector<std::string>{user.description});
    }
    return present;
  }

  // The change in flight left each thing it writes as it was or as it makes it; returns
  // whether the store holds it, or for an update some of its fields.
  bool ResolveInFlight(const Edit& c) {
    SCOPED_TRACE("in flight: " + Format(c));
    Model after = model_;
    after.Apply(c);
    switch (c.kind) {
      case Kind::kUpdate: {
        std::optional<EntryState> found = Observe(Dn(c.rdn));
        if (!found) {
          ADD_FAILURE() << "the entry of an update in flight is gone";
          return false;
        }
        EntryState& now = model_.entries.at(c.rdn);
        const EntryState& made = after.entries.at(c.rdn);
        EXPECT_EQ(found->surname, now.surname);
        EXPECT_TRUE(found->mailbox == now.mailbox || found->mailbox == made.mailbox)
            << Shown(found->mailbox);
        EXPECT_TRUE(found->descriptions == now.descriptions ||
                    found->descriptions == made.descriptions)
            << Shown(found->descriptions);
        // Update's main request makes a stream field the entry lacks exist, empty, before the
        // stream's own change: that much of it may have been made.
        bool made_to_exist = !now.stream && made.stream && found->stream == std::string();
        EXPECT_TRUE(found->stream == now.stream || found->stream == made.stream || made_to_exist)
            << Shown(found->stream) << ": neither the old stream nor the new one";
        bool changed = !(*found == now);
        now = *found;  // field by field, what the update got to
        return changed;
      }
      case Kind::kAdd:
      case Kind::kRemove:
      case Kind::kRename: {
        // Whole: the entries as they were, or as the change makes them.
        const std::string& other = c.kind == Kind::kRename ? c.target : c.rdn;
        std::optional<EntryState> first = Observe(Dn(c.rdn));
        std::optional<EntryState> second = other == c.rdn ? first : Observe(Dn(other));
        auto holds = [&](const Model& m) {
          auto at = [&](const std::string& rdn) {
            auto it = m.entries.find(rdn);
            return it == m.entries.end() ? std::optional<EntryState>() : std::optional(it->second);
          };
          return first == at(c.rdn) && second == at(other);
        };
        if (holds(after)) {
          model_ = std::move(after);
          return true;
        }
        EXPECT_TRUE(holds(model_)) << "neither as it was nor as the change makes it";
        return false;
      }
      case Kind::kImport: {
        size_t present = ImportedUsersPresent(c.rdn);
        EXPECT_TRUE(present == 0 || present == ImportedUsers(c.rdn).size())
            << "an import in flight left " << present << " of its users";
        if (present) model_ = std::move(after);
        return present > 0;
      }
    }
    return false;
  }

  // Plans changes from the model, runs the child on them and kills it; then applies what
  // returned and verifies.
  void RunAndVerify(std::mt19937& random, size_t changes, size_t kill_after,
                    std::chrono::microseconds delay) {
    Model plan = model_;
    std::vector<Edit> planned;
    for (size_t i = 0; i < changes; ++i) planned.push_back(Plan(plan, random));
    RunOutcome outcome = Run(planned, kill_after, delay);
    if (outcome.killed) ++tally_.kills;
    for (size_t i = 0; i < outcome.returned; ++i) {
      model_.Apply(planned[i]);
      ++tally_.returned[planned[i].kind];
    }
    std::optional<Edit> in_flight;
    if (outcome.returned < planned.size()) in_flight = planned[outcome.returned];
    Verify(in_flight);
  }

  std::string work_;
  int was_subreaper_ = 0;
  Model model_;
  uint64_t changes_planned_ = 0;
  Tally tally_;
};

TEST_F(UpdateCrashTest, StreamWrittenByUpdateSurvivesAKillRightAfterUpdateReturns) {
  constexpr int kKills = 20;
  int lost = 0;
  for (int round = 0; round < kKills; ++round) {
    Edit c;
    c.number = ++changes_planned_;
    c.rdn = "CN=W0";
    c.stream = StreamContent{static_cast<uint32_t>(c.number), 20000};
    RunOutcome outcome = Run({c}, 1, {});
    ASSERT_EQ(outcome.returned, 1u);
    ASSERT_TRUE(outcome.killed);
    if (Stream(Dn(c.rdn)) != StreamBytes(*c.stream)) ++lost;
  }
  EXPECT_EQ(lost, 0) << "the stream was lost in " << lost << " of " << kKills
                     << " kills right after Update returned";
}

TEST_F(UpdateCrashTest, KilledAtRandomTheStoreHoldsEveryChangeThatReturnedWhole) {
  std::random_device seeds;
  const unsigned seed = seeds();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const Clock::time_point end = Clock::now() + CrashSeconds();
  while (Clock::now() < end && !HasFailure()) {
    // Half the kills land right after a change returned, half at any moment.
    bool after_return = std::bernoulli_distribution(0.5)(random);
    size_t kill_after = after_return ? std::uniform_int_distribution<size_t>(1, 8)(random) : 0;
    std::chrono::microseconds delay(std::uniform_int_distribution<int>(0, 120000)(random));
    RunAndVerify(random, 40, kill_after, delay);
  }
  size_t returned = 0;
  std::string kinds;
  for (const auto& [kind, count] : tally_.returned) {
    returned += count;
    kinds += std::string(kinds.empty() ? "" : ", ") + KindName(kind) + " " + std::to_string(count);
  }
  std::cout << "update crash test: " << tally_.kills << " kills survived, " << returned
            << " changes that returned checked (" << kinds
            << "); in flight at a kill: " << tally_.in_flight_made << " made, "
            << tally_.in_flight_not_made << " not made; " << tally_.checks
            << " entry and import checks\n";
  RecordProperty("kills", static_cast<int>(tally_.kills));
  RecordProperty("changes_checked", static_cast<int>(returned));
  EXPECT_GT(tally_.kills, 0u);
  EXPECT_GT(returned, 0u);
}

}  // namespace
}  // namespace riviz::testing::crash
