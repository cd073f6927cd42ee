// Answers given again without a transaction: every commit, by whoever made it, reaches the next read, and no login gets another's.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "tests/dircli/rights_fixture.h"

namespace dircli::testing {
namespace {

class KeptAnswersTest : public RightsFixture {
 protected:
  // The entry's surname by a named one-field read, or the read's result code as text.
  std::string Surname(const std::string& dn) {
    Buf request(4096), result(4096);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ, request), KR_OK);
    EXPECT_EQ(KrDSPutFieldName(ctx(), request, "Surname"), KR_OK);
    int32_t iteration = -1;
    KrResult rc =
        KrDSReadEntry(ctx(), dn.c_str(), KR_INFO_NAMES_VALUES, 0, request, &iteration, result);
    if (rc != KR_OK) return std::to_string(rc);
    EXPECT_EQ(iteration, -1);
    uint32_t count = 0, values = 0, syntax = 0;
    char field[KR_MAX_SCHEMA_NAME_BYTES];
    EXPECT_EQ(KrDSGetFieldCount(ctx(), result, &count), KR_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(KrDSGetFieldName(ctx(), result, field, &values, &syntax), KR_OK);
    char value[256] = {};
    EXPECT_EQ(KrDSGetFieldValue(ctx(), result, syntax, value), KR_OK);
    return value;
  }

  // Reads twice, so the second answer is a kept one.
  void ReadTwice(const std::string& dn, const std::string& surname) {
    for (int i = 0; i < 2; ++i) {
      std::string name;
      Info(dn, KR_OK, &name);
      EXPECT_EQ(name, dn);
      EXPECT_EQ(Surname(dn), surname);
    }
  }

  // A new surname and a new name for dn.
  void Change(const std::string& dn, const std::string& new_rdn) {
    EXPECT_EQ(Modify(dn, {{KR_CHANGE_CLEAR_FIELD, "Surname", {}},
                          {KR_CHANGE_ADD_VALUE, "Surname", {"After"}}}),
              KR_OK);
    EXPECT_EQ(KrDSRenameEntry(ctx(), dn.c_str(), new_rdn.c_str(), 1), KR_OK);
  }

  void ExpectChanged(const std::string& old_dn, const std::string& new_dn) {
    Info(old_dn, KR_ERR_ENTRY_NOT_FOUND);
    EXPECT_EQ(Surname(old_dn), std::to_string(KR_ERR_ENTRY_NOT_FOUND));
    std::string name;
    Info(new_dn, KR_OK, &name);
    EXPECT_EQ(name, new_dn);
    EXPECT_EQ(Surname(new_dn), "After");
  }
};

TEST_F(KeptAnswersTest, ReadsSeeCommitsOfThisAndOtherContextsAndThreads) {
  struct Writer {
    const char* name;
    std::function<void(const std::function<void()>&)> run;
  };
  const Writer writers[] = {
      {"the reading context", [](const std::function<void()>& change) { change(); }},
      {"another context on another thread",
       [this](const std::function<void()>& change) {
         std::thread([&] { Use(Ctx(), change); }).join();
       }},
  };
  int n = 0;
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    std::string rdn = "CN=Kept" + std::to_string(++n), dn = rdn + ".O=Acme";
    ASSERT_EQ(AddUser(dn, "Before"), KR_OK);
    ReadTwice(dn, "Before");
    w.run([&] { Change(dn, rdn + "b"); });
    ExpectChanged(dn, rdn + "b.O=Acme");
  }
}

TEST_F(KeptAnswersTest, ReadsSeeCommitsOfAnotherProcess) {
  // The child forks before this process opens the tree, so they share no connection.
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c = 0;
    if (read(go[0], &c, 1) != 1) _exit(2);
    Change("CN=Kept.O=Acme", "CN=Keptb");
    _exit(::testing::Test::HasFailure() || write(done[1], &c, 1) != 1 ? 3 : 0);
  }
  ASSERT_EQ(AddUser("CN=Kept.O=Acme", "Before"), KR_OK);
  ReadTwice("CN=Kept.O=Acme", "Before");
  char c = 1;
  ASSERT_EQ(write(go[1], &c, 1), 1);
  ASSERT_EQ(read(done[0], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ExpectChanged("CN=Kept.O=Acme", "CN=Keptb.O=Acme");
  for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
}

// A field read right after a find is answered from what the find read while nothing has
// committed since; a commit in between, by anyone, sends it to the tree.
TEST_F(KeptAnswersTest, AFieldReadAfterAFindSeesWhatCommittedSinceTheFind) {
  // The child forks before this process opens the tree, so they share no connection. It makes
  // each change when told, then says it is done.
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    close(done[0]);
    char c = 0;
    while (read(go[0], &c, 1) == 1) {
      if (c == 'm') {
        EXPECT_EQ(Modify("CN=Far.O=Acme", {{KR_CHANGE_CLEAR_FIELD, "Surname", {}},
                                           {KR_CHANGE_ADD_VALUE, "Surname", {"After"}}}),
                  KR_OK);
      } else {
        EXPECT_EQ(KrDSRenameEntry(ctx(), "CN=Far.O=Acme", "CN=Farb", 1), KR_OK);
      }
      if (write(done[1], &c, 1) != 1) _exit(2);
    }
    _exit(::testing::Test::HasFailure() ? 3 : 0);
  }
  close(go[0]);
  close(done[1]);
  auto in_child = [&](char change) {
    ASSERT_EQ(write(go[1], &change, 1), 1);
    ASSERT_EQ(read(done[0], &change, 1), 1);
  };
  struct Writer {
    const char* name;
    std::string dn;
    std::function<void(char)> run;  // 'm' changes the surname, 'r' renames to <rdn>b
  };
  auto here = [this](const std::string& dn) {
    return [this, dn](char change) {
      if (change == 'm') {
        EXPECT_EQ(Modify(dn, {{KR_CHANGE_CLEAR_FIELD, "Surname", {}},
                              {KR_CHANGE_ADD_VALUE, "Surname", {"After"}}}),
                  KR_OK);
      } else {
        EXPECT_EQ(KrDSRenameEntry(ctx(), dn.c_str(), (dn.substr(0, dn.find('.')) + "b").c_str(), 1),
                  KR_OK);
      }
    };
  };
  const Writer writers[] = {
      {"the reading context", "CN=Own.O=Acme", here("CN=Own.O=Acme")},
      {"another thread", "CN=Thread.O=Acme",
       [&](char change) {
         std::thread([&] { Use(Ctx(), [&] { here("CN=Thread.O=Acme")(change); }); }).join();
       }},
      {"another process", "CN=Far.O=Acme", in_child},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    ASSERT_EQ(AddUser(w.dn, "Before"), KR_OK);
    Info(w.dn);
    w.run('m');
    EXPECT_EQ(Surname(w.dn), "After");
    EXPECT_EQ(Surname(w.dn), "After");  // and so the answer kept from it
    Info(w.dn);
    w.run('r');
    EXPECT_EQ(Surname(w.dn), std::to_string(KR_ERR_ENTRY_NOT_FOUND));
  }
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(done[0]);
}

// What a find keeps is the whole of each field, or nothing: an entry with many or large values
// reads them from the tree. Names are spelled from the entries they name, as they are now.
TEST_F(KeptAnswersTest, AFieldReadAfterAFindGivesEveryValue) {
  struct Case {
    const char* what;
    int values;
    size_t bytes;
  } const cases[] = {
      {"a few values", 3, 10},
      {"more values than a find keeps", 100, 10},
      {"more bytes than a find keeps", 10, 1000},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dn = "CN=Many" + std::to_string(++n) + ".O=Acme";
    std::vector<std::string> values;
    for (int i = 0; i < c.values; ++i)
      values.push_back(std::to_string(i) + std::string(c.bytes, 'x'));
    ASSERT_EQ(Add(dn, "User", {{"Surname", {"Doe"}}, {"Description", values}}), KR_OK);
    Info(dn);
    KrResult rc = KR_OK;
    EXPECT_EQ(Texts(dn, "Description", &rc, 65536), values);
    EXPECT_EQ(rc, KR_OK);
  }
  ASSERT_EQ(Add("CN=Seen.O=Acme", "User",
                {{"Surname", {"Doe"}}, {"See Also", {"CN=Many1.O=Acme"}, KR_SYN_DIST_NAME}}),
            KR_OK);
  Info("CN=Seen.O=Acme");
  EXPECT_EQ(Texts("CN=Seen.O=Acme", "See Also"), std::vector<std::string>{"CN=Many1.O=Acme"});
}

TEST_F(KeptAnswersTest, AnswersKeptForOneLoginAreNotGivenToAnother) {
  ASSERT_EQ(AddUser("CN=Kept.O=Acme", "Before"), KR_OK);
  MakeUser("CN=Reader.O=Acme", "reader-pw");
  ASSERT_EQ(Grant("O=Acme", "[Entry Rights]", "CN=Reader.O=Acme", kBrowse), KR_OK);
  ReadTwice("CN=Kept.O=Acme", "Before");
  KrContextHandle reader = LoginAs("CN=Reader.O=Acme", "reader-pw");
  KrContextHandle anonymous = Anonymous();
  // The reader may see the entry but not read its fields; nobody grants [Public] anything.
  Use(reader, [&] {
    Info("CN=Kept.O=Acme");
    EXPECT_EQ(Surname("CN=Kept.O=Acme"), std::to_string(KR_ERR_NO_RIGHTS));
  });
  Use(anonymous, [&] {
    Info("CN=Kept.O=Acme", KR_ERR_NO_RIGHTS);
    EXPECT_EQ(Surname("CN=Kept.O=Acme"), std::to_string(KR_ERR_NO_RIGHTS));
  });
  ReadTwice("CN=Kept.O=Acme", "Before");
}

}  // namespace
}  // namespace dircli::testing
