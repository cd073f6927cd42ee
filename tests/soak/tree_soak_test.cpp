// The soak: writer threads and writer processes change their own parts of one tree and ktr imports into another part, while readers list, read, search and walk all of it; afterwards the tree holds exactly the changes that were logged.
//
// Runs for RIVIZ_SOAK_SECONDS (else the build's default, shorter under the sanitizers). Every
// call must succeed or fail with a directory message its caller allows; the counts of both are
// printed at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>
#include <type_traits>

#include "tests/dircli/tree_fixture.h"
#include "tests/soak/child_process.h"
#include "tests/soak/follower.h"
#include "tests/soak/importer.h"
#include "tests/soak/part_writer.h"
#include "tests/soak/readers.h"
#include "tests/tools/ktr_runner.h"

namespace soak {

using riviz::testing::ReadWholeFile;
namespace {

using Clock = std::chrono::steady_clock;

// SoakTree is made with the first two counts, and the loops below index its parts by the same
// constants, so each writer gets a part of its own.
constexpr int kWriterThreads = 4, kWriterProcesses = 2, kCrawlers = 2;
// A child or the importer still running this long after the end has hung.
constexpr auto kGrace = std::chrono::seconds(240);

// An unset or empty variable gives the build's default; fractions of a second count, so "0.5" runs
// for half a second.
double SoakSeconds() {
  if (const char* s = std::getenv("RIVIZ_SOAK_SECONDS"); s && *s) return std::strtod(s, nullptr);
  return RIVIZ_SOAK_DEFAULT_SECONDS;
}

// Print is handed this to name each code. The codes counted under "import" are exit statuses of a
// process, not KrResult values, so they must not go through KrResultText.
std::string CodeText(const std::string& kind, int64_t code) {
  if (kind == "import") return "(ktr exit status)";
  return KrResultText(static_cast<KrResult>(code));
}

// Every entry below "[Root]" by distinguished name, with a fault for each container whose
// subordinate count is not the number of children it lists.
std::set<std::string> WholeTree(SoakClient& client, FaultList& faults) {
  std::set<std::string> names;
  // A stack of containers still to list, each with the subordinate count its parent's listing gave
  // for it. The root has no such listing, so its 0 is a filler that the root flag keeps from being
  // compared.
  std::vector<std::pair<std::string, uint32_t>> todo{{"[Root]", 0}};
  bool root = true;
  while (!todo.empty()) {
    const auto [parent, subordinates] = todo.back();
    todo.pop_back();
    std::vector<Found> children;
    // A container that cannot be listed ends its branch: nothing below it gets into the result, so
    // VerifyTree also reports the expected entries there as missing.
    if (KrResult r = client.List(parent, 65536, &children); r != KR_OK) {
      faults.Add("final listing of " + parent + ": " + std::to_string(r) + " " + client.Detail());
      continue;
    }
    // The count and the children come from two separate calls, so they can be compared only while
    // nobody changes the tree. That is why this walk comes after the actors have ended.
    if (!root && children.size() != subordinates) {
      faults.Add(parent + " counts " + std::to_string(subordinates) + " subordinates and lists " +
                 std::to_string(children.size()));
    }
    for (const Found& c : children) {
      // Names are built upwards and leave "[Root]" out: "O=Acme" found under the root stays as it
      // is, and "CN=Pat" found in it becomes "CN=Pat.O=Acme".
      const std::string dn = root ? c.name : c.name + "." + parent;
      if (!names.insert(dn).second) faults.Add("final listing: " + dn + " twice");
      // Either sign is enough to list an entry: a container counting 0 may still list children,
      // and an entry with a count may lack the flag. Both mismatches would go unseen if only one
      // were asked for.
      if ((c.flags & KR_ENTRY_CONTAINER) || c.subordinates) todo.emplace_back(dn, c.subordinates);
    }
    root = false;
  }
  return names;
}

// The tree against the models: the same entries, and each modelled entry with its values.
void VerifyTree(const SoakTree& tree, const std::vector<const PartModel*>& models,
                FaultList& faults) {
  SoakClient client;
  // A fatal assertion returns from this function only; the test itself goes on with the sightings
  // and the counts.
  ASSERT_EQ(client.status(), KR_OK);
  std::set<std::string> want = tree.fixed();
  size_t users = 0;
  for (const PartModel* m : models) {
    for (const auto& [id, state] : m->entries()) {
      // Entries that are no longer live are left out, so one that is still in the tree turns up
      // below as an entry nobody made.
      if (state.live) want.insert(m->DnOf(id, state));
    }
  }
  const std::set<std::string> got = WholeTree(client, faults);
  for (const std::string& w : want) {
    if (!got.count(w)) faults.Add("final tree: " + w + " is missing");
  }
  for (const std::string& g : got) {
    if (!want.count(g))
      faults.Add("final tree: " + g + " is there, but no change that succeeded made it");
  }
  const std::vector<std::string> fields{"Surname", "Description", "CN"};
  for (const PartModel* m : models) {
    for (const auto& [id, state] : m->entries()) {
      if (!state.live) continue;
      const std::string dn = m->DnOf(id, state);
      FieldTexts read;
      if (KrResult r = client.Read(dn, fields, 65536, &read); r != KR_OK) {
        // An entry the listing lacks was already reported as missing, so only one that is listed
        // and yet cannot be read adds a fault here.
        if (got.count(dn))
          faults.Add("final read " + dn + ": " + std::to_string(r) + " " + client.Detail());
        continue;
      }
      ++users;
      const FieldTexts expected = ExpectedFields(id, state), actual = SortedFields(std::move(read));
      if (actual != expected) {
        faults.Add("final read " + dn + ": " + ShowFields(actual) + "where the log says " +
                   ShowFields(expected));
      }
    }
  }
  // Stable users belong to no model, so the tree checks their values itself; an empty text means
  // nothing was wrong.
  for (const std::string& dn : tree.stable()) {
    FieldTexts read;
    KrResult r = client.Read(dn, fields, 65536, &read);
    std::string why =
        r == KR_OK ? tree.CheckUser(dn, read, true) : std::to_string(r) + " " + client.Detail();
    if (!why.empty()) faults.Add("final read " + dn + ": " + why);
  }
  std::cout << "final tree: " << got.size() << " entries, " << users
            << " written users read back\n";
}

// What the readers saw against what the writers logged: no surname, description or name that
// no successful call wrote, and no entry that no successful call added.
void CheckSightings(const Sightings& sightings, const std::vector<const PartModel*>& models,
                    FaultList& faults) {
  for (const auto& [id, seen] : sightings.seen()) {
    const EntryState* state = nullptr;
    for (const PartModel* m : models) {
      if (!state) state = m->Find(id);
    }
    // The logged numbers are upper bounds, since a reader may have met an earlier state. If the
    // log ends at surname #5, a sighting of #3 passes and one of #6 is a fault. Whether the entry
    // is still live does not matter, as it may have been removed after it was seen.
    if (!state) {
      faults.Add("readers saw " + id + ", which no successful call added");
    } else if (seen.seq > state->seq || seen.description > state->most_description ||
               seen.renames > state->renames) {
      faults.Add("readers saw " + id + " with surname #" + std::to_string(seen.seq) +
                 ", description #" + std::to_string(seen.description) + " and name ~" +
                 std::to_string(seen.renames) + ", but successful calls wrote no more than #" +
                 std::to_string(state->seq) + ", #" + std::to_string(state->most_description) +
                 " and ~" + std::to_string(state->renames));
    }
  }
  std::cout << "readers saw " << sightings.seen().size() << " written entries\n";
}

class TreeSoakTest : public dircli::testing::TreeFixture {};

TEST_F(TreeSoakTest, ConcurrentActorsLeaveExactlyTheChangesTheyLogged) {
  const double seconds = SoakSeconds();
  // Every actor's seed is this one plus an offset: writer threads 0 to 3, crawlers 10 and 11,
  // searcher 20, walker 30, follower 40, importer 50, writer processes 100 and 101. A new actor
  // needs an offset of its own, or it draws the same random sequence as another.
  const uint64_t seed = std::random_device{}();
  std::cout << "soak: " << seconds << " s, seed " << seed << ", " << kWriterThreads
            << " writer threads, " << kWriterProcesses << " writer processes, ktr import, "
            << kCrawlers << " crawlers, a searcher, a walker and a follower\n";
  const SoakTree tree(kWriterThreads, kWriterProcesses);
  {
    // The client that builds the tree is gone at the end of this scope, before the first child
    // process starts.
    SoakClient client;
    ASSERT_EQ(client.status(), KR_OK);
    ASSERT_EQ(tree.Make(client), "");
  }
  FaultList faults;
  // The threads share this one deadline. The writer processes are given the length instead and
  // measure it themselves, so they may end a little later. The cast is needed because a duration
  // in double does not convert to the clock's whole ticks by itself.
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));

  std::deque<ChildProcess> children;
  std::vector<std::string> child_logs, child_errors;
  for (int i = 0; i < kWriterProcesses; ++i) {
    const Part& part = tree.process_part(i);
    // The part's prefix names both files, so two parts with the same prefix would write over each
    // other's log.
    child_logs.push_back(dir_.File(part.prefix + ".log"));
    child_errors.push_back(dir_.File(part.prefix + ".err"));
    children.emplace_back(std::vector<std::string>{SOAK_WRITER_BINARY, part.dn, part.prefix,
                                                   std::to_string(seed + 100 + i),
                                                   std::to_string(seconds), child_logs.back()},
                          "", child_errors.back());
    ASSERT_EQ(children.back().start_error(), 0) << SOAK_WRITER_BINARY;
  }

  // These are deques because threads keep pointers to single elements while more are appended: a
  // deque leaves its elements where they are when it grows at the end, where a vector could move
  // them.
  std::deque<SharedLog> thread_logs(kWriterThreads);
  SharedLog import_log;
  std::deque<OpCounts> counts;
  std::vector<const PartModel*> models;
  std::deque<PartModel> thread_models;
  std::deque<Sightings> sightings;
  // From the first thread until the joins no ASSERT may stand in this function: it would return
  // early, and destroying a thread that is still joinable terminates the process. Threads report
  // through faults instead.
  std::vector<std::thread> threads;
  auto failed_context = [&](const SoakClient& client, const char* who) {
    if (client.status() == KR_OK) return false;
    faults.Add(std::string(who) + ": no context: " + std::to_string(client.status()));
    return true;
  };
  for (int i = 0; i < kWriterThreads; ++i) {
    // Elements are appended here on the main thread, never inside a thread, since growing the
    // deque from several threads at once would be a data race.
    OpCounts* mine = &counts.emplace_back();
    PartModel* model =
        &thread_models.emplace_back(tree.thread_part(i).dn, tree.thread_part(i).subs);
    SharedLog* log = &thread_logs[i];
    // The loop's variables are captured by value because they end with this iteration, while the
    // thread runs on. The model is copied out only when the writer is done, so it may be read only
    // after the join.
    threads.emplace_back([&, i, mine, model, log] {
      SoakClient client;
      if (failed_context(client, "writer thread")) return;
      const Part& part = tree.thread_part(i);
      PartWriter writer(
          client, part.dn, part.prefix, seed + i,
          [log](const std::string& line) { log->Append(line); },
          [&](const std::string& f) { faults.Add(f); }, *mine);
      while (Clock::now() < end) writer.Step();
      *model = writer.model();
    });
  }
  // A reader of kind R on a thread and client of its own; its sightings are kept when it ends.
  auto start_reader = [&]<typename R>(std::type_identity<R>, const char* who, uint64_t salt) {
    OpCounts* mine = &counts.emplace_back();
    Sightings* seen = &sightings.emplace_back();
    threads.emplace_back([&, who, salt, mine, seen] {
      SoakClient client;
      if (failed_context(client, who)) return;
      R reader(client, tree, faults, *mine, seed + salt);
      while (Clock::now() < end) reader.Step(end);
      *seen = reader.sightings();
    });
  };
  for (int i = 0; i < kCrawlers; ++i)
    start_reader(std::type_identity<Crawler>(), "crawler", 10 + i);
  // The type_identity argument carries the reader's type, as a generic lambda's template parameter
  // is awkward to name in a call.
  start_reader(std::type_identity<Searcher>(), "searcher", 20);
  start_reader(std::type_identity<Walker>(), "walker", 30);

  Follower follower(faults, counts.emplace_back(), seed + 40);
  for (int i = 0; i < kWriterThreads; ++i) {
    // Each source's lambda is mutable and holds its own read position, starting at 0, so the
    // sources advance independently of one another.
    follower.AddSource(
        "writer thread " + std::to_string(i), tree.thread_part(i),
        [&log = thread_logs[i], seen = size_t{0}]() mutable { return log.Since(&seen); });
  }
  for (int i = 0; i < kWriterProcesses; ++i) {
    follower.AddSource("writer process " + std::to_string(i), tree.process_part(i),
                       [tail = FileTail(child_logs[i])]() mutable { return tail.Next(); });
  }
  follower.AddSource("ktr import", tree.import_part(),
                     [&import_log, seen = size_t{0}]() mutable { return import_log.Since(&seen); });
  threads.emplace_back([&] {
    SoakClient client;
    if (failed_context(client, "follower")) return;
    while (Clock::now() < end) {
      // A step that reports nothing done is followed by a short sleep, so that an idle follower
      // does not spin on the logs.
      if (!follower.Step(client)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  Importer importer(tree.import_part(), dir_.path().string(), KTR_BINARY, "ACME", faults,
                    counts.emplace_back(), import_log, seed + 50);
  threads.emplace_back([&] { importer.Run(end); });

  // Models, sightings and counts are written by the threads without a lock here; everything below
  // relies on these joins.
  for (std::thread& t : threads) t.join();

  // The writer processes: each log holds its changes, then its counts and "end".
  std::deque<PartModel> process_models;
  for (int i = 0; i < kWriterProcesses; ++i) {
    // The grace period starts anew for each child, so two hung ones can hold the test for 480
    // seconds.
    const std::optional<int> status = children[i].Wait(Clock::now() + kGrace);
    const std::string who = "writer process " + std::to_string(i);
    if (!status) {
      faults.Add(who + " did not end in time and was killed");
    } else if (*status != 0) {
      faults.Add(who + " ended with " + DescribeStatus(*status) + ": " +
                 ReadWholeFile(child_errors[i]).substr(0, 4000));
    }
    const Part& part = tree.process_part(i);
    // The log is replayed even if the child failed or was killed, so the tree can still be
    // compared with the changes that it did record.
    PartModel& model = process_models.emplace_back(part.dn, part.subs);
    OpCounts& mine = counts.emplace_back();
    std::istringstream lines(ReadWholeFile(child_logs[i]));
    bool ended = false;
    for (std::string line; std::getline(lines, line);) {
      std::string why;
      // Whatever is not one of the three marked kinds of line is taken as a change and must fit
      // the model built so far. A log without "end" is a fault even when the exit status is 0.
      if (line == "end") {
        ended = true;
      } else if (line.starts_with("fault ")) {
        faults.Add(who + ": " + line.substr(6));
      } else if (line.starts_with("count ")) {
        if (!mine.ReadLine(line)) faults.Add(who + ": a malformed count line: " + line);
      } else if (!model.Apply(line, &why)) {
        faults.Add(who + ": its log does not add up at \"" + line + "\": " + why);
      }
    }
    if (!ended) faults.Add(who + ": its log has no end");
  }
  // This must follow both the join, as the follower's own thread has then stopped using it, and
  // the waits, as the process logs no longer grow. Its sightings are taken only afterwards.
  follower.Finish();

  // The list must name every writer and the importer: the final comparison covers the whole tree,
  // so the entries of a part left out here would be reported as made by nobody.
  for (const PartModel& m : thread_models) models.push_back(&m);
  for (const PartModel& m : process_models) models.push_back(&m);
  models.push_back(&importer.model());
  VerifyTree(tree, models, faults);
  Sightings seen = follower.sightings();
  for (const Sightings& s : sightings) seen.Merge(s);
  CheckSightings(seen, models, faults);

  OpCounts all;
  for (const OpCounts& c : counts) all.Merge(c);
  all.Print(std::cout, CodeText);
  // Only the first faults are kept as text, so the verdict rests on the full count.
  for (const std::string& f : faults.first()) ADD_FAILURE() << f;
  EXPECT_EQ(faults.count(), 0u) << "faults found (the first ones are listed above)";
}

}  // namespace
}  // namespace soak
