// CliTree: a fixture with a fresh tree "ACME" and its client configuration for tests that run the riviz program.
//
// The tree holds O=Acme with CN=Admin (password "secret"), the alias
// CN=Boss standing for Pat, OU=Empty, and OU=Sales with OU=East and the users
// CN=Pat (Doe; a description with quotes, a backslash, a line break, a tab, a
// non-ASCII letter and one byte that is no UTF-8; an e-mail address; a login
// script of 42 bytes) and CN=Lee (Lee).
// Riviz() runs the program with KTR_CLIENT_CONFIG naming that
// configuration. The test process itself talks to the tree through the
// client library (Verify).
//
// Links dircli32: the C API, and tree creation and password hashing through
// dircli/admin.h.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "tests/riviz/riviz_runner.h"
#include "tests/support/temp_dir.h"

namespace riviz::testing {

class CliTree : public ::testing::Test {
 protected:
  static constexpr const char* kOrg = "KTR:\\\\ACME\\O=Acme";
  static constexpr const char* kSales = "KTR:\\\\ACME\\O=Acme\\OU=Sales";
  static constexpr const char* kPat = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat";
  static constexpr const char* kLee = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee";
  // Pat's description, as stored.
  static constexpr const char* kDescription = "say \"hi\"\\ now\nnext\tline caf\xC3\xA9 \xFF end";
  static constexpr std::size_t kScriptBytes = 42;

  void SetUp() override {
    const std::string store = dir_.File("acme.ktr");
    std::string error;
    ASSERT_EQ(dircli::admin::CreateTree(dircli::admin::NewTree{"ACME", store, "O=Acme", {}},
                                        AdminHash(), &error),
              0)
        << error;
    const std::string password = dir_.File("admin.pw");
    std::ofstream(password) << "secret\n";
    ::chmod(password.c_str(), 0600);
    dircli::admin::ClientConfig config;
    config.default_tree = "ACME";
    config.default_context = "O=Acme";
    config.trees.push_back({"ACME", store, "CN=Admin.O=Acme", password});
    ASSERT_TRUE(dircli::admin::SaveClientConfig(config_, config, &error)) << error;
    ::setenv("KTR_CLIENT_CONFIG", config_.c_str(), 1);

    ASSERT_EQ(KrDSCreateContext(&ctx_), KR_OK);
    ASSERT_EQ(KrDSSetContextValue(ctx_, KR_CTX_TREE, "ACME"), KR_OK);
    ASSERT_EQ(KrDSSetContextValue(ctx_, KR_CTX_NAME_CONTEXT, "[Root]"), KR_OK);
    std::uint32_t flags = 0;
    ASSERT_EQ(KrDSSetContextValue(ctx_, KR_CTX_FLAGS, &flags), KR_OK);

    ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
    KrEMailAddressRecord mail{2, const_cast<char*>("pat@acme.example")};
    ASSERT_EQ(Add("CN=Pat.OU=Sales.O=Acme", "User",
                  {{"Surname", KR_SYN_CI_STRING, {"Doe"}},
                   {"Description", KR_SYN_CI_STRING, {kDescription}},
                   {"EMail Address", KR_SYN_EMAIL_ADDRESS, {&mail}}}),
              KR_OK);
    ASSERT_EQ(Add("CN=Lee.OU=Sales.O=Acme", "User", {{"Surname", KR_SYN_CI_STRING, {"Lee"}}}),
              KR_OK);
    ASSERT_EQ(Add("OU=East.OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(Add("OU=Empty.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(Add("CN=Boss.O=Acme", "Alias",
                  {{"Aliased Object Name", KR_SYN_DIST_NAME, {"CN=Pat.OU=Sales.O=Acme"}}}),
              KR_OK);
    std::int32_t stream = -1;
    ASSERT_EQ(
        KrDSOpenStream(ctx_, "CN=Pat.OU=Sales.O=Acme", "Login Script", KR_STREAM_WRITE, &stream),
        KR_OK);
    const std::string script(kScriptBytes, 'x');
    ASSERT_EQ(::write(stream, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(stream);
  }

  void TearDown() override {
    if (ctx_) KrDSFreeContext(ctx_);
    ::unsetenv("KTR_CLIENT_CONFIG");
  }

  // The administrator's password hash, made once: slow hashes are slow on purpose.
  static const std::string& AdminHash() {
    static const std::string hash = dircli::admin::HashPassword("secret");
    return hash;
  }

  RivizOutcome Riviz(const std::vector<std::string>& args) const {
    return RivizRunner(dir_.path(), config_).Run(args);
  }

  // Whether password is the entry's password (dn counted from the root).
  bool Verify(const char* dn, const char* password) const {
    return KrDSVerifyPassword(ctx_, 0, dn, password) == KR_OK;
  }

  // Writes a file with the given mode.
  std::string WriteFile(std::string_view name, std::string_view text, mode_t mode = 0600) const {
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  TempDir dir_;
  const std::string config_ = dir_.File("client.conf");

 private:
  struct Field {
    const char* name;
    std::uint32_t syntax;
    std::vector<const void*> records;
  };

  KrResult Add(const char* dn, const char* layout, const std::vector<Field>& fields = {}) {
    KrBufferHandle request = 0;
    EXPECT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
    KrResult r = KrDSInitBuffer(ctx_, KR_OP_ADD_ENTRY, request);
    if (r == KR_OK) r = KrDSPutFieldName(ctx_, request, "Object Class");
    if (r == KR_OK) r = KrDSPutFieldValue(ctx_, request, KR_SYN_CLASS_NAME, layout);
    for (const Field& f : fields) {
      if (r == KR_OK) r = KrDSPutFieldName(ctx_, request, f.name);
      for (const void* record : f.records) {
        if (r == KR_OK) r = KrDSPutFieldValue(ctx_, request, f.syntax, record);
      }
    }
    if (r == KR_OK) r = KrDSAddEntry(ctx_, dn, nullptr, 0, request);
    KrDSFreeBuffer(request);
    return r;
  }

  KrContextHandle ctx_ = 0;
};

}  // namespace riviz::testing
