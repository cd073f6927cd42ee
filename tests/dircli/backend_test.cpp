// Every tree operation goes to the backend the tree's configuration names: a tree with LDAP servers is never answered by the store.
#include "dircli/backend.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dircli/context.h"
#include "dircli/store/connection_pool.h"
#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

// Whether this process holds the file at path open: the store's pool keeps each connection's
// database file open from its first use on.
bool HeldOpen(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(fd.path(), unreadable) == target) return true;
  }
  return false;
}

class BackendTest : public TreeFixture {
 protected:
  // Users for the calls that change one, each its own; then the thread's store connection is
  // closed, so that whatever opens the store again shows.
  void SetUp() override {
    TreeFixture::SetUp();
    for (const char* dn : {"CN=P0.O=Acme", "CN=P1.O=Acme", "CN=P2.O=Acme", "CN=P3.O=Acme"}) {
      ASSERT_EQ(AddUser(dn), KR_OK) << dn;
    }
    KrDSFreeContext(ctx_);
    contexts_.clear();
    ctx_ = 0;
    store::DropPooledStore(store_path_);
  }

  // A context whose tree names LDAP servers (a closed loopback port) and still its store, so
  // that any call the store answered would succeed.
  KrContextHandle LdapCtx() {
    KrContextHandle handle = Ctx();
    Context* ctx = FindContext(handle);
    auto config = std::make_shared<ClientConfig>(*ctx->config);
    config->trees[0].ldap_uris = {"ldap://127.0.0.1:1"};
    config->trees[0].ldap_base = "o=acme";
    ctx->config = std::move(config);
    return handle;
  }
};

TEST_F(BackendTest, AnLdapTreeIsNeverAnsweredByTheStore) {
  ctx_ = LdapCtx();  // the fixture's helpers act on the LDAP tree from here on
  const KrContextHandle c = ctx_;
  Buf out(65536);
  int32_t iteration = -1;
  const std::vector<std::pair<const char*, std::function<KrResult()>>> calls = {
      {"WhoAmI",
       [&] {
         char name[KR_MAX_DN_BYTES];
         return KrDSWhoAmI(c, name);
       }},
      {"VerifyPassword", [&] { return KrDSVerifyPassword(c, 0, "CN=Admin.O=Acme", "secret"); }},
      {"GenerateKeyPair", [&] { return KrDSGenerateKeyPair(c, "CN=P0.O=Acme", "pw", 0); }},
      {"ReadEntryInfo", [&] { return KrDSReadEntryInfo(c, "O=Acme", nullptr, nullptr); }},
      {"ReadEntry",
       [&] { return KrDSReadEntry(c, "O=Acme", KR_INFO_NAMES, 1, 0, &iteration, out); }},
      {"ListChildren", [&] { return KrDSListChildren(c, "O=Acme", &iteration, out); }},
      {"ListChildrenEx",
       [&] { return KrDSListChildrenEx(c, "O=Acme", "User", nullptr, nullptr, &iteration, out); }},
      {"ListContainers", [&] { return KrDSListContainers(c, "[Root]", &iteration, out); }},
      {"Search",
       [&] {
         return KrDSSearch(c, "[Root]", KR_SCOPE_SUBTREE, KR_INFO_NAMES, 1, 0, 0, &iteration, out);
       }},
      {"AddEntry", [&] { return AddUser("CN=Probe.O=Acme"); }},
      {"ModifyEntry",
       [&] {
         return Modify("CN=P0.O=Acme", {{KR_CHANGE_ADD_VALUE, "Description", {"x"}}});
       }},
      {"RenameEntry", [&] { return KrDSRenameEntry(c, "CN=P1.O=Acme", "CN=P5", 1); }},
      {"MoveEntry", [&] { return KrDSMoveEntry(c, "CN=P2.O=Acme", "O=Acme", "CN=P6"); }},
      {"RemoveEntry", [&] { return KrDSRemoveEntry(c, "CN=P3.O=Acme"); }},
      {"OpenStream",
       [&] {
         int32_t fd = -1;
         KrResult r = KrDSOpenStream(c, "CN=P0.O=Acme", "Login Script", KR_STREAM_WRITE, &fd);
         if (r == KR_OK) KrDSCloseStream(fd);
         return r;
       }},
      {"ReadLayoutDefs",
       [&] { return KrDSReadLayoutDefs(c, KR_SCHEMA_INFO_NAMES, 1, 0, &iteration, out); }},
      {"ReadFieldTypeDefs",
       [&] { return KrDSReadFieldTypeDefs(c, KR_SCHEMA_INFO_NAMES, 1, 0, &iteration, out); }},
      {"DefineFieldType",
       [&] {
         KrFieldTypeDefRecord def{};
         def.syntax = KR_SYN_CI_STRING;
         def.upperLimit = 0xFFFFFFFFu;
         return KrDSDefineFieldType(c, "Probe Field", &def);
       }},
      {"AddOptionalFields",
       [&] {
         Buf request(4096);
         EXPECT_EQ(KrDSInitBuffer(c, KR_OP_ADD_OPTIONAL_FIELDS, request), KR_OK);
         EXPECT_EQ(KrDSPutFieldName(c, request, "Surname"), KR_OK);
         return KrDSAddOptionalFields(c, "Group", request);
       }},
      {"ItrCreateList",
       [&] {
         KrIteratorHandle it = 0;
         KrResult r = KrDSItrCreateList(c, "O=Acme", nullptr, "_BaseClass,_RDN", &it);
         if (r == KR_OK) KrDSItrDestroy(it);
         return r;
       }},
  };
  for (const auto& [name, call] : calls) {
    iteration = -1;
    EXPECT_NE(call(), KR_OK) << name;
  }
  EXPECT_FALSE(HeldOpen(store_path_)) << "the store was opened";

  // The probe sees the store once a context on the store's own configuration reads it.
  ctx_ = Ctx();
  Info("O=Acme");
  EXPECT_TRUE(HeldOpen(store_path_));
}

}  // namespace
}  // namespace dircli::testing
