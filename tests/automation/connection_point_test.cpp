// Events through connection points: advising, raising, unadvising, and lifetimes.
#include "automation/connection_point.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/automation/counting_object.h"
#include "tests/automation/event_sink.h"
#include "tests/automation/sample_object.h"
#include "tests/support/live_objects.h"

namespace riviz::testing {
namespace {

// Follows events from SampleObject to its sinks: PointOf finds the connection point, Advise
// connects a sink and gives a cookie, Rename or FireEvent raises an event, and Unadvise ends the
// connection by that cookie. The RecordingSink objects keep what reached them, so the tests check
// delivery by their events lists. A connection holds a reference to its sink, and a point keeps
// its object alive, which is why tests that connect sinks also unadvise them.
class ConnectionPointTest : public ObjectTest {
 protected:
  // ASSERT macros work only in functions returning void, so failures here are noted with EXPECT
  // and a null point may come back; callers must assert the point before using it.
  Ref<IConnectionPoint> PointOf(SampleObject* object) {
    Ref<IConnectionPointContainer> container = QueryRef<IConnectionPointContainer>(object);
    EXPECT_TRUE(container);
    if (!container) return nullptr;
    Ref<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(kIID_ISampleEvents, point.Receive()), S_OK);
    return point;
  }

  // GoogleTest builds a new fixture for each test, so every test gets its own object, made on the
  // thread that runs the test.
  Ref<SampleObject> object_ = MakeRef<SampleObject>();
};

TEST_F(ConnectionPointTest, EventsReachAdvisedSinksAndNotUnadvisedOnes) {
  Ref<IConnectionPoint> point = PointOf(object_.get());
  ASSERT_TRUE(point);
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kIID_ISampleEvents);

  Ref<RecordingSink> a = MakeRef<RecordingSink>();
  Ref<RecordingSink> b = MakeRef<RecordingSink>();
  std::uint32_t cookie_a = 0, cookie_b = 0;
  ASSERT_EQ(point->Advise(a->identity(), &cookie_a), S_OK);
  ASSERT_EQ(point->Advise(b->identity(), &cookie_b), S_OK);
  EXPECT_NE(cookie_a, cookie_b);
  EXPECT_EQ(object_->EventSinkCount(), 2u);

  object_->Rename("first");
  ASSERT_EQ(a->events.size(), 1u);
  EXPECT_EQ(a->events[0].id, SampleObject::kRenamed);
  EXPECT_EQ(a->events[0].arg_count, 1u);
  EXPECT_EQ(a->events[0].first_text, "first");
  EXPECT_EQ(b->events.size(), 1u);

  ASSERT_EQ(point->Unadvise(cookie_a), S_OK);
  object_->Rename("second");
  EXPECT_EQ(a->events.size(), 1u);
  ASSERT_EQ(b->events.size(), 2u);
  EXPECT_EQ(b->events[1].first_text, "second");

  // A cookie is good for one Unadvise; 0 names no connection, matching the 0 a refused Advise
  // leaves.
  EXPECT_EQ(point->Unadvise(cookie_a), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(cookie_b), S_OK);
  EXPECT_EQ(object_->EventSinkCount(), 0u);
}

TEST_F(ConnectionPointTest, AdviseAndFindRefuseWhatDoesNotFit) {
  Ref<IConnectionPoint> point = PointOf(object_.get());
  ASSERT_TRUE(point);
  CountingObject no_dispatch(false);
  std::uint32_t cookie = 99;
  EXPECT_EQ(point->Advise(&no_dispatch, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(no_dispatch.refs(), 1);
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);

  Ref<IConnectionPointContainer> container = QueryRef<IConnectionPointContainer>(object_.get());
  Ref<IConnectionPoint> other;
  EXPECT_EQ(container->FindConnectionPoint(kIID_ISample, other.Receive()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(other);
}

TEST_F(ConnectionPointTest, ASinkMayUnadviseItselfAndOthersDuringTheRaise) {
  Ref<IConnectionPoint> point = PointOf(object_.get());
  ASSERT_TRUE(point);
  Ref<RecordingSink> a = MakeRef<RecordingSink>();
  Ref<RecordingSink> b = MakeRef<RecordingSink>();
  Ref<RecordingSink> late = MakeRef<RecordingSink>();
  std::uint32_t cookie_a = 0, cookie_b = 0, cookie_late = 0;
  ASSERT_EQ(point->Advise(a->identity(), &cookie_a), S_OK);
  ASSERT_EQ(point->Advise(b->identity(), &cookie_b), S_OK);
  // The handler drops the connection that holds its own sink and then still uses its captures for
  // the last Advise, so the raise must keep a reference to a until the handler returns.
  a->on_event = [&] {
    EXPECT_EQ(point->Unadvise(cookie_b), S_OK);
    EXPECT_EQ(point->Unadvise(cookie_a), S_OK);
    EXPECT_EQ(point->Advise(late->identity(), &cookie_late), S_OK);
  };
  // The only references to a and b left are the connections' own.
  a.Reset();
  // Keeps b readable after its connection is dropped, for the check on its events below.
  Ref<RecordingSink> b_watch = b;
  b.Reset();

  // The sink a is called first and unadvises b before its turn, so the raise must skip connections
  // that ended since it began.
  object_->Rename("once");
  EXPECT_TRUE(b_watch->events.empty());
  EXPECT_TRUE(late->events.empty());  // advised during the raise: next time
  object_->Rename("twice");
  EXPECT_EQ(late->events.size(), 1u);
  EXPECT_EQ(point->Unadvise(cookie_late), S_OK);
}

TEST_F(ConnectionPointTest, APointKeepsItsObjectAliveAndASinkCycleEndsWithUnadvise) {
  Ref<IConnectionPoint> point = PointOf(object_.get());
  ASSERT_TRUE(point);
  Ref<RecordingSink> sink = MakeRef<RecordingSink>();
  std::uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(sink->identity(), &cookie), S_OK);
  // The sink holds the source, the source holds the sink.
  Ref<SampleObject> held = object_;
  // The lambda never needs to run; its copy of held is what closes the cycle from source to
  // connection to sink and back to the source.
  sink->on_event = [held] {};
  object_.Reset();
  held.Reset();
  // The source and the sink are still alive; the point is not counted as an object of its own.
  EXPECT_EQ(LiveObjectCount(), 2);

  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(point->GetConnectionPointContainer(container.Receive()), S_OK);
  Ref<IDispatch> source = QueryRef<IDispatch>(container.get());
  ASSERT_TRUE(source);
  // Breaks the cycle: the connection lets go of the sink, so the Reset below destroys it together
  // with the lambda's reference to the source. Without this call both would stay alive after the
  // test.
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  sink.Reset();
  EXPECT_EQ(LiveObjectCount(), 1);  // only the source, held by the pointers below
}

TEST_F(ConnectionPointTest, AdviseAndRaiseBelongToTheOwnerThread) {
  Ref<IConnectionPoint> point = PointOf(object_.get());
  ASSERT_TRUE(point);
  Ref<RecordingSink> sink = MakeRef<RecordingSink>();
  std::uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(sink->identity(), &cookie), S_OK);
  HRESULT advise = S_OK, fire = S_OK;
  // The results go to locals that are read only after join, so the two threads never touch them at
  // the same time.
  std::thread other([&] {
    std::uint32_t c = 0;
    advise = point->Advise(sink->identity(), &c);
    fire = object_->FireEvent(SampleObject::kCleared);
  });
  other.join();
  EXPECT_EQ(advise, RPC_E_WRONG_THREAD);
  EXPECT_EQ(fire, RPC_E_WRONG_THREAD);
  EXPECT_TRUE(sink->events.empty());
  // The same call succeeds on the owner thread, so the refusal above was due to the thread alone.
  EXPECT_EQ(object_->FireEvent(SampleObject::kCleared), S_OK);
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].arg_count, 0u);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace riviz::testing
