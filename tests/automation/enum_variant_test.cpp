// Enumerators: Next, Skip, Reset and Clone over a list, and errors inside an enumerator.
#include "automation/enum_variant.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "tests/support/live_objects.h"

namespace riviz::testing {
namespace {

class EnumVariantTest : public ObjectTest {
 protected:
  static Ref<VariantListEnum> Letters() {
    std::vector<Variant> items;
    for (const char* s : {"a", "b", "c", "d", "e"}) items.emplace_back(s);
    return MakeRef<VariantListEnum>(std::move(items));
  }

  // Takes up to count items and joins their texts.
  static std::string Take(IEnumVARIANT* e, std::uint32_t count, HRESULT* hr) {
    std::vector<VARIANT> items(count);
    std::uint32_t fetched = 0;
    *hr = e->Next(count, items.data(), &fetched);
    std::string text;
    for (std::uint32_t i = 0; i < fetched; ++i) text += Variant::Adopt(items[i]).bstr_view();
    return text;
  }
};

TEST_F(EnumVariantTest, NextSkipResetAndCloneWalkTheList) {
  Ref<VariantListEnum> e = Letters();
  HRESULT hr;
  EXPECT_EQ(Take(e.get(), 2, &hr), "ab");
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);

  Ref<IEnumVARIANT> copy;
  ASSERT_EQ(e->Clone(copy.Receive()), S_OK);
  EXPECT_EQ(Take(e.get(), 5, &hr), "de");
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(Take(e.get(), 1, &hr), "");
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(Take(copy.get(), 1, &hr), "d");  // the copy kept its own place
  EXPECT_EQ(copy->Skip(5), S_FALSE);

  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(Take(e.get(), 3, &hr), "abc");

  VARIANT one;
  EXPECT_EQ(e->Next(1, &one, nullptr), S_OK);  // one item needs no count
  Variant::Adopt(one);
  VARIANT two[2];
  EXPECT_EQ(e->Next(2, two, nullptr), E_POINTER);
}

// Fails on its third item, as a collection whose list went away would.
class FailingEnum final : public EnumVariantBase {
 public:
  explicit FailingEnum(HRESULT mapped) : mapped_(mapped) {}

 private:
  ~FailingEnum() override = default;
  bool Fetch(Variant* item) override {
    if (++count_ == 3) throw DispatchError(825, "No more entries.");
    *item = Variant("item");
    return true;
  }
  void Restart() override { count_ = 0; }
  HRESULT ErrorResult(const DispatchError& e) override {
    return e.code() == 825 ? mapped_ : EnumVariantBase::ErrorResult(e);
  }
  HRESULT mapped_;
  int count_ = 0;
};

TEST_F(EnumVariantTest, AnErrorInsideNextLeavesNothingBehind) {
  Ref<FailingEnum> e = MakeRef<FailingEnum>(E_OUTOFMEMORY);
  VARIANT items[4];
  std::uint32_t fetched = 7;
  // The two items written before the failure are freed again (the sanitizer
  // build would report them otherwise).
  EXPECT_EQ(e->Next(4, items, &fetched), E_OUTOFMEMORY);
  EXPECT_EQ(fetched, 0u);
  // The message behind the HRESULT is there for the host until the next call, once.
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_FALSE(TakeEnumError());
  EXPECT_EQ(e->Next(4, items, &fetched), E_OUTOFMEMORY);
  std::optional<DispatchError> why = TakeEnumError();
  ASSERT_TRUE(why);
  EXPECT_EQ(why->code(), 825);
  EXPECT_EQ(why->description(), "No more entries.");
  EXPECT_FALSE(TakeEnumError());
  Ref<IEnumVARIANT> copy;
  EXPECT_EQ(e->Clone(copy.Receive()), E_NOTIMPL);
  EXPECT_FALSE(copy);
}

TEST_F(EnumVariantTest, AnEnumeratorBelongsToItsThread) {
  Ref<VariantListEnum> e = Letters();
  HRESULT next = S_OK, reset = S_OK;
  std::thread other([&] {
    VARIANT item;
    std::uint32_t fetched = 0;
    next = e->Next(1, &item, &fetched);
    reset = e->Reset();
  });
  other.join();
  EXPECT_EQ(next, RPC_E_WRONG_THREAD);
  EXPECT_EQ(reset, RPC_E_WRONG_THREAD);
  HRESULT hr;
  EXPECT_EQ(Take(e.get(), 1, &hr), "a");
}

}  // namespace
}  // namespace riviz::testing
