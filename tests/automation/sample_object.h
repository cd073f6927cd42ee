// SampleObject: a small automation class for the tests, a named list of texts with events.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/dispatch_error.h"
#include "automation/dispatch_object.h"
#include "automation/enum_variant.h"
#include "automation/framework_errors.h"

namespace riviz::testing {

// Gives the tests a small object to drive through automation. Table() ties each member name and id
// to a C++ method, so a call by name ends in one of the methods below, working on the item list
// and the name. Errors leave those methods as exceptions. Table() also points to EventTable(),
// which describes the events that Rename fires to listeners.
inline constexpr IID kIID_ISample = {
    0xBEF6149F, 0x2841, 0x4AD9, {0xB7, 0xDD, 0x4A, 0xFA, 0x4E, 0x21, 0x56, 0x28}};
inline constexpr IID kIID_ISampleEvents = {
    0xB1BD4BB6, 0xEF13, 0x43FC, {0xBE, 0x08, 0x76, 0xE3, 0x3E, 0x3B, 0x9E, 0x88}};
inline constexpr CLSID kCLSID_Sample = {
    0x5E9C7E51, 0x5701, 0x4B83, {0xAF, 0xE7, 0x64, 0x9F, 0x47, 0x9B, 0x40, 0xB1}};

class SampleObject final : public DispatchObject {
 public:
  // Name has one id for both reading and writing; the member kind tells the two table entries
  // apart.
  enum : DISPID {
    kCount = 1,
    kName = 2,
    kSerial = 3,
    kItem = 4,
    kDescribe = 5,
    kFail = 6,
    kScale = 7,
    kRaise = 8,
    kRename = 9,
  };
  // These ids belong to the event table, so kRenamed may share the value 1 with kCount.
  enum : DISPID { kRenamed = 1, kCleared = 2 };

  // The entries bind no method, because the object fires these events and the listeners implement
  // them.
  static const DispatchTable& EventTable() {
    static const DispatchTable table = DispatchTable::Events(
        {"SampleObject", "_DSampleEvents", kIID_ISampleEvents},
        {{kRenamed, "Renamed", MemberKind::kMethod, VT_EMPTY, {}, {{"NewName", VT_BSTR}}},
         {kCleared, "Cleared", MemberKind::kMethod, VT_EMPTY}});
    return table;
  }

  // Limit is optional without a default and Start defaults to 10, so Describe("a*") gives
  // "a*|missing|10". The event table is a static as well, so its address stays valid.
  static const DispatchTable& Table() {
    // clang-format off
    static const DispatchTable table(
        {"SampleObject", "ISample", kIID_ISample, "A named list of texts"},
        {{kCount, "Count", MemberKind::kGet, VT_I4, Bind<&SampleObject::Count>()},
         {kName, "Name", MemberKind::kGet, VT_BSTR, Bind<&SampleObject::Name>()},
         {kName, "Name", MemberKind::kPut, VT_BSTR, Bind<&SampleObject::SetName>()},
         {kSerial, "Serial", MemberKind::kGet, VT_I4, Bind<&SampleObject::Serial>(), {},
          kMemberHidden},
         {kItem, "Item", MemberKind::kGet, VT_BSTR, Bind<&SampleObject::Item>(),
          {{"Index", VT_VARIANT}}, kMemberDefault},
         {DISPID_NEWENUM, "_NewEnum", MemberKind::kGet, VT_UNKNOWN,
          Bind<&SampleObject::NewEnum>(), {}, kMemberRestricted | kMemberHidden},
         {kDescribe, "Describe", MemberKind::kMethod, VT_BSTR, Bind<&SampleObject::Describe>(),
          {{"Pattern", VT_BSTR},
           {"Limit", VT_VARIANT, true},
           {"Start", VT_I4, true, DefaultValue::Int(10)}}},
         {kFail, "Fail", MemberKind::kMethod, VT_EMPTY, Bind<&SampleObject::Fail>(),
          {{"Code", VT_I4}}},
         {kScale, "Scale", MemberKind::kMethod, VT_R8, Bind<&SampleObject::Scale>(),
          {{"Factor", VT_R8}, {"Round", VT_BOOL}}},
         {kRaise, "Raise", MemberKind::kMethod, VT_EMPTY, Bind<&SampleObject::Raise>(),
          {{"Kind", VT_I4}}},
         {kRename, "Rename", MemberKind::kMethod, VT_EMPTY, Bind<&SampleObject::Rename>(),
          {{"NewName", VT_BSTR}}}},
        &EventTable());
    // clang-format on
    return table;
  }

  explicit SampleObject(std::vector<std::string> items = {"alpha", "beta", "gamma"},
                        bool read_only = false)
      : DispatchObject(Table()), items_(std::move(items)), read_only_(read_only) {}

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  std::string Name() const { return name_; }
  // An object read from elsewhere keeps its name, as schema objects do.
  void SetName(std::string_view name) {
    // Checked before the assignment, so a refused put leaves the old name in place.
    if (read_only_) ThrowFrameworkError(FrameworkError::kSetNotAllowed);
    name_ = name;
  }
  std::int32_t Serial() const { return 42; }

  // By text: the item of that text; otherwise a position from 0.
  std::string Item(const VARIANT& index) const {
    // A script may pass a variable by reference, and its type would then not equal VT_BSTR below.
    VARIANT value = DerefArgument(index);
    if (value.vt == VT_BSTR) {
      for (const std::string& item : items_) {
        // The match is exact, including case, and the first of several equal items wins.
        if (item == BstrView(value.bstrVal)) return item;
      }
      // Text is never tried as a position: "1" finds only an item whose text is "1".
      throw DispatchError(604, "No such item");
    }
    Variant position;
    // Lets other numeric types serve as a position; a value that cannot be converted ends in an
    // exception.
    CheckHResult(Variant::CopyOf(value).ChangeType(VT_I4, &position));
    std::int32_t i = position.get().lVal;
    // With three items, 0 to 2 pass. The negative check must come before the cast to size_t, which
    // would turn -1 into a huge index.
    if (i < 0 || i >= Count()) ThrowFrameworkError(FrameworkError::kBadIndex);
    return items_[static_cast<std::size_t>(i)];
  }

  Ref<IEnumVARIANT> NewEnum() const {
    // The enumerator gets its own Variants, so it does not depend on this object staying alive.
    std::vector<Variant> values;
    for (const std::string& item : items_) values.emplace_back(std::string_view(item));
    return MakeRef<VariantListEnum>(std::move(values));
  }

  // "pattern|limit|start", limit "missing" when left out.
  std::string Describe(std::string_view pattern, const VARIANT& limit, std::int32_t start) const {
    std::string text = std::string(pattern) + "|";
    // Automation marks an omitted optional argument with this error value, not with an empty
    // Variant.
    if (limit.vt == VT_ERROR && limit.scode == DISP_E_PARAMNOTFOUND) {
      text += "missing";
    } else {
      Variant as_text;
      CheckHResult(Variant::CopyOf(limit).ChangeType(VT_BSTR, &as_text));
      text += as_text.bstr_view();
    }
    return text + "|" + std::to_string(start);
  }

  void Fail(std::int32_t code) const {
    throw DispatchError(code, "Sample failure " + std::to_string(code), 7);
  }
  double Scale(double factor, bool round) const {
    double scaled = factor * Count();
    // Adding 0.5 and cutting the fraction rounds a positive value: factor 1.5 with three items
    // gives 4.5, then 5.
    return round ? static_cast<double>(static_cast<long long>(scaled + 0.5)) : scaled;
  }
  void Raise(std::int32_t kind) const { ThrowFrameworkError(static_cast<FrameworkError>(kind)); }
  void Rename(std::string_view name) {
    name_ = name;
    // Fired after name_ is stored, so a listener that reads Name during the event sees the new
    // one. SetName fires nothing.
    FireEvent(kRenamed, {Variant(name)});
  }

 private:
  ~SampleObject() override = default;

  std::vector<std::string> items_;
  std::string name_;
  bool read_only_;
};

}  // namespace riviz::testing
