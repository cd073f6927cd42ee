// KrPictures and KrPicture through the control's Pictures property: count, items by position and key, refusals, the enumerator, and the keys of layouts and entries.
#include "pictures/kr_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "automation/ascii.h"
#include "automation/enum_variant.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {
namespace {

// Reads the Pictures collection as a script would, by late-bound calls on the control that
// ModelTree supplies, and compares the keys and bitmap numbers that come back with fixed values.
// Items are reached by position, by key or through the enumerator, and each route must lead to the
// same 37 rows. A picture answers ImageIndex with its key, while the bitmap number sits one object
// deeper, behind Picture and Handle. The key below belongs to row 0, and it is also what a layout
// without a row of its own reports.
constexpr const char* kGeneric = "Generic KTR Object (default)";

class KrPicturesTest : public ModelTree {
 protected:
  Ref<IDispatch> Pictures() {
    LateResult pictures = LateGet(control(), "Pictures");
    EXPECT_EQ(pictures.hr, S_OK) << pictures.description;
    return Ref<IDispatch>(pictures.dispatch());
  }

  // The bitmap behind a KrPicture, as a host reads it from its picture object.
  static std::int32_t HandleOf(IDispatch* picture) {
    LateResult object = LateGet(picture, "Picture");
    EXPECT_EQ(object.hr, S_OK) << object.description;
    // No expected bitmap number is -1, so a missing picture object fails an equality check instead
    // of being called through a null pointer.
    return object.dispatch() ? LateGet(object.dispatch(), "Handle").integer() : -1;
  }
};

TEST_F(KrPicturesTest, ThirtySevenPicturesByPositionWhateverTheTreeHolds) {
  struct Row {
    std::int32_t position;
    const char* key;
    std::int32_t bitmap;
  } rows[] = {
      // clang-format off
      {0, kGeneric, 213},          {1, "Alias", 214},   {17, "Group", 230},
      // Bitmap 231 is no picture: the rows from Locality on are one further.
      {18, "Locality", 232},       {24, "Organizational Unit", 238},
      {35, "User", 249},           {36, "Volume", 250},
  };
  // clang-format on
  // No place is set: the pictures need no tree.
  Ref<IDispatch> pictures = Pictures();
  ASSERT_TRUE(pictures);
  EXPECT_EQ(LateGet(pictures.get(), "Count").integer(), 37);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    LateResult item = LateGet(pictures.get(), "Item", Args(Variant(row.position)));
    ASSERT_EQ(item.hr, S_OK) << item.description;
    EXPECT_EQ(LateGet(item.dispatch(), "ImageIndex").text(), row.key);
    EXPECT_EQ(HandleOf(item.dispatch()), row.bitmap);
  }

  ASSERT_EQ(LatePut(control(), "FullName", Variant("KTR:\\\\ACME\\O=Acme\\OU=Sales")).hr, S_OK);
  // An LDAP server has no printers: an entry of one of its own layouts shows the same.
  ASSERT_EQ(OnLdap() ? Add("CN=Desk.O=Acme", "Organizational Role")
                     : Add("CN=Printer1.O=Acme", "Printer"),
            KR_OK);
  EXPECT_EQ(LateGet(Pictures().get(), "Count").integer(), 37);
}

TEST_F(KrPicturesTest, IndexesOfOtherTypesAreConvertedAndBadOnesRefused) {
  // A VT_BYREF variant points at the BSTR variable and not at the text. So key, which owns the
  // text, and raw, which holds the pointer, both have to stay in scope while the cases run.
  Bstr key("printer");
  BSTR raw = key.get();
  VARIANT key_by_ref{};
  key_by_ref.vt = VT_BYREF | VT_BSTR;
  key_by_ref.pbstrVal = &raw;

  // Numbers of any type become positions: 1.4 rounds to 1, the Alias row. Text is never read as a
  // number, so "2" is looked up as a key and stays the key of the picture returned. Positions run
  // from 0 to 36, which makes 37 the first bad index, while 1e12 does not fit a 32-bit position at
  // all and so reports overflow.
  struct Case {
    const char* row;
    Variant index;
    HRESULT hr;
    const char* key;  // when hr is S_OK
  } cases[] = {
      {"short", Variant(std::int16_t{36}), S_OK, "Volume"},
      {"real rounds", Variant(1.4), S_OK, "Alias"},
      {"numeric text is a key", Variant("2"), S_OK, "2"},
      {"key by reference", Variant::CopyOf(key_by_ref), S_OK, "printer"},
      {"one past the end", Variant(37), DISP_E_BADINDEX, nullptr},
      {"negative", Variant(-1), DISP_E_BADINDEX, nullptr},
      {"empty text is a position", Variant(""), DISP_E_TYPEMISMATCH, nullptr},
      {"null", Variant::Null(), DISP_E_TYPEMISMATCH, nullptr},
      {"too large", Variant(1e12), DISP_E_OVERFLOW, nullptr},
  };
  Ref<IDispatch> pictures = Pictures();
  for (Case& c : cases) {
    SCOPED_TRACE(c.row);
    std::vector<Variant> args;
    // The index is moved out of its row, which is why the loop takes the case by non-const
    // reference and can use each row only once.
    args.push_back(std::move(c.index));
    LateResult item = LateGet(pictures.get(), "Item", std::move(args));
    ASSERT_EQ(item.hr, c.hr) << item.description;
    if (c.hr == S_OK) {
      EXPECT_EQ(LateGet(item.dispatch(), "ImageIndex").text(), c.key);
    }
  }
}

TEST_F(KrPicturesTest, KeysFindTheirRowWithoutRegardToCaseAndUnknownKeysTheGenericPicture) {
  struct Case {
    const char* key;
    std::int32_t bitmap;
  } cases[] = {
      {"Organizational Unit", 238},
      {"oRGANIZATIONAL uNIT", 238},
      {"CRL DISTRIBUTION POINT", 222},
      {"directory system agent", 226},
      {"Spaceship", 213},
      {"Top", 213},
      {"Organizational", 213},
  };
  Ref<IDispatch> pictures = Pictures();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The default member, as a script's pictures("...") reaches it.
    LateResult item =
        Late(pictures.get(), "Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, Args(Variant(c.key)));
    ASSERT_EQ(item.hr, S_OK) << item.description;
    // The picture keeps the key it was asked for.
    EXPECT_EQ(LateGet(item.dispatch(), "ImageIndex").text(), c.key);
    EXPECT_EQ(HandleOf(item.dispatch()), c.bitmap);
  }
}

TEST_F(KrPicturesTest, EveryBaseLayoutButThreeHasARowAndEntriesShowTheirLayoutsPicture) {
  RIVIZ_STORE_ONLY("the rows are the store's base layouts; an LDAP tree's are its server's");
  ASSERT_EQ(LatePut(control(), "FullName", Variant("KTR:\\\\ACME\\O=Acme")).hr, S_OK);
  LateResult layouts = LateGet(control(), "Layouts");
  ASSERT_EQ(layouts.hr, S_OK) << layouts.description;
  Ref<IDispatch> pictures = Pictures();
  std::vector<std::string> generic;
  std::int32_t count = LateGet(layouts.dispatch(), "Count").integer();
  ASSERT_GT(count, 0);
  for (std::int32_t i = 0; i < count; ++i) {
    LateResult layout = LateGet(layouts.dispatch(), "Item", Args(Variant(i)));
    ASSERT_EQ(layout.hr, S_OK) << layout.description;
    std::string name = LateGet(layout.dispatch(), "Name").text();
    SCOPED_TRACE(name);
    LateResult key = LateGet(layout.dispatch(), "ImageIndex");
    ASSERT_EQ(key.hr, S_OK) << key.description;
    if (key.text() == kGeneric) {
      generic.push_back(name);
      continue;
    }
    EXPECT_TRUE(EqualsIgnoreCase(key.text(), name)) << key.text();
    // The layout's key finds its own picture, not the generic one.
    LateResult picture = LateGet(pictures.get(), "Item", Args(Variant(key.text())));
    EXPECT_NE(HandleOf(picture.dispatch()), 213);
  }
  std::sort(generic.begin(), generic.end());
  EXPECT_EQ(generic, (std::vector<std::string>{"Partition", "Top", "Unknown"}));

  // A layout the host makes has the generic picture.
  Ref<IDispatch> made;
  ASSERT_EQ(CreateObject("RiVizLib.KrLayout", made.Receive()), S_OK);
  ASSERT_EQ(LatePut(made.get(), "Name", Variant("Kiosk")).hr, S_OK);
  EXPECT_EQ(LateGet(made.get(), "ImageIndex").text(), kGeneric);

  struct Entry {
    const char* full;
    const char* key;
  } entries[] = {{"KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat", "User"},
                 {"KTR:\\\\ACME\\O=Acme\\OU=Sales", "Organizational Unit"},
                 {"KTR:\\\\ACME\\O=Acme", "Organization"}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.full);
    Ref<IDispatch> entry = EntryOf(e.full);
    ASSERT_TRUE(entry);
    EXPECT_EQ(LateGet(entry.get(), "ImageIndex").text(), e.key);
  }
}

TEST_F(KrPicturesTest, TheEnumeratorVisitsEveryPictureInRowOrderAndCannotBeCloned) {
  Ref<IDispatch> pictures = Pictures();
  LateResult made = LateGet(pictures.get(), "_NewEnum");
  ASSERT_EQ(made.hr, S_OK);
  ASSERT_EQ(made.value.vt(), VT_UNKNOWN);
  // The enumerator arrives as a plain IUnknown, so its IEnumVARIANT interface has to be queried
  // before use.
  Ref<IEnumVARIANT> e = QueryRef<IEnumVARIANT>(made.value.get().punkVal);
  ASSERT_TRUE(e);

  std::vector<std::string> keys;
  // Ten does not divide 37, so the loop meets three full batches and then one of 7 items that
  // comes with S_FALSE.
  VARIANT items[10];
  for (;;) {
    std::uint32_t fetched = 0;
    HRESULT hr = e->Next(10, items, &fetched);
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << hr;
    for (std::uint32_t i = 0; i < fetched; ++i) {
      // Next hands its references to the caller. Adopting each item releases it at the end of the
      // pass; without that, every picture would leak.
      Variant item = Variant::Adopt(items[i]);
      ASSERT_EQ(item.vt(), VT_DISPATCH);
      keys.push_back(LateGet(item.get().pdispVal, "ImageIndex").text());
    }
    // Checked only after the items are taken, because the batch that reports S_FALSE still carries
    // the last 7 pictures.
    if (hr == S_FALSE) break;
  }
  // The loop below indexes keys up to 36, so a shorter list has to stop the test here.
  ASSERT_EQ(keys.size(), 37u);
  for (std::int32_t i = 0; i < 37; ++i) {
    SCOPED_TRACE(i);
    LateResult item = LateGet(pictures.get(), "Item", Args(Variant(i)));
    EXPECT_EQ(keys[static_cast<std::size_t>(i)], LateGet(item.dispatch(), "ImageIndex").text());
  }

  EXPECT_EQ(e->Reset(), S_OK);
  // After 36 skipped rows one is left. Skipping 2 more runs past the end and reports S_FALSE, and
  // the enumerator then stands at the end, so the following Next finds nothing.
  EXPECT_EQ(e->Skip(36), S_OK);
  EXPECT_EQ(e->Skip(2), S_FALSE);
  // Starts at 1 so that the 0 expected below can only have been written by Next.
  std::uint32_t fetched = 1;
  EXPECT_EQ(e->Next(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Next(1, items, &fetched), S_OK);
  Variant first = Variant::Adopt(items[0]);
  EXPECT_EQ(LateGet(first.get().pdispVal, "ImageIndex").text(), kGeneric);

  IEnumVARIANT* clone = nullptr;
  EXPECT_EQ(e->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
}

TEST_F(KrPicturesTest, PicturesAreReadOnlyAndGiveANewPictureObjectEachTime) {
  // Position 13 lies before the gap in the numbers, so its bitmap is 213 + 13 = 226.
  LateResult item = LateGet(Pictures().get(), "Item", Args(Variant(13)));
  ASSERT_EQ(item.hr, S_OK);
  EXPECT_EQ(LatePut(item.dispatch(), "ImageIndex", Variant("Other")).scode, CTL_E_SETNOTSUPPORTED);
  LateResult one = LateGet(item.dispatch(), "Picture");
  LateResult two = LateGet(item.dispatch(), "Picture");
  ASSERT_EQ(one.hr, S_OK);
  ASSERT_EQ(two.hr, S_OK);
  // Both results still hold their objects here, so different addresses prove two objects; had the
  // first been released, its address could have been used again.
  EXPECT_NE(one.dispatch(), two.dispatch());

  // Row 13's bitmap is the wide one: 18 x 16 pixels.
  struct Member {
    // Width and Height are in hundredths of a millimetre, as OLE pictures give them. At 96 pixels
    // per inch, 18 x 2540 / 96 = 476.25 gives 476 and 16 x 2540 / 96 = 423.33 gives 423.
    const char* name;
    std::int32_t value;
  } members[] = {{"Handle", 226}, {"hPal", 0}, {"Type", 1}, {"Width", 476}, {"Height", 423}};
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    LateResult got = LateGet(one.dispatch(), m.name);
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.integer(), m.value);
    EXPECT_EQ(LatePut(one.dispatch(), m.name, Variant(1)).scode, CTL_E_SETNOTSUPPORTED);
  }
}

}  // namespace
}  // namespace riviz::testing
