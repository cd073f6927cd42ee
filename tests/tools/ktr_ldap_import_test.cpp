// ktr import and export on LDAP trees of the test's own servers: names count from the base entry, adds go out pipelined with parents first, each refusal is reported, and an export imports into another server as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dircli/admin.h"
#include "tests/dircli/raw_ldap.h"
#include "tests/support/slapd_server.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/ktr_runner.h"

namespace {

using dircli::testing::RawLdap;
using riviz::testing::KtrOutcome;
using riviz::testing::ReadWholeFile;
using riviz::testing::SlapdServer;
using riviz::testing::TempDir;

class KtrLdapImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dircli::admin::ClientConfig config;
    for (auto [name, server] : {std::pair{"LAB", &first_}, std::pair{"COPY", &second_}}) {
      const std::string password = Path(std::string(name) + ".pw");
      server->WriteRootPasswordFile(password);
      dircli::admin::TreeConfig tree;
      tree.name = name;
      tree.ldap_uris = {server->uri()};
      tree.ldap_base = server->suffix();
      tree.login_dn = server->root_dn();
      tree.password_file = password;
      config.trees.push_back(tree);
    }
    std::string error;
    ASSERT_TRUE(dircli::admin::SaveClientConfig(Path("client.conf"), config, &error)) << error;
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  KtrOutcome Ktr(const std::vector<std::string>& args) {
    return riviz::testing::KtrRunner(dir_.path(), Path("client.conf")).Run(args);
  }

  void WriteFile(const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen(Path(name).c_str(), "w");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // The entries of an LDIF text, each as its lines, in order of their text.
  static std::vector<std::string> Entries(const std::string& ldif) {
    std::vector<std::string> entries;
    for (size_t at = 0; at < ldif.size();) {
      size_t end = ldif.find("\n\n", at);
      if (end == std::string::npos) end = ldif.size();
      entries.push_back(ldif.substr(at, end - at));
      at = end + 2;
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  TempDir dir_;
  SlapdServer first_;
  SlapdServer second_;
};

TEST_F(KtrLdapImportTest, ImportReportsEachEntryAndAnExportImportsElsewhereAsItWas) {
  const std::string s = first_.suffix();
  // Many people, so that adds are outstanding while their parent's answer is awaited and more
  // than a window of them goes out; a child before its parent; a parent the server refuses
  // once it is sent, with children; the base entry with a value it lacks; a name outside the
  // base; an entry without its mandatory surname; a missing ancestor; change records.
  std::string ldif = "version: 1\n\n";
  ldif += "dn: cn=Late Child,ou=people," + s + "\nobjectClass: inetOrgPerson\ncn: Late Child\n"
          "sn: Child\n\n";
  ldif += "dn: ou=people," + s + "\nobjectClass: organizationalUnit\nou: people\n\n";
  for (int i = 0; i < 300; ++i) {
    char cn[32];
    std::snprintf(cn, sizeof cn, "Person %03d", i);
    ldif += "dn: cn=" + std::string(cn) + ",ou=people," + s + "\nobjectClass: inetOrgPerson\ncn: " +
            cn + "\nsn: Number " + std::to_string(i) + "\n\n";
  }
  ldif += "dn: cn=Ann\\, Lee\\+x,ou=people," + s +
          "\nobjectClass: inetOrgPerson\ncn: Ann, Lee+x\nsn: Lee\nmail: ann@riviz.test\n"
          "preferredLanguage: en\nseeAlso: cn=Late Child,ou=people," + s + "\n\n";
  ldif += "dn: ou=broken," + s + "\nobjectClass: organizationalUnit\nou: broken\n"
          "telephoneNumber: \xc3\xa9\n\n";
  ldif += "dn: cn=Under Broken,ou=broken," + s + "\nobjectClass: person\ncn: Under Broken\n"
          "sn: B\n\n";
  ldif += "dn: cn=Other,dc=elsewhere\nobjectClass: person\ncn: Other\nsn: X\n\n";
  ldif += "dn: cn=Bad,ou=people," + s + "\nobjectClass: inetOrgPerson\ncn: Bad\n\n";
  ldif += "dn: cn=Deep,ou=missing,ou=people," + s + "\nobjectClass: person\ncn: Deep\nsn: D\n\n";
  ldif += "dn: " + s + "\nobjectClass: dcObject\nobjectClass: organization\ndc: riviz\no: Riviz\n"
          "description: the base\n\n";
  ldif += "dn: cn=Ann\\, Lee\\+x,ou=people," + s + "\nchangetype: modify\nadd: title\ntitle: Boss\n"
          "-\n\n";
  ldif += "dn: cn=Person 299,ou=people," + s + "\nchangetype: delete\n\n";
  ldif += "dn: cn=Person 298,ou=people," + s + "\nchangetype: modrdn\nnewrdn: cn=Renamed\n"
          "deleteoldrdn: 1\n\n";
  WriteFile("in.ldif", ldif);

  KtrOutcome import = Ktr({"import", "--tree", "LAB", "--batch", "100", Path("in.ldif")});
  ASSERT_EQ(import.status, 0) << import.err << import.out;
  EXPECT_EQ(import.out,
            "line 1520: skipped ou=broken," + s + " and 1 entry beneath it: adding ou=broken," + s +
                ": Invalid syntax: telephoneNumber: value #0 invalid per syntax\n"
                "line 1530: skipped cn=Other,dc=elsewhere: the name cn=Other,dc=elsewhere is "
                "outside the tree's base entry\n"
                "line 1535: skipped cn=Bad,ou=people," + s + ": adding cn=Bad,ou=people," + s +
                ": Object class violation: object class 'inetOrgPerson' requires attribute "
                "'sn'\n"
                "line 1539: created ou=missing,ou=people," + s +
                " as Organizational Unit: the file holds entries beneath it but not it\n"
                "line 1544: completed " + s +
                ": it exists already, without some of the file's values\n"
                "imported 304 entries, skipped 3 and 1 beneath them, completed 1 existing entry, "
                "left 0 unchanged, created 1 ancestor, applied 3 changes\n");

  RawLdap raw(first_);
  EXPECT_EQ(raw.ChildNames("ou=people," + s).size(), 299u + 3u);  // one person gone; Ann, Late Child, missing
  EXPECT_EQ(raw.Values("cn=Ann\\, Lee\\+x,ou=people," + s, "title"),
            std::vector<std::string>{"Boss"});
  EXPECT_EQ(raw.Values(s, "description"), std::vector<std::string>{"the base"});
  EXPECT_TRUE(raw.Exists("cn=Renamed,ou=people," + s));
  EXPECT_FALSE(raw.Exists("cn=Person 299,ou=people," + s));
  EXPECT_FALSE(raw.Exists("ou=broken," + s));
  EXPECT_TRUE(raw.Exists("cn=Deep,ou=missing,ou=people," + s));

  // Again: every entry there already (the server says so once it was sent) keeps its values;
  // the two the change records took away come back, one to be deleted again, and the rename
  // finds its new name taken.
  KtrOutcome rerun = Ktr({"import", "--tree", "LAB", Path("in.ldif")});
  ASSERT_EQ(rerun.status, 0) << rerun.err << rerun.out;
  const std::string summary = rerun.out.substr(rerun.out.rfind('\n', rerun.out.size() - 2) + 1);
  EXPECT_EQ(summary,
            "imported 2 entries, skipped 3 and 1 beneath them, left 303 unchanged, created 0 "
            "ancestors, applied 1 change\n")
      << rerun.out;

  // A password the server holds (the root may read it) is never exported.
  first_.Add("dn: cn=Keyholder,ou=people," + s + "\nobjectClass: person\ncn: Keyholder\nsn: K\n" +
             "userPassword: " + SlapdServer::SshaHash("secret of the keyholder") + "\n");
  KtrOutcome exported = Ktr({"export", "--tree", "LAB", Path("first.ldif")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "exported 306 entries\n");
  const std::string first = ReadWholeFile(Path("first.ldif"));
  EXPECT_NE(first.find("dn: cn=Ann\\, Lee\\+x,ou=people," + s + "\n"), std::string::npos) << first;
  EXPECT_NE(first.find("dn: cn=Keyholder,ou=people," + s + "\n"), std::string::npos);
  EXPECT_EQ(first.find("userPassword"), std::string::npos);

  KtrOutcome copied = Ktr({"import", "--tree", "COPY", Path("first.ldif")});
  ASSERT_EQ(copied.status, 0) << copied.err << copied.out;
  EXPECT_EQ(copied.out,
            "imported 306 entries, skipped 0, left 0 unchanged, created 0 ancestors, applied 0 "
            "changes\n");
  KtrOutcome again = Ktr({"export", "--tree", "COPY", Path("second.ldif")});
  ASSERT_EQ(again.status, 0) << again.err;
  // The same entries with the same values; a server lists children in its own order.
  EXPECT_EQ(Entries(ReadWholeFile(Path("second.ldif"))), Entries(first));
}

}  // namespace
