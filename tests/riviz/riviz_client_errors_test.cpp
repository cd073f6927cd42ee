// What riviz says when the client refuses for a reason the message catalogue has no text of its own for, and that such a refusal changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dircli/store/store.h"
#include "tests/riviz/cli_tree.h"

namespace riviz::testing {
namespace {

// Runs the command-line program on cases the client refuses and compares exit status, output and
// error text, then lists the tree to show it is unchanged. The store settings go in through a
// second connection, which is closed again before the first run. The cases share one tree and run
// in table order, which matters: the two wrong-password rows are the same command with different
// answers.
class RivizClientErrorsTest : public CliTree {
 protected:
  // A store connection of the test's own, beside the program's.
  std::unique_ptr<dircli::store::Store> OwnStore() {
    auto st = dircli::store::Store::Open(dir_.File("acme.ktr"));
    // EXPECT lets the function go on, so a failed open comes back as null and callers have to test
    // the pointer.
    EXPECT_TRUE(st.ok()) << st.status().detail();
    return st.ok() ? std::move(*st) : nullptr;
  }

  // ASSERT leaves only this function: after a failure here the test is marked failed but its body
  // still runs.
  void SetStoreSetting(const std::string& key, int64_t value) {
    auto st = OwnStore();
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->Begin(true).ok());
    ASSERT_TRUE(st->SetMetaInt(key, value).ok());
    ASSERT_TRUE(st->Commit().ok());
  }
};

TEST_F(RivizClientErrorsTest, TheClientsTextFollowsMessage600) {
  SetStoreSetting("busy_timeout_ms", 100);
  // With a limit of 1 the first wrong old password is answered with 669 and the next one with
  // -673.
  SetStoreSetting("password_lockout_failures", 1);
  // One byte over the 511 that the expected message names; the line end is not part of the 512.
  const std::string too_long = WriteFile("long.pw", std::string(512, 'p') + "\n");
  const std::string wrong_old = WriteFile("wrong.pw", "new pass phrase\nnot the old one\n");
  const std::string huge_mail = "EMail Address=" + std::string(64 * 1024, 'm') + "@acme.example, 2";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* err;
    bool writer_holds_the_tree = false;
  } const cases[] = {
      {"another writer holds the tree",
       {"set", kLee, "Title=Buyer"},
       "riviz: 600 Directory Services API error: -661 Tree is busy: another writer holds it; try "
       "again later\n",
       true},
      {"a password of 512 bytes",
       {"passwd", kPat, "--password-file", too_long},
       "riviz: 600 Directory Services API error: -663 Password is too long (511 bytes at most)\n"},
      {"a 64 KiB e-mail address",
       {"set", kLee, huge_mail},
       "riviz: 600 Directory Services API error: -304 Request buffer is full\n"},
      {"a move below itself",
       {"mv", kSales, "KTR:\\\\ACME\\O=Acme\\OU=Sales\\OU=East\\OU=Sales"},
       "riviz: 600 Directory Services API error: -637 Entry cannot move below itself\n"},
      {"a wrong old password",
       {"passwd", kLee, "--password-file", wrong_old},
       "riviz: 669 Access denied\n"},
      {"a wrong old password once too often",
       {"passwd", kLee, "--password-file", wrong_old},
       "riviz: 600 Directory Services API error: -673 Too many wrong passwords; try again later\n"},
      {"the login removes itself",
       {"rm", "KTR:\\\\ACME\\O=Acme\\CN=Admin"},
       "riviz: 600 Directory Services API error: -674 Entry is or holds the current login or the "
       "tree's last "
       "supervisor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop so that the connection with its open transaction is gone before the
    // next case runs.
    std::unique_ptr<dircli::store::Store> writer;
    if (c.writer_holds_the_tree) {
      writer = OwnStore();
      ASSERT_TRUE(writer && writer->Begin(true).ok());
    }
    RivizOutcome run = Riviz(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Nothing changed, and the administrator still logs in.
  RivizOutcome lee = Riviz({"show", kLee});
  EXPECT_EQ(lee.err, "");
  EXPECT_EQ(lee.out, "Surname: Lee\n");
  RivizOutcome acme = Riviz({"ls", kOrg});
  EXPECT_EQ(acme.err, "");
  EXPECT_EQ(acme.out,
            "CN=Admin   User\n"
            "CN=Boss@   User\n"
            "OU=Empty/  Organizational Unit\n"
            "OU=Sales/  Organizational Unit\n");
}

}  // namespace
}  // namespace riviz::testing
