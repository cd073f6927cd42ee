// riviz set, add, rm, mv, rename and passwd on a fresh tree: what each prints and what the tree holds afterwards; search and find over the same tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/riviz/cli_tree.h"

namespace riviz::testing {
namespace {

using RivizEditTest = CliTree;

// Runs riviz and expects success with exactly out and nothing on standard error.
#define EXPECT_RIVIZ(args, expected_out)   \
  do {                                     \
    RivizOutcome run_ = Riviz(args);       \
    EXPECT_EQ(run_.status, 0) << run_.err; \
    EXPECT_EQ(run_.err, "");               \
    EXPECT_EQ(run_.out, expected_out);     \
  } while (0)

using Words = std::vector<std::string>;

// Values given for one field in a single set add up: Description and description are the same
// field and leave two values, in the order given. A --null empties the whole field, so both go at
// once, while Given Name and Surname, which are not mentioned, stay.
TEST_F(RivizEditTest, SetWritesValuesAndEmptiesFields) {
  // The parentheses around Words{...} are needed: the preprocessor does not group by braces, so
  // the commas inside would split the list into several macro arguments.
  EXPECT_RIVIZ(
      (Words{"set", kLee, "Title=Buyer", "Description=one", "description=two", "Given Name=Lee"}),
      "updated KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee\n");
  EXPECT_RIVIZ((Words{"show", kLee}),
               "Description: one\n"
               "Description: two\n"
               "Given Name: Lee\n"
               "Surname: Lee\n"
               "Title: Buyer\n");
  EXPECT_RIVIZ((Words{"set", kLee, "--null", "Description", "--null", "Title"}),
               "updated KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee\n");
  EXPECT_RIVIZ((Words{"show", kLee}), "Given Name: Lee\nSurname: Lee\n");
  // A structured value from its text form.
  EXPECT_RIVIZ((Words{"set", kLee, "EMail Address=lee@acme.example, 3"}),
               "updated KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee\n");
  EXPECT_RIVIZ((Words{"show", kLee, "EMail Address"}), "EMail Address: lee@acme.example, 3\n");
}

// The steps build on each other and cannot be reordered: Kim is added to Sales, renamed to Kit,
// moved to the new unit Lab and removed there.
TEST_F(RivizEditTest, AddRenameMoveAndRemove) {
  EXPECT_RIVIZ((Words{"add", kSales, "User", "CN=Kim", "Surname=Kay", "Title=Clerk"}),
               "added KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Kim\n");
  EXPECT_RIVIZ((Words{"show", "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Kim"}),
               "Surname: Kay\nTitle: Clerk\n");
  EXPECT_RIVIZ((Words{"add", kOrg, "Organizational Unit", "OU=Lab"}),
               "added KTR:\\\\ACME\\O=Acme\\OU=Lab\n");

  // The new name is printed in capitals, unlike the one typed. The later steps still reach the
  // entry as CN=Kit, and ls shows it in that spelling.
  EXPECT_RIVIZ(
      (Words{"rename", "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Kim", "CN=Kit"}),
      "renamed KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Kim to KTR:\\\\ACME\\O=ACME\\OU=SALES\\CN=KIT\n");
  EXPECT_RIVIZ(
      (Words{"mv", "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Kit",
             "KTR:\\\\ACME\\O=Acme\\OU=Lab\\CN=Kit"}),
      "moved KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Kit to KTR:\\\\ACME\\O=Acme\\OU=Lab\\CN=Kit\n");
  EXPECT_RIVIZ((Words{"ls", "KTR:\\\\ACME\\O=Acme\\OU=Lab"}), "CN=Kit  User\n");
  // Sales is back to its first three entries, so neither the rename nor the move left a copy
  // behind.
  EXPECT_RIVIZ((Words{"ls", kSales}),
               "CN=Lee    User\n"
               "CN=Pat    User\n"
               "OU=East/  Organizational Unit\n");

  EXPECT_RIVIZ((Words{"rm", "KTR:\\\\ACME\\O=Acme\\OU=Lab\\CN=Kit"}),
               "removed KTR:\\\\ACME\\O=Acme\\OU=Lab\\CN=Kit\n");
  EXPECT_RIVIZ((Words{"ls", "KTR:\\\\ACME\\O=Acme\\OU=Lab"}), "");
  // Called directly, since EXPECT_RIVIZ accepts only success. Lab itself is still there and lists
  // as empty, while the removed entry gives 601.
  RivizOutcome gone = Riviz({"show", "KTR:\\\\ACME\\O=Acme\\OU=Lab\\CN=Kit"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "riviz: 601 Directory entry not found\n");
}

// The first line of the file is the new password and an optional second line the old one. With one
// line the command sets the password, with two it changes it. Verify asks the directory itself, so
// the test does not rely on the printed message alone.
TEST_F(RivizEditTest, PasswdSetsAndChangesFromAnOwnerOnlyFile) {
  const char* const kPatDn = "CN=Pat.OU=Sales.O=Acme";
  const std::string set = WriteFile("set.pw", "first pass phrase\n");
  EXPECT_RIVIZ((Words{"passwd", kPat, "--password-file", set}),
               "set the password of KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat\n");
  EXPECT_TRUE(Verify(kPatDn, "first pass phrase"));

  const std::string change = WriteFile("change.pw", "second pass phrase\nfirst pass phrase\n");
  EXPECT_RIVIZ((Words{"passwd", kPat, "--password-file", change}),
               "changed the password of KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat\n");
  EXPECT_TRUE(Verify(kPatDn, "second pass phrase"));
  // The old password must stop working; otherwise a change that merely added a second one would
  // pass.
  EXPECT_FALSE(Verify(kPatDn, "first pass phrase"));

  struct Case {
    const char* name;
    std::string file;
    int status;
    std::string err;
  };
  // The files are written while this table is built, before the first run. A wrong old password is
  // refused by the directory and gives status 1; the other three are faults of the file itself and
  // give status 2. Only open.pw asks for a mode, 0644, so that its permissions are the one thing
  // wrong with it.
  const Case cases[] = {
      {"a wrong old password", WriteFile("wrong.pw", "third pass phrase\nnot it\n"), 1,
       "riviz: 669 Access denied\n"},
      {"a file others may read", WriteFile("open.pw", "third pass phrase\n", 0644), 2,
       "riviz: the password file <DIR>/open.pw may be read or written by others: make it "
       "owner-only (chmod 600) (see riviz passwd --help)\n"},
      {"no new password", WriteFile("empty.pw", "\nsecond pass phrase\n"), 2,
       "riviz: the password file <DIR>/empty.pw holds no new password on its first line (see "
       "riviz passwd --help)\n"},
      {"no file", dir_.File("missing.pw"), 2,
       "riviz: cannot open the password file <DIR>/missing.pw: No such file or directory (see "
       "riviz passwd --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RivizOutcome run = Riviz({"passwd", kPat, "--password-file", c.file});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // Refused passwords are never echoed back.
    EXPECT_EQ(run.err.find("pass phrase"), std::string::npos);
  }
  // None of the refused attempts may have touched the password set before them.
  EXPECT_TRUE(Verify(kPatDn, "second pass phrase"));
}

// Names match without regard to case, and a comma separates several of them. Without --subtree
// only the level right below the place is searched, so p* finds nothing there: Pat is one level
// further down, in Sales. Without --layout units are left out: * in Sales gives Lee and Pat but
// not OU=East.
TEST_F(RivizEditTest, SearchPrintsTheFullNamesFound) {
  struct Case {
    const char* name;
    Words args;
    const char* out;
  };
  // The surname case shows that sorting comes before the limit: Doe precedes Lee, so the one name
  // kept is Pat, whereas by entry name Lee would be first.
  const Case cases[] = {
      {"a prefix pattern below the default place",
       {"search", "p*", "--subtree"},
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat\n"},
      {"only the entries right below the place", {"search", "p*"}, ""},
      {"two whole names from a base",
       {"search", "lee,PAT", "--base", kSales},
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee\n"
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat\n"},
      {"another layout",
       {"search", "", "--layout", "Organizational Unit", "--subtree"},
       "KTR:\\\\ACME\\O=Acme\\OU=Empty\n"
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\n"
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\OU=East\n"},
      {"in the background",
       {"search", "*", "--base", kSales, "--async"},
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee\n"
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat\n"},
      {"the first by surname",
       {"search", "", "--base", kSales, "--limit", "1", "--sort", "Surname"},
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat\n"},
      {"nothing found", {"search", "nobody", "--subtree"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_RIVIZ(c.args, c.out);
  }
}

// The value need not be a whole one: D lands on Doe, the first surname from there on. The entry
// found is printed first, and --next or --prev adds up to that many more.
TEST_F(RivizEditTest, FindStepsThroughAnIndex) {
  struct Case {
    const char* name;
    Words args;
    const char* out;
  };
  // With --next 5 only two entries follow Pat, so three lines are printed and running out is no
  // error. With --prev the walk goes backwards, so Lee comes before Pat.
  const Case cases[] = {
      {"the entry at a value",
       {"find", kSales, "Surname", "D"},
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat\n"},
      // The walk holds every subordinate; the unit has no surname and comes last.
      {"and those after it, up to the end",
       {"find", kSales, "Surname", "D", "--next", "5"},
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat\n"
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee\n"
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\OU=East\n"},
      {"and those before it",
       {"find", kSales, "Surname", "L", "--prev", "1"},
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee\n"
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_RIVIZ(c.args, c.out);
  }
}

}  // namespace
}  // namespace riviz::testing
