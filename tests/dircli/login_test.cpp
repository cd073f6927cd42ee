// Logins: who is logged in, wrong and unsafe passwords, anonymous use, rights, and password operations.
#include "tests/dircli/rights_fixture.h"

namespace dircli::testing {
namespace {

using LoginTest = RightsFixture;

TEST_F(LoginTest, WhoAmIAnswersTheLogin) {
  char name[KR_MAX_DN_BYTES];
  ASSERT_EQ(KrDSWhoAmI(ctx(), name), KR_OK);
  EXPECT_STREQ(name, "CN=Admin.O=Acme");
}

// The reason must appear in the context's error detail, so a bare refusal is not enough.
TEST_F(LoginTest, WrongOrUnsafePasswordIsRefusedWithAClearReason) {
  struct Case {
    const char* what;
    std::string password;
    // The second case holds the right password, so mode 0644 alone causes its refusal.
    mode_t mode;
    const char* reason;
  } cases[] = {
      {"wrong password", "guess\n", 0600, "wrong password"},
      {"password file others can read", "secret\n", 0644, "chmod 600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(password_file_, c.password, c.mode);
    SaveConfig();  // a new configuration logs in again
    KrContextHandle h = Ctx();
    char name[KR_MAX_DN_BYTES];
    EXPECT_EQ(KrDSWhoAmI(h, name), KR_ERR_ACCESS_DENIED);
    std::string detail = Detail(h);
    EXPECT_NE(detail.find(c.reason), std::string::npos) << detail;
    // In the second case the file holds this very word, so a message quoting the file would fail
    // here.
    EXPECT_EQ(detail.find("secret"), std::string::npos) << "a password in a message";
    EXPECT_EQ(KrDSReadEntryInfo(h, "O=Acme", nullptr, nullptr), KR_ERR_ACCESS_DENIED);
  }
}

TEST_F(LoginTest, RefusalIsRememberedUntilThePasswordFileChanges) {
  WriteFile(password_file_, "guess\n", 0600);
  SaveConfig();
  // With the file unchanged, each repeat must give the same answer as the first.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(KrDSReadEntryInfo(ctx(), "O=Acme", nullptr, nullptr), KR_ERR_ACCESS_DENIED);
  }
  // The content is right now, but the mode still lets others read it, so the refusal stands for
  // another reason.
  WriteFile(password_file_, "secret\n", 0644);
  EXPECT_EQ(KrDSReadEntryInfo(ctx(), "O=Acme", nullptr, nullptr), KR_ERR_ACCESS_DENIED);
  // chmod leaves the content and its modification time alone, so a remembered refusal must also
  // give way to a change of mode.
  chmod(password_file_.c_str(), 0600);  // fixed without touching the configuration
  EXPECT_EQ(KrDSReadEntryInfo(ctx(), "O=Acme", nullptr, nullptr), KR_OK);
}

TEST_F(LoginTest, AnonymousHasPublicRightsOnly) {
  KrContextHandle anonymous = Anonymous();
  char name[KR_MAX_DN_BYTES];
  ASSERT_EQ(KrDSWhoAmI(anonymous, name), KR_OK);
  EXPECT_STREQ(name, "[Public]");
  EXPECT_EQ(KrDSReadEntryInfo(anonymous, "CN=Admin.O=Acme", nullptr, nullptr), KR_ERR_NO_RIGHTS);
  // Browse granted at [Root] reaches down through O=Acme to the Admin entry, which the same read
  // was refused just before.
  ASSERT_EQ(Grant("[Root]", "[Entry Rights]", "[Public]", kBrowse), KR_OK);
  EXPECT_EQ(KrDSReadEntryInfo(anonymous, "CN=Admin.O=Acme", nullptr, nullptr), KR_OK);
  // Inside Use, ctx() and helpers such as AddUser act as the anonymous login; Browse lets it see
  // entries but not add, remove or define anything.
  Use(anonymous, [&] {
    EXPECT_EQ(AddUser("CN=Pat.O=Acme"), KR_ERR_NO_RIGHTS);
    EXPECT_EQ(KrDSRemoveEntry(ctx(), "CN=Admin.O=Acme"), KR_ERR_NO_RIGHTS);
    KrFieldTypeDefRecord def{};
    def.syntax = KR_SYN_INTEGER;
    EXPECT_EQ(KrDSDefineFieldType(ctx(), "Shoe Size", &def), KR_ERR_NO_RIGHTS);
  });
}

TEST_F(LoginTest, UsersChangeWhatTheyAreGrantedAndPasswordsAreChecked) {
  MakeUser("CN=Pat.O=Acme", "pat-pw");
  ASSERT_EQ(AddUser("CN=Kim.O=Acme"), KR_OK);
  EXPECT_EQ(KrDSVerifyPassword(ctx(), 0, "CN=Pat.O=Acme", "pat-pw"), KR_OK);
  EXPECT_EQ(KrDSVerifyPassword(ctx(), 0, "CN=Pat.O=Acme", "nope"), KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(KrDSVerifyPassword(ctx(), 0, "CN=Kim.O=Acme", ""),
            KR_ERR_ACCESS_DENIED);  // no password yet
  // Pat gets field rights on Pat's own entry alone, which is why the same change to Kim fails
  // below.
  ASSERT_EQ(Grant("CN=Pat.O=Acme", "[All Fields Rights]", "CN=Pat.O=Acme", kRead | kWrite), KR_OK);

  KrContextHandle pat = LoginAs("cn=pat.o=acme", "pat-pw");
  Use(pat, [&] {
    EXPECT_EQ(Modify("CN=Pat.O=Acme", {{KR_CHANGE_ADD_VALUE, "Description", {"mine"}}}), KR_OK);
    EXPECT_EQ(Modify("CN=Kim.O=Acme", {{KR_CHANGE_ADD_VALUE, "Description", {"theirs"}}}),
              KR_ERR_NO_RIGHTS);
  });
  // Writing all fields of one's own entry does not cover setting a password without giving the old
  // one.
  EXPECT_EQ(KrDSGenerateKeyPair(pat, "CN=Pat.O=Acme", "new", 0), KR_ERR_NO_RIGHTS);
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Pat.O=Acme", "wrong", "new"), KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Pat.O=Acme", "pat-pw", "new"), KR_OK);
  EXPECT_EQ(KrDSVerifyPassword(pat, 0, "CN=Pat.O=Acme", "new"), KR_OK);
  // Kim has no password, so a password check would answer access denied; the missing right is what
  // must be reported.
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Kim.O=Acme", "", "x"), KR_ERR_NO_RIGHTS);
}

}  // namespace
}  // namespace dircli::testing
