// LdapWriteFixture: the LDAP tree of LdapTreeFixture with a container of each test's own, a second login without write rights, request builders and a raw view of the server.
//
// Each test writes under "OU=<its name>" ("ou=<its name>,<suffix>"), made before it starts, so
// tests of one suite (one server) do not see each other's entries. The tree "LABCLERK" is the
// same server bound as uid=clerk,<suffix>, an entry of its own that may read but not write.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "tests/dircli/ldap_tree_fixture.h"
#include "tests/dircli/raw_ldap.h"

namespace dircli::testing {

// One part of a request: for an add a field (change 0) and its values, for a modify a change.
// Values are texts, or the bytes of an octet string with KR_SYN_OCTET_STRING.
struct Part {
  uint32_t change = 0;
  std::string field;
  std::vector<std::string> values;
  uint32_t syntax = KR_SYN_CI_STRING;
};

class LdapWriteFixture : public LdapTreeFixture<0> {
 public:
  static constexpr const char* kClerkTree = "LABCLERK";

  static void SetUpTestSuite() {
    LdapTreeFixture<0>::SetUpTestSuite();
    clerk_dir_ = std::make_unique<riviz::testing::TempDir>();
    const std::string password = "clerk pass phrase";
    server().Add("dn: uid=clerk," + server().suffix() +
                 "\nobjectClass: inetOrgPerson\nuid: clerk\ncn: Clerk\nsn: Clerk\nuserPassword: " +
                 riviz::testing::SlapdServer::SshaHash(password) + "\n");
    const std::string password_file = clerk_dir_->File("clerk.pw");
    {
      std::ofstream(password_file) << password;
    }
    ::chmod(password_file.c_str(), 0600);
    admin::ClientConfig config;
    std::string error;
    ASSERT_TRUE(admin::LoadClientConfig(admin::ClientConfigPath(), &config, &error)) << error;
    admin::TreeConfig clerk = config.trees.front();
    clerk.name = kClerkTree;
    clerk.login_dn = "uid=clerk," + server().suffix();
    clerk.password_file = password_file;
    config.trees.push_back(clerk);
    ASSERT_TRUE(admin::SaveClientConfig(admin::ClientConfigPath(), config, &error)) << error;
  }

  static void TearDownTestSuite() {
    LdapTreeFixture<0>::TearDownTestSuite();
    clerk_dir_.reset();
  }

  void SetUp() override {
    unit_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server().Add("dn: ou=" + unit_ + "," + server().suffix() +
                 "\nobjectClass: organizationalUnit\nou: " + unit_ + "\n");
    raw_ = std::make_unique<RawLdap>(server());
  }

  // The test's own container, in the client's form and in LDAP's.
  const std::string& unit() const { return unit_; }
  std::string In(const std::string& rdn) const { return rdn + ".OU=" + unit_; }
  std::string LdapIn(const std::string& rdn) const {
    return rdn + ",ou=" + unit_ + "," + server().suffix();
  }
  RawLdap& raw() { return *raw_; }

  // A context as the clerk, who may read the tree but not write it.
  KrContextHandle ClerkCtx() {
    KrContextHandle c = Ctx();
    EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_TREE, kClerkTree), KR_OK);
    return c;
  }

  static void PutValue(KrContextHandle c, KrBufferHandle request, uint32_t syntax,
                       const std::string& v) {
    if (syntax == KR_SYN_OCTET_STRING) {
      KrOctetStringRecord r{static_cast<uint32_t>(v.size()),
                            reinterpret_cast<uint8_t*>(const_cast<char*>(v.data()))};
      EXPECT_EQ(KrDSPutFieldValue(c, request, syntax, &r), KR_OK) << Detail(c);
    } else {
      EXPECT_EQ(KrDSPutFieldValue(c, request, syntax, v.c_str()), KR_OK) << Detail(c);
    }
  }

  // Adds name with layout and parts; the client's result.
  static KrResult Add(KrContextHandle c, const std::string& name, const std::string& layout,
                      const std::vector<Part>& parts) {
    LdapBuf request(64 * 1024);
    EXPECT_EQ(KrDSInitBuffer(c, KR_OP_ADD_ENTRY, request), KR_OK);
    if (!layout.empty()) {
      EXPECT_EQ(KrDSPutFieldName(c, request, "Object Class"), KR_OK);
      EXPECT_EQ(KrDSPutFieldValue(c, request, KR_SYN_CLASS_NAME, layout.c_str()), KR_OK);
    }
    for (const Part& p : parts) {
      EXPECT_EQ(KrDSPutFieldName(c, request, p.field.c_str()), KR_OK) << Detail(c);
      for (const std::string& v : p.values) PutValue(c, request, p.syntax, v);
    }
    int32_t iteration = 7;
    KrResult r = KrDSAddEntry(c, name.c_str(), &iteration, 0, request);
    if (r == KR_OK) {
      EXPECT_EQ(iteration, -1);
    }
    return r;
  }

  // A user with its mandatory surname, and more parts.
  static KrResult AddUser(KrContextHandle c, const std::string& name,
                          std::vector<Part> parts = {}) {
    parts.insert(parts.begin(), Part{0, "Surname", {"Doe"}});
    return Add(c, name, "User", parts);
  }

  static KrResult Modify(KrContextHandle c, const std::string& name,
                         const std::vector<Part>& changes) {
    LdapBuf request(64 * 1024);
    EXPECT_EQ(KrDSInitBuffer(c, KR_OP_MODIFY_ENTRY, request), KR_OK);
    for (const Part& p : changes) {
      EXPECT_EQ(KrDSPutChange(c, request, p.change, p.field.c_str()), KR_OK) << Detail(c);
      for (const std::string& v : p.values) PutValue(c, request, p.syntax, v);
    }
    int32_t iteration = 7;
    KrResult r = KrDSModifyEntry(c, name.c_str(), &iteration, 0, request);
    if (r == KR_OK) {
      EXPECT_EQ(iteration, -1);
    }
    return r;
  }

 private:
  static inline std::unique_ptr<riviz::testing::TempDir> clerk_dir_;
  std::string unit_;
  std::unique_ptr<RawLdap> raw_;
};

}  // namespace dircli::testing
