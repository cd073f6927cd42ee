// Passwords: who may set, change and verify them, no trace of a wrong one, the longest one taken, and the intruder back-off.
#include <thread>

#include "tests/dircli/rights_fixture.h"

namespace dircli::testing {
namespace {

class PasswordTest : public RightsFixture {
 protected:
  // The base SetUp must run first, since the users are added to the tree it prepares. Both get a
  // password, so tests can play one against the other.
  void SetUp() override {
    RightsFixture::SetUp();
    MakeUser("CN=Pat.O=Acme", "pat-pw");
    MakeUser("CN=Kim.O=Acme", "kim-pw");
  }

  // Asks as the login of c about the entry dn; the two need not be the same. The result code is
  // returned as it is, so callers can tell a wrong password from missing rights or a lock.
  KrResult Verify(KrContextHandle c, const char* dn, const char* password) {
    return KrDSVerifyPassword(c, 0, dn, password);
  }
};

TEST_F(PasswordTest, SettingWithoutTheOldPasswordNeedsSupervisorOfTheEntry) {
  KrContextHandle pat = LoginAs("CN=Pat.O=Acme", "pat-pw");
  EXPECT_EQ(KrDSGenerateKeyPair(pat, "CN=Kim.O=Acme", "mine-now", 0), KR_ERR_NO_RIGHTS);
  // Being the entry itself is not enough to skip the old password. The two checks that follow show
  // that the refused calls changed neither password.
  EXPECT_EQ(KrDSGenerateKeyPair(pat, "CN=Pat.O=Acme", "no-old", 0), KR_ERR_NO_RIGHTS);
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "kim-pw"), KR_OK);
  EXPECT_EQ(Verify(admin(), "CN=Pat.O=Acme", "pat-pw"), KR_OK);

  // Supervisor is granted over Kim's entry only, and Pat's context, logged in before the grant,
  // can use it at once.
  ASSERT_EQ(Grant("CN=Kim.O=Acme", "[Entry Rights]", "CN=Pat.O=Acme", kEntrySupervisor), KR_OK);
  EXPECT_EQ(KrDSGenerateKeyPair(pat, "CN=Kim.O=Acme", "mine-now", 0), KR_OK);
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "mine-now"), KR_OK);
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "kim-pw"), KR_ERR_ACCESS_DENIED);
}

TEST_F(PasswordTest, ChangingNeedsTheOldPasswordAndBeingTheEntryOrWritingIt) {
  KrContextHandle pat = LoginAs("CN=Pat.O=Acme", "pat-pw");
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Pat.O=Acme", "wrong", "pat-2"), KR_ERR_ACCESS_DENIED);
  // Nothing has been granted to Pat in this test: for one's own entry the old password is enough.
  // The context stays usable after its password has changed, as the next calls show.
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Pat.O=Acme", "pat-pw", "pat-2"), KR_OK);
  EXPECT_EQ(Verify(pat, "CN=Pat.O=Acme", "pat-2"), KR_OK);
  EXPECT_EQ(Verify(pat, "CN=Pat.O=Acme", "pat-pw"), KR_ERR_ACCESS_DENIED);

  // Knowing another entry's password is not enough without the right to write it.
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Kim.O=Acme", "kim-pw", "kim-2"), KR_ERR_NO_RIGHTS);
  // Write takes the place of being the entry, not of knowing the old password, so the wrong one is
  // still refused in the next line.
  ASSERT_EQ(Grant("CN=Kim.O=Acme", "[All Fields Rights]", "CN=Pat.O=Acme", kWrite), KR_OK);
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Kim.O=Acme", "wrong", "kim-2"), KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Kim.O=Acme", "kim-pw", "kim-2"), KR_OK);
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "kim-2"), KR_OK);
}

TEST_F(PasswordTest, VerifyAnswersRightOrWrongAndLeavesNoTraceOfTheGuess) {
  ASSERT_EQ(Use(admin(), [&] { return AddUser("CN=Lee.O=Acme"); }), KR_OK);
  struct Case {
    const char* dn;
    const char* password;
    KrResult expected;
  } cases[] = {
      {"CN=Pat.O=Acme", "pat-pw", KR_OK},
      {"CN=Pat.O=Acme", "Pat-pw", KR_ERR_ACCESS_DENIED},
      {"CN=Pat.O=Acme", "", KR_ERR_ACCESS_DENIED},
      {"CN=Lee.O=Acme", "", KR_ERR_ACCESS_DENIED},  // no password at all
      {"CN=Nobody.O=Acme", "x", KR_ERR_ENTRY_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dn) + " / " + c.password);
    EXPECT_EQ(Verify(admin(), c.dn, c.password), c.expected);
  }
  EXPECT_EQ(Verify(admin(), "CN=Pat.O=Acme", "hunter2-guess"), KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(Detail(admin()).find("hunter2"), std::string::npos) << Detail(admin());
  KrContextHandle pat = LoginAs("CN=Pat.O=Acme", "pat-pw");
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Pat.O=Acme", "hunter2-old", "hunter2-new"),
            KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(Detail(pat).find("hunter2"), std::string::npos) << Detail(pat);

  // Others verify only entries they may browse.
  KrContextHandle anonymous = Anonymous();
  EXPECT_EQ(Verify(anonymous, "CN=Pat.O=Acme", "pat-pw"), KR_ERR_NO_RIGHTS);
  ASSERT_EQ(Grant("O=Acme", "[Entry Rights]", "[Public]", kBrowse), KR_OK);
  EXPECT_EQ(Verify(anonymous, "CN=Pat.O=Acme", "pat-pw"), KR_OK);
}

TEST_F(PasswordTest, RepeatedFailuresLockTheEntryForEveryConnection) {
  SetStoreSetting("password_lockout_failures", 3);
  KrContextHandle pat = LoginAs("CN=Pat.O=Acme", "pat-pw");
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "guess-1"), KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Pat.O=Acme", "guess-2", "x"),
            KR_ERR_ACCESS_DENIED);  // another entry
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "guess-3"), KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "guess-4"), KR_ERR_ACCESS_DENIED);
  // Locked now, even for the right password; other entries are not.
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "kim-pw"), KR_ERR_PASSWORD_LOCKED);
  EXPECT_EQ(Detail(admin()).find("kim-pw"), std::string::npos);
  EXPECT_EQ(Verify(admin(), "CN=Pat.O=Acme", "pat-pw"), KR_OK);

  // The count lives in the store: a thread of its own has its own connection and sees it.
  KrResult from_other_thread = KR_OK;
  std::thread([&] {
    KrContextHandle c = 0;
    ASSERT_EQ(KrDSCreateContext(&c), KR_OK);
    from_other_thread = KrDSVerifyPassword(c, 0, "CN=Kim.O=Acme", "kim-pw");
    KrDSFreeContext(c);
  }).join();
  EXPECT_EQ(from_other_thread, KR_ERR_PASSWORD_LOCKED);

  // Changing the password through a locked entry is refused as well; once the lockout time
  // is over, the right password works again.
  ASSERT_EQ(Grant("CN=Kim.O=Acme", "[All Fields Rights]", "CN=Pat.O=Acme", kWrite), KR_OK);
  EXPECT_EQ(KrDSChangePassword(pat, 0, "CN=Kim.O=Acme", "kim-pw", "x"), KR_ERR_PASSWORD_LOCKED);
  SetStoreSetting("password_lockout_seconds", 0);
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "kim-pw"), KR_OK);
}

// Each round makes two failures, resets the count and makes two more, with a limit of 3. Without
// the reset, guess-3 would be the third failure and guess-4 would get KR_ERR_PASSWORD_LOCKED
// instead of KR_ERR_ACCESS_DENIED.
TEST_F(PasswordTest, SuccessOrANewPasswordClearsTheCount) {
  SetStoreSetting("password_lockout_failures", 3);
  for (const char* reset : {"verify", "set"}) {
    SCOPED_TRACE(reset);
    EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "guess-1"), KR_ERR_ACCESS_DENIED);
    EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "guess-2"), KR_ERR_ACCESS_DENIED);
    if (std::string(reset) == "verify") {
      EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "kim-pw"), KR_OK);
    } else {
      // Sets the same password again, so the checks below hold for both ways of resetting.
      EXPECT_EQ(KrDSGenerateKeyPair(admin(), "CN=Kim.O=Acme", "kim-pw", 0), KR_OK);
    }
    EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "guess-3"), KR_ERR_ACCESS_DENIED);
    EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "guess-4"), KR_ERR_ACCESS_DENIED);
    // This success also clears the two failures just made; otherwise the second round would start
    // at two and lock after guess-1.
    EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "kim-pw"), KR_OK);
  }
}

// libcrypt takes up to 511 bytes; a longer new password is refused before anything is counted.
TEST_F(PasswordTest, ANewPasswordOfMoreThan511BytesIsRefusedAndChangesNothing) {
  SetStoreSetting("password_lockout_failures", 1);
  const std::string longest(511, 'p'), too_long(512, 'p');
  EXPECT_EQ(KrDSGenerateKeyPair(admin(), "CN=Kim.O=Acme", too_long.c_str(), 0),
            KR_ERR_PASSWORD_TOO_LONG);
  EXPECT_EQ(KrDSChangePassword(admin(), 0, "CN=Kim.O=Acme", "kim-pw", too_long.c_str()),
            KR_ERR_PASSWORD_TOO_LONG);
  EXPECT_EQ(Detail(admin()).find("ppp"), std::string::npos) << Detail(admin());
  // Neither attempt counted against Kim, who would be locked after one failure.
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", "kim-pw"), KR_OK);
  EXPECT_EQ(KrDSChangePassword(admin(), 0, "CN=Kim.O=Acme", "kim-pw", longest.c_str()), KR_OK);
  EXPECT_EQ(Verify(admin(), "CN=Kim.O=Acme", longest.c_str()), KR_OK);
}

}  // namespace
}  // namespace dircli::testing
