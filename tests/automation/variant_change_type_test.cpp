// The conversion matrix: text, numbers, Booleans, currency, Null, references and objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "automation/safe_array.h"
#include "automation/variant.h"
#include "tests/automation/counting_object.h"

namespace riviz {
namespace {

using testing::CountingObject;

// The numeric payload of a converted value, whatever its numeric type.
double NumberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_UI1: return v.bVal;
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    // Currency is stored as a count of ten-thousandths, so 12345 reads as 1.2345.
    case VT_CY: return static_cast<double>(v.cyVal.int64) / 10000;
    case VT_DATE: return v.date;
    // True is stored as -1, so it compares as -1 here and not as 1.
    case VT_BOOL: return v.boolVal;
    // NaN is unequal to any number, so a result of a non-numeric type fails the comparison it is
    // used in.
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

// Takes the stored count and not the amount: Cy(12345) is 1.2345.
CY Cy(std::int64_t scaled) { return CY{scaled}; }

TEST(VariantChangeTypeTest, TextToNumbers) {
  // value counts only when hr is S_OK; the failing rows fill it with 0.
  struct Case {
    const char* text;
    VARTYPE vt;
    HRESULT hr;
    double value;
  };
  // Rounding comes before the range check: 32767.5 goes to the even 32768 and overflows VT_I2,
  // while -0.4 becomes 0 and fits an unsigned byte. The two long values next to 2.5 would both be
  // exactly 2.5 as doubles, so they pass only if the decimal digits themselves decide the
  // rounding. Too small a real becomes 0, too large a one is an overflow.
  const Case cases[] = {
      {"12", VT_I4, S_OK, 12},
      {"  12\t", VT_I4, S_OK, 12},
      {"+7", VT_I2, S_OK, 7},
      {"1,234", VT_I4, S_OK, 1234},
      {"-1,234,567.25", VT_R8, S_OK, -1234567.25},
      {"1e3", VT_I4, S_OK, 1000},
      {"1.5E-3", VT_R8, S_OK, 0.0015},
      {".5", VT_R8, S_OK, 0.5},
      {"5.", VT_R8, S_OK, 5},
      {"0.000", VT_I4, S_OK, 0},
      // Half to even at every width.
      {"2.5", VT_I4, S_OK, 2},
      {"3.5", VT_I4, S_OK, 4},
      {"-2.5", VT_I4, S_OK, -2},
      {"0.5", VT_I2, S_OK, 0},
      {"1.5", VT_UI1, S_OK, 2},
      {"2.5000000000000000000001", VT_I4, S_OK, 3},
      {"2.4999999999999999999999", VT_I4, S_OK, 2},
      {"-0.4", VT_UI1, S_OK, 0},
      // Range edges.
      {"32767", VT_I2, S_OK, 32767},
      {"-32768", VT_I2, S_OK, -32768},
      {"32768", VT_I2, DISP_E_OVERFLOW, 0},
      {"32767.5", VT_I2, DISP_E_OVERFLOW, 0},
      {"2147483647", VT_I4, S_OK, 2147483647},
      {"-2147483648", VT_I4, S_OK, -2147483648.0},
      {"2147483648", VT_I4, DISP_E_OVERFLOW, 0},
      {"-2147483649", VT_I4, DISP_E_OVERFLOW, 0},
      {"99999999999999999999999999", VT_I4, DISP_E_OVERFLOW, 0},
      {"255", VT_UI1, S_OK, 255},
      {"256", VT_UI1, DISP_E_OVERFLOW, 0},
      {"-1", VT_UI1, DISP_E_OVERFLOW, 0},
      {"3.4e38", VT_R4, S_OK, static_cast<double>(3.4e38f)},
      {"1e40", VT_R4, DISP_E_OVERFLOW, 0},
      {"1e400", VT_R8, DISP_E_OVERFLOW, 0},
      {"1e-400", VT_R8, S_OK, 0},
      {"1e999999999999999999", VT_R8, DISP_E_OVERFLOW, 0},
      // Not numbers.
      {"abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"   ", VT_R8, DISP_E_TYPEMISMATCH, 0},
      {"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"- 5", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {",12", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"12,", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"1,,2", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"1.2.3", VT_R8, DISP_E_TYPEMISMATCH, 0},
      {".", VT_R8, DISP_E_TYPEMISMATCH, 0},
      {"1e", VT_R8, DISP_E_TYPEMISMATCH, 0},
      {"0x10", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"True", VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" to " + std::to_string(c.vt));
    Variant src(c.text);
    Variant dest;
    ASSERT_EQ(VariantChangeType(dest.ptr(), &src.get(), 0, c.vt), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(dest.vt(), c.vt);
      EXPECT_EQ(NumberOf(dest.get()), c.value);
    } else {
      // dest started out empty, and a failed conversion has to leave it so.
      EXPECT_EQ(dest.vt(), VT_EMPTY);
    }
  }

  // A zero inside the text is part of it, not its end.
  Variant zero_inside(std::string_view("12\0", 3));
  Variant dest;
  EXPECT_EQ(VariantChangeType(dest.ptr(), &zero_inside.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(VariantChangeTypeTest, CurrencyKeepsFourPlacesExactly) {
  struct Case {
    const char* text;
    HRESULT hr;
    std::int64_t scaled;
  };
  // Digits past the fourth place round half to even: 1.23456 is 12345.6 steps and becomes 12346,
  // 0.00005 is half a step and becomes 0, and 0.00015 is one and a half and becomes 2. The range
  // is that of a signed 64-bit count, so ...5808 is valid only with a minus sign.
  const Case cases[] = {
      {"1.2345", S_OK, 12345},
      {"1.23456", S_OK, 12346},
      {"0.00005", S_OK, 0},
      {"0.00015", S_OK, 2},
      {"-0.00015", S_OK, -2},
      {"922337203685477.5807", S_OK, INT64_MAX},
      {"-922337203685477.5808", S_OK, INT64_MIN},
      {"922337203685477.5808", DISP_E_OVERFLOW, 0},
      {"1,000.5", S_OK, 10005000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Variant src(c.text);
    Variant dest;
    ASSERT_EQ(VariantChangeType(dest.ptr(), &src.get(), 0, VT_CY), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(dest.get().cyVal.int64, c.scaled);
    }
  }

  // Currency to integers rounds half to even on the exact value; from reals it scales and rounds.
  struct Round {
    std::int64_t scaled;
    std::int32_t want;
  };
  for (Round r :
       {Round{25000, 2}, Round{35000, 4}, Round{-25000, -2}, Round{25001, 3}, Round{-15000, -2}}) {
    SCOPED_TRACE(r.scaled);
    Variant src(Cy(r.scaled));
    Variant dest;
    ASSERT_EQ(VariantChangeType(dest.ptr(), &src.get(), 0, VT_I4), S_OK);
    EXPECT_EQ(dest.get().lVal, r.want);
  }
  Variant dest;
  // The temporary Variant lives until the end of the full expression, so its address is valid for
  // the whole call. The same pattern is used in the tests below.
  ASSERT_EQ(VariantChangeType(dest.ptr(), &Variant(2.5).get(), 0, VT_CY), S_OK);
  EXPECT_EQ(dest.get().cyVal.int64, 25000);
  // 1e15 * 10000 = 1e19 is more than INT64_MAX, which is about 9.22e18.
  EXPECT_EQ(VariantChangeType(dest.ptr(), &Variant(1e15).get(), 0, VT_CY), DISP_E_OVERFLOW);
}

// Booleans print as the numbers -1 and 0 unless VARIANT_ALPHABOOL asks for words. Dates are days
// with the time as a fraction: 54245 seconds are 15 h, 4 min and 5 s, which prints as 3:04:05 PM.
// Midnight leaves out the time, day 0 leaves out the date, and when both apply the time is
// printed.
TEST(VariantChangeTypeTest, ValuesToText) {
  struct Case {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. Each row can so build
    // its source inside the loop while the table stays constant.
    Variant (*make)();
    std::uint16_t flags;
    const char* want;
  };
  // VT_R8 prints at most 15 significant digits and VT_R4 at most 7. The sum 0.1 + 0.2 differs from
  // 0.3 only beyond the fifteenth digit and so prints as "0.3". A whole number with more digits
  // than the limit switches to an exponent: 16777216 as VT_R4 is cut to 1.677722E+07, while the
  // 15-digit VT_R8 still prints in full.
  const Case cases[] = {
      {"I4", [] { return Variant(12); }, 0, "12"},
      {"I2", [] { return Variant(std::int16_t{-5}); }, 0, "-5"},
      {"UI1", [] { return Variant(std::uint8_t{255}); }, 0, "255"},
      {"R8 tenth", [] { return Variant(0.1); }, 0, "0.1"},
      {"R8 sum", [] { return Variant(0.1 + 0.2); }, 0, "0.3"},
      {"R8 third", [] { return Variant(1.0 / 3); }, 0, "0.333333333333333"},
      {"R8 15 digits", [] { return Variant(123456789012345.0); }, 0, "123456789012345"},
      {"R8 16 digits", [] { return Variant(1234567890123456.0); }, 0, "1.23456789012346E+15"},
      {"R8 small", [] { return Variant(0.00001); }, 0, "1E-05"},
      {"R8 negative", [] { return Variant(-2.5); }, 0, "-2.5"},
      {"R8 negative zero", [] { return Variant(-0.0); }, 0, "0"},
      {"R4 tenth", [] { return Variant(0.1f); }, 0, "0.1"},
      {"R4 third", [] { return Variant(1.0f / 3); }, 0, "0.3333333"},
      {"R4 large", [] { return Variant(16777216.0f); }, 0, "1.677722E+07"},
      {"CY", [] { return Variant(Cy(12345)); }, 0, "1.2345"},
      {"CY half", [] { return Variant(Cy(-5000)); }, 0, "-0.5"},
      {"CY whole", [] { return Variant(Cy(20000)); }, 0, "2"},
      {"CY max", [] { return Variant(Cy(INT64_MAX)); }, 0, "922337203685477.5807"},
      {"CY min", [] { return Variant(Cy(INT64_MIN)); }, 0, "-922337203685477.5808"},
      {"BOOL true", [] { return Variant(true); }, 0, "-1"},
      {"BOOL false", [] { return Variant(false); }, 0, "0"},
      {"BOOL true alpha", [] { return Variant(true); }, VARIANT_ALPHABOOL, "True"},
      {"BOOL false alpha", [] { return Variant(false); }, VARIANT_ALPHABOOL, "False"},
      {"DATE", [] { return Variant::Date(46378.0 + 54245.0 / 86400); }, 0, "12/22/2026 3:04:05 PM"},
      {"DATE midnight", [] { return Variant::Date(46378.0); }, 0, "12/22/2026"},
      {"DATE time only", [] { return Variant::Date(0.75); }, 0, "6:00:00 PM"},
      {"DATE zero", [] { return Variant::Date(0); }, 0, "12:00:00 AM"},
      {"EMPTY", [] { return Variant(); }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variant src = c.make();
    Variant dest;
    ASSERT_EQ(VariantChangeType(dest.ptr(), &src.get(), c.flags, VT_BSTR), S_OK);
    EXPECT_EQ(dest.vt(), VT_BSTR);
    EXPECT_EQ(dest.bstr_view(), c.want);
  }

  // Values printed with at most 15 digits read back to the same double.
  for (double d : {0.1, -123.456, 6.02214076e23, 1e-300, 2147483647.5}) {
    SCOPED_TRACE(d);
    Variant text, back;
    ASSERT_EQ(VariantChangeType(text.ptr(), &Variant(d).get(), 0, VT_BSTR), S_OK);
    ASSERT_EQ(VariantChangeType(back.ptr(), &text.get(), 0, VT_R8), S_OK);
    // Compared exactly on purpose, as a tolerance would hide a lost last bit.
    EXPECT_EQ(back.get().dblVal, d);
  }
}

TEST(VariantChangeTypeTest, BooleansFromWordsTextAndNumbers) {
  struct Case {
    const char* name;
    Variant (*make)();
    HRESULT hr;
    VARIANT_BOOL want;
  };
  // The two words match in any letter case and with blanks around them; other text has to be a
  // number. Whatever is not zero is true, with no rounding first: 0.25 would become 0 as an
  // integer but is true here, and so is Cy(1), which is 0.0001.
  const Case cases[] = {
      {"True", [] { return Variant("True"); }, S_OK, VARIANT_TRUE},
      {"false", [] { return Variant("false"); }, S_OK, VARIANT_FALSE},
      {"TRUE", [] { return Variant("TRUE"); }, S_OK, VARIANT_TRUE},
      {"padded", [] { return Variant("  fAlSe "); }, S_OK, VARIANT_FALSE},
      {"text 0", [] { return Variant("0"); }, S_OK, VARIANT_FALSE},
      {"text -1", [] { return Variant("-1"); }, S_OK, VARIANT_TRUE},
      {"text 0.25", [] { return Variant("0.25"); }, S_OK, VARIANT_TRUE},
      {"yes", [] { return Variant("yes"); }, DISP_E_TYPEMISMATCH, 0},
      {"empty text", [] { return Variant(""); }, DISP_E_TYPEMISMATCH, 0},
      {"I4 5", [] { return Variant(5); }, S_OK, VARIANT_TRUE},
      {"I4 0", [] { return Variant(0); }, S_OK, VARIANT_FALSE},
      {"R8 0.1", [] { return Variant(0.1); }, S_OK, VARIANT_TRUE},
      {"CY", [] { return Variant(Cy(1)); }, S_OK, VARIANT_TRUE},
      {"UI1 0", [] { return Variant(std::uint8_t{0}); }, S_OK, VARIANT_FALSE},
      {"EMPTY", [] { return Variant(); }, S_OK, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variant src = c.make();
    Variant dest;
    ASSERT_EQ(VariantChangeType(dest.ptr(), &src.get(), 0, VT_BOOL), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(dest.vt(), VT_BOOL);
      EXPECT_EQ(dest.get().boolVal, c.want);
    }
  }

  // True is -1 in every signed type and all bits set in a byte.
  struct Target {
    VARTYPE vt;
    double want;
  };
  // The byte result does not come from converting the number -1, which overflows VT_UI1 in the
  // text test above. True has its own rule here.
  for (Target t : {Target{VT_I2, -1}, Target{VT_I4, -1}, Target{VT_R4, -1}, Target{VT_R8, -1},
                   Target{VT_CY, -1}, Target{VT_DATE, -1}, Target{VT_UI1, 255}}) {
    SCOPED_TRACE(t.vt);
    Variant dest;
    ASSERT_EQ(VariantChangeType(dest.ptr(), &Variant(true).get(), 0, t.vt), S_OK);
    EXPECT_EQ(NumberOf(dest.get()), t.want);
  }
}

TEST(VariantChangeTypeTest, RealsRoundAndOverflowIntoNarrowerTypes) {
  struct Case {
    double value;
    VARTYPE vt;
    HRESULT hr;
    double want;
  };
  // Values are rounded first and checked against the range after that: 254.5 goes to the even 254,
  // while 255.5 goes to 256 and overflows. Likewise 2147483647.4 still fits VT_I4 and 2147483647.5
  // does not. NaN is reported as an overflow. As dates, 3e6 lies after the year 9999 and -700000
  // before the year 100.
  const Case cases[] = {
      {2.5, VT_I4, S_OK, 2},
      {3.5, VT_I2, S_OK, 4},
      {-0.5, VT_I4, S_OK, 0},
      {254.5, VT_UI1, S_OK, 254},
      {255.5, VT_UI1, DISP_E_OVERFLOW, 0},
      {300, VT_UI1, DISP_E_OVERFLOW, 0},
      {2147483647.4, VT_I4, S_OK, 2147483647},
      {2147483647.5, VT_I4, DISP_E_OVERFLOW, 0},
      {1e300, VT_I4, DISP_E_OVERFLOW, 0},
      {std::numeric_limits<double>::quiet_NaN(), VT_I4, DISP_E_OVERFLOW, 0},
      {1e40, VT_R4, DISP_E_OVERFLOW, 0},
      {-1e40, VT_R4, DISP_E_OVERFLOW, 0},
      {3.4028234e38, VT_R4, S_OK, static_cast<double>(3.4028234e38f)},
      {46378.5, VT_DATE, S_OK, 46378.5},
      {3e6, VT_DATE, DISP_E_OVERFLOW, 0},
      {-700000, VT_DATE, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " to " + std::to_string(c.vt));
    Variant dest;
    ASSERT_EQ(VariantChangeType(dest.ptr(), &Variant(c.value).get(), 0, c.vt), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(NumberOf(dest.get()), c.want);
    }
  }
  Variant dest;
  // Integers are range-checked as well: 70000 is above 32767.
  ASSERT_EQ(VariantChangeType(dest.ptr(), &Variant(70000).get(), 0, VT_I2), DISP_E_OVERFLOW);
  // Noon is an exact half day, so 46378.5 goes to the even 46378 and not up to the next day.
  ASSERT_EQ(VariantChangeType(dest.ptr(), &Variant::Date(46378.5).get(), 0, VT_I4), S_OK);
  EXPECT_EQ(dest.get().lVal, 46378);
}

TEST(VariantChangeTypeTest, DatesRoundTripThroughText) {
  // The texts are written just as the conversion back prints them, without a time at midnight and
  // without a date on day 0. The 1899 row lies before day 0, which is 12/30/1899. It is stored as
  // -1.25, because the fraction of a negative date still counts forward from midnight.
  for (const char* text :
       {"12/22/2026 3:04:05 PM", "12/22/2026", "3:04:05 PM", "1/1/100", "12/31/9999 11:59:59 PM",
        "12/29/1899 6:00:00 AM", "2/29/2024 12:00:01 AM"}) {
    SCOPED_TRACE(text);
    Variant date, back;
    ASSERT_EQ(VariantChangeType(date.ptr(), &Variant(text).get(), 0, VT_DATE), S_OK);
    ASSERT_EQ(date.vt(), VT_DATE);
    ASSERT_EQ(VariantChangeType(back.ptr(), &date.get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(back.bstr_view(), text);
  }
  Variant date;
  // The ISO form is accepted as input although dates are printed in the other form.
  ASSERT_EQ(VariantChangeType(date.ptr(), &Variant("2026-12-22T15:04:05").get(), 0, VT_DATE), S_OK);
  // The fraction 54245 / 86400 has no exact binary form, hence the tolerance. 1e-9 days is less
  // than a tenth of a millisecond.
  EXPECT_NEAR(date.get().date, 46378.0 + 54245.0 / 86400, 1e-9);
  EXPECT_EQ(VariantChangeType(date.ptr(), &Variant("not a date").get(), 0, VT_DATE),
            DISP_E_TYPEMISMATCH);
  // Variant::Date accepts a number beyond the date range here, so it is the conversion to text
  // that has to refuse it.
  EXPECT_EQ(VariantChangeType(date.ptr(), &Variant::Date(3e6).get(), 0, VT_BSTR), DISP_E_OVERFLOW);
}

TEST(VariantChangeTypeTest, NullEmptyErrorAndImpossiblePairs) {
  struct Case {
    const char* name;
    Variant (*make)();
    VARTYPE vt;
    HRESULT hr;
  };
  // Null gives a mismatch for the value types here and passes only to Null or Empty. Empty becomes
  // a number, a date or an object but not an error code. Error codes and VT_I4 convert into each
  // other as plain numbers. The last three targets are not valid types at all and give
  // DISP_E_BADVARTYPE, whereas VT_ARRAY | VT_I4 is a valid type that a number cannot become, which
  // is a mismatch.
  const Case cases[] = {
      {"null to I4", [] { return Variant::Null(); }, VT_I4, DISP_E_TYPEMISMATCH},
      {"null to BSTR", [] { return Variant::Null(); }, VT_BSTR, DISP_E_TYPEMISMATCH},
      {"null to BOOL", [] { return Variant::Null(); }, VT_BOOL, DISP_E_TYPEMISMATCH},
      {"null to NULL", [] { return Variant::Null(); }, VT_NULL, S_OK},
      {"null to EMPTY", [] { return Variant::Null(); }, VT_EMPTY, S_OK},
      {"empty to NULL", [] { return Variant(); }, VT_NULL, S_OK},
      {"I4 to NULL", [] { return Variant(1); }, VT_NULL, DISP_E_TYPEMISMATCH},
      {"text to NULL", [] { return Variant(""); }, VT_NULL, DISP_E_TYPEMISMATCH},
      {"I4 to EMPTY", [] { return Variant(1); }, VT_EMPTY, S_OK},
      {"empty to I4", [] { return Variant(); }, VT_I4, S_OK},
      {"empty to CY", [] { return Variant(); }, VT_CY, S_OK},
      {"empty to DATE", [] { return Variant(); }, VT_DATE, S_OK},
      {"empty to DISPATCH", [] { return Variant(); }, VT_DISPATCH, S_OK},
      {"empty to ERROR", [] { return Variant(); }, VT_ERROR, DISP_E_TYPEMISMATCH},
      {"error to I4", [] { return Variant::Missing(); }, VT_I4, S_OK},
      {"error to ERROR", [] { return Variant::Missing(); }, VT_ERROR, S_OK},
      {"error to BSTR", [] { return Variant::Missing(); }, VT_BSTR, DISP_E_TYPEMISMATCH},
      {"error to R8", [] { return Variant::Missing(); }, VT_R8, DISP_E_TYPEMISMATCH},
      {"error to BOOL", [] { return Variant::Missing(); }, VT_BOOL, DISP_E_TYPEMISMATCH},
      {"I4 to ERROR", [] { return Variant(5); }, VT_ERROR, S_OK},
      {"BSTR to ERROR", [] { return Variant("5"); }, VT_ERROR, DISP_E_TYPEMISMATCH},
      {"I4 to DISPATCH", [] { return Variant(5); }, VT_DISPATCH, DISP_E_TYPEMISMATCH},
      {"BSTR to UNKNOWN", [] { return Variant("x"); }, VT_UNKNOWN, DISP_E_TYPEMISMATCH},
      {"I4 to array", [] { return Variant(5); }, VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH},
      {"to VARIANT", [] { return Variant(5); }, VT_VARIANT, DISP_E_BADVARTYPE},
      {"to a reference", [] { return Variant(5); }, VT_I4 | VT_BYREF, DISP_E_BADVARTYPE},
      {"to an unknown type", [] { return Variant(5); }, 99, DISP_E_BADVARTYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variant src = c.make();
    // Starting with a text shows both outcomes: success has to replace it, failure has to keep it.
    Variant dest("before");
    ASSERT_EQ(VariantChangeType(dest.ptr(), &src.get(), 0, c.vt), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(dest.vt(), c.vt);
      EXPECT_TRUE(dest.CheckInvariants());
    } else {
      EXPECT_EQ(dest.bstr_view(), "before");  // a failure leaves dest alone
    }
  }

  Variant dest;
  ASSERT_EQ(VariantChangeType(dest.ptr(), &Variant::Missing().get(), 0, VT_I4), S_OK);
  // The number of the error code itself becomes the integer. The table above checked only the
  // resulting type.
  EXPECT_EQ(dest.get().lVal, DISP_E_PARAMNOTFOUND);
  ASSERT_EQ(VariantChangeType(dest.ptr(), &Variant().get(), 0, VT_BSTR), S_OK);
  EXPECT_EQ(dest.bstr_view(), "");

  // Arrays convert only to their own type.
  Variant arr;
  // The fields are set by hand, which makes arr the owner of the new array.
  arr.ptr()->vt = VT_ARRAY | VT_VARIANT;
  arr.ptr()->parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  EXPECT_EQ(VariantChangeType(dest.ptr(), &arr.get(), 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeType(dest.ptr(), &arr.get(), 0, VT_ARRAY | VT_VARIANT), S_OK);
  // Even a conversion to the same type copies the array, so that the two Variants do not free the
  // same one.
  EXPECT_NE(dest.get().parray, arr.get().parray);

  VARIANT bad;
  VariantInit(&bad);
  // Here the source's type is the invalid one, while the target type is fine. No payload is set,
  // so there is nothing to clear afterwards.
  bad.vt = 99;
  EXPECT_EQ(VariantChangeType(dest.ptr(), &bad, 0, VT_I4), DISP_E_BADVARTYPE);
}

TEST(VariantChangeTypeTest, ReferencesConvertAsTheirTargets) {
  std::int32_t number = 12;
  Variant text(" 34 ");
  BSTR raw = SysAllocString("56");
  // These references own none of their targets: number is a local, text frees its own string, and
  // raw is freed by hand at the end.
  VARIANT refs[3];
  for (VARIANT& r : refs) VariantInit(&r);
  refs[0].vt = VT_I4 | VT_BYREF;
  refs[0].plVal = &number;
  refs[1].vt = VT_VARIANT | VT_BYREF;
  // This reference leads to a whole VARIANT, so its target's type has to be read before the text "
  // 34 " can be converted.
  refs[1].pvarVal = text.ptr();
  refs[2].vt = VT_BSTR | VT_BYREF;
  refs[2].pbstrVal = &raw;
  const std::int32_t want[] = {12, 34, 56};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Variant dest;
    ASSERT_EQ(VariantChangeType(dest.ptr(), &refs[i], 0, VT_I4), S_OK);
    EXPECT_EQ(dest.vt(), VT_I4);
    EXPECT_EQ(dest.get().lVal, want[i]);
  }
  // Converting to the target's own type copies the value out of the reference.
  Variant copy;
  ASSERT_EQ(VariantChangeType(copy.ptr(), &refs[2], 0, VT_BSTR), S_OK);
  EXPECT_NE(copy.get().bstrVal, raw);
  EXPECT_EQ(copy.bstr_view(), "56");
  // Freed only now because refs[2] points at raw up to the last conversion. copy holds a string of
  // its own.
  SysFreeString(raw);
}

TEST(VariantChangeTypeTest, DestMayBeTheSourceAndFailureLeavesItAlone) {
  Variant v("  42 ");
  // Source and destination are one VARIANT, so the number has to be read from the text before the
  // text is freed.
  ASSERT_EQ(VariantChangeType(v.ptr(), v.ptr(), 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt(), VT_I4);
  EXPECT_EQ(v.get().lVal, 42);
  ASSERT_EQ(VariantChangeType(v.ptr(), v.ptr(), 0, VT_BSTR), S_OK);
  EXPECT_EQ(v.bstr_view(), "42");

  Variant keep("abc");
  // dest may not be cleared ahead of the conversion, as that would destroy the only copy of the
  // source.
  EXPECT_EQ(VariantChangeType(keep.ptr(), keep.ptr(), 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(keep.bstr_view(), "abc");
}

TEST(VariantChangeTypeTest, ObjectsConvertThroughTheirDefaultValue) {
  CountingObject obj;
  obj.value() = Variant("42");
  Variant src(static_cast<IDispatch*>(&obj));
  Variant dest;

  // Two steps in one call: the object is asked once for its default value, the text "42", and that
  // is then converted to VT_I4.
  ASSERT_EQ(VariantChangeType(dest.ptr(), &src.get(), 0, VT_I4), S_OK);
  EXPECT_EQ(dest.get().lVal, 42);
  EXPECT_EQ(obj.invokes(), 1);

  // The flag forbids asking for the default value, and without it an object has no number to give.
  EXPECT_EQ(VariantChangeType(dest.ptr(), &src.get(), VARIANT_NOVALUEPROP, VT_I4),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(obj.invokes(), 1);  // not asked

  // An object reached through IUnknown is asked for IDispatch first.
  Variant as_unknown(static_cast<IUnknown*>(&obj));
  ASSERT_EQ(VariantChangeType(dest.ptr(), &as_unknown.get(), 0, VT_BSTR), S_OK);
  EXPECT_EQ(dest.bstr_view(), "42");

  // A default value that is itself an object does not recurse.
  CountingObject self;
  // The object now holds a reference to itself, which would lead to endless asking if each answer
  // were asked again.
  self.value() = Variant(static_cast<IDispatch*>(&self));
  Variant self_src(static_cast<IDispatch*>(&self));
  EXPECT_EQ(VariantChangeType(dest.ptr(), &self_src.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
  // Asked once; the object that came back is not asked in turn.
  EXPECT_EQ(self.invokes(), 1);
  // Breaks the cycle. Otherwise the reference in value() would still be counted in the check of
  // self.refs() below.
  self.value().Clear();

  CountingObject no_value;
  Variant no_value_src(static_cast<IDispatch*>(&no_value));
  EXPECT_EQ(VariantChangeType(dest.ptr(), &no_value_src.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
  no_value.set_failure(DISP_E_EXCEPTION);  // a failing getter's error passes on
  EXPECT_EQ(VariantChangeType(dest.ptr(), &no_value_src.get(), 0, VT_I4), DISP_E_EXCEPTION);

  // A null object pointer is a valid VT_DISPATCH value, but there is no object to ask, so it ends
  // as a type mismatch.
  Variant null_src(static_cast<IDispatch*>(nullptr));
  EXPECT_EQ(VariantChangeType(dest.ptr(), &null_src.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);

  // The Variants would release their references only at the end of the scope, after the counts
  // below are read, so they are cleared by hand.
  dest.Clear();
  src.Clear();
  as_unknown.Clear();
  self_src.Clear();
  no_value_src.Clear();
  EXPECT_EQ(obj.refs(), 1);
  EXPECT_EQ(self.refs(), 1);
  EXPECT_EQ(no_value.refs(), 1);
}

TEST(VariantChangeTypeTest, DispatchAndUnknownMeetThroughQueryInterface) {
  CountingObject obj;
  // This object does not offer IDispatch and can be reached only through IUnknown.
  CountingObject plain(/*dispatch=*/false);
  {
    Variant disp(static_cast<IDispatch*>(&obj));
    Variant unk;
    ASSERT_EQ(VariantChangeType(unk.ptr(), &disp.get(), 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(unk.vt(), VT_UNKNOWN);
    EXPECT_EQ(unk.get().punkVal, static_cast<IUnknown*>(&obj));
    Variant back;
    ASSERT_EQ(VariantChangeType(back.ptr(), &unk.get(), 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(back.get().pdispVal, &obj);
    // One reference of obj's own and one each for disp, unk and back.
    EXPECT_EQ(obj.refs(), 4);

    Variant plain_unk(static_cast<IUnknown*>(&plain));
    // A request for VT_DISPATCH passes on the refusal to give the interface, whereas a request for
    // a value, two lines on, reports a type mismatch.
    EXPECT_EQ(VariantChangeType(back.ptr(), &plain_unk.get(), 0, VT_DISPATCH), E_NOINTERFACE);
    // The failed call left the earlier object in place.
    EXPECT_EQ(back.get().pdispVal, &obj);
    EXPECT_EQ(VariantChangeType(back.ptr(), &plain_unk.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);

    Variant null_disp(static_cast<IDispatch*>(nullptr));
    // A null pointer stays null under the new type. Overwriting unk also has to release its
    // reference to obj, or the count after this scope would be 2.
    ASSERT_EQ(VariantChangeType(unk.ptr(), &null_disp.get(), 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(unk.get().punkVal, nullptr);
  }
  EXPECT_EQ(obj.refs(), 1);
  EXPECT_EQ(plain.refs(), 1);
}

}  // namespace
}  // namespace riviz
