// Stand-ins for the layouts and pictures collections that other subsystems register in the cache, for the entries tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automation/ascii.h"
#include "automation/dispatch_error.h"
#include "automation/dispatch_object.h"
#include "core/riviz_cache.h"

namespace riviz::testing {

inline constexpr IID kIID_IFakeLayout = {
    0x3B0B7C41, 0x2F5E, 0x4C7A, {0x9D, 0x61, 0x0A, 0x8E, 0x52, 0x17, 0xC4, 0x90}};
inline constexpr IID kIID_IFakeLayouts = {
    0x7E4D2A95, 0x6C13, 0x4F08, {0xB2, 0x3A, 0x91, 0x5C, 0x0D, 0xE6, 0x47, 0x28}};

// A layout: Name, Createable (false for "Person" and "Computer") and ImageIndex.
class FakeLayout final : public DispatchObject {
 public:
  // The table is built on the first call and then shared by every instance, so the constructor can
  // pass the base class a reference that outlives the object.
  static const DispatchTable& Table() {
    static const DispatchTable table(
        {"FakeLayout", "IFakeLayout", kIID_IFakeLayout},
        {{2, "Createable", MemberKind::kGet, VT_BOOL, Bind<&FakeLayout::Createable>()},
         {4, "Name", MemberKind::kGet, VT_BSTR, Bind<&FakeLayout::Name>()},
         {6, "ImageIndex", MemberKind::kGet, VT_BSTR, Bind<&FakeLayout::ImageIndex>()}});
    return table;
  }
  explicit FakeLayout(std::string_view name) : DispatchObject(Table()), name_(name) {}

  // The comparison ignores case, so "PERSON" is refused like "Person"; a name outside these two
  // counts as createable, even one that no real tree has.
  bool Createable() const {
    return !EqualsIgnoreCase(name_, "Person") && !EqualsIgnoreCase(name_, "Computer");
  }
  std::string Name() const { return name_; }
  std::string ImageIndex() const { return "picture of " + name_; }

 private:
  // A private destructor keeps a test from putting the object on the stack or deleting it, so it
  // ends through its reference count.
  ~FakeLayout() override = default;
  std::string name_;
};

// A layouts collection of one tree: Item(name) knows every name but "Spaceship" (604).
class FakeLayouts final : public DispatchObject {
 public:
  static const DispatchTable& Table() {
    // clang-format off
    static const DispatchTable table(
        {"FakeLayouts", "IFakeLayouts", kIID_IFakeLayouts},
        {{5, "Item", MemberKind::kGet, VT_DISPATCH, Bind<&FakeLayouts::Item>(),
          {{"Index", VT_BSTR}}, kMemberDefault},
         {7, "Tree", MemberKind::kGet, VT_BSTR, Bind<&FakeLayouts::Tree>()}});
    // clang-format on
    return table;
  }
  explicit FakeLayouts(std::string tree) : DispatchObject(Table()), tree_(std::move(tree)) {}

  // Counts calls of Make over the whole test program, not live objects, so a test that checks it
  // has to set it to zero first.
  static inline int made = 0;
  static Ref<IDispatch> Make(const std::string& tree) {
    ++made;
    // The throw comes after the count, so a failed call is counted too.
    if (tree == "BROKEN") throw DispatchError(605, "Directory partition not found");
    return MakeRef<FakeLayouts>(tree);
  }

  Ref<IDispatch> Item(std::string_view name) const {
    if (EqualsIgnoreCase(name, "Spaceship")) throw DispatchError(604, "Directory layout not found");
    // Each call gives a new object, so two lookups of one name differ in identity.
    return MakeRef<FakeLayout>(name);
  }
  std::string Tree() const { return tree_; }

 private:
  ~FakeLayouts() override = default;
  std::string tree_;
};

// Registers a factory for one test and puts the previous one back.
class FactoryScope {
 public:
  // SetFactory hands back the factory it replaces, which is kept for the destructor. A null
  // factory stands for a kind that has none.
  FactoryScope(CacheKind kind, RiVizCache::CollectionFactory factory)
      : kind_(kind), previous_(RiVizCache::SetFactory(kind, factory)) {}
  // A copy would put the previous factory back a second time, perhaps over one registered since.
  FactoryScope(const FactoryScope&) = delete;
  FactoryScope& operator=(const FactoryScope&) = delete;
  // Scopes on the same kind have to end in the reverse order of their making, or an older factory
  // is left in place.
  ~FactoryScope() { RiVizCache::SetFactory(kind_, previous_); }

 private:
  CacheKind kind_;
  RiVizCache::CollectionFactory previous_;
};

}  // namespace riviz::testing
