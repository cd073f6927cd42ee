// TreeFixture: a fresh temporary tree per test, configured for the client and logged in as its administrator.
//
// The tree "ACME" holds O=Acme and CN=Admin.O=Acme (password "secret"). KTR_CLIENT_CONFIG
// points at a configuration in the test's own folder. Contexts and buffers made through the
// helpers are freed at the end of the test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/store/store.h"
#include "tests/support/temp_dir.h"

namespace dircli::testing {

// Owns one client buffer.
class Buf {
 public:
  explicit Buf(uint32_t size) { EXPECT_EQ(KrDSAllocBuffer(size, &handle_), KR_OK); }
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  ~Buf() { KrDSFreeBuffer(handle_); }
  operator KrBufferHandle() const { return handle_; }  // NOLINT: used like the handle

 private:
  KrBufferHandle handle_ = 0;
};

struct TextField {
  std::string name;
  std::vector<std::string> values;
  uint32_t syntax = KR_SYN_CI_STRING;
};

class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateTree("ACME", "O=Acme", store_path_ = dir_.File("acme.ktr"));
    password_file_ = dir_.File("admin.pw");
    WriteFile(password_file_, "secret\n", 0600);
    config_.default_tree = "ACME";
    config_.trees.push_back({"ACME", store_path_, "CN=Admin.O=Acme", password_file_});
    SaveConfig();
    setenv("KTR_CLIENT_CONFIG", dir_.File("client.conf").c_str(), 1);
  }

  void TearDown() override {
    for (KrContextHandle c : contexts_) KrDSFreeContext(c);
    unsetenv("KTR_CLIENT_CONFIG");
  }

  static const std::string& AdminHash() {
    static const std::string hash = admin::HashPassword("secret");
    return hash;
  }

  static void CreateTree(const std::string& tree, const std::string& org, const std::string& path) {
    std::string error;
    ASSERT_EQ(admin::CreateTree(admin::NewTree{tree, path, org, {}}, AdminHash(), &error), 0)
        << error;
  }

  static void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }

  // A bulk load of the tree as its administrator; null, the failure reported, when none opens.
  static std::unique_ptr<admin::BulkLoad> OpenLoad() {
    std::unique_ptr<admin::BulkLoad> load;
    const admin::Outcome opened = admin::BulkLoad::Open("ACME", &load);
    EXPECT_TRUE(opened.ok()) << opened.detail;
    return load;
  }

  // Rewrites the configuration with a new modification time, so the next context sees it.
  void SaveConfig() {
    std::string error;
    ASSERT_TRUE(admin::SaveClientConfig(dir_.File("client.conf"), config_, &error)) << error;
    struct timespec times[2] = {{0, UTIME_NOW}, {++config_serial_, 0}};
    utimensat(AT_FDCWD, dir_.File("client.conf").c_str(), times, 0);
  }

  // A context on the tree, following aliases, with names counted from the root.
  KrContextHandle Ctx(uint32_t flags = KR_CTX_FLAG_DEREF_ALIASES) {
    KrContextHandle c = 0;
    EXPECT_EQ(KrDSCreateContext(&c), KR_OK);
    contexts_.push_back(c);
    EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_TREE, "ACME"), KR_OK);
    EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "[Root]"), KR_OK);
    EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_FLAGS, &flags), KR_OK);
    return c;
  }

  KrContextHandle ctx() {
    if (!ctx_) ctx_ = Ctx();
    return ctx_;
  }

  // Adds an entry of layout with text fields; returns the client's result.
  KrResult Add(const std::string& dn, const std::string& layout,
               const std::vector<TextField>& fields = {}) {
    Buf request(65536);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_ADD_ENTRY, request), KR_OK);
    EXPECT_EQ(KrDSPutFieldName(ctx(), request, "Object Class"), KR_OK);
    EXPECT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_CLASS_NAME, layout.c_str()), KR_OK);
    for (const TextField& f : fields) {
      EXPECT_EQ(KrDSPutFieldName(ctx(), request, f.name.c_str()), KR_OK);
      for (const std::string& v : f.values) {
        EXPECT_EQ(KrDSPutFieldValue(ctx(), request, f.syntax, v.c_str()), KR_OK);
      }
    }
    return KrDSAddEntry(ctx(), dn.c_str(), nullptr, 0, request);
  }

  KrResult AddUser(const std::string& dn, const std::string& surname = "Doe") {
    return Add(dn, "User", {{"Surname", {surname}}});
  }

  // One modify request of (change, field, text values) records.
  struct Change {
    uint32_t type;
    std::string field;
    std::vector<std::string> values;
    uint32_t syntax = KR_SYN_CI_STRING;
  };
  KrResult Modify(const std::string& dn, const std::vector<Change>& changes) {
    Buf request(65536);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_MODIFY_ENTRY, request), KR_OK);
    for (const Change& c : changes) {
      EXPECT_EQ(KrDSPutChange(ctx(), request, c.type, c.field.c_str()), KR_OK);
      for (const std::string& v : c.values) {
        EXPECT_EQ(KrDSPutFieldValue(ctx(), request, c.syntax, v.c_str()), KR_OK);
      }
    }
    return KrDSModifyEntry(ctx(), dn.c_str(), nullptr, 0, request);
  }

  // The text values of one field, or the client's failure in *result.
  std::vector<std::string> Texts(const std::string& dn, const std::string& field,
                                 KrResult* result = nullptr, uint32_t result_size = 4096) {
    std::vector<std::string> texts;
    Buf request(4096), out(result_size);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ, request), KR_OK);
    EXPECT_EQ(KrDSPutFieldName(ctx(), request, field.c_str()), KR_OK);
    int32_t iteration = -1;
    do {
      KrResult r =
          KrDSReadEntry(ctx(), dn.c_str(), KR_INFO_NAMES_VALUES, 0, request, &iteration, out);
      if (result) *result = r;
      if (r != KR_OK) return texts;
      uint32_t count = 0, values = 0, syntax = 0;
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      EXPECT_EQ(KrDSGetFieldCount(ctx(), out, &count), KR_OK);
      EXPECT_EQ(count, 1u);
      EXPECT_EQ(KrDSGetFieldName(ctx(), out, name, &values, &syntax), KR_OK);
      for (uint32_t i = 0; i < values; ++i) {
        uint32_t size = 0;
        EXPECT_EQ(KrDSComputeValueSize(ctx(), out, syntax, &size), KR_OK);
        std::string block(size, '\0');
        EXPECT_EQ(KrDSGetFieldValue(ctx(), out, syntax, block.data()), KR_OK);
        texts.emplace_back(block.c_str());
      }
    } while (iteration != -1);
    return texts;
  }

  // The fields a read of every field names, with their value counts, in the order given.
  std::vector<std::pair<std::string, uint32_t>> AllFields(const std::string& dn,
                                                          uint32_t result_size = 256) {
    std::vector<std::pair<std::string, uint32_t>> fields;
    Buf out(result_size);
    int32_t iteration = -1;
    do {
      EXPECT_EQ(KrDSReadEntry(ctx(), dn.c_str(), KR_INFO_NAMES, 1, 0, &iteration, out), KR_OK);
      uint32_t count = 0;
      EXPECT_EQ(KrDSGetFieldCount(ctx(), out, &count), KR_OK);
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_SCHEMA_NAME_BYTES];
        uint32_t values = 0, syntax = 0;
        EXPECT_EQ(KrDSGetFieldName(ctx(), out, name, &values, &syntax), KR_OK);
        fields.emplace_back(name, values);
      }
    } while (iteration > 0);  // a failed read leaves it as it was
    return fields;
  }

  KrEntryInfo Info(const std::string& dn, KrResult expected = KR_OK,
                   std::string* name_out = nullptr) {
    KrEntryInfo info{};
    char name[KR_MAX_DN_BYTES] = "";
    EXPECT_EQ(KrDSReadEntryInfo(ctx(), dn.c_str(), name, &info), expected) << dn;
    if (name_out) *name_out = name;
    return info;
  }

  // Relative names of the children of dn, each listing pass through a buffer of size bytes.
  std::vector<std::string> Children(const std::string& dn, uint32_t size = 4096,
                                    const char* layout = nullptr) {
    std::vector<std::string> names;
    Buf out(size);
    int32_t iteration = -1;
    do {
      KrResult r =
          layout ? KrDSListChildrenEx(ctx(), dn.c_str(), layout, nullptr, nullptr, &iteration, out)
                 : KrDSListChildren(ctx(), dn.c_str(), &iteration, out);
      EXPECT_EQ(r, KR_OK);
      if (r != KR_OK) break;
      uint32_t count = 0;
      EXPECT_EQ(KrDSGetEntryCount(ctx(), out, &count), KR_OK);
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_DN_BYTES];
        uint32_t fields = 0;
        KrEntryInfo info{};
        EXPECT_EQ(KrDSGetEntryName(ctx(), out, name, &fields, &info), KR_OK);
        names.emplace_back(name);
      }
    } while (iteration != -1);
    return names;
  }

  // Adds n users "CN=<prefix><i>" under parent in one transaction straight into the store:
  // big trees for listings without paying a durable add each. It drives the store's own code,
  // so a test that calls it links dircli_core.
  void BulkUsers(const std::vector<std::string>& parent_path, int n,
                 const std::string& prefix = "U") {
    auto st = dircli::store::Store::Open(store_path_);
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE((*st)->Begin(true).ok());
    auto schema = (*st)->CurrentSchema();
    ASSERT_TRUE(schema.ok());
    auto entry = (*st)->Root();
    ASSERT_TRUE(entry.ok());
    int64_t parent = entry->id;
    for (const std::string& rdn : parent_path) {
      auto child = (*st)->Child(parent, rdn);
      ASSERT_TRUE(child.ok()) << rdn;
      parent = child->id;
    }
    int64_t user = (*schema)->Layout("User")->id;
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE((*st)->InsertEntry(parent, "CN=" + prefix + std::to_string(i), user, 0).ok());
    }
    ASSERT_TRUE((*st)->Commit().ok());
  }

  riviz::testing::TempDir dir_;
  std::string store_path_, password_file_;
  admin::ClientConfig config_;
  std::vector<KrContextHandle> contexts_;
  KrContextHandle ctx_ = 0;
  long config_serial_ = 1000000;
};

}  // namespace dircli::testing
