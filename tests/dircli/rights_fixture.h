// RightsFixture: the tree fixture with helpers for ACL grants, logins as other users and anonymous contexts.
//
// Grants and users are made by the administrator's context (admin()); LoginAs and Anonymous make
// a context under a configuration of its own and then put the administrator's back.
#pragma once

#include <string>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {

// The privilege bits of ACL values.
enum : uint32_t {
  kBrowse = 1,
  kAdd = 2,
  kDelete = 4,
  kRename = 8,
  kEntrySupervisor = 16,
  kCompare = 1,
  kRead = 2,
  kWrite = 4,
  kSelf = 8,
  kFieldSupervisor = 32,
};

class RightsFixture : public TreeFixture {
 protected:
  // Runs body with ctx() standing for context c, so the fixture's helpers act as that login.
  template <typename F>
  auto Use(KrContextHandle c, F&& body) {
    struct Restore {
      KrContextHandle& slot;
      KrContextHandle saved;
      ~Restore() { slot = saved; }
    } restore{ctx_, ctx_};
    ctx_ = c;
    return body();
  }

  // Adds an "Object ACL" value to dn as the administrator.
  KrResult Grant(const std::string& dn, const std::string& protected_name,
                 const std::string& subject, uint32_t privileges) {
    Buf request(4096);
    EXPECT_EQ(KrDSInitBuffer(admin(), KR_OP_MODIFY_ENTRY, request), KR_OK);
    EXPECT_EQ(KrDSPutChange(admin(), request, KR_CHANGE_ADD_VALUE, "Object ACL"), KR_OK);
    std::string field = protected_name, who = subject;
    KrObjectACLRecord acl{field.data(), who.data(), privileges};
    EXPECT_EQ(KrDSPutFieldValue(admin(), request, KR_SYN_OBJECT_ACL, &acl), KR_OK);
    return KrDSModifyEntry(admin(), dn.c_str(), nullptr, 0, request);
  }

  // A user dn with the given password, made by the administrator.
  void MakeUser(const std::string& dn, const std::string& password) {
    ASSERT_EQ(Use(admin(), [&] { return AddUser(dn); }), KR_OK) << dn;
    ASSERT_EQ(KrDSGenerateKeyPair(admin(), dn.c_str(), password.c_str(), 0), KR_OK) << dn;
  }

  // A context logged in as dn with password; the administrator's contexts stay as they were.
  KrContextHandle LoginAs(const std::string& dn, const std::string& password) {
    std::string file = dir_.File("login" + std::to_string(++logins_) + ".pw");
    WriteFile(file, password, 0600);
    return WithConfig(dn, file);
  }

  KrContextHandle Anonymous() { return WithConfig("", ""); }

  KrContextHandle admin() {
    if (!admin_) admin_ = ctx();
    return admin_;
  }

  // Sets an integer setting in the tree's meta table straight in the store.
  void SetStoreSetting(const std::string& key, int64_t value) {
    auto st = dircli::store::Store::Open(store_path_);
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE((*st)->Begin(true).ok());
    ASSERT_TRUE((*st)->SetMetaInt(key, value).ok());
    ASSERT_TRUE((*st)->Commit().ok());
  }

  static std::string Detail(KrContextHandle c) {
    char text[512];
    EXPECT_EQ(KrDSGetErrorDetail(c, text, sizeof text), KR_OK);
    return text;
  }

 private:
  KrContextHandle WithConfig(const std::string& dn, const std::string& file) {
    admin();  // made under the administrator's configuration before it changes
    admin::ClientConfig saved = config_;
    config_.trees[0].login_dn = dn;
    config_.trees[0].password_file = file;
    SaveConfig();
    KrContextHandle c = Ctx();
    config_ = saved;
    SaveConfig();  // contexts made later, on any thread, are the administrator's again
    return c;
  }

  KrContextHandle admin_ = 0;
  int logins_ = 0;
};

}  // namespace dircli::testing
