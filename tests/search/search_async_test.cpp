// Asynchronous Search through the control's dispatch interface: delivery on the pumping thread, StopSearch, searches side by side, a control destroyed mid-search, client errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/dir_error.h"
#include "directory/full_name.h"
#include "search/search_threads.h"
#include "tests/search/search_tree.h"

namespace riviz::testing {
namespace {

constexpr const char* kBig = "KTR:\\\\ACME\\O=Acme\\OU=Big";
constexpr std::size_t kUsers = 20000;

// OU=Big holds twenty thousand users, "CN=User0" to "CN=User19999".
class SearchAsyncTest : public SearchTree {
 protected:
  void SetUp() override {
    SearchTree::SetUp();
    AddUsers("OU=Big", static_cast<int>(kUsers), [](int) { return "Doe"; });
    Connect(control(), sink_.get());
  }

  // Starts an asynchronous search of OU=Big's users whose names match names.
  static void StartSearch(IDispatch* control, const char* names) {
    LateResult r =
        Search(control, Args(Variant(names), Variant("User"), Variant(1), Variant(kBig)));
    ASSERT_EQ(r.hr, S_OK) << r.description;
  }

  // Every name delivered is one of OU=Big's users.
  static void ExpectUsersOfBig(const SearchDelivery& d) {
    EXPECT_TRUE(d.shape_ok);
    EXPECT_EQ(d.other_elements, 0u);
    for (const std::string& name : d.names) {
      ASSERT_EQ(ParentOf(name), kBig) << name;
      ASSERT_TRUE(ShortNameOf(name).starts_with("CN=User")) << name;
    }
  }

  Ref<SearchSink> sink_ = MakeRef<SearchSink>();
};

TEST_F(SearchAsyncTest, CompletesOnThePumpingThreadAndNotBeforeItPumps) {
  StartSearch(control(), "");
  EXPECT_TRUE(sink_->deliveries.empty());
  // The search thread has ended and posted its messages; nothing runs them
  // until this thread pumps.
  SearchThreads::Instance().JoinAll();
  EXPECT_TRUE(sink_->deliveries.empty());

  ASSERT_TRUE(PumpUntil([&] { return !sink_->deliveries.empty(); }));
  const SearchDelivery& d = sink_->deliveries[0];
  EXPECT_EQ(d.thread, std::this_thread::get_id());
  ExpectUsersOfBig(d);
  EXPECT_EQ(d.names.size(), kUsers);
  EXPECT_EQ(d.names.front(), std::string(kBig) + "\\CN=User0");
  // The window is gone after its second message: nothing more arrives.
  PumpMessages(std::chrono::milliseconds(0));
  EXPECT_EQ(sink_->deliveries.size(), 1u);
  EXPECT_EQ(sink_->other_events, 0u);
}

TEST_F(SearchAsyncTest, StopSearchDeliversWhatWasFoundSoFarAndSparesLaterSearches) {
  Ref<IDispatch> other;
  ASSERT_EQ(CreateObject("RiVizLib.RiVizCtrl.1", other.Receive()), S_OK);
  Ref<SearchSink> other_sink = MakeRef<SearchSink>();
  Connect(other.get(), other_sink.get());
  // A search that happens to finish before StopSearch reaches it proves
  // nothing, so a few tries are allowed; a broken stop finishes every time.
  bool stopped_early = false;
  for (int attempt = 0; attempt < 3 && !stopped_early; ++attempt) {
    SCOPED_TRACE(attempt);
    std::size_t before = sink_->deliveries.size();
    StartSearch(control(), "");
    ASSERT_EQ(LateCall(control(), "StopSearch").hr, S_OK);
    // Started after the stop: it runs to its end.
    StartSearch(other.get(), "User2*");
    ASSERT_TRUE(PumpUntil([&] {
      return sink_->deliveries.size() == before + 1 &&
             other_sink->deliveries.size() == std::size_t(attempt) + 1;
    }));
    const SearchDelivery& stopped = sink_->deliveries.back();
    ExpectUsersOfBig(stopped);
    EXPECT_EQ(stopped.single_empty, stopped.names.empty());
    stopped_early = stopped.names.size() < kUsers;
    // User2, User20-29, User200-299, User2000-2999.
    EXPECT_EQ(other_sink->deliveries.back().names.size(), 1111u);
  }
  EXPECT_TRUE(stopped_early);
}

TEST_F(SearchAsyncTest, TwoSearchesAtOnceEachReachTheirControl) {
  Ref<IDispatch> other;
  ASSERT_EQ(CreateObject("RiVizLib.RiVizCtrl.1", other.Receive()), S_OK);
  Ref<SearchSink> other_sink = MakeRef<SearchSink>();
  Connect(other.get(), other_sink.get());

  StartSearch(control(), "user1*");
  StartSearch(other.get(), "User2*");
  ASSERT_TRUE(
      PumpUntil([&] { return !sink_->deliveries.empty() && !other_sink->deliveries.empty(); }));
  ASSERT_EQ(sink_->deliveries.size(), 1u);
  ASSERT_EQ(other_sink->deliveries.size(), 1u);
  ExpectUsersOfBig(sink_->deliveries[0]);
  ExpectUsersOfBig(other_sink->deliveries[0]);
  // User1, User10-19, ..., User10000-19999; and User2, User20-29, ..., User2000-2999.
  EXPECT_EQ(sink_->deliveries[0].names.size(), 11111u);
  EXPECT_EQ(other_sink->deliveries[0].names.size(), 1111u);
}

TEST_F(SearchAsyncTest, DestroyingTheControlEndsItsSearch) {
  Ref<IDispatch> doomed;
  ASSERT_EQ(CreateObject("RiVizLib.RiVizCtrl.1", doomed.Receive()), S_OK);
  Ref<SearchSink> doomed_sink = MakeRef<SearchSink>();
  Connect(doomed.get(), doomed_sink.get());
  StartSearch(doomed.get(), "");
  StartSearch(doomed.get(), "User1*");
  doomed.Reset();
  // The control's last release stopped its searches and waited for their threads.
  EXPECT_EQ(SearchThreads::Instance().size(), 0u);
  PumpMessages(std::chrono::milliseconds(0));
  EXPECT_TRUE(doomed_sink->deliveries.empty());
  EXPECT_TRUE(sink_->deliveries.empty());
}

// A client error inside an asynchronous search: the thread has no caller, so
// the host gets the entries found before it.
using SearchAsyncErrorTest = SearchTree;

TEST_F(SearchAsyncErrorTest, ClientErrorStillCompletesWithTheEntriesFoundSoFar) {
  // CN=Zed's hundred common names do not fit a result buffer: the client
  // fails when the search reaches it, after the entries before it.
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("Zed " + std::string(50, 'z') + std::to_string(i));
  names.push_back("Zed");
  AddEntries({{"CN=Zed.OU=Sales.O=Acme", "User", {{"Surname", {"Zee"}}, {"CN", names}}}});
  Ref<SearchSink> sink = MakeRef<SearchSink>();
  Connect(control(), sink.get());

  struct Case {
    const char* start;
    std::vector<std::string> expected;
  } cases[] = {
      {kOrg, {"CN=Admin", "CN=Lee", "CN=Pat"}},
      {"KTR:\\\\ACME\\O=Acme\\OU=Nowhere", {}},
      {"KTR:\\\\NOSUCHTREE\\O=Acme", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::size_t before = sink->deliveries.size();
    LateResult r =
        Search(control(), Args(Variant(""), Variant("User"), Variant(2), Variant(c.start)));
    ASSERT_EQ(r.hr, S_OK) << r.description;
    ASSERT_TRUE(PumpUntil([&] { return sink->deliveries.size() == before + 1; }));
    const SearchDelivery& d = sink->deliveries.back();
    std::vector<std::string> found;
    for (const std::string& full : d.names) found.push_back(ShortNameOf(full));
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(d.single_empty, c.expected.empty());
  }
  // The same search on the caller's thread reports the error instead.
  LateResult r = Search(
      control(), Args(Variant(""), Variant("User"), Variant(2), Variant(kOrg), Variant(false)));
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.scode, DirError(KR_ERR_RESULT_TOO_SMALL).code()) << r.description;
  EXPECT_EQ(sink->deliveries.size(), std::size(cases));
  // Each window went with its second message, and its thread was joined.
  EXPECT_TRUE(PumpUntil([] { return SearchThreads::Instance().size() == 0; }));
}

}  // namespace
}  // namespace riviz::testing
