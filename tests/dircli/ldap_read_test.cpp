// Reads of an LDAP tree through the C API: entry information, fields with their values in the client's records, parts of small buffers, aliases and missing entries.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "tests/dircli/ldap_tree_fixture.h"

namespace dircli::testing {
namespace {

// More children than an information record counts.
class LdapReadTest : public LdapTreeFixture<1005> {
 protected:
  static void SetUpTestSuite() {
    LdapTreeFixture<1005>::SetUpTestSuite();
    AddMonitor();
  }

  // The searches the server completed while work ran (the counter's own read left out).
  template <typename Work>
  static uint64_t SearchesFor(Work&& work) {
    const uint64_t before = MonitorCounter("cn=Search,cn=Operations", "monitorOpCompleted");
    work();
    return MonitorCounter("cn=Search,cn=Operations", "monitorOpCompleted") - before - 1;
  }

  // Every field of a read, part after part, in a buffer of size bytes; the parts' pieces of one
  // field joined. *parts: how many calls it took.
  std::vector<ReadField> ReadAllParts(KrContextHandle c, const char* name, uint32_t size,
                                      int* parts = nullptr) {
    LdapBuf out(size);
    std::vector<ReadField> fields;
    int32_t iteration = -1;
    int calls = 0;
    do {
      KrResult r = KrDSReadEntry(c, name, KR_INFO_NAMES_VALUES, 1, 0, &iteration, out);
      EXPECT_EQ(r, KR_OK) << Detail(c);
      if (r != KR_OK) break;
      ++calls;
      Join(Fields(c, out), &fields);
    } while (iteration != -1);
    if (parts) *parts = calls;
    return fields;
  }

  // Appends a part's fields, a field that goes on from the last part joined to it.
  static void Join(std::vector<ReadField> part, std::vector<ReadField>* fields) {
    for (ReadField& f : part) {
      if (!fields->empty() && fields->back().name == f.name) {
        fields->back().values.insert(fields->back().values.end(), f.values.begin(), f.values.end());
      } else {
        fields->push_back(std::move(f));
      }
    }
  }

  static const ReadField* Find(const std::vector<ReadField>& fields, const std::string& name) {
    for (const ReadField& f : fields) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
};

TEST_F(LdapReadTest, EntryInformationComesFromClassesAndOperationalAttributes) {
  struct Row {
    const char* name;
    bool follow;
    const char* name_out;
    uint32_t flags;
    uint32_t subordinates;
    const char* layout;
  };
  const Row kRows[] = {
      {"[Root]", true, "[Root]", KR_ENTRY_PARTITION_ROOT | KR_ENTRY_CONTAINER, 3, "Organization"},
      {"OU=People", true, "OU=People", KR_ENTRY_CONTAINER, 5, "Organizational Unit"},
      {"cn=pat smith.ou=PEOPLE", true, "CN=Pat Smith.OU=People", 0, 0, "User"},
      {"CN=Kim.OU=People", true, "CN=Kim.OU=People", 0, 0, "Person"},
      {"CN=Alias to Pat.OU=People", true, "CN=Pat Smith.OU=People", 0, 0, "User"},
      {"CN=Alias to Pat.OU=People", false, "CN=Alias to Pat.OU=People", KR_ENTRY_ALIAS, 0, "Alias"},
      // Children are counted up to a bound: past it, "this many or more".
      {"OU=Big", true, "OU=Big", KR_ENTRY_CONTAINER, 1000, "Organizational Unit"},
  };
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.name) + (row.follow ? " following aliases" : ""));
    KrContextHandle c = Ctx(row.follow ? KR_CTX_FLAG_DEREF_ALIASES : 0);
    char name_out[KR_MAX_DN_BYTES] = {};
    KrEntryInfo info{};
    ASSERT_EQ(KrDSReadEntryInfo(c, row.name, name_out, &info), KR_OK) << Detail(c);
    EXPECT_STREQ(name_out, row.name_out);
    EXPECT_EQ(info.flags, row.flags);
    EXPECT_EQ(info.subordinateCount, row.subordinates);
    EXPECT_STREQ(info.baseLayout, row.layout);
    EXPECT_GT(info.modificationTime, now - 3600);
    EXPECT_LE(info.modificationTime, now + 60);
  }
}

TEST_F(LdapReadTest, MissingEntriesAndMalformedNamesAreRefused) {
  KrContextHandle c = Ctx();
  LdapBuf out(4096);
  for (const char* name : {"CN=Nobody.OU=People", "CN=Pat Smith.OU=Nowhere"}) {
    SCOPED_TRACE(name);
    char name_out[KR_MAX_DN_BYTES] = {};
    KrEntryInfo info{};
    EXPECT_EQ(KrDSReadEntryInfo(c, name, name_out, &info), KR_ERR_ENTRY_NOT_FOUND);
    int32_t iteration = -1;
    EXPECT_EQ(KrDSReadEntry(c, name, KR_INFO_NAMES_VALUES, 1, 0, &iteration, out),
              KR_ERR_ENTRY_NOT_FOUND);
    EXPECT_EQ(iteration, -1);
  }
  KrEntryInfo info{};
  EXPECT_EQ(KrDSReadEntryInfo(c, "CN=a=b.OU=People", nullptr, &info), KR_ERR_ILLEGAL_NAME);
}

TEST_F(LdapReadTest, EveryFieldComesInTheClientsRecords) {
  KrContextHandle c = Ctx();
  std::vector<ReadField> pat = ReadAllParts(c, "CN=Pat Smith.OU=People", 65536);
  const std::vector<ReadField> expected = {
      {"Object Class", KR_SYN_CLASS_NAME, {"User", "Organizational Person", "Person", "Top"}},
      {"CN", KR_SYN_CI_STRING, {"Pat Smith"}},
      {"Surname", KR_SYN_CI_STRING, {"Smith"}},
      {"Given Name", KR_SYN_CI_STRING, {"Pat"}},
      {"EMail Address", KR_SYN_EMAIL_ADDRESS, {"pat@riviz.test"}},
      {"Telephone Number", KR_SYN_TEL_NUMBER, {"+1 555 0100"}},
      {"Description", KR_SYN_CI_STRING, {"first", "second", "third"}},
      // An attribute of bytes the table does not name: an octet string under its own name.
      {"jpegPhoto", KR_SYN_OCTET_STRING, {std::string("\x00\xff\x01\x02\x03", 5)}},
  };
  for (const ReadField& want : expected) {
    SCOPED_TRACE(want.name);
    const ReadField* got = Find(pat, want.name);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, want);
  }
  EXPECT_EQ(pat.size(), expected.size());

  // Names as values come as the client's names; hostile text comes back as it is.
  std::vector<ReadField> staff = ReadAllParts(c, "CN=Staff.OU=Groups", 65536);
  const ReadField* members = Find(staff, "Member");
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(members->syntax, uint32_t{KR_SYN_DIST_NAME});
  EXPECT_EQ(members->values,
            (std::vector<std::string>{"CN=Pat Smith.OU=People", "CN=Kim.OU=People"}));
  std::vector<ReadField> hostile = ReadAllParts(c, "CN=Hostile.OU=People", 65536);
  ASSERT_NE(Find(hostile, "Surname"), nullptr);
  EXPECT_EQ(Find(hostile, "Surname")->values, std::vector<std::string>{"*)(uid=*"});
  ASSERT_NE(Find(hostile, "Description"), nullptr);
  EXPECT_EQ(Find(hostile, "Description")->values, std::vector<std::string>{"a(b)\\c"});

  // Through an alias, the entry it names.
  std::vector<ReadField> aliased = ReadAllParts(c, "CN=Alias to Pat.OU=People", 65536);
  ASSERT_NE(Find(aliased, "Surname"), nullptr);
  EXPECT_EQ(Find(aliased, "Surname")->values, std::vector<std::string>{"Smith"});
}

TEST_F(LdapReadTest, NamedFieldsComeInTheOrderNamedEachOnce) {
  KrContextHandle c = Ctx();
  LdapBuf request(4096), out(4096);
  auto read = [&](const char* name, std::vector<const char*> fields, uint32_t info_type,
                  std::vector<ReadField>* got) {
    EXPECT_EQ(KrDSInitBuffer(c, KR_OP_READ, request), KR_OK);
    for (const char* f : fields) EXPECT_EQ(KrDSPutFieldName(c, request, f), KR_OK);
    int32_t iteration = -1;
    KrResult r = KrDSReadEntry(c, name, info_type, 0, request, &iteration, out);
    if (r == KR_OK) {
      EXPECT_EQ(iteration, -1);
      *got = Fields(c, out);
    }
    return r;
  };
  std::vector<ReadField> got;
  ASSERT_EQ(read("CN=Pat Smith.OU=People", {"Surname", "CN", "Nope", "surname", "Description"},
                 KR_INFO_NAMES_VALUES, &got),
            KR_OK)
      << Detail(c);
  EXPECT_EQ(got, (std::vector<ReadField>{
                     {"Surname", KR_SYN_CI_STRING, {"Smith"}},
                     {"CN", KR_SYN_CI_STRING, {"Pat Smith"}},
                     {"Description", KR_SYN_CI_STRING, {"first", "second", "third"}}}));
  // Names only: each field with its count of values.
  ASSERT_EQ(read("CN=Pat Smith.OU=People", {"Description", "Object Class"}, KR_INFO_NAMES, &got),
            KR_OK);
  EXPECT_EQ(got, (std::vector<ReadField>{{"Description", KR_SYN_CI_STRING, {"", "", ""}},
                                         {"Object Class", KR_SYN_CLASS_NAME, {"", "", "", ""}}}));
  // Fields the entry does not hold, or the tree does not know.
  EXPECT_EQ(read("CN=Kim.OU=People", {"Given Name", "Nope"}, KR_INFO_NAMES_VALUES, &got),
            KR_ERR_FIELD_NOT_FOUND);
}

// A value the client cannot show (here a member outside the tree) makes its field unreadable,
// not shorter: a host that edits the field as read would otherwise drop the value on the server.
TEST_F(LdapReadTest, AFieldHoldingAValueWithoutAClientFormIsRefusedWhole) {
  const std::string s = "," + server().suffix();
  server().Add("dn: cn=Mixed,ou=Groups" + s +
               "\nobjectClass: groupOfNames\ncn: Mixed\nmember: cn=Kim,ou=People" + s +
               "\nmember: cn=Outsider,dc=elsewhere,dc=example\n");
  KrContextHandle c = Ctx();
  LdapBuf request(4096), out(4096);
  auto read = [&](std::vector<const char*> fields) {
    EXPECT_EQ(KrDSInitBuffer(c, KR_OP_READ, request), KR_OK);
    for (const char* f : fields) EXPECT_EQ(KrDSPutFieldName(c, request, f), KR_OK);
    int32_t iteration = -1;
    return KrDSReadEntry(c, "CN=Mixed.OU=Groups", KR_INFO_NAMES_VALUES, 0, request, &iteration,
                         out);
  };
  EXPECT_EQ(read({"Member"}), KR_ERR_SYNTAX_VIOLATION);
  EXPECT_NE(Detail(c).find("Member"), std::string::npos) << Detail(c);
  int32_t iteration = -1;
  EXPECT_EQ(KrDSReadEntry(c, "CN=Mixed.OU=Groups", KR_INFO_NAMES_VALUES, 1, 0, &iteration, out),
            KR_ERR_SYNTAX_VIOLATION);
  ASSERT_EQ(read({"CN"}), KR_OK) << Detail(c);
  EXPECT_EQ(Fields(c, out), (std::vector<ReadField>{{"CN", KR_SYN_CI_STRING, {"Mixed"}}}));
}

TEST_F(LdapReadTest, SmallBuffersTakeTheReadInPartsThatResume) {
  KrContextHandle c = Ctx();
  const std::vector<ReadField> whole = ReadAllParts(c, "CN=Pat Smith.OU=People", 65536);
  // Room for a field item and one short value: every value comes in a part of its own.
  int parts = 0;
  EXPECT_EQ(ReadAllParts(c, "CN=Pat Smith.OU=People", 72, &parts), whole);
  EXPECT_GT(parts, static_cast<int>(whole.size()));

  // Nothing fits: -649, and the handle stays as it was, at the start and halfway.
  LdapBuf tiny(12), small(72);
  int32_t iteration = -1;
  EXPECT_EQ(
      KrDSReadEntry(c, "CN=Pat Smith.OU=People", KR_INFO_NAMES_VALUES, 1, 0, &iteration, tiny),
      KR_ERR_RESULT_TOO_SMALL);
  EXPECT_EQ(iteration, -1);
  ASSERT_EQ(
      KrDSReadEntry(c, "CN=Pat Smith.OU=People", KR_INFO_NAMES_VALUES, 1, 0, &iteration, small),
      KR_OK);
  std::vector<ReadField> first = Fields(c, small);
  ASSERT_NE(iteration, -1);
  const int32_t halfway = iteration;
  EXPECT_EQ(
      KrDSReadEntry(c, "CN=Pat Smith.OU=People", KR_INFO_NAMES_VALUES, 1, 0, &iteration, tiny),
      KR_ERR_RESULT_TOO_SMALL);
  EXPECT_EQ(iteration, halfway);
  std::vector<ReadField> rest = first;
  while (iteration != -1) {
    ASSERT_EQ(
        KrDSReadEntry(c, "CN=Pat Smith.OU=People", KR_INFO_NAMES_VALUES, 1, 0, &iteration, small),
        KR_OK);
    Join(Fields(c, small), &rest);
  }
  EXPECT_EQ(rest, whole);
}

TEST_F(LdapReadTest, AFieldReadRightAfterTheFindOfItsEntryTakesNoSearchOfItsOwn) {
  KrContextHandle c = Ctx();
  KrEntryInfo info{};
  // The first call reads the tree's schema; the counts below leave it out. A read of every
  // field after it has the thread's finds ask for every field.
  ASSERT_EQ(KrDSReadEntryInfo(c, "CN=Kim.OU=People", nullptr, &info), KR_OK) << Detail(c);
  ReadAllParts(c, "CN=Kim.OU=People", 65536);
  // Found by a context that follows aliases or by one that does not (as the object model
  // finds), then read following them: the entry found serves unless it is an alias.
  KrContextHandle plain = Ctx(0);
  struct Case {
    KrContextHandle finder;
    const char* name;
    uint64_t searches;
  };
  for (const Case& k : {Case{c, "CN=Pat Smith.OU=People", 1}, Case{c, "CN=Alias to Pat.OU=People", 1},
                        Case{plain, "CN=Pat Smith.OU=People", 1},
                        Case{plain, "CN=Alias to Pat.OU=People", 2}}) {
    SCOPED_TRACE(std::string(k.name) + (k.finder == plain ? ", found as it is" : ""));
    const std::vector<ReadField> fresh = ReadAllParts(c, k.name, 65536);
    std::vector<ReadField> handed;
    EXPECT_EQ(SearchesFor([&] {
                EXPECT_EQ(KrDSReadEntryInfo(k.finder, k.name, nullptr, &info), KR_OK);
                handed = ReadAllParts(c, k.name, 65536);
              }),
              k.searches);
    EXPECT_EQ(handed, fresh);
  }
  // Named fields, as the object model reads one field of each entry it finds: the same as
  // read on their own, under the attribute's own name or another of its names.
  LdapBuf request(4096), out(4096);
  auto read_named = [&](const std::vector<const char*>& fields) {
    EXPECT_EQ(KrDSInitBuffer(c, KR_OP_READ, request), KR_OK);
    for (const char* f : fields) EXPECT_EQ(KrDSPutFieldName(c, request, f), KR_OK);
    int32_t iteration = -1;
    KrResult r = KrDSReadEntry(c, "CN=Pat Smith.OU=People", KR_INFO_NAMES_VALUES, 0, request,
                               &iteration, out);
    return r == KR_OK ? Fields(c, out) : std::vector<ReadField>{};
  };
  const std::vector<std::vector<const char*>> choices = {
      {"Telephone Number"},
      {"surname", "Object Class", "jpegPhoto"},
      {"Description", "Nope", "CN", "description"},
  };
  for (const std::vector<const char*>& fields : choices) {
    SCOPED_TRACE(fields.front());
    const std::vector<ReadField> fresh = read_named(fields);
    ASSERT_FALSE(fresh.empty()) << Detail(c);
    std::vector<ReadField> handed;
    EXPECT_EQ(SearchesFor([&] {
                EXPECT_EQ(KrDSReadEntryInfo(c, "CN=Pat Smith.OU=People", nullptr, &info), KR_OK);
                handed = read_named(fields);
              }),
              1u);
    EXPECT_EQ(handed, fresh);
  }
  // Only the thread's very next operation, on the same entry, takes what the find read.
  EXPECT_EQ(SearchesFor([&] {
              EXPECT_EQ(KrDSReadEntryInfo(c, "CN=Pat Smith.OU=People", nullptr, &info), KR_OK);
              ReadAllParts(c, "CN=Kim.OU=People", 65536);
              ReadAllParts(c, "CN=Pat Smith.OU=People", 65536);
            }),
            3u);
  EXPECT_EQ(SearchesFor([&] {
              EXPECT_EQ(KrDSReadEntryInfo(c, "CN=Pat Smith.OU=People", nullptr, &info), KR_OK);
              EXPECT_EQ(KrDSReadEntryInfo(c, "CN=Kim.OU=People", nullptr, &info), KR_OK);
              ReadAllParts(c, "CN=Pat Smith.OU=People", 65536);
            }),
            3u);
}

// A thread's finds ask for what the reads right after them asked for lately: after reads of
// one field, a read of another field or of every field still comes whole, by a search of its
// own, and the finds after it ask for that too; after finds that no read followed, the same.
TEST_F(LdapReadTest, FindsAskForWhatTheReadsAfterThemAskedLately) {
  KrContextHandle c = Ctx();
  const char* pat = "CN=Pat Smith.OU=People";
  LdapBuf request(4096), out(4096);
  auto read_named = [&](const char* field) {
    EXPECT_EQ(KrDSInitBuffer(c, KR_OP_READ, request), KR_OK);
    EXPECT_EQ(KrDSPutFieldName(c, request, field), KR_OK);
    int32_t iteration = -1;
    EXPECT_EQ(KrDSReadEntry(c, pat, KR_INFO_NAMES_VALUES, 0, request, &iteration, out), KR_OK)
        << Detail(c);
    return Fields(c, out);
  };
  const std::vector<ReadField> phone = read_named("Telephone Number");
  const std::vector<ReadField> description = read_named("Description");
  const std::vector<ReadField> whole = ReadAllParts(c, pat, 65536);
  ASSERT_EQ(phone.size(), 1u);
  ASSERT_EQ(description.size(), 1u);
  // Searches for a find of Pat and the read right after it, which must give what it gives alone.
  KrEntryInfo info{};
  auto find_then = [&](auto read, const std::vector<ReadField>& expected) {
    std::vector<ReadField> got;
    const uint64_t searches = SearchesFor([&] {
      EXPECT_EQ(KrDSReadEntryInfo(c, pat, nullptr, &info), KR_OK);
      got = read();
    });
    EXPECT_EQ(got, expected);
    return searches;
  };
  auto read_phone = [&] { return read_named("Telephone Number"); };
  auto read_description = [&] { return read_named("Description"); };
  auto read_whole = [&] { return ReadAllParts(c, pat, 65536); };
  find_then(read_whole, whole);
  for (int i = 0; i < 10; ++i) find_then(read_phone, phone);
  EXPECT_EQ(find_then(read_phone, phone), 1u);
  EXPECT_EQ(find_then(read_description, description), 2u);
  EXPECT_EQ(find_then(read_description, description), 1u);
  EXPECT_EQ(find_then(read_phone, phone), 1u);
  EXPECT_EQ(find_then(read_whole, whole), 2u);
  EXPECT_EQ(find_then(read_whole, whole), 1u);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(KrDSReadEntryInfo(c, pat, nullptr, &info), KR_OK);
  }
  EXPECT_EQ(find_then(read_phone, phone), 2u);
  EXPECT_EQ(find_then(read_phone, phone), 1u);
}

TEST_F(LdapReadTest, AChangeSentByAnotherThreadAfterTheFindSendsTheReadToTheServer) {
  KrContextHandle c = Ctx();
  // A context of the writing thread's own, made and freed there.
  auto set_description = [&](uint32_t change, const char* value) {
    KrContextHandle w = Ctx();
    LdapBuf request(4096);
    EXPECT_EQ(KrDSInitBuffer(w, KR_OP_MODIFY_ENTRY, request), KR_OK);
    EXPECT_EQ(KrDSPutChange(w, request, change, "Description"), KR_OK);
    if (value) {
      EXPECT_EQ(KrDSPutFieldValue(w, request, KR_SYN_CI_STRING, value), KR_OK);
    }
    int32_t iteration = -1;
    EXPECT_EQ(KrDSModifyEntry(w, "CN=Kim.OU=People", &iteration, 0, request), KR_OK) << Detail(w);
  };
  KrEntryInfo info{};
  ASSERT_EQ(KrDSReadEntryInfo(c, "CN=Kim.OU=People", nullptr, &info), KR_OK) << Detail(c);
  std::thread([&] { set_description(KR_CHANGE_ADD_VALUE, "changed meanwhile"); }).join();
  const std::vector<ReadField> read = ReadAllParts(c, "CN=Kim.OU=People", 65536);
  std::thread([&] { set_description(KR_CHANGE_CLEAR_FIELD, nullptr); }).join();
  const ReadField* description = Find(read, "Description");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->values, std::vector<std::string>{"changed meanwhile"});
}

}  // namespace
}  // namespace dircli::testing
