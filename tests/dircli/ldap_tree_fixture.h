// LdapTreeFixture: a slapd of the test suite's own holding a small tree, configured for the client as the LDAP tree "LAB", and readers of the result buffers it answers.
//
// The tree, under the server's suffix ("[Root]"):
//   OU=People: CN=Pat Smith (inetOrgPerson, three descriptions, a photo of raw bytes, a
//              password hash),
//              CN=Kim (person only), UniqueID=pete (inetOrgPerson, cn "Pat Other"),
//              CN=Hostile (sn "*)(uid=*", description "a(b)\c"), CN=Alias to Pat (an alias)
//   OU=Groups: CN=Staff (groupOfNames of Pat and Kim)
//   OU=Big:    big_children() organizational roles "CN=Room 0000" on
// The client binds as the server's root DN. One server serves every test of a suite;
// AddMonitor gives it the counters of cn=Monitor.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/ldap/ldap_connection.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/value_codec.h"
#include "tests/dircli/tree_fixture.h"
#include "tests/support/slapd_server.h"

namespace dircli::testing {

// Owns one client buffer.
using LdapBuf = Buf;

// A field of a result as text: text syntaxes as they are, octet strings as their bytes,
// e-mail addresses as the address; other syntaxes as "#<syntax>".
struct ReadField {
  std::string name;
  uint32_t syntax = 0;
  std::vector<std::string> values;
  bool operator==(const ReadField&) const = default;
};

struct ReadEntry {
  std::string name;
  KrEntryInfo info{};
  std::vector<ReadField> fields;
};

template <int kBigChildren>
class LdapTreeFixture : public ::testing::Test {
 public:
  static constexpr const char* kTree = "LAB";

  static void SetUpTestSuite() {
    dir_ = std::make_unique<riviz::testing::TempDir>();
    server_ = std::make_unique<riviz::testing::SlapdServer>();
    const std::string s = "," + server_->suffix();
    std::string ldif = "dn: ou=People" + s +
                       "\nobjectClass: organizationalUnit\nou: People\n\n"
                       "dn: cn=Pat Smith,ou=People" +
                       s +
                       "\nobjectClass: inetOrgPerson\ncn: Pat Smith\nsn: Smith\ngivenName: Pat\n"
                       "mail: pat@riviz.test\ntelephoneNumber: +1 555 0100\n"
                       "description: first\ndescription: second\ndescription: third\n"
                       "jpegPhoto:: AP8BAgM=\n"  // 00 ff 01 02 03
                       "userPassword: {SSHA}c2VjcmV0c2FsdHNhbHRzYWx0\n\n"
                       "dn: cn=Kim,ou=People" +
                       s +
                       "\nobjectClass: person\ncn: Kim\nsn: Jones\n\n"
                       "dn: uid=pete,ou=People" +
                       s +
                       "\nobjectClass: inetOrgPerson\nuid: pete\ncn: Pat Other\nsn: Smith\n\n"
                       "dn: cn=Hostile,ou=People" +
                       s +
                       "\nobjectClass: person\ncn: Hostile\nsn: *)(uid=*\ndescription: a(b)\\c\n\n"
                       "dn: cn=Alias to Pat,ou=People" +
                       s +
                       "\nobjectClass: alias\nobjectClass: extensibleObject\ncn: Alias to Pat\n"
                       "aliasedObjectName: cn=Pat Smith,ou=People" +
                       s +
                       "\n\n"
                       "dn: ou=Groups" +
                       s +
                       "\nobjectClass: organizationalUnit\nou: Groups\n\n"
                       "dn: cn=Staff,ou=Groups" +
                       s +
                       "\nobjectClass: groupOfNames\ncn: Staff\n"
                       "member: cn=Pat Smith,ou=People" +
                       s + "\nmember: cn=Kim,ou=People" + s +
                       "\n\n"
                       "dn: ou=Big" +
                       s + "\nobjectClass: organizationalUnit\nou: Big\n\n";
    for (int i = 0; i < kBigChildren; ++i) {
      char room[32];
      std::snprintf(room, sizeof room, "Room %04d", i);
      ldif += "dn: cn=" + std::string(room) + ",ou=Big" + s +
              "\nobjectClass: organizationalRole\ncn: " + room + "\n\n";
    }
    server_->Add(ldif);
    const std::string password = dir_->File("root.pw");
    server_->WriteRootPasswordFile(password);
    Configure(10);
    setenv("KTR_CLIENT_CONFIG", dir_->File("client.conf").c_str(), 1);
  }

  // Writes the client configuration with this timeout for the tree; contexts made after it
  // see it, and their connections are opened under it.
  static void Configure(uint32_t timeout_seconds) {
    admin::ClientConfig config;
    admin::TreeConfig tree;
    tree.name = kTree;
    tree.ldap_uris = {server_->uri()};
    tree.ldap_base = server_->suffix();
    tree.login_dn = server_->root_dn();
    tree.password_file = dir_->File("root.pw");
    tree.timeout_seconds = timeout_seconds;
    config.trees.push_back(tree);
    config.default_tree = kTree;
    std::string error;
    ASSERT_TRUE(admin::SaveClientConfig(dir_->File("client.conf"), config, &error)) << error;
    static int64_t serial = 0;
    struct timespec times[2] = {{0, UTIME_NOW}, {++serial, 0}};
    utimensat(AT_FDCWD, dir_->File("client.conf").c_str(), times, 0);
  }

  static void TearDownTestSuite() {
    unsetenv("KTR_CLIENT_CONFIG");
    server_.reset();
    dir_.reset();
  }

  void TearDown() override {
    for (KrContextHandle c : contexts_) KrDSFreeContext(c);
  }

  static riviz::testing::SlapdServer& server() { return *server_; }

  // Gives the server its counters (cn=Monitor), which show what it sent and was asked.
  static void AddMonitor() {
    server_->Modify(
        "dn: olcDatabase=monitor,cn=config\nchangetype: add\nobjectClass: olcDatabaseConfig\n"
        "olcDatabase: monitor\nolcAccess: to * by * read\n");
  }
  // A counter below cn=Monitor (AddMonitor), read on a connection of the test's own.
  static uint64_t MonitorCounter(const std::string& entry, const std::string& attribute) {
    ldap::ServerConfig config;
    config.uris = {server_->uri()};
    config.timeout_seconds = 5;
    auto conn = ldap::LdapConnection::Open(config, 0);
    EXPECT_TRUE(conn.ok()) << conn.status().detail();
    if (!conn.ok()) return 0;
    ldap::SearchRequest request;
    request.base = entry + ",cn=Monitor";
    request.attributes = {attribute};
    auto answer = ldap::SearchWhole(**conn, request, "reading " + entry);
    EXPECT_TRUE(answer.ok()) << answer.status().detail();
    if (!answer.ok() || answer->entries.empty()) return 0;
    const ldap::LdapAttribute* a = answer->entries[0].Find(attribute);
    return a && !a->values.empty() ? std::stoull(a->values[0]) : 0;
  }
  // The entries the server has sent since it started.
  static uint64_t EntriesSent() {
    return MonitorCounter("cn=Entries,cn=Statistics", "monitorCounter");
  }
  static constexpr int big_children() { return kBigChildren; }

  // A context on the tree, names counted from the root; following aliases by default.
  KrContextHandle Ctx(uint32_t flags = KR_CTX_FLAG_DEREF_ALIASES) {
    KrContextHandle c = 0;
    EXPECT_EQ(KrDSCreateContext(&c), KR_OK);
    contexts_.push_back(c);
    EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_TREE, kTree), KR_OK);
    EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_FLAGS, &flags), KR_OK);
    return c;
  }

  static std::string Detail(KrContextHandle c) {
    char text[1024] = {};
    KrDSGetErrorDetail(c, text, sizeof text);
    return text;
  }

  // The text of the value at the reader's place (see ReadField).
  static std::string ValueText(KrContextHandle c, KrBufferHandle out, uint32_t syntax) {
    uint32_t size = 0;
    EXPECT_EQ(KrDSComputeValueSize(c, out, syntax, &size), KR_OK);
    std::vector<uint64_t> block(size / 8 + 1);
    EXPECT_EQ(KrDSGetFieldValue(c, out, syntax, block.data()), KR_OK);
    const void* record = block.data();
    if (IsTextSyntax(syntax)) return static_cast<const char*>(record);
    if (syntax == KR_SYN_OCTET_STRING) {
      auto* r = static_cast<const KrOctetStringRecord*>(record);
      return std::string(reinterpret_cast<const char*>(r->data), r->length);
    }
    if (syntax == KR_SYN_EMAIL_ADDRESS)
      return static_cast<const KrEMailAddressRecord*>(record)->address;
    return "#" + std::to_string(syntax);
  }

  // The next count fields of a result at the reader's place.
  static std::vector<ReadField> FieldsAt(KrContextHandle c, KrBufferHandle out, uint32_t count) {
    std::vector<ReadField> fields;
    for (uint32_t f = 0; f < count; ++f) {
      char name[KR_MAX_SCHEMA_NAME_BYTES] = {};
      uint32_t values = 0, syntax = 0;
      EXPECT_EQ(KrDSGetFieldName(c, out, name, &values, &syntax), KR_OK);
      ReadField field{name, syntax, {}};
      for (uint32_t v = 0; v < values; ++v) {
        uint32_t size = 0;
        // With names only the buffer holds no values: the count stands for them.
        if (KrDSComputeValueSize(c, out, syntax, &size) != KR_OK) break;
        field.values.push_back(ValueText(c, out, syntax));
      }
      if (field.values.empty()) field.values.assign(values, "");
      fields.push_back(std::move(field));
    }
    return fields;
  }

  // The fields of a read's result buffer.
  static std::vector<ReadField> Fields(KrContextHandle c, KrBufferHandle out) {
    uint32_t count = 0;
    EXPECT_EQ(KrDSGetFieldCount(c, out, &count), KR_OK);
    return FieldsAt(c, out, count);
  }

  // The entries of a listing's or search's result buffer, with their fields.
  static std::vector<ReadEntry> Entries(KrContextHandle c, KrBufferHandle out) {
    std::vector<ReadEntry> entries;
    uint32_t count = 0;
    EXPECT_EQ(KrDSGetEntryCount(c, out, &count), KR_OK);
    for (uint32_t i = 0; i < count; ++i) {
      ReadEntry e;
      char name[KR_MAX_DN_BYTES] = {};
      uint32_t fields = 0;
      EXPECT_EQ(KrDSGetEntryName(c, out, name, &fields, &e.info), KR_OK);
      e.name = name;
      e.fields = FieldsAt(c, out, fields);
      entries.push_back(std::move(e));
    }
    return entries;
  }

  // Every entry of a listing (which: 0 children, 1 of layout, 2 containers), call after call.
  std::vector<ReadEntry> ListAll(KrContextHandle c, const char* parent, int which,
                                 const char* layout = nullptr, uint32_t size = 4096,
                                 int* calls = nullptr) {
    LdapBuf out(size);
    std::vector<ReadEntry> all;
    int32_t iteration = -1;
    int made = 0;
    do {
      KrResult r = which == 2 ? KrDSListContainers(c, parent, &iteration, out)
                   : which == 1
                       ? KrDSListChildrenEx(c, parent, layout, nullptr, nullptr, &iteration, out)
                       : KrDSListChildren(c, parent, &iteration, out);
      EXPECT_EQ(r, KR_OK) << Detail(c);
      if (r != KR_OK) break;
      ++made;
      for (ReadEntry& e : Entries(c, out)) all.push_back(std::move(e));
    } while (iteration != -1);
    if (calls) *calls = made;
    return all;
  }

  static std::vector<std::string> Names(const std::vector<ReadEntry>& entries) {
    std::vector<std::string> names;
    for (const ReadEntry& e : entries) names.push_back(e.name);
    return names;
  }

 private:
  static inline std::unique_ptr<riviz::testing::TempDir> dir_;
  static inline std::unique_ptr<riviz::testing::SlapdServer> server_;
  std::vector<KrContextHandle> contexts_;
};

}  // namespace dircli::testing
