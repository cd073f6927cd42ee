// Buffer capacities: requests that fill, results too small for one item, and iterations that resume.
#include <algorithm>
#include <map>
#include <set>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

using BufferTest = TreeFixture;

// The sizes follow from the layout: CN=Admin alone needs 4 + 41 = 45 bytes, so 44 fails; both need
// 4 + 41 + 39 = 84, so 83 sends CN=Bob to a second round of 4 + 39 = 43 bytes.
TEST_F(BufferTest, ListingBoundaries) {
  ASSERT_EQ(AddUser("CN=Bob.O=Acme"), KR_OK);
  // Under O=Acme: CN=Admin (41 bytes as listed) and CN=Bob (39); a result starts with a 4-byte count.
  struct Case {
    const char* what;
    uint32_t size;
    KrResult first;
    std::vector<uint32_t> rounds;
  } cases[] = {
      {"too small for one", 44, KR_ERR_RESULT_TOO_SMALL, {}},
      {"exactly one", 45, KR_OK, {1, 1}},
      {"one short of both", 83, KR_OK, {1, 1}},
      {"exactly both", 84, KR_OK, {2}},
      {"roomy", 4096, KR_OK, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buf out(c.size);
    // -1 asks for a new listing. A call that fails must leave it at -1, so there is no open
    // iteration to close before moving to the next case.
    int32_t iteration = -1;
    std::vector<uint32_t> rounds;
    std::vector<std::string> names;
    KrResult r = KrDSListChildren(ctx(), "O=Acme", &iteration, out);
    EXPECT_EQ(r, c.first);
    if (r != KR_OK) {
      EXPECT_EQ(iteration, -1);
      continue;
    }
    // The same buffer receives each part, so its names have to be read out before the next call
    // overwrites them. The get calls take no index: they step through the buffer, the count first
    // and then one entry after another.
    while (true) {
      uint32_t count = 0;
      ASSERT_EQ(KrDSGetEntryCount(ctx(), out, &count), KR_OK);
      rounds.push_back(count);
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_DN_BYTES];
        ASSERT_EQ(KrDSGetEntryName(ctx(), out, name, nullptr, nullptr), KR_OK);
        names.emplace_back(name);
      }
      // Tested after the names are taken, because the call that sets the iteration to -1 also
      // delivers the last part.
      if (iteration == -1) break;
      ASSERT_EQ(KrDSListChildren(ctx(), "O=Acme", &iteration, out), KR_OK);
    }
    EXPECT_EQ(rounds, c.rounds);
    EXPECT_EQ(names, (std::vector<std::string>{"CN=Admin", "CN=Bob"}));
  }
}

TEST_F(BufferTest, RequestBoundaries) {
  // A field name item takes 5 bytes of header, 4 of length and the name: 16 for "Surname".
  struct Case {
    const char* what;
    uint32_t size;
    KrResult expected;
  } cases[] = {{"exactly full", 16, KR_OK}, {"one short", 15, KR_ERR_REQUEST_FULL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new buffer for each case, since the outcome depends on the exact capacity and on nothing
    // having been put in before. "Surname" is counted as 7 bytes, without a terminator: 5 + 4 + 7
    // = 16.
    Buf request(c.size);
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ, request), KR_OK);
    EXPECT_EQ(KrDSPutFieldName(ctx(), request, "Surname"), c.expected);
    EXPECT_EQ(KrDSPutFieldName(ctx(), request, "Surname"),
              KR_ERR_REQUEST_FULL);  // no room left either way
  }
}

// The total and the distinct count are checked together: the first catches a child lost or added
// at a seam between parts, the second a repeat that makes up for a loss.
TEST_F(BufferTest, TenThousandChildrenListOnceEachThrough4096Bytes) {
  ASSERT_EQ(Add("OU=Big.O=Acme", "Organizational Unit"), KR_OK);
  BulkUsers({"O=Acme", "OU=Big"}, 10000);
  std::vector<std::string> names = Children("OU=Big.O=Acme", 4096);
  EXPECT_EQ(names.size(), 10000u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 10000u);
  EXPECT_EQ(Info("OU=Big.O=Acme").subordinateCount, 10000u);
}

TEST_F(BufferTest, ListingResumesByKeyWhenChildrenComeAndGo) {
  ASSERT_EQ(Add("OU=Big.O=Acme", "Organizational Unit"), KR_OK);
  BulkUsers({"O=Acme", "OU=Big"}, 300);
  // 1024 bytes cannot hold 300 children, which would leave under 4 bytes for each, so the first
  // part ends with the iteration open and the removal falls in the middle of the listing.
  Buf out(1024);
  int32_t iteration = -1;
  // A multiset keeps repeats, which a set would hide.
  std::multiset<std::string> seen;
  bool changed = false;
  do {
    ASSERT_EQ(KrDSListChildren(ctx(), "OU=Big.O=Acme", &iteration, out), KR_OK);
    uint32_t count = 0;
    ASSERT_EQ(KrDSGetEntryCount(ctx(), out, &count), KR_OK);
    for (uint32_t i = 0; i < count; ++i) {
      char name[KR_MAX_DN_BYTES];
      ASSERT_EQ(KrDSGetEntryName(ctx(), out, name, nullptr, nullptr), KR_OK);
      seen.insert(name);
    }
    // The flag makes the removal happen once, after the first part; a second attempt would find no
    // such entry and fail the assertion.
    if (!changed) {
      // Remove a child already listed; the listing must not shift and repeat one.
      ASSERT_EQ(KrDSRemoveEntry(ctx(), "CN=U0.OU=Big.O=Acme"), KR_OK);
      changed = true;
    }
  } while (iteration != -1);
  // Still 300, because CN=U0 was listed before it was removed. A listing that resumed by position
  // would find the rest moved up by one, skip a child and end at 299.
  EXPECT_EQ(seen.size(), 300u);
  // The total alone would pass if one child were missing and another came twice, so each name is
  // counted too.
  for (const std::string& n : seen) EXPECT_EQ(seen.count(n), 1u) << n;
}

// One part of a read of fields: its values added to *got. The call's result.
KrResult ReadPart(KrContextHandle ctx, const std::string& dn, KrBufferHandle request,
                  int32_t* iteration, KrBufferHandle out,
                  std::map<std::string, std::vector<std::string>>* got) {
  const KrResult r =
      KrDSReadEntry(ctx, dn.c_str(), KR_INFO_NAMES_VALUES, 0, request, iteration, out);
  // Nothing is read from the buffer after a failure, so *got keeps what earlier parts gave.
  if (r != KR_OK) return r;
  uint32_t count = 0;
  // EXPECT rather than ASSERT, because the fatal macros need a function that returns void.
  EXPECT_EQ(KrDSGetFieldCount(ctx, out, &count), KR_OK);
  // Values are appended under the field's name, so a field split over two parts ends up as one
  // list in reading order.
  for (uint32_t f = 0; f < count; ++f) {
    char name[KR_MAX_SCHEMA_NAME_BYTES];
    uint32_t values = 0, syntax = 0;
    EXPECT_EQ(KrDSGetFieldName(ctx, out, name, &values, &syntax), KR_OK);
    for (uint32_t v = 0; v < values; ++v) {
      uint32_t size = 0;
      EXPECT_EQ(KrDSComputeValueSize(ctx, out, syntax, &size), KR_OK);
      // The size is asked for the value that comes next in the buffer, so it must be computed
      // before that value is fetched. The c_str() below keeps the text up to its first NUL and
      // drops the terminator that the block includes.
      std::string block(size, '\0');
      EXPECT_EQ(KrDSGetFieldValue(ctx, out, syntax, block.data()), KR_OK);
      (*got)[name].emplace_back(block.c_str());
    }
  }
  return r;
}

TEST_F(BufferTest, ReadResumedAfterTheValuesStillToComeWentGoesOnOrEnds) {
  // The first part of 128 bytes ends inside Description; before the next, a change takes
  // away the descriptions not yet read. Every value still to come fits 128 bytes, so each part
  // succeeds: the read goes on with what follows, or ends with an empty part.
  const std::string dn = "CN=Pat.O=Acme";
  const std::vector<std::string> descriptions{"Pat#d0", "Pat#d1", "Pat#d2", "Pat#d3", "Pat#d4"};
  ASSERT_EQ(Add(dn, "User", {{"Surname", {"Pat#0"}}, {"Description", descriptions}}), KR_OK);
  struct Case {
    const char* what;
    std::vector<std::string> fields;
    bool clear;  // the whole field, not only the values not yet read
    // False leaves CN unchecked: the cleared case names CN but accepts the read with or without
    // it, and the last case does not ask for it.
    bool cn_follows;
  } cases[] = {
      {"the rest of the field removed", {"Surname", "Description", "CN"}, false, true},
      {"the field cleared", {"Surname", "Description", "CN"}, true, false},
      {"nothing named after the field", {"Surname", "Description"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The request is filled once and passed again for each part; the small result buffer is what
    // forces the split.
    Buf request(4096), out(128);
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ, request), KR_OK);
    for (const std::string& f : c.fields) {
      ASSERT_EQ(KrDSPutFieldName(ctx(), request, f.c_str()), KR_OK);
    }
    std::map<std::string, std::vector<std::string>> got;
    int32_t iteration = -1;
    ASSERT_EQ(ReadPart(ctx(), dn, request, &iteration, out, &got), KR_OK);
    // A copy, because later parts append to got and the final comparison needs the values as they
    // were after the first part.
    const std::vector<std::string> first = got["Description"];
    // These three checks make sure the case is the intended one: the read is still open, with at
    // least one description delivered and at least one to come.
    ASSERT_NE(iteration, -1);
    ASSERT_GT(first.size(), 0u);
    ASSERT_LT(first.size(), descriptions.size());

    std::vector<Change> take;
    if (c.clear) {
      take.push_back({KR_CHANGE_CLEAR_FIELD, "Description", {}});
    } else {
      // Relies on the values coming in the order they were added: if the first part held Pat#d0
      // and Pat#d1, the loop takes away Pat#d2 to Pat#d4.
      for (size_t i = first.size(); i < descriptions.size(); ++i)
        take.push_back({KR_CHANGE_REMOVE_VALUE, "Description", {descriptions[i]}});
    }
    ASSERT_EQ(Modify(dn, take), KR_OK);
    KrResult r = KR_OK;
    // Eight parts at most, so an iteration that never ends fails the check on -1 below instead of
    // hanging the test.
    for (int part = 0; r == KR_OK && iteration != -1 && part < 8; ++part) {
      r = ReadPart(ctx(), dn, request, &iteration, out, &got);
    }
    EXPECT_EQ(r, KR_OK);
    EXPECT_EQ(iteration, -1);
    if (iteration != -1) KrDSCloseIteration(ctx(), iteration, KR_ITER_LIST);
    EXPECT_EQ(got["Surname"], std::vector<std::string>{"Pat#0"});
    // Neither a removed value nor a repeat of one already read may turn up in the later parts.
    EXPECT_EQ(got["Description"], first);
    if (c.cn_follows) {
      EXPECT_EQ(got["CN"], std::vector<std::string>{"Pat"});
    }

    // Puts the descriptions back for the next case: the full five after a clear, otherwise just
    // those that were removed. Adding one the entry still holds is avoided.
    take.clear();
    for (const std::string& d : descriptions) {
      if (c.clear || std::ranges::find(first, d) == first.end())
        take.push_back({KR_CHANGE_ADD_VALUE, "Description", {d}});
    }
    ASSERT_EQ(Modify(dn, take), KR_OK);
  }
}

// Adds a string field "Notes" to the schema and allows it on User, so that tests can store values
// larger than a result buffer. The field type is defined before the class refers to it.
class LargeValueTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    KrFieldTypeDefRecord def{};
    def.syntax = KR_SYN_CI_STRING;
    // The largest 32-bit number, so the limit does not stand in the way of the long values below.
    def.upperLimit = 0xFFFFFFFFu;
    ASSERT_EQ(KrDSDefineFieldType(ctx(), "Notes", &def), KR_OK);
    Buf request(4096);
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_ADD_OPTIONAL_FIELDS, request), KR_OK);
    ASSERT_EQ(KrDSPutFieldName(ctx(), request, "Notes"), KR_OK);
    ASSERT_EQ(KrDSAddOptionalFields(ctx(), "User", request), KR_OK);
  }
};

TEST_F(LargeValueTest, ValueLargerThanTheResultAnswers649UntilTheBufferGrows) {
  std::string big(5000, 'n');
  ASSERT_EQ(Add("CN=Pat.O=Acme", "User", {{"Surname", {"Doe"}}, {"Notes", {big}}}), KR_OK);
  KrResult r = KR_OK;
  // 5000 bytes of text cannot fit 4096, and the value is not cut short: the read fails and gives
  // no texts. With 8192 bytes the same value comes whole.
  EXPECT_TRUE(Texts("CN=Pat.O=Acme", "Notes", &r, 4096).empty());
  EXPECT_EQ(r, KR_ERR_RESULT_TOO_SMALL);
  EXPECT_EQ(Texts("CN=Pat.O=Acme", "Notes", &r, 8192), std::vector<std::string>{big});
  EXPECT_EQ(r, KR_OK);
}

TEST_F(LargeValueTest, ValuesBeyondOneBufferComeInParts) {
  std::vector<std::string> values;
  // The leading number makes each value distinct, so the comparison also shows the order. At 1001
  // bytes or more apiece, no more than four fit 4096 bytes, so twelve need at least three parts.
  for (int i = 0; i < 12; ++i) values.push_back(std::to_string(i) + std::string(1000, 'v'));
  ASSERT_EQ(Add("CN=Pat.O=Acme", "User", {{"Surname", {"Doe"}}, {"Notes", values}}), KR_OK);
  EXPECT_EQ(Texts("CN=Pat.O=Acme", "Notes", nullptr, 4096), values);
}

TEST_F(BufferTest, ForeignAndFreedHandlesAnswerInvalidHandle) {
  KrBufferHandle buffer = 0;
  ASSERT_EQ(KrDSAllocBuffer(128, &buffer), KR_OK);
  ASSERT_EQ(KrDSFreeBuffer(buffer), KR_OK);
  // A second free has to be recognised as such and answered with an error, as does use of the
  // handle after the free.
  EXPECT_EQ(KrDSFreeBuffer(buffer), KR_ERR_INVALID_HANDLE);
  EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ, buffer), KR_ERR_INVALID_HANDLE);
  EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ, 0x7777), KR_ERR_INVALID_HANDLE);
  // Both ends of the size range are refused: zero, and one byte over the maximum.
  EXPECT_EQ(KrDSAllocBuffer(0, &buffer), KR_ERR_INVALID_REQUEST);
  EXPECT_EQ(KrDSAllocBuffer(KR_MAX_BUFFER_BYTES + 1, &buffer), KR_ERR_INVALID_REQUEST);
  // No call handed out this number. Anything but -1 is taken as a listing to resume, and an
  // unknown one is an invalid request, not an invalid handle.
  int32_t iteration = 12345;
  Buf out(4096);
  EXPECT_EQ(KrDSListChildren(ctx(), "O=Acme", &iteration, out), KR_ERR_INVALID_REQUEST);
}

}  // namespace
}  // namespace dircli::testing
