// The reference-counting core: adding versus adopting, QueryInterface tables, counts across threads.
#include "automation/object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/live_objects.h"

namespace riviz {

// Exercises reference counting and QueryInterface on a small class with two interface branches,
// one of them two levels deep. The interfaces get their ids and parents from InterfaceTraits, and
// Object uses the listed interfaces to answer queries. Counts are read from the return value of
// AddRef, so a probe adds a reference that has to be released or adopted afterwards. A flag set by
// the destructor shows when the object ends.
class IFirst : public IUnknown {
 public:
  virtual int First() = 0;
};
class IThird : public IFirst {
 public:
  virtual int Third() = 0;
};
class ISecond : public IUnknown {
 public:
  virtual int Second() = 0;
};

inline constexpr IID kIID_IFirst = {1, 0, 0, {0xA1, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr IID kIID_IThird = {3, 0, 0, {0xA1, 0, 0, 0, 0, 0, 0, 3}};
inline constexpr IID kIID_ISecond = {2, 0, 0, {0xA1, 0, 0, 0, 0, 0, 0, 2}};

template <>
struct InterfaceTraits<IFirst> {
  static constexpr const IID& iid = kIID_IFirst;
  using Parent = IUnknown;
};
template <>
struct InterfaceTraits<IThird> {
  // Parent links IThird to IFirst, which is how a class that lists only IThird also answers for
  // IFirst.
  static constexpr const IID& iid = kIID_IThird;
  using Parent = IFirst;
};
template <>
struct InterfaceTraits<ISecond> {
  static constexpr const IID& iid = kIID_ISecond;
  using Parent = IUnknown;
};

namespace {

// Both branches derive from IUnknown, so the object contains two IUnknown bases and needs one
// fixed identity.
class Pair final : public Object<IThird, ISecond> {
 public:
  explicit Pair(bool* destroyed) : destroyed_(destroyed) {}
  int First() override { return 1; }
  int Second() override { return 2; }
  int Third() override { return 3; }

 private:
  // Private, so that outside code cannot delete the object or put it on the stack; it ends through
  // Release.
  ~Pair() override { *destroyed_ = true; }
  bool* destroyed_;
};

class ObjectCoreTest : public testing::ObjectTest {};

TEST_F(ObjectCoreTest, AddingAndAdoptingAreKeptApart) {
  bool destroyed = false;
  Ref<Pair> first = MakeRef<Pair>(&destroyed);
  EXPECT_EQ(LiveObjectCount(), 1);
  Pair* raw = first.get();
  EXPECT_EQ(raw->AddRef(), 2u);  // MakeRef left exactly one reference

  Ref<Pair> adopted = AdoptRef(raw);  // takes the reference just added
  Ref<Pair> added(raw);               // adds one more
  // first, adopted and added hold one each, and this call makes four.
  EXPECT_EQ(raw->AddRef(), 4u);
  EXPECT_EQ(raw->Release(), 3u);

  Ref<Pair> moved = std::move(added);
  EXPECT_FALSE(added);
  Ref<Pair> copied = moved;
  // The move changed nothing and the copy added one: first, adopted, moved and copied, plus this
  // call, make five.
  EXPECT_EQ(raw->AddRef(), 5u);
  raw->Release();

  Pair* handed = copied.Detach();  // the reference travels as a raw pointer...
  EXPECT_FALSE(copied);
  Ref<Pair> back = AdoptRef(handed);  // ...and comes back without a change in count

  first.Reset();
  adopted.Reset();
  moved.Reset();
  EXPECT_FALSE(destroyed);
  back.Reset();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(LiveObjectCount(), 0);
}

TEST_F(ObjectCoreTest, QueryInterfaceAnswersTheListedInterfacesAndTheirParents) {
  bool destroyed = false;
  Ref<Pair> pair = MakeRef<Pair>(&destroyed);

  Ref<IThird> third = QueryRef<IThird>(pair.get());
  Ref<IFirst> first = QueryRef<IFirst>(pair.get());
  Ref<ISecond> second = QueryRef<ISecond>(pair.get());
  ASSERT_TRUE(third && first && second);
  EXPECT_EQ(third->Third(), 3);
  EXPECT_EQ(first->First(), 1);
  EXPECT_EQ(second->Second(), 2);

  // One identity whichever interface is asked.
  Ref<IUnknown> from_first = QueryRef<IUnknown>(first.get());
  Ref<IUnknown> from_second = QueryRef<IUnknown>(second.get());
  EXPECT_EQ(from_first.get(), from_second.get());
  EXPECT_EQ(from_first.get(), pair->identity());

  // Starts non-null so that the check below sees QueryInterface clear it on failure.
  void* out = reinterpret_cast<void*>(1);
  const IID unknown = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_EQ(pair->QueryInterface(unknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(pair->QueryInterface(kIID_IFirst, nullptr), E_POINTER);

  // Every successful answer carried one reference, all dropped above or below.
  third.Reset();
  first.Reset();
  second.Reset();
  from_first.Reset();
  from_second.Reset();
  // Two means that only pair's own reference was left before this call.
  EXPECT_EQ(pair->AddRef(), 2u);
  pair->Release();
}

TEST_F(ObjectCoreTest, ReferencesFromManyThreadsBalance) {
  bool destroyed = false;
  Ref<Pair> pair = MakeRef<Pair>(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The raw pointer stays valid because pair keeps its reference until the threads are joined.
    threads.emplace_back([raw = pair.get()] {
      for (int i = 0; i < 2000; ++i) {
        Ref<Pair> held(raw);
        Ref<Pair> copy = held;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(pair->AddRef(), 2u);
  pair->Release();
  pair.Reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace riviz
