// The schema calls on an LDAP tree against a server of the test's own: the server's schema read through the client, definitions made and removed through cn=config, and the refusal for a login that may not.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "tests/dircli/schema_reads.h"
#include "tests/dircli/tree_contexts.h"
#include "tests/support/slapd_server.h"
#include "tests/support/temp_dir.h"

namespace dircli::testing {
namespace {

using riviz::testing::SlapdServer;
using riviz::testing::TempDir;

// A login of the suffix that may read it but not the server's configuration.
constexpr const char* kReaderDn = "cn=reader,dc=riviz,dc=test";

// Each test gets a server of its own and a client configuration with two trees on it, LAB and
// READER, which differ only in their login. A refusal under READER is therefore a matter of
// rights.
class LdapSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.WriteRootPasswordFile(dir_.File("root.pw"));
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before its mode is narrowed and the client opens it.
    std::ofstream(dir_.File("reader.pw")) << "reader-secret\n";
    chmod(dir_.File("reader.pw").c_str(), 0600);
    // The entry holds a hash made from the same text as the password file. A throw here is fatal,
    // and gtest then skips the test body.
    ASSERT_NO_THROW(server_.Add("dn: " + std::string(kReaderDn) +
                                "\nobjectClass: person\ncn: reader\nsn: Reader\nuserPassword: " +
                                SlapdServer::SshaHash("reader-secret") + "\n"));
    admin::ClientConfig config;
    config.default_tree = "LAB";
    // The braced list needs both tuples to have one type, hence the std::string around kReaderDn.
    for (auto [tree, login, password] :
         {std::tuple{"LAB", server_.root_dn(), dir_.File("root.pw")},
          std::tuple{"READER", std::string(kReaderDn), dir_.File("reader.pw")}}) {
      admin::TreeConfig t{tree, "", login, password};
      t.ldap_uris = {server_.uri()};
      t.ldap_base = server_.suffix();
      t.timeout_seconds = 5;
      config.trees.push_back(t);
    }
    TreeContexts::Save(dir_.File("client.conf"), config);
  }

  KrContextHandle Ctx(const char* tree = "LAB") { return contexts_.Open(tree); }
  static std::string Detail(KrContextHandle c) { return TreeContexts::Detail(c); }

  // The result points into the vector passed in, which must stay alive while the record is read; a
  // temporary will do only for a comparison with null in the same expression. Null means no such
  // field, and case counts.
  static const KrFieldTypeDefRecord* FindField(
      const std::vector<std::pair<std::string, KrFieldTypeDefRecord>>& fields,
      const std::string& name) {
    auto it = std::ranges::find_if(fields, [&](const auto& f) { return f.first == name; });
    return it == fields.end() ? nullptr : &it->second;
  }

  // Defines a layout with the given lists (base, containment, naming, mandatory, optional).
  static KrResult DefineLayout(KrContextHandle c, const char* name, uint32_t flags,
                               const std::vector<std::vector<std::string>>& lists) {
    Buf request(4096);
    EXPECT_EQ(KrDSInitBuffer(c, KR_OP_DEFINE_LAYOUT, request), KR_OK);
    // The lists are told apart by position alone, so an empty one is begun as well: {{},
    // {"Organizational Unit"}} leaves the base list empty and fills containment. Lists missing at
    // the end are not begun.
    for (const auto& list : lists) {
      EXPECT_EQ(KrDSBeginItemList(c, request), KR_OK);
      for (const std::string& item : list) EXPECT_EQ(KrDSPutItem(c, request, item.c_str()), KR_OK);
    }
    KrLayoutDefRecord def{};
    def.flags = flags;
    return KrDSDefineLayout(c, name, &def, request);
  }

  // Members are destroyed in reverse order, so the password files and the configuration in dir_
  // outlast both the contexts and the server.
  TempDir dir_;
  SlapdServer server_;
  TreeContexts contexts_;  // last, so its contexts go before the server
};

TEST_F(LdapSchemaTest, TheServersSchemaReadsAsLayoutsAndFieldTypes) {
  KrContextHandle c = Ctx();
  std::vector<LayoutRead> layouts;
  // Layouts come back in the order asked for, and "user" finds User.
  ASSERT_EQ(ReadLayouts(c, {"user", "Person", "posixAccount"}, 4096, &layouts), KR_OK) << Detail(c);
  ASSERT_EQ(layouts.size(), 3u);
  EXPECT_EQ(layouts[0].name, "User");
  EXPECT_EQ(layouts[0].flags, KR_LAYOUT_CREATABLE | KR_LAYOUT_NOT_REMOVABLE);
  EXPECT_EQ(layouts[0].lists[0], std::vector<std::string>{"Organizational Person"});
  // Only the class's own mandatory fields are listed here. Object Class, which top requires, is
  // absent, whereas the mandatory member of the map's LayoutDef includes inherited ones.
  EXPECT_EQ(layouts[1].lists[3], (std::vector<std::string>{"Surname", "CN"}));
  // A class only the server knows keeps its LDAP name.
  EXPECT_EQ(layouts[2].name, "posixAccount");
  EXPECT_EQ(layouts[2].flags, KR_LAYOUT_NOT_REMOVABLE);  // auxiliary
  EXPECT_TRUE(std::ranges::count(layouts[2].lists[3], "uidNumber"));

  std::vector<LayoutRead> all;
  ASSERT_EQ(ReadLayouts(c, {}, 2048, &all), KR_OK);  // in several buffers
  EXPECT_GT(all.size(), 30u);
  EXPECT_TRUE(std::ranges::any_of(all, [](const LayoutRead& l) { return l.name == "Top"; }));

  auto fields = ReadFieldTypes(c);
  const KrFieldTypeDefRecord* surname = FindField(fields, "Surname");
  ASSERT_NE(surname, nullptr);
  EXPECT_EQ(surname->syntax, uint32_t{KR_SYN_CI_STRING});
  const KrFieldTypeDefRecord* uid_number = FindField(fields, "uidNumber");
  ASSERT_NE(uid_number, nullptr);
  EXPECT_EQ(uid_number->syntax, uint32_t{KR_SYN_INTEGER});
  EXPECT_EQ(uid_number->flags, KR_FIELD_SINGLE_VALUED | KR_FIELD_NOT_REMOVABLE);
  EXPECT_EQ(FindField(fields, "userPassword"), nullptr);

  std::vector<LayoutRead> none;
  // An unknown name is an error of its own, not an empty result.
  EXPECT_EQ(ReadLayouts(c, {"No Such Layout"}, 4096, &none), KR_ERR_LAYOUT_NOT_FOUND);
}

// The steps depend on one another: the field type is defined before the layout that names it, an
// entry then uses both, and removal runs the other way.
TEST_F(LdapSchemaTest, DefinitionsGoThroughTheServersConfigurationAndComeOutAgain) {
  KrContextHandle c = Ctx();
  KrFieldTypeDefRecord def{};
  def.flags = KR_FIELD_SINGLE_VALUED;
  def.syntax = KR_SYN_TEL_NUMBER;
  def.upperLimit = 32;
  ASSERT_EQ(KrDSDefineFieldType(c, "Badge Number", &def), KR_OK) << Detail(c);
  // Names that differ only in case clash.
  EXPECT_EQ(KrDSDefineFieldType(c, "badge number", &def), KR_ERR_FIELD_EXISTS);
  // The record is reused with a syntax that has no LDAP form, so there is nothing the server could
  // be given for it.
  def.syntax = KR_SYN_NET_ADDRESS;
  EXPECT_EQ(KrDSDefineFieldType(c, "Net", &def), KR_ERR_SYNTAX_VIOLATION);

  // Seen at once, as defined, though the server writes it as an attribute type of its own.
  auto fields = ReadFieldTypes(c);
  const KrFieldTypeDefRecord* badge = FindField(fields, "Badge Number");
  ASSERT_NE(badge, nullptr);
  // KR_FIELD_NOT_REMOVABLE is absent, unlike with the server's own uidNumber, and the removal
  // further down succeeds.
  EXPECT_EQ(badge->flags, KR_FIELD_SINGLE_VALUED);
  EXPECT_EQ(badge->syntax, uint32_t{KR_SYN_TEL_NUMBER});
  EXPECT_EQ(badge->upperLimit, 32u);

  ASSERT_EQ(DefineLayout(c, "Badge", KR_LAYOUT_CREATABLE,
                         {{}, {"Organizational Unit"}, {"CN"}, {"CN"}, {"Badge Number"}}),
            KR_OK)
      << Detail(c);
  EXPECT_EQ(DefineLayout(c, "Badge", 0, {}), KR_ERR_LAYOUT_EXISTS);
  // A base has to name a known layout and a mandatory item a known field; the code tells which of
  // the two was not found.
  EXPECT_EQ(DefineLayout(c, "Other", 0, {{"No Base"}}), KR_ERR_LAYOUT_NOT_FOUND);
  EXPECT_EQ(DefineLayout(c, "Other", 0, {{}, {}, {}, {"No Field"}}), KR_ERR_FIELD_NOT_FOUND);
  std::vector<LayoutRead> read;
  ASSERT_EQ(ReadLayouts(c, {"Badge"}, 4096, &read), KR_OK);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].flags, KR_LAYOUT_CREATABLE);
  // The base list was sent empty and comes back as Top.
  EXPECT_EQ(read[0].lists[0], std::vector<std::string>{"Top"});
  EXPECT_EQ(read[0].lists[1], std::vector<std::string>{"Organizational Unit"});
  EXPECT_EQ(read[0].lists[2], std::vector<std::string>{"CN"});
  EXPECT_EQ(read[0].lists[3], std::vector<std::string>{"CN"});
  EXPECT_EQ(read[0].lists[4], std::vector<std::string>{"Badge Number"});

  // The server takes entries of the new class with the new attribute.
  ASSERT_NO_THROW(
      server_.Add("dn: cn=b1,dc=riviz,dc=test\nobjectClass: Badge\ncn: b1\n"
                  "badgeNumber: +1 555 0100\n"));
  EXPECT_EQ(KrDSRemoveFieldType(c, "Badge Number"), KR_ERR_IN_USE);  // the layout names it
  EXPECT_EQ(KrDSRemoveLayout(c, "Badge"), KR_ERR_IN_USE);            // it has an entry
  // Both removals give the same code, so the detail text is what shows that an entry held the
  // layout.
  EXPECT_NE(Detail(c).find("has entries"), std::string::npos) << Detail(c);
  ASSERT_NO_THROW(server_.Modify("dn: cn=b1,dc=riviz,dc=test\nchangetype: delete\n"));

  // The layout goes first: while it names the field type, removing that gives KR_ERR_IN_USE, as
  // above.
  ASSERT_EQ(KrDSRemoveLayout(c, "Badge"), KR_OK) << Detail(c);
  ASSERT_EQ(KrDSRemoveFieldType(c, "Badge Number"), KR_OK) << Detail(c);
  EXPECT_EQ(FindField(ReadFieldTypes(c), "Badge Number"), nullptr);
  EXPECT_EQ(ReadLayouts(c, {"Badge"}, 4096, &read), KR_ERR_LAYOUT_NOT_FOUND);
  // The server's own schema stays.
  EXPECT_EQ(KrDSRemoveFieldType(c, "Surname"), KR_ERR_NOT_REMOVABLE);
  EXPECT_EQ(KrDSRemoveLayout(c, "User"), KR_ERR_NOT_REMOVABLE);
  EXPECT_EQ(KrDSRemoveLayout(c, "Badge"), KR_ERR_LAYOUT_NOT_FOUND);
}

TEST_F(LdapSchemaTest, ALoginWithoutConfigurationRightsIsRefusedAndChangesNothing) {
  KrContextHandle reader = Ctx("READER");
  KrFieldTypeDefRecord def{};
  def.syntax = KR_SYN_CI_STRING;
  def.upperLimit = 0xFFFFFFFFu;
  ASSERT_EQ(KrDSDefineFieldType(reader, "Reader Field", &def), KR_ERR_NO_RIGHTS);
  EXPECT_NE(Detail(reader).find("the LDAP server does not let this login change its schema"),
            std::string::npos)
      << Detail(reader);
  EXPECT_EQ(DefineLayout(reader, "Reader Layout", KR_LAYOUT_CREATABLE, {}), KR_ERR_NO_RIGHTS);
  // It reads the schema still, and nothing was defined.
  EXPECT_EQ(FindField(ReadFieldTypes(reader), "Reader Field"), nullptr);
  // Read through the administrator's login as well, so that a definition hidden from the reader
  // alone would show.
  EXPECT_EQ(FindField(ReadFieldTypes(Ctx()), "Reader Field"), nullptr);
  // What the administrator defined the reader may not remove.
  KrContextHandle admin = Ctx();
  // The same record the reader was refused with goes through for the administrator, so the login
  // and not the definition was the cause.
  ASSERT_EQ(KrDSDefineFieldType(admin, "Admin Field", &def), KR_OK) << Detail(admin);
  // The client defined this field type and no layout names it, so rights are all that stands in
  // the way.
  EXPECT_EQ(KrDSRemoveFieldType(reader, "Admin Field"), KR_ERR_NO_RIGHTS);
  EXPECT_NE(FindField(ReadFieldTypes(admin), "Admin Field"), nullptr);
}

}  // namespace
}  // namespace dircli::testing
