// KrTimeStamp (IKrTimeStamp): a time-stamp value: a local-time automation date and an event id.
//
// Value reads as the date in the automation text form (variant_date.h),
// followed by ", EventID" when the event id is not 0, and is parsed back
// in that order (comma_list.h): the first part by the automation
// text-to-date conversion, the second as a number. The object holds the
// date as given; turning it into directory seconds (and refusing dates
// those cannot hold) is the field value's business.
//
// Ownership: reference counted. Threading: the thread that created it
// (kr_value_object.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/dispatch_table.h"
#include "automation/object.h"
#include "automation/variant.h"
#include "values/kr_value_object.h"

namespace riviz {

inline constexpr IID kIID_IKrTimeStamp = {
    0xB830E115, 0x8C99, 0x4FFC, {0xB4, 0xAC, 0xE9, 0xED, 0x9E, 0x69, 0x04, 0x29}};

class KrTimeStamp final : public KrValueObject {
 public:
  enum : DISPID { kValueDefault = 0, kDate = 1, kEventID = 2, kValue = 3 };

  static const DispatchTable& Table();
  // A new time stamp: date 0 (1899-12-30 00:00), event id 0. Throws std::bad_alloc.
  static Ref<KrTimeStamp> Create();

  // Parts.
  DATE date() const noexcept { return date_; }
  void set_date(DATE date) noexcept { date_ = date; }
  std::int32_t event_id() const noexcept { return event_id_; }
  void set_event_id(std::int32_t id) noexcept { event_id_ = id; }

  // IKrTimeStamp members (bound by Table()).
  Variant GetDate() const { return Variant::Date(date_); }
  void SetDate(const VARIANT& date);  // VT_DATE: the table converts it first
  std::int32_t GetEventID() const noexcept { return event_id_; }
  void SetEventID(std::int32_t id) noexcept { event_id_ = id; }
  // Throws DISP_E_OVERFLOW bare for a date outside the automation range
  // (only C++ code can store one).
  std::string GetValue() const;
  // Throws the conversion error of a date part that does not convert (an
  // empty one included; the event id is 0 by then) or of an event-id part
  // that is not a number (the date is set by then).
  void SetValue(std::string_view text);

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrTimeStamp();
  ~KrTimeStamp() override;

  DATE date_ = 0;
  std::int32_t event_id_ = 0;
};

}  // namespace riviz
