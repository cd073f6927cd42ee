// KrTimeStamp: the time-stamp object's table and its text form.
#include "values/kr_time_stamp.h"

#include "automation/dispatch_error.h"
#include "core/comma_list.h"

namespace riviz {

// Ties the dispatch ids of a time stamp to its accessors and turns its two parts into one text and
// back. Ids 0 and 3 bind the same GetValue and SetValue, so the default member and Value cannot
// differ. The table is built on the first call and shared by all instances, whose constructor
// passes it to the base.
const DispatchTable& KrTimeStamp::Table() {
  using C = KrTimeStamp;
  static const DispatchTable table(
      {"KrTimeStamp", "IKrTimeStamp", kIID_IKrTimeStamp, "A time stamp with an event id"},
      {{kValueDefault, "_Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValueDefault, "_Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()},
       {kDate, "Date", MemberKind::kGet, VT_DATE, Bind<&C::GetDate>()},
       {kDate, "Date", MemberKind::kPut, VT_DATE, Bind<&C::SetDate>()},
       {kEventID, "EventID", MemberKind::kGet, VT_I4, Bind<&C::GetEventID>()},
       {kEventID, "EventID", MemberKind::kPut, VT_I4, Bind<&C::SetEventID>()},
       {kValue, "Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValue, "Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()}});
  return table;
}

Ref<KrTimeStamp> KrTimeStamp::Create() { return MakeRef<KrTimeStamp>(); }

KrTimeStamp::KrTimeStamp() : KrValueObject(Table()) {}
KrTimeStamp::~KrTimeStamp() = default;

void KrTimeStamp::SetDate(const VARIANT& date) {
  Variant converted;
  // Converting into a local first leaves date_ unchanged when this throws.
  CheckHResult(VariantChangeType(converted.ptr(), &date, 0, VT_DATE));
  date_ = converted.get().date;
}

std::string KrTimeStamp::GetValue() const {
  Variant date = Variant::Date(date_);
  Variant text;
  CheckHResult(date.ChangeType(VT_BSTR, &text));
  std::string value(text.bstr_view());
  if (event_id_ != 0) value += ", " + std::to_string(event_id_);
  return value;
}

void KrTimeStamp::SetValue(std::string_view text) {
  CommaList parts(text);
  event_id_ = 0;
  Variant date_text(parts.Next());
  Variant date;
  // A failure throws before date_ is assigned, so the old date stays while the event id is already
  // 0.
  CheckHResult(date_text.ChangeType(VT_DATE, &date));
  date_ = date.get().date;
  event_id_ = NumberPart(parts.Next());
}

}  // namespace riviz
