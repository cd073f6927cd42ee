// SetPassword, ValidatePassword and the password steps of Update through KrEntry's dispatch interface, and that no password reaches the call trace.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dircli/admin.h"
#include "tests/values/update_fixture.h"

namespace riviz::testing {
namespace {

using Texts = std::vector<std::string>;
using PasswordTest = UpdateTree;

// Follows a password from SetPassword, which records it on the entry, to Update, which sends it,
// and to ValidatePassword, which asks the directory about it. The call trace tells how it was
// sent: without an old password as KrDSGenerateKeyPair, with one as KrDSChangePassword. Mark is
// taken just before the Update of interest, so Calls counts nothing from earlier steps.
LateResult SetPassword(IDispatch* entry, std::vector<Variant> args) {
  return LateCall(entry, "SetPassword", std::move(args));
}
// Expects the call itself to succeed, because a wrong password has to come back as False and not
// as a raised error.
bool Validates(IDispatch* entry, std::string_view password) {
  LateResult r = LateCall(entry, "ValidatePassword", Args(Variant(password)));
  EXPECT_EQ(r.hr, S_OK) << r.description;
  return r.boolean();
}

// The layout name is taken in any mix of upper and lower case, and a user made without SetPassword
// must not get a key pair.
TEST_F(PasswordTest, NewUserGetsOnlyTheRecordedPassword) {
  struct Case {
    const char* layout;
    const char* password;  // null: no SetPassword
  } cases[] = {{"user", nullptr}, {"USER", "kim-first"}, {"uSeR", "kim-first"}};
  // The rows share one tree, so the counter gives their entries different names: New1, New2 and
  // New3.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    std::string name = "CN=New" + std::to_string(++n);
    Ref<IDispatch> entry = NewEntry(c.layout, name);
    ASSERT_TRUE(entry);
    ASSERT_EQ(SetField(entry.get(), "Surname", Variant("Doe")).hr, S_OK);
    if (c.password) {
      ASSERT_EQ(SetPassword(entry.get(), Args(Variant(c.password))).hr, S_OK);
    }
    std::size_t mark = Mark();
    LateResult updated = Update(entry.get());
    ASSERT_EQ(updated.hr, S_OK) << updated.description;
    EXPECT_EQ(Calls(mark, "KrDSGenerateKeyPair").size(), c.password ? 1u : 0u);
    EXPECT_TRUE(Calls(mark, "KrDSChangePassword").empty());
    // An empty password must fail in both situations: where none was set, and where a real one
    // was.
    EXPECT_FALSE(Validates(entry.get(), ""));
    if (c.password) {
      EXPECT_TRUE(Validates(entry.get(), c.password));
    }
    // The change was applied once: a second Update sets nothing again.
    mark = Mark();
    ASSERT_EQ(Update(entry.get()).hr, S_OK);
    EXPECT_TRUE(Calls(mark, "KrDSGenerateKeyPair").empty());
  }
}

TEST_F(PasswordTest, ValidatePasswordAnswersWithoutRaising) {
  Ref<IDispatch> admin = EntryOf("KTR:\\\\ACME\\O=Acme\\CN=Admin");
  EXPECT_TRUE(Validates(admin.get(), "secret"));
  // Upper and lower case matter in passwords, unlike in layout names.
  EXPECT_FALSE(Validates(admin.get(), "Secret"));
  EXPECT_FALSE(Validates(admin.get(), ""));
  // An entry without any password is never validated.
  Ref<IDispatch> pat = EntryOf(kPat);
  EXPECT_FALSE(Validates(pat.get(), ""));
}

// Takes one entry through pat-1, 1234 and pat-3. The steps build on each other, since a change
// needs the password stored by the step before.
TEST_F(PasswordTest, ChangeNeedsTheRightOldPassword) {
  Ref<IDispatch> pat = EntryOf(kPat);
  // Null as the old password counts as none given, which an entry without a password accepts.
  ASSERT_EQ(SetPassword(pat.get(), Args(Variant("pat-1"), Variant::Null())).hr, S_OK);
  ASSERT_EQ(Update(pat.get()).hr, S_OK);
  ASSERT_TRUE(Validates(pat.get(), "pat-1"));

  ASSERT_EQ(SetPassword(pat.get(), Args(Variant("pat-2"), Variant("not-it"))).hr, S_OK);
  ExpectMessage(Update(pat.get()), 669, "Access denied");
  EXPECT_TRUE(Validates(pat.get(), "pat-1"));

  // A number as the old password is taken as its text.
  ASSERT_EQ(SetPassword(pat.get(), Args(Variant("1234"), Variant("pat-1"))).hr, S_OK);
  // The refused change to pat-2 must be gone by now; if it were sent again with its wrong old
  // password, this Update would fail too.
  ASSERT_EQ(Update(pat.get()).hr, S_OK);
  ASSERT_EQ(SetPassword(pat.get(), Args(Variant("pat-3"), Variant(std::int32_t{1234}))).hr, S_OK);
  std::size_t mark = Mark();
  ASSERT_EQ(Update(pat.get()).hr, S_OK);
  EXPECT_EQ(Calls(mark, "KrDSChangePassword").size(), 1u);
  EXPECT_TRUE(Calls(mark, "KrDSGenerateKeyPair").empty());
  EXPECT_TRUE(Validates(pat.get(), "pat-3"));
}

TEST_F(PasswordTest, PasswordsHoldingAZeroByteAreRefusedAndRecordNothing) {
  // The client takes passwords zero-terminated: "secret\0tail" would reach it as "secret".
  const std::string cut("secret\0tail", 11);
  struct Case {
    const char* name;
    std::vector<Variant> args;
  } cases[] = {{"a new password", Args(Variant(cut))},
               {"a new password with an old one", Args(Variant(cut), Variant("pat-0"))},
               {"an old password", Args(Variant("secret"), Variant(cut))}};
  Ref<IDispatch> pat = EntryOf(kPat);
  int n = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A change recorded before stays as it was.
    std::string pending = "pat-" + std::to_string(++n);
    ASSERT_EQ(SetPassword(pat.get(), Args(Variant(pending))).hr, S_OK);
    ExpectMessage(SetPassword(pat.get(), std::move(c.args)), 831,
                  "Text may not contain a zero byte");
    std::size_t mark = Mark();
    ASSERT_EQ(Update(pat.get()).hr, S_OK);
    EXPECT_TRUE(Calls(mark, "KrDSChangePassword").empty());
    EXPECT_TRUE(Validates(pat.get(), pending));
    EXPECT_FALSE(Validates(pat.get(), "secret"));
  }

  Ref<IDispatch> admin = EntryOf("KTR:\\\\ACME\\O=Acme\\CN=Admin");
  std::size_t mark = Mark();
  ExpectMessage(LateCall(admin.get(), "ValidatePassword", Args(Variant(cut))), 831);
  EXPECT_TRUE(Calls(mark, "KrDSVerifyPassword").empty());
}

TEST_F(PasswordTest, SetWithoutRightsRaises820AndStaysPending) {
  RIVIZ_STORE_ONLY("the rights come from the store's Object ACL values");
  // Pat gets a password and a configuration of his own: he may change his own
  // password but not set Lee's without the old one.
  ASSERT_EQ(KrDSGenerateKeyPair(ctx(), "CN=Pat.OU=Sales.O=Acme", "pat-pw", 0), KR_OK);
  // Every login may see the entries of Sales.
  KrBufferHandle request = 0;
  ASSERT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_MODIFY_ENTRY, request), KR_OK);
  ASSERT_EQ(KrDSPutChange(ctx(), request, KR_CHANGE_ADD_VALUE, "Object ACL"), KR_OK);
  std::string rights = "[Entry Rights]", everyone = "[Root]";
  KrObjectACLRecord browse{rights.data(), everyone.data(), 1};
  ASSERT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_OBJECT_ACL, &browse), KR_OK);
  ASSERT_EQ(KrDSModifyEntry(ctx(), "OU=Sales.O=Acme", nullptr, 0, request), KR_OK);
  KrDSFreeBuffer(request);
  std::string password_file = dir_.File("pat.pw");
  std::ofstream(password_file) << "pat-pw\n";
  chmod(password_file.c_str(), 0600);
  dircli::admin::ClientConfig config;
  config.default_tree = kTree;
  config.default_context = "O=Acme";
  config.trees.push_back({kTree, dir_.File("acme.ktr"), "CN=Pat.OU=Sales.O=Acme", password_file});
  std::string error;
  ASSERT_TRUE(dircli::admin::SaveClientConfig(dir_.File("pat.conf"), config, &error)) << error;
  const std::string admin_config = dir_.File("client.conf");
  setenv("KTR_CLIENT_CONFIG", dir_.File("pat.conf").c_str(), 1);

  Ref<IDispatch> lee = EntryOf(kLee);
  ASSERT_TRUE(lee);
  ASSERT_EQ(SetPassword(lee.get(), Args(Variant("lee-1"))).hr, S_OK);
  ExpectMessage(Update(lee.get()), 820, "No rights--must supply old password");

  // Back as the administrator, the same entry object sets the recorded password.
  setenv("KTR_CLIENT_CONFIG", admin_config.c_str(), 1);
  ASSERT_EQ(Update(lee.get()).hr, S_OK);
  EXPECT_TRUE(Validates(lee.get(), "lee-1"));
}

// Records a field edit and both kinds of password, with and without an old one, because Abort has
// to drop them all.
TEST_F(PasswordTest, AbortDropsFieldEditsAndPasswords) {
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_EQ(SetField(pat.get(), "Surname", Variant("Parker")).hr, S_OK);
  ASSERT_EQ(SetPassword(pat.get(), Args(Variant("pat-new"))).hr, S_OK);
  ASSERT_EQ(SetPassword(pat.get(), Args(Variant("pat-new"), Variant("pat-old"))).hr, S_OK);
  ASSERT_EQ(LateCall(pat.get(), "Abort").hr, S_OK);
  std::size_t mark = Mark();
  ASSERT_EQ(Update(pat.get()).hr, S_OK);
  // The expected shape goes from init straight to modify: Update still sends its request, but with
  // no field change in it.
  EXPECT_EQ(Shape(mark), (Texts{"init 9", "modify"}));
  EXPECT_TRUE(Calls(mark, "KrDSGenerateKeyPair").empty());
  EXPECT_TRUE(Calls(mark, "KrDSChangePassword").empty());
  EXPECT_EQ(StoredTexts("CN=Pat.OU=Sales.O=Acme", "Surname"), Texts{"Doe"});
  EXPECT_FALSE(Validates(pat.get(), "pat-new"));
}

// The passwords share the start "Zebra", so one search also finds a shortened one.
TEST_F(PasswordTest, TraceNeverHoldsAPassword) {
  const char* secrets[] = {"Zebra-first-7731", "Zebra-second-7732", "Zebra-wrong-7733"};
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_EQ(SetPassword(pat.get(), Args(Variant(secrets[0]))).hr, S_OK);
  ASSERT_EQ(Update(pat.get()).hr, S_OK);
  ASSERT_EQ(SetPassword(pat.get(), Args(Variant(secrets[1]), Variant(secrets[0]))).hr, S_OK);
  ASSERT_EQ(Update(pat.get()).hr, S_OK);
  EXPECT_FALSE(Validates(pat.get(), secrets[2]));
  EXPECT_TRUE(Validates(pat.get(), secrets[1]));

  std::string trace = TraceText();
  ASSERT_FALSE(trace.empty());
  // Not one of them, nor any part of one.
  EXPECT_EQ(trace.find("Zebra"), std::string::npos);
  // These counts show that the password calls were traced at all; without them an incomplete trace
  // would pass the search above. The two verifications come from the two Validates calls.
  EXPECT_EQ(Calls(0, "KrDSGenerateKeyPair").size(), 1u);
  EXPECT_EQ(Calls(0, "KrDSChangePassword").size(), 1u);
  EXPECT_EQ(Calls(0, "KrDSVerifyPassword").size(), 2u);
  // The arguments are masked but still listed, and the result 0 stays readable.
  EXPECT_NE(trace.find("oldPassword=***, newPassword=***) = 0"), std::string::npos);
}

}  // namespace
}  // namespace riviz::testing
