// TimeStampValue: KrTimeStamp objects to and from the time-stamp record.
#include "values/time_stamp_value.h"

#include "dircli/include/kr_dircli.h"
#include "values/kr_time_stamp.h"
#include "values/time_value.h"

namespace riviz {

// Both directions go through a KrTimeStamp object. The date is converted into a local record
// before ResetBuffer frees the old block, so a refused date leaves the previous record as it was.
void TimeStampValue::SetFromVariant(const VARIANT& value) {
  Ref<KrTimeStamp> stamp = ObjectOf<KrTimeStamp>(value);
  KrTimeStampRecord record{TimeValue::SecondsFromDate(stamp->date()),
                           static_cast<std::uint32_t>(stamp->event_id())};
  *static_cast<KrTimeStampRecord*>(ResetBuffer(sizeof record)) = record;
}

Variant TimeStampValue::GetVariant() const {
  Ref<KrTimeStamp> stamp = KrTimeStamp::Create();
  if (const auto* record = RecordAs<KrTimeStampRecord>()) {
    stamp->set_date(TimeValue::DateFromSeconds(record->wholeSeconds));
    stamp->set_event_id(static_cast<std::int32_t>(record->eventID));
  } else {
    // An empty value reads as second 0, 1970-01-01 00:00:00 UTC in local time; the event id stays
    // as Create left it.
    stamp->set_date(TimeValue::DateFromSeconds(0));
  }
  return Variant(static_cast<IDispatch*>(stamp.get()));
}

}  // namespace riviz
