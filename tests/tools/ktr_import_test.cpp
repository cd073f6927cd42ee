// ktr import stopped partway: a run killed at a write and run again ends with the tree the file describes, and a run whose batch failed to commit counts only what the tree kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/ktr_runner.h"

namespace {

namespace fs = std::filesystem;
using riviz::testing::KtrFileLimit;
using riviz::testing::KtrOutcome;
using riviz::testing::KtrRunner;
using riviz::testing::TempDir;

class KtrImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.File("admin.pw")) << "Adm1n-pass phrase\n";
    ASSERT_EQ(::chmod(dir_.File("admin.pw").c_str(), 0600), 0);
  }

  KtrOutcome Ktr(const std::vector<std::string>& args, const KtrFileLimit& limit = {}) {
    return runner_.Run(args, limit);
  }

  // A fresh tree with O=Acme and CN=Admin.O=Acme.
  void NewTree(const std::string& name) {
    KtrOutcome init = Ktr({"init", "--tree", name, "--store", Store(name), "--org", "O=Acme",
                           "--admin-password-file", dir_.File("admin.pw")});
    ASSERT_EQ(init.status, 0) << init.err;
  }

  std::string Store(const std::string& tree) { return dir_.File(tree + ".ktr"); }

  // The largest of a tree's store files now: a file size limit counts each file alone.
  rlim_t StoreBytes(const std::string& tree) {
    std::error_code ec;
    uintmax_t largest = 0;
    for (const char* suffix : {"", "-wal"}) {
      const uintmax_t size = fs::file_size(Store(tree) + suffix, ec);
      if (!ec) largest = std::max(largest, size);
    }
    return static_cast<rlim_t>(largest);
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.File(name), std::ios::binary) << text;
    return dir_.File(name);
  }

  // The tree's entries as exported, each with its lines after the name sorted: the values of a
  // field may be stored in another order than the file gave them.
  std::vector<std::string> Entries(const std::string& tree) {
    KtrOutcome exported = Ktr({"export", "--tree", tree});
    EXPECT_EQ(exported.status, 0) << exported.err;
    std::vector<std::string> entries;
    std::istringstream in(exported.out);
    std::vector<std::string> lines;
    auto flush = [&] {
      if (!lines.empty() && lines.front().starts_with("dn: ")) {
        std::sort(lines.begin() + 1, lines.end());
        std::string entry;
        for (const std::string& line : lines) entry += line + "\n";
        entries.push_back(entry);
      }
      lines.clear();
    };
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) {
        flush();
      } else {
        lines.push_back(line);
      }
    }
    flush();
    return entries;
  }

  static size_t Lines(const std::vector<std::string>& entries, const std::string& start) {
    size_t n = 0;
    for (const std::string& entry : entries) {
      for (size_t at = entry.find(start); at != std::string::npos; at = entry.find(start, at + 1)) {
        if (at == 0 || entry[at - 1] == '\n') ++n;
      }
    }
    return n;
  }

  // The first entry of a that b lacks (as its sorted lines), or "" when they are the same.
  static std::string FirstDifference(const std::vector<std::string>& a,
                                     const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      if (i >= a.size() || i >= b.size() || a[i] != b[i])
        return i < a.size() ? a[i] : "(none; b has more)";
    }
    return "";
  }

  static std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);  // the whole text when it is one line
  }

  TempDir dir_;
  std::string config_ = dir_.File("client.conf");
  KtrRunner runner_{dir_.path(), config_};
};

// Groups first, each naming users that come after it; each user names the next in See Also.
// Every distinguished-name value of the file names an entry further on when it is read.
std::string GroupsBeforeTheirMembers(int groups, int members, int users) {
  std::ostringstream ldif;
  ldif << "dn: ou=Staff,o=Acme\nobjectClass: organizationalUnit\nou: Staff\n\n";
  for (int g = 0; g < groups; ++g) {
    ldif << "dn: cn=G" << g << ",ou=Staff,o=Acme\nobjectClass: groupOfNames\ncn: G" << g << "\n";
    for (int i = 0; i < members; ++i)
      ldif << "member: uid=u" << (g * members + i) % users << ",ou=Staff,o=Acme\n";
    ldif << "\n";
  }
  for (int i = 0; i < users; ++i) {
    ldif << "dn: uid=u" << i << ",ou=Staff,o=Acme\nobjectClass: inetOrgPerson\nuid: u" << i
         << "\ncn: U" << i << "\nsn: S\ndescription: one\ndescription: two\n";
    if (i + 1 < users) ldif << "seeAlso: uid=u" << i + 1 << ",ou=Staff,o=Acme\n";
    ldif << "\n";
  }
  return ldif.str();
}

// The run stops at a write, as a kill or a crash would stop it, after some batches have
// committed: the groups without the members that waited for the end of the file.
TEST_F(KtrImportTest, RunStoppedPartwayAndRunAgainEndsWithTheTreeTheFileDescribes) {
  constexpr int kGroups = 4, kMembers = 250, kUsers = 1000;
  const std::string file = Write("staff.ldif", GroupsBeforeTheirMembers(kGroups, kMembers, kUsers));
  NewTree("Whole");
  KtrOutcome whole_run = Ktr({"import", "--tree", "Whole", file});
  ASSERT_EQ(whole_run.status, 0) << whole_run.err;
  const std::vector<std::string> whole = Entries("Whole");
  ASSERT_EQ(whole.size(), size_t(3 + kGroups + kUsers));
  ASSERT_EQ(Lines(whole, "member: "), size_t(kGroups * kMembers));

  NewTree("T");
  KtrOutcome stopped =
      Ktr({"import", "--tree", "T", "--batch", "100", file}, {StoreBytes("T") + 192 * 1024});
  ASSERT_EQ(stopped.signal, SIGXFSZ) << "the run was not stopped: " << stopped.out << stopped.err;
  const std::vector<std::string> partial = Entries("T");
  ASSERT_GT(partial.size(), size_t(3 + kGroups)) << "no user was kept";
  ASSERT_LT(partial.size(), whole.size()) << "nothing was left to do";
  ASSERT_EQ(Lines(partial, "dn: cn=G"), size_t(kGroups));
  EXPECT_EQ(Lines(partial, "member: "), 0u) << "member values waited for the end of the run";
  EXPECT_EQ(Lines(partial, "seeAlso: "), 0u);

  KtrOutcome again = Ktr({"import", "--tree", "T", "--batch", "100", file});
  ASSERT_EQ(again.status, 0) << again.err;
  // What the first run kept: the unit holds all it should, every group and user lacked a value.
  const size_t kept = partial.size() - 2;
  EXPECT_EQ(LastLine(again.out),
            "imported " + std::to_string(whole.size() - partial.size()) +
                " entries, skipped 0, completed " + std::to_string(kept - 1) +
                " existing entries, left 1 unchanged, created 0 ancestors, applied 0 changes");
  EXPECT_NE(again.out.find(
                "line 5: completed cn=G0,ou=Staff,o=Acme: it exists already, without some of the "
                "file's values\n"),
            std::string::npos);
  const std::vector<std::string> after = Entries("T");
  EXPECT_EQ(Lines(after, "member: "), Lines(whole, "member: "));
  EXPECT_EQ(Lines(after, "seeAlso: "), Lines(whole, "seeAlso: "));
  EXPECT_EQ(FirstDifference(after, whole), "");

  KtrOutcome third = Ktr({"import", "--tree", "T", file});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(LastLine(third.out), "imported 0 entries, skipped 0, left " +
                                     std::to_string(whole.size() - 2) +
                                     " unchanged, created 0 ancestors, applied 0 changes");
}

// Writes past the limit fail as on a full disk: a batch fails to commit and the import stops.
// The summary counts the entries the tree kept and says what was rolled back and what was still
// waiting (the members of a group listed before them); a run again brings in the rest.
TEST_F(KtrImportTest, SummaryOfARunWhoseBatchFailedCountsWhatTheTreeKept) {
  constexpr int kUsers = 3000;
  std::ostringstream ldif;
  ldif << "dn: ou=Staff,o=Acme\nobjectClass: organizationalUnit\nou: Staff\n\n"
          "dn: cn=All,ou=Staff,o=Acme\nobjectClass: groupOfNames\ncn: All\n";
  for (int i = 0; i < kUsers; ++i) ldif << "member: uid=u" << i << ",ou=Staff,o=Acme\n";
  for (int i = 0; i < kUsers; ++i) {
    ldif << "\ndn: uid=u" << i << ",ou=Staff,o=Acme\nobjectClass: inetOrgPerson\nuid: u" << i
         << "\ncn: U" << i << "\nsn: S\ndescription: " << std::string(200, 'd') << "\n";
  }
  const std::string file = Write("staff.ldif", ldif.str());
  NewTree("T");
  KtrOutcome failed =
      Ktr({"import", "--tree", "T", "--batch", "500", file}, {StoreBytes("T") + 1024 * 1024, true});
  ASSERT_EQ(failed.status, 1) << failed.out << failed.err;
  EXPECT_TRUE(failed.err.starts_with("ktr: <DIR>/staff.ldif: line ")) << failed.err;
  EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
  const size_t kept = Entries("T").size() - 2;
  ASSERT_GT(kept, 2u) << "no batch committed";
  ASSERT_LT(kept, size_t(kUsers + 2)) << "no batch failed";
  // The failure is at a commit: the load holds a whole batch in its page cache.
  EXPECT_EQ(failed.out,
            "rolled back with the batch that failed: imported 500 entries, completed 0, created 0 "
            "ancestors, "
            "applied 0 changes\n"
            "left out as the import stopped: 0 entries waiting for a parent, " +
                std::to_string(kUsers) +
                " values waiting for the entries they name; run the import again to bring them in\n"
                "imported " +
                std::to_string(kept) +
                " entries, skipped 0, left 0 unchanged, created 0 ancestors, applied 0 changes\n");

  KtrOutcome again = Ktr({"import", "--tree", "T", file});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(LastLine(again.out), "imported " + std::to_string(kUsers + 2 - kept) +
                                     " entries, skipped 0, completed 1 existing entry, left " +
                                     std::to_string(kept - 1) +
                                     " unchanged, created 0 ancestors, applied 0 changes");
  const std::vector<std::string> after = Entries("T");
  EXPECT_EQ(after.size(), size_t(kUsers + 4));
  EXPECT_EQ(Lines(after, "member: "), size_t(kUsers));
}

}  // namespace
