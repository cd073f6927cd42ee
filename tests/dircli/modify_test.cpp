// Modify requests: the four change types, all-or-nothing application, matching rules per syntax.
#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

// Sends lists of changes to one user entry and reads its fields back to see what was applied.
// Every test starts from a fresh CN=Pat.O=Acme with the surname Doe and the descriptions "one" and
// "two". Most requests go through Modify, which takes the changes as a list; the last test fills a
// request buffer by hand to reach its limits. Comparisons of Description are exact in order and
// spelling, so they also show where a value was placed and which spelling was kept.
class ModifyTest : public TreeFixture {
 protected:
  // The base fixture goes first because Add needs the tree it prepares. A failed ASSERT here keeps
  // the test body from running.
  void SetUp() override {
    TreeFixture::SetUp();
    ASSERT_EQ(Add("CN=Pat.O=Acme", "User", {{"Surname", {"Doe"}}, {"Description", {"one", "two"}}}),
              KR_OK);
  }
  std::vector<std::string> Description() { return Texts("CN=Pat.O=Acme", "Description"); }
};

TEST_F(ModifyTest, ChangeTypesApplyInOrder) {
  struct Case {
    const char* what;
    std::vector<Change> changes;
    // Order and spelling count: adding "Two" and "four" as extras to "one", "two" skips "Two",
    // which matches by case-ignore, keeps the stored "two" and appends "four".
    std::vector<std::string> after;
  } cases[] = {
      // clang-format off
      {"add value", {{KR_CHANGE_ADD_VALUE, "Description", {"three"}}}, {"one", "two", "three"}},
      {"remove value, case-ignore match", {{KR_CHANGE_REMOVE_VALUE, "Description", {" ONE "}}}, {"two"}},
      {"add beside present ones", {{KR_CHANGE_ADD_EXTRA, "Description", {"Two", "four"}}}, {"one", "two", "four"}},
      {"clear then add", {{KR_CHANGE_CLEAR_FIELD, "Description", {}}, {KR_CHANGE_ADD_VALUE, "Description", {"new"}}}, {"new"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the two starting values back before each case, so that no case builds on the result of
    // the one before. This relies on the clear being applied ahead of the add.
    ASSERT_EQ(Modify("CN=Pat.O=Acme", {{KR_CHANGE_CLEAR_FIELD, "Description", {}},
                                       {KR_CHANGE_ADD_VALUE, "Description", {"one", "two"}}}),
              KR_OK);
    EXPECT_EQ(Modify("CN=Pat.O=Acme", c.changes), KR_OK);
    EXPECT_EQ(Description(), c.after);
  }
}

// The entry is not reset between cases, so anything a failed request left behind would also show
// in the cases after it.
TEST_F(ModifyTest, ARequestThatFailsMidwayChangesNothing) {
  KrEntryInfo before = Info("CN=Pat.O=Acme");
  struct Case {
    const char* what;
    // Except in the last case, a Description change that would succeed alone comes first, so a
    // request applied up to its failing change would leave a visible difference.
    std::vector<Change> changes;
    KrResult expected;
  } cases[] = {
      // clang-format off
      {"duplicate value", {{KR_CHANGE_ADD_VALUE, "Description", {"three"}}, {KR_CHANGE_ADD_VALUE, "Description", {"ONE"}}}, KR_ERR_VALUE_EXISTS},
      {"mandatory emptied", {{KR_CHANGE_ADD_VALUE, "Description", {"three"}}, {KR_CHANGE_CLEAR_FIELD, "Surname", {}}}, KR_ERR_MISSING_MANDATORY},
      {"second value of a single-valued field", {{KR_CHANGE_CLEAR_FIELD, "Description", {}}, {KR_CHANGE_ADD_VALUE, "Generational Qualifier", {"Jr", "Sr"}}}, KR_ERR_SINGLE_VALUED},
      {"field not of the layout", {{KR_CHANGE_CLEAR_FIELD, "Description", {}}, {KR_CHANGE_ADD_VALUE, "Bindery Type", {"1"}, KR_SYN_NU_STRING}}, KR_ERR_ILLEGAL_FIELD},
      {"remove of an absent value", {{KR_CHANGE_CLEAR_FIELD, "Description", {}}, {KR_CHANGE_REMOVE_VALUE, "Surname", {"Nobody"}}}, KR_ERR_FIELD_NOT_FOUND},
      {"naming value removed", {{KR_CHANGE_CLEAR_FIELD, "Description", {}}, {KR_CHANGE_REMOVE_VALUE, "CN", {"Pat"}}}, KR_ERR_ILLEGAL_NAME},
      {"layout changed", {{KR_CHANGE_ADD_VALUE, "Object Class", {"Group"}, KR_SYN_CLASS_NAME}}, KR_ERR_ILLEGAL_FIELD},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Modify("CN=Pat.O=Acme", c.changes), c.expected);
    EXPECT_EQ(Description(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Texts("CN=Pat.O=Acme", "Surname"), std::vector<std::string>{"Doe"});
  }
  // Compared after all the refused requests: none of them may touch the entry's modification time
  // either.
  EXPECT_EQ(Info("CN=Pat.O=Acme").modificationTime, before.modificationTime);
}

// A field of many values is searched by key otherwise than one of a few, with the same
// answers: values equal but for case, values that moved when one before them was removed, and
// a removed value added again.
TEST_F(ModifyTest, FieldOfManyValuesMatchesAsOneOfAFew) {
  std::vector<std::string> many;
  // The numbers keep the values distinct under case-ignore matching, and each value's number is
  // also its position, from 0 to 99.
  for (int i = 0; i < 100; ++i) many.push_back("Value " + std::to_string(i));
  ASSERT_EQ(Modify("CN=Pat.O=Acme", {{KR_CHANGE_CLEAR_FIELD, "Description", {}},
                                     {KR_CHANGE_ADD_VALUE, "Description", many}}),
            KR_OK);
  // These match the first and the last stored value, differing from them in case only.
  EXPECT_EQ(
      Modify("CN=Pat.O=Acme", {{KR_CHANGE_ADD_VALUE, "Description", {"value 0", "VALUE 99"}}}),
      KR_ERR_VALUE_EXISTS);
  // Removing position 10 moves "Value 61" from position 61 to 60, and the duplicate must still be
  // found there. The refusal also undoes the removal, so the next request can remove "value 10"
  // again.
  EXPECT_EQ(Modify("CN=Pat.O=Acme", {{KR_CHANGE_REMOVE_VALUE, "Description", {"value 10"}},
                                     {KR_CHANGE_ADD_VALUE, "Description", {"VALUE 61"}}}),
            KR_ERR_VALUE_EXISTS);
  // Three removals leave 97 values. "Value 10" is free again and goes in at the end; "value 98",
  // moved from position 98 to 96, is recognised and skipped; "Value 100" is appended, which makes
  // 99.
  EXPECT_EQ(Modify("CN=Pat.O=Acme",
                   {{KR_CHANGE_REMOVE_VALUE, "Description", {"value 10", "value 60", "Value 99"}},
                    {KR_CHANGE_ADD_VALUE, "Description", {"Value 10"}},
                    {KR_CHANGE_ADD_EXTRA, "Description", {"value 98", "Value 100"}}}),
            KR_OK);
  std::vector<std::string> after;
  for (const std::string& v : many) {
    if (v != "Value 10" && v != "Value 60" && v != "Value 99") after.push_back(v);
  }
  // A value removed and added again does not return to its old place but follows the ones that
  // stayed.
  after.insert(after.end(), {"Value 10", "Value 100"});
  EXPECT_EQ(Description(), after);
}

TEST_F(ModifyTest, RequestWithoutChangesSucceedsAndChangesNothing) {
  EXPECT_EQ(Modify("CN=Pat.O=Acme", {}), KR_OK);
  EXPECT_EQ(Description(), (std::vector<std::string>{"one", "two"}));
  // An empty list of changes does not skip the lookup of the entry.
  EXPECT_EQ(Modify("CN=Nobody.O=Acme", {}), KR_ERR_ENTRY_NOT_FOUND);
}

TEST_F(ModifyTest, CaseExactValuesDifferByCase) {
  // Mailbox ID is case-exact: "Box" and "box" are two values, but the field is single valued.
  EXPECT_EQ(
      Modify("CN=Pat.O=Acme", {{KR_CHANGE_ADD_VALUE, "Mailbox ID", {"Box"}, KR_SYN_CE_STRING}}),
      KR_OK);
  // The same kind of difference matches in Description, whose syntax ignores case. The refusal
  // leaves "Box" stored, which the next removal depends on.
  EXPECT_EQ(
      Modify("CN=Pat.O=Acme", {{KR_CHANGE_REMOVE_VALUE, "Mailbox ID", {"box"}, KR_SYN_CE_STRING}}),
      KR_ERR_FIELD_NOT_FOUND);
  EXPECT_EQ(
      Modify("CN=Pat.O=Acme", {{KR_CHANGE_REMOVE_VALUE, "Mailbox ID", {"Box"}, KR_SYN_CE_STRING}}),
      KR_OK);
}

TEST_F(ModifyTest, RequestBufferRefusesWhatDoesNotFitAndKeepsWhatItHas) {
  // Room enough for one change with a short value, but not for a further value of 64 characters
  // and its terminator.
  Buf request(64);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_MODIFY_ENTRY, request), KR_OK);
  ASSERT_EQ(KrDSPutChange(ctx(), request, KR_CHANGE_ADD_VALUE, "Description"), KR_OK);
  ASSERT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_CI_STRING, "three"), KR_OK);
  EXPECT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_CI_STRING, std::string(64, 'x').c_str()),
            KR_ERR_REQUEST_FULL);
  // Sends the buffer as the refused put left it: the request must still be well formed and carry
  // "three" alone.
  ASSERT_EQ(KrDSModifyEntry(ctx(), "CN=Pat.O=Acme", nullptr, 0, request), KR_OK);
  EXPECT_EQ(Description(), (std::vector<std::string>{"one", "two", "three"}));
  // Values and changes out of order are refused, not guessed at.
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_MODIFY_ENTRY, request), KR_OK);
  // The buffer was just initialised again, so there is no change yet for this value to belong to.
  EXPECT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_CI_STRING, "x"), KR_ERR_INVALID_REQUEST);
  // A request to modify is built from changes, so a bare field name has no place in it.
  EXPECT_EQ(KrDSPutFieldName(ctx(), request, "Description"), KR_ERR_INVALID_REQUEST);
  EXPECT_EQ(KrDSPutChange(ctx(), request, 5, "Description"), KR_ERR_INVALID_REQUEST);
}

}  // namespace
}  // namespace dircli::testing
