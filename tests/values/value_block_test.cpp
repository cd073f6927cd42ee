// The block a Value owns: exact resets, clearing, 128-byte growth, and pointers that follow the block when it moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "values/value.h"

namespace riviz::testing {
namespace {

// A Value that only builds blocks, to reach the builder's operations.
class BlockProbe final : public Value {
 public:
  using Value::At;
  using Value::Link;
  using Value::OffsetOf;
  void SetFromVariant(const VARIANT&) override {}
  Variant GetVariant() const override { return Variant(); }

  bool Inside(const void* p) const {
    auto* base = static_cast<const std::uint8_t*>(buffer());
    auto* q = static_cast<const std::uint8_t*>(p);
    return base && q >= base && q < base + capacity();
  }
  bool AllZero() const {
    auto* base = static_cast<const std::uint8_t*>(buffer());
    for (std::uint32_t i = 0; i < capacity(); ++i) {
      if (base[i] != 0) return false;
    }
    return true;
  }
};

struct Slots {
  char* first;
  char* second;
};

TEST(ValueBlockTest, GrowthFollowsTheRule) {
  // Each step: allocate bytes (or append a text of that length when text is
  // set); then the capacity and used bytes expected.
  struct Step {
    std::uint32_t size;
    bool text;
    std::uint32_t capacity;
    std::uint32_t used;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"nothing asked, nothing allocated", {{0, false, 0, 0}}},
      {"a first small record gets 128 bytes", {{1, false, 128, 1}}},
      {"128 bytes fill the first block exactly", {{128, false, 128, 128}}},
      {"a first record above 128 gets its own size", {{129, false, 129, 129}}},
      {"filled exactly, then one byte more grows by 128",
       {{96, false, 128, 96}, {32, false, 128, 128}, {1, false, 256, 129}}},
      {"texts count their zero", {{127, true, 128, 128}, {0, true, 256, 129}}},
      {"a large text grows by its own size",
       {{16, false, 128, 16}, {200, true, 329, 217}, {8, false, 329, 232}}},
      {"records start pointer-aligned after a text", {{3, true, 128, 4}, {8, false, 128, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockProbe v;
    for (const Step& s : c.steps) {
      void* p = s.text ? v.AppendString(std::string(s.size, 'x')) : v.Allocate(s.size);
      if (s.size == 0 && !s.text) {
        EXPECT_EQ(p, nullptr);
      } else {
        EXPECT_TRUE(v.Inside(p));
      }
      EXPECT_EQ(v.capacity(), s.capacity);
      EXPECT_EQ(v.used(), s.used);
    }
  }
}

TEST(ValueBlockTest, LinkedPointersFollowTheBlockWhenItMoves) {
  BlockProbe v;
  std::uint32_t slots = v.OffsetOf(v.Allocate(sizeof(Slots)));
  char* first = v.AppendString("first");
  v.Link(&v.At<Slots>(slots)->first, first);
  v.Link(&v.At<Slots>(slots)->second, nullptr);
  const void* before = v.buffer();

  char* second = v.AppendString(std::string(300, 'y'));  // moves the block
  ASSERT_NE(v.buffer(), before);
  v.Link(&v.At<Slots>(slots)->second, second);
  v.Allocate(1000);  // and again, with both pointers set

  const Slots* s = v.At<Slots>(slots);
  ASSERT_TRUE(v.Inside(s->first));
  ASSERT_TRUE(v.Inside(s->second));
  EXPECT_STREQ(s->first, "first");
  EXPECT_EQ(std::string(s->second), std::string(300, 'y'));
}

TEST(ValueBlockTest, ResetAndClear) {
  BlockProbe v;
  EXPECT_EQ(v.ResetBuffer(0), nullptr);
  EXPECT_EQ(v.capacity(), 0u);

  std::memset(v.ResetBuffer(10), 0xAB, 10);
  void* fresh = v.ResetBuffer(10);
  EXPECT_EQ(fresh, v.buffer());
  EXPECT_EQ(v.capacity(), 10u);
  EXPECT_EQ(v.used(), 0u);
  EXPECT_TRUE(v.AllZero());
  v.Allocate(8);
  EXPECT_EQ(v.capacity(), 10u) << "room left in a reset block is used before growing";

  v.StoreString("abc");
  EXPECT_EQ(v.capacity(), 4u) << "a stored text is exactly its bytes and zero";
  EXPECT_STREQ(static_cast<const char*>(v.buffer()), "abc");

  // A cleared block forgets its links: what later lies where a pointer was
  // is not rewritten when the block grows.
  BlockProbe w;
  std::uint32_t slots = w.OffsetOf(w.Allocate(sizeof(Slots)));
  char* gone = w.AppendString("gone");
  w.Link(&w.At<Slots>(slots)->first, gone);
  std::uint32_t capacity = w.capacity();
  w.ClearBuffer();
  EXPECT_EQ(w.capacity(), capacity);
  EXPECT_EQ(w.used(), 0u);
  EXPECT_TRUE(w.AllZero());
  std::uint64_t pattern = 0x0123456789ABCDEFull;
  std::memcpy(w.Allocate(sizeof pattern), &pattern, sizeof pattern);
  w.Allocate(1000);
  std::uint64_t after = 0;
  std::memcpy(&after, w.buffer(), sizeof after);
  EXPECT_EQ(after, pattern);
}

}  // namespace
}  // namespace riviz::testing
