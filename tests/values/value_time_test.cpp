// Times and time stamps: local automation dates to directory seconds and back, in several zones, and the dates the seconds cannot hold.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "automation/variant_date.h"
#include "dircli/include/kr_dircli.h"
#include "schema/kr_syntax_ids.h"
#include "tests/values/value_test_support.h"
#include "values/kr_time_stamp.h"
#include "values/value_factory.h"

namespace riviz::testing {
namespace {

constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
constexpr std::uint32_t kLastSecond = 4294967295u;  // 2106-02-07 06:28:15 UTC

// Runs each test in time zones of its choosing and puts the process's zone back after.
class ValueTimeTest : public ObjectTest {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  static DATE Local(int year, int month, int day, int hour, int minute, int second) {
    DATE d = 0;
    EXPECT_TRUE(DateFromParts({year, month, day, hour, minute, static_cast<double>(second)}, &d));
    return d;
  }

  std::optional<std::string> saved_;
};

std::uint32_t SecondsOf(const Value& v) {
  std::uint32_t seconds = 0;
  std::memcpy(&seconds, v.buffer(), sizeof seconds);
  return seconds;
}

TEST_F(ValueTimeTest, LocalDatesBecomeSecondsWithinTheSpanOnly) {
  struct Case {
    const char* zone;
    Variant input;
    std::uint32_t seconds = 0;  // when error is 0
    SCODE error = 0;
  } cases[] = {
      {"UTC0", Variant::Date(Local(1970, 1, 1, 0, 0, 0)), 0, 0},
      {"UTC0", Variant::Date(Local(1969, 12, 31, 23, 59, 59)), 0, DISP_E_OVERFLOW},
      {"UTC0", Variant::Date(Local(2106, 2, 7, 6, 28, 15)), kLastSecond, 0},
      {"UTC0", Variant::Date(Local(2106, 2, 7, 6, 28, 16)), 0, DISP_E_OVERFLOW},
      {"UTC0", Variant::Date(Local(1900, 1, 1, 0, 0, 0)), 0, DISP_E_OVERFLOW},
      {"UTC0", Variant::Date(Local(9999, 12, 31, 0, 0, 0)), 0, DISP_E_OVERFLOW},
      {"UTC0", Variant("1/2/2020 3:04:05 AM"), 1577934245u, 0},
      {"UTC0", Variant("soon"), 0, DISP_E_TYPEMISMATCH},
      // Five hours ahead: the span starts at five in the morning, local time.
      {"XST-5", Variant::Date(Local(1970, 1, 1, 5, 0, 0)), 0, 0},
      {"XST-5", Variant::Date(Local(1970, 1, 1, 4, 59, 59)), 0, DISP_E_OVERFLOW},
      {"XST-5", Variant::Date(Local(2106, 2, 7, 11, 28, 15)), kLastSecond, 0},
      {"XST-5", Variant::Date(Local(2106, 2, 7, 11, 28, 16)), 0, DISP_E_OVERFLOW},
      // Daylight saving as the zone has it on each day.
      {kNewYork, Variant::Date(Local(2020, 7, 1, 12, 0, 0)), 1593619200u, 0},
      {kNewYork, Variant::Date(Local(2020, 1, 1, 12, 0, 0)), 1577898000u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + Shown(c.input));
    UseZone(c.zone);
    // The same rule for a time and for a time stamp's date.
    for (std::int32_t syntax : {SYN_TIME, SYN_TIMESTAMP}) {
      SCOPED_TRACE(syntax);
      FieldOwner owner(syntax);
      std::unique_ptr<Value> value;
      Raised r = RaisedBy([&] { value = CreateValue(owner, c.input.get()); });
      if (c.error) {
        ExpectRaised(r, c.error);
        continue;
      }
      ASSERT_EQ(r.code, 0) << r.description;
      EXPECT_EQ(SecondsOf(*value), c.seconds);
      EXPECT_EQ(value->capacity(), syntax == SYN_TIME ? 4u : 8u);
    }
  }
}

TEST_F(ValueTimeTest, SecondsReadBackAsLocalDates) {
  struct Case {
    const char* zone;
    std::uint32_t seconds;
    DateParts local;
  } cases[] = {
      {"UTC0", 0, {1970, 1, 1, 0, 0, 0}},
      {"XST-5", 0, {1970, 1, 1, 5, 0, 0}},
      {"YST8", 0, {1969, 12, 31, 16, 0, 0}},
      {"UTC0", kLastSecond, {2106, 2, 7, 6, 28, 15}},
      {kNewYork, 1593619200u, {2020, 7, 1, 12, 0, 0}},
      {kNewYork, 1577898000u, {2020, 1, 1, 12, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
    UseZone(c.zone);
    DATE expected = 0;
    ASSERT_TRUE(DateFromParts(c.local, &expected));

    FieldOwner time_owner(SYN_TIME);
    std::unique_ptr<Value> time = NewValue(time_owner);
    std::memcpy(time->ResetBuffer(4), &c.seconds, 4);
    Variant date = time->GetVariant();
    ASSERT_EQ(date.vt(), VT_DATE);
    EXPECT_EQ(FormatDate(date.get().date), FormatDate(expected));

    FieldOwner stamp_owner(SYN_TIMESTAMP);
    std::unique_ptr<Value> stamp = NewValue(stamp_owner);
    KrTimeStampRecord record{c.seconds, 7};
    std::memcpy(stamp->ResetBuffer(sizeof record), &record, sizeof record);
    Variant object = stamp->GetVariant();
    Ref<KrTimeStamp> t = KrValueObject::FromDispatch<KrTimeStamp>(object.get().pdispVal);
    ASSERT_TRUE(t);
    EXPECT_EQ(FormatDate(t->date()), FormatDate(expected));
    EXPECT_EQ(t->event_id(), 7);

    // And back to the same seconds.
    EXPECT_EQ(SecondsOf(*CreateValue(time_owner, date.get())), c.seconds);
    EXPECT_EQ(SecondsOf(*CreateValue(stamp_owner, object.get())), c.seconds);
  }
}

}  // namespace
}  // namespace riviz::testing
