// ValueProbe: its dispatch table and members.
#include "python/value_probe.h"

#include "automation/dispatch_error.h"

namespace riviz::python {
namespace {

// MemberTable caches by interface GUID, so this one must differ from that of every other
// interface.
constexpr IID kIID_IValueProbe = {
    0x5D0C8E52, 0x1F3B, 0x4C1E, {0x9A, 0x7D, 0x2B, 0x61, 0xE4, 0x0F, 0x93, 0xA8}};

}  // namespace

// The table is built on the first call and then shared by all probes, whose constructor passes it
// to DispatchObject. The two entries with dispid 1 are the get and the put of one property.
// Parameter lists must agree in order and type with the bound C++ methods.
const DispatchTable& ValueProbe::Table() {
  using P = ValueProbe;
  // clang-format off
  static const DispatchTable table(
      {"ValueProbe", "IValueProbe", kIID_IValueProbe},
      {{1, "Value", MemberKind::kGet, VT_VARIANT, Bind<&P::GetValue>(), {}, kMemberDefault},
       {1, "Value", MemberKind::kPut, VT_VARIANT, Bind<&P::SetValue>(), {}, kMemberDefault},
       {2, "TypeOf", MemberKind::kMethod, VT_I4, Bind<&P::TypeOf>(), {{"Value", VT_VARIANT, true}}},
       {3, "Echo", MemberKind::kMethod, VT_VARIANT, Bind<&P::Echo>(), {{"Value", VT_VARIANT, true}}},
       {4, "Convert", MemberKind::kMethod, VT_VARIANT, Bind<&P::Convert>(),
        {{"Value", VT_VARIANT}, {"Type", VT_I4}}},
       {5, "Nothing", MemberKind::kGet, VT_DISPATCH, Bind<&P::Nothing>()},
       {6, "Join", MemberKind::kMethod, VT_BSTR, Bind<&P::Join>(),
        {{"First", VT_BSTR},
         {"Second", VT_BSTR, true, DefaultValue::Text("-")},
         {"Third", VT_BSTR, true, DefaultValue::Text(".")}}},
       {7, "Raise", MemberKind::kMethod, VT_EMPTY, Bind<&P::Raise>(),
        {{"Code", VT_I4},
         {"Description", VT_BSTR, true, DefaultValue::Text("")},
         {"HelpContext", VT_I4, true, DefaultValue::Int(0)},
         {"Bare", VT_BOOL, true, DefaultValue::Bool(false)}}}});
  // clang-format on
  return table;
}

Ref<IDispatch> ValueProbe::Create() { return MakeRef<ValueProbe>(); }

// Keeps its own copy, because the argument still belongs to the caller. GetValue copies again, so
// later changes to a returned value do not reach value_.
void ValueProbe::SetValue(const VARIANT& value) { value_ = Variant::CopyOf(value); }

Variant ValueProbe::Convert(const VARIANT& value, std::int32_t type) const {
  Variant converted;
  // Writes into a fresh Variant, so the argument stays as it was. A conversion the automation
  // rules refuse leaves through CheckHResult and not as a return value.
  CheckHResult(VariantChangeType(converted.ptr(), &value, 0, static_cast<VARTYPE>(type)));
  return converted;
}

std::string ValueProbe::Join(std::string_view first, std::string_view second,
                             std::string_view third) const {
  // With the defaults from the table, Join("a") gives "a|-|.", which shows which arguments were
  // filled in. Empty texts keep their separators: three of them give "||".
  return std::string(first) + "|" + std::string(second) + "|" + std::string(third);
}

void ValueProbe::Raise(std::int32_t code, std::string_view description, std::int32_t help_context,
                       bool bare) const {
  // Both paths throw, so Raise never returns normally. The bare form passes on the code alone and
  // ignores description and help_context.
  if (bare) ThrowHResult(code);
  throw DispatchError(code, std::string(description), help_context);
}

}  // namespace riviz::python
