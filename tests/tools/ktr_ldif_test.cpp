// ktr import and export: real LDIF files against expected reports, a generated file through a round trip, existing entries, change records, malformed lines, refused arguments, control characters kept from the terminal and the export file's links and mode; the LDIF reader with a record passed again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dircli/include/kr_dircli.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/ktr_runner.h"
#include "tools/ktr/ldif_reader.h"

namespace {

namespace fs = std::filesystem;
using riviz::testing::KtrOutcome;
using riviz::testing::KtrRunner;
using riviz::testing::ReadWholeFile;
using riviz::testing::TempDir;

// Packs three bytes at a time into 24 bits and writes them as four digits of six bits each. Bytes
// past the end count as zero, and a digit with no byte behind it becomes '='. The bytes 4A C3 BC
// give 18, 44, 14, 60, so "SsO8"; a lone "a" (61) gives 24, 16 and two pads, "YQ==".
std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to uint8_t comes before the shift because plain char may be signed: C3 would
    // otherwise widen to a negative number, and its sign bits would overwrite the digits taken
    // from the top of v.
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    // These two tests mirror the ones that filled v: the third digit needs a second byte and the
    // fourth a third. Padding can thus appear in the last group alone.
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// "attr: value" folded the way a writer may fold it: 40 characters, then blanks before the rest.
std::string Folded(const std::string& line) {
  // Pieces after the first hold up to 30 characters, and the one blank before each is what a
  // reader drops with the line end. "member: uid=u7,ou=Staff,dc=test,dc=example" has 42
  // characters, so it becomes 40 and then " le". A line of 40 or fewer stays whole, as the loop
  // does not run.
  std::string out = line.substr(0, 40);
  for (size_t at = 40; at < line.size(); at += 30) out += "\n " + line.substr(at, 30);
  return out + "\n";
}

// Runs ktr as a command on trees kept in a temporary directory, then looks at the result through
// the client library, so that what ktr reports and what the tree holds are checked separately. A
// test calls NewTree before it imports, and Context before it uses Exists or Values.
class KtrLdifTest : public ::testing::Test {
 protected:
  // The temporary stream is destroyed at the end of its statement, so the password is written out
  // and the file closed before its mode is set. The mode is set explicitly because a newly created
  // file's mode depends on the umask of whoever runs the tests.
  void SetUp() override {
    std::ofstream(dir_.File("admin.pw")) << "Adm1n-pass phrase\n";
    ASSERT_EQ(::chmod(dir_.File("admin.pw").c_str(), 0600), 0);
  }

  // The outcome holds the exit status and the two output streams apart; the tests rely on that,
  // since notes and summaries go to one stream and refusals to the other.
  KtrOutcome Ktr(const std::vector<std::string>& args) { return runner_.Run(args); }

  // A fresh tree with O=Acme and CN=Admin.O=Acme, as "ktr init" makes it.
  void NewTree(const std::string& name) {
    // The store file is named after the tree, so one test can hold several trees side by side in
    // the same directory. A failed ASSERT leaves this helper, not the test that called it: the
    // failure is recorded and the test runs on.
    KtrOutcome init = Ktr({"init", "--tree", name, "--store", dir_.File(name + ".ktr"), "--org",
                           "O=Acme", "--admin-password-file", dir_.File("admin.pw")});
    ASSERT_EQ(init.status, 0) << init.err;
  }

  // Binary mode keeps the bytes as given, which matters to the texts that hold CR or control
  // characters. A file of the same name is overwritten, so a loop may use one name again. The
  // returned path can go straight into the arguments of Ktr, since the stream is closed by then.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.File(name), std::ios::binary) << text;
    return dir_.File(name);
  }

  // A client context on tree, names counted from the root.
  KrContextHandle Context(const std::string& tree) {
    ::setenv("KTR_CLIENT_CONFIG", config_.c_str(), 1);
    // The checks below are EXPECT rather than ASSERT because the function returns a value, and
    // gtest allows ASSERT in void functions alone.
    KrContextHandle ctx = 0;
    EXPECT_EQ(KrDSCreateContext(&ctx), KR_OK);
    EXPECT_EQ(KrDSSetContextValue(ctx, KR_CTX_TREE, tree.c_str()), KR_OK);
    // With names counted from the root, a test can write a full name such as "CN=Admin.O=Acme"
    // whatever default context the configuration would give.
    EXPECT_EQ(KrDSSetContextValue(ctx, KR_CTX_NAME_CONTEXT, "[Root]"), KR_OK);
    // The fixture owns the handle from here on: TearDown frees it, so a test must not free it
    // itself.
    contexts_.push_back(ctx);
    return ctx;
  }
  // gtest calls this also after a failed ASSERT in the test body, so contexts are freed on that
  // way out too. It runs before the fixture's members are destroyed, while the temporary directory
  // is still there.
  void TearDown() override {
    for (KrContextHandle ctx : contexts_) KrDSFreeContext(ctx);
  }

  // Anything but KR_OK reads as absent, not just the code for a missing entry. The name and info
  // that the call fills in are dropped.
  bool Exists(KrContextHandle ctx, const std::string& dn) {
    char name[KR_MAX_DN_BYTES];
    KrEntryInfo info{};
    return KrDSReadEntryInfo(ctx, dn.c_str(), name, &info) == KR_OK;
  }

  // The values of one text-like field of an entry, as their records' texts.
  std::vector<std::string> Values(KrContextHandle ctx, const std::string& dn,
                                  const std::string& field) {
    // Reads one named field in rounds: the request buffer names the field, the result buffer is
    // filled anew by each round, and the texts are collected across rounds in the order the
    // library returns them. An entry without the field, or a failing read, gives an empty or
    // shorter list rather than an error.
    std::vector<std::string> texts;
    KrBufferHandle request = 0, result = 0;
    EXPECT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
    EXPECT_EQ(KrDSAllocBuffer(64 * 1024, &result), KR_OK);
    EXPECT_EQ(KrDSInitBuffer(ctx, KR_OP_READ, request), KR_OK);
    EXPECT_EQ(KrDSPutFieldName(ctx, request, field.c_str()), KR_OK);
    // The iteration handle is -1 both to start a read and, after a call, to say that nothing is
    // left. Hence the do-while: a test of it before the first call would end the loop at once.
    int32_t iteration = -1;
    do {
      // The break skips the decoding below, as the result buffer holds no answer after a failed
      // call, but still reaches the two frees after the loop.
      if (KrDSReadEntry(ctx, dn.c_str(), KR_INFO_NAMES_VALUES, 0, request, &iteration, result) !=
          KR_OK)
        break;
      uint32_t count = 0;
      EXPECT_EQ(KrDSGetFieldCount(ctx, result, &count), KR_OK);
      for (uint32_t f = 0; f < count; ++f) {
        char name[KR_MAX_SCHEMA_NAME_BYTES];
        // Name, value count and syntax come from one call and hold for the values that follow it.
        // The buffer is read front to back, so each field's values must be taken before the next
        // field's name.
        uint32_t values = 0, syntax = 0;
        EXPECT_EQ(KrDSGetFieldName(ctx, result, name, &values, &syntax), KR_OK);
        for (uint32_t i = 0; i < values; ++i) {
          // The size is asked for before the value is fetched, because fetching moves on to the
          // next value.
          uint32_t size = 0;
          EXPECT_EQ(KrDSComputeValueSize(ctx, result, syntax, &size), KR_OK);
          // 64-bit words give the block the alignment a record with pointers in it needs, which a
          // char array would not promise. Two spare words leave at least nine zero bytes after the
          // value: a size of 20 gives 20 / 8 + 2 = 4 words, 32 bytes.
          std::vector<uint64_t> block(size / 8 + 2, 0);
          EXPECT_EQ(KrDSGetFieldValue(ctx, result, syntax, block.data()), KR_OK);
          const char* text = reinterpret_cast<const char*>(block.data());
          // For most syntaxes the record is the text itself, at the start of the block. An e-mail
          // address is a struct whose pointer leads to the text, so reading the block as
          // characters would yield the struct's own bytes.
          if (syntax == KR_SYN_EMAIL_ADDRESS)
            text = reinterpret_cast<const KrEMailAddressRecord*>(text)->address;
          // The text is copied into a string of its own here, since the block goes out of scope at
          // the end of this round.
          texts.emplace_back(text);
        }
      }
    } while (iteration != -1);
    // Both ways out of the loop, the last round and the break, come through here, so the buffers
    // are freed once each.
    KrDSFreeBuffer(request);
    KrDSFreeBuffer(result);
    return texts;
  }

  // The order of these members matters: they are initialised from top to bottom, config_ is built
  // from dir_, and runner_ from both. Moving dir_ down would hand an unbuilt object to the others.
  TempDir dir_;
  std::string config_ = dir_.File("client.conf");
  KtrRunner runner_{dir_.path(), config_};
  std::vector<KrContextHandle> contexts_;
};

// What a second import of an export says: the tree's own two entries exist, the rest is new.
std::string ReimportReport(size_t exported) {
  // The two entries that "ktr init" made are in the export as well, so they come off the count: an
  // export of 10 entries reports 8 imported, one of 3 reports "1 entry". The count passed in must
  // be at least 2.
  return "left unchanged o=Acme: it exists already\n"
         "left unchanged cn=Admin,o=Acme: it exists already\n"
         "imported " +
         std::to_string(exported - 2) + (exported == 3 ? " entry" : " entries") +
         ", skipped 0, left 2 unchanged, created 0 ancestors, applied 0 changes\n";
}

// A report without the "line N: " that begins its lines.
std::string WithoutLineNumbers(const std::string& report) {
  std::istringstream in(report);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("line ")) line = line.substr(line.find(": ") + 2);
    out += line + "\n";
  }
  return out;
}

// The text must begin with the summary: "exported 306 entries" gives 306. If a note stands before
// it the scan matches nothing and 0 is returned, which makes the comparison with ReimportReport
// fail, so a round trip also demands an export without notes.
size_t ExportedCount(const std::string& summary) {
  size_t n = 0;
  std::sscanf(summary.c_str(), "exported %zu", &n);
  return n;
}

// For each file two trees are used: F0 takes the file itself, is exported, and G0 takes that
// export and is exported in turn. The first import is held against a stored report, and the two
// exports against each other.
TEST_F(KtrLdifTest, RealFilesImportWithTheirExpectedReportsAndSurviveARoundTrip) {
  const fs::path shared = KTR_LDIF_DATA;
  // The folder may be absent on a machine that runs the tests, so that case skips. A folder that
  // is there but holds no LDIF file fails instead, as the loop below would otherwise pass without
  // testing anything.
  if (!fs::is_directory(shared)) GTEST_SKIP() << "no shared LDIF folder at " << shared.string();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(shared)) {
    if (entry.path().extension() == ".ldif") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting gives each file the same tree names from run
  // to run.
  std::ranges::sort(files);
  ASSERT_FALSE(files.empty()) << "no LDIF files in " << shared.string();
  // With this variable set, each stored report is replaced by the output of this run before it is
  // compared. The comparison then cannot fail, so the changed report files have to be read by a
  // person before they are kept.
  const bool update = std::getenv("KTR_UPDATE_EXPECTED") != nullptr;
  int n = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    // The increment sits in the second declarator, which is evaluated after the first, so both
    // names carry the same number.
    const std::string tree = "F" + std::to_string(n), again = "G" + std::to_string(n++);
    NewTree(tree);
    KtrOutcome import = Ktr({"import", "--tree", tree, file.string()});
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(import.err, "");
    // The report is found by the file's stem alone, without its subfolder: two LDIF files of the
    // same name in different folders would share one report.
    const fs::path expected = fs::path(KTR_TEST_DATA) / "ldif" / (file.stem().string() + ".report");
    if (update) std::ofstream(expected, std::ios::binary) << import.out;
    EXPECT_EQ(import.out, ReadWholeFile(expected));

    const std::string first = dir_.File(tree + ".ldif"), second = dir_.File(again + ".ldif");
    KtrOutcome exported = Ktr({"export", "--tree", tree, first});
    ASSERT_EQ(exported.status, 0) << exported.err;
    NewTree(again);
    KtrOutcome reimport = Ktr({"import", "--tree", again, first});
    ASSERT_EQ(reimport.status, 0) << reimport.err;
    EXPECT_EQ(WithoutLineNumbers(reimport.out), ReimportReport(ExportedCount(exported.out)));
    ASSERT_EQ(Ktr({"export", "--tree", again, second}).status, 0);
    // Compared byte for byte, so the order of entries and values and the folding have to survive
    // as well, not just the content.
    EXPECT_EQ(ReadWholeFile(second), ReadWholeFile(first));
  }
}

// The file mixes what a single entry rarely shows together: forward references, repeated
// attributes, folded and base64 lines, a parent that is not there and a password. The tree is then
// read through the library, and part of it is exported and carried into a second tree.
TEST_F(KtrLdifTest, GeneratedFileWithFoldedAndBase64LinesRoundTrips) {
  constexpr int kUsers = 300;
  const std::string base = ",ou=Staff,dc=test,dc=example";
  std::ostringstream ldif;
  ldif << "version: 1\n\n"
          "# the domain's parent is not in the file\n"
          "dn: dc=test,dc=example\nobjectClass: domain\ndc: test\n\n"
          "dn: ou=Staff,dc=test,dc=example\nobjectClass: organizationalUnit\nou: Staff\n"
          "postalAddress: 1 Main St $ Springfield $ 12345\n\n";
  // Listed before its members, so every member is a name not yet imported.
  ldif << "dn: cn=Everyone" << base << "\nobjectClass: groupOfNames\ncn: Everyone\n";
  // With 28 characters of base name behind the uid, these lines exceed the 40 at which Folded
  // breaks them, so the fold falls inside the name being referred to.
  for (int i = 0; i < kUsers; ++i) ldif << Folded("member: uid=u" + std::to_string(i) + base);
  ldif << "\n";
  const std::string long_text(150, 'x');
  for (int i = 0; i < kUsers; ++i) {
    const std::string n = std::to_string(i);
    ldif << "dn: uid=u" << n << base << "\n"
         << "objectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\n"
         << "objectClass: inetOrgPerson\nuid: u" << n << "\ncn: Person " << n << "\n"
         << "cn:: " << Base64("J\xC3\xBCrgen " + n) << "\n"
         << "sn: Surname" << n << "\n"
         << Folded("description: " + long_text + n)
         << "description:: " << Base64(" leading blank " + n) << "\n"
         << "mail: u" << n << "@test.example\nfacsimileTelephoneNumber: +1 555 9" << n << "\n";
    // Each person refers to the next, who is not yet in the tree when the entry is read; the last
    // has nobody to refer to, so the reference is left out there.
    if (i + 1 < kUsers) ldif << Folded("seeAlso: uid=u" + std::to_string(i + 1) + base);
    // One password in the whole file, so the report must count exactly one value, and the entry
    // that held it must still be imported.
    if (i == 0) ldif << "userPassword: secret\n";
    ldif << "\n";
  }
  // The comma is escaped in the name but not in the cn value, and the non-ASCII letter forces
  // base64 on both lines.
  ldif << "dn:: " << Base64("cn=Doe\\, J\xC3\xB6rg" + base)
       << "\nobjectClass: person\ncn:: " << Base64("Doe, J\xC3\xB6rg") << "\nsn: Doe\n";
  NewTree("Gen");
  KtrOutcome import = Ktr({"import", "--tree", "Gen", Write("gen.ldif", ldif.str())});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.out,
            "line 4: created dc=example as Domain: the file holds entries beneath it but not it\n"
            "1 userPassword value not imported: passwords are never taken from a file\n"
            "imported " +
                std::to_string(kUsers + 4) +
                " entries, skipped 0, left 0 unchanged, created 1 ancestor, applied 0 changes\n");

  KrContextHandle ctx = Context("Gen");
  const std::string u7 = "UniqueID=u7.OU=Staff.DC=test.DC=example";
  EXPECT_EQ(Values(ctx, u7, "CN"), (std::vector<std::string>{"Person 7", "J\xC3\xBCrgen 7"}));
  EXPECT_EQ(Values(ctx, u7, "Description"),
            (std::vector<std::string>{long_text + "7", " leading blank 7"}));
  // u8 comes after u7 in the file, so this value shows that a reference to a later entry is filled
  // in, and in the tree's own form of the name.
  EXPECT_EQ(Values(ctx, u7, "See Also"),
            (std::vector<std::string>{"UniqueID=u8.OU=Staff.DC=test.DC=example"}));
  EXPECT_EQ(Values(ctx, u7, "EMail Address"), (std::vector<std::string>{"u7@test.example"}));
  EXPECT_EQ(Values(ctx, "CN=Everyone.OU=Staff.DC=test.DC=example", "Member").size(),
            size_t(kUsers));
  EXPECT_TRUE(Exists(ctx, "CN=Doe, J\xC3\xB6rg.OU=Staff.DC=test.DC=example"));

  // Without a file argument the LDIF goes to standard output, so the summary is on standard error,
  // where it cannot end up inside the data.
  KtrOutcome exported = Ktr({"export", "--tree", "Gen", "--base", "OU=Staff.DC=test.DC=example"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The base entry counts, what lies above it does not: 300 users with ou=Staff, Everyone and Doe
  // make 303.
  EXPECT_EQ(exported.err, "exported " + std::to_string(kUsers + 3) + " entries\n");
  std::istringstream lines(exported.out);
  std::set<std::string> dns;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 76u) << line;
    // The prefix stops before the colon so that plain and base64 names are both collected.
    if (line.starts_with("dn")) dns.insert(line);
  }
  // Looking for whole lines works because these names stay unfolded: 42 bytes of name become 56
  // base64 digits, and with "dn:: " the line has 61 characters, below the limit of 76.
  EXPECT_TRUE(dns.count("dn:: " + Base64("cn=Doe\\, J\xC3\xB6rg" + base)))
      << "escaped, non-ASCII name";
  EXPECT_TRUE(dns.count("dn: uid=u299" + base));
  EXPECT_NE(exported.out.find("description:: " + Base64(" leading blank 7") + "\n"),
            std::string::npos);

  // Into a tree without the domain's parent: the same subtree comes back out.
  NewTree("Back");
  KtrOutcome back = Ktr({"import", "--tree", "Back", Write("staff.ldif", exported.out)});
  ASSERT_EQ(back.status, 0) << back.err;
  // The export began at ou=Staff, so its parent dc=test is not in the file and the import has to
  // make it before it can place the first entry.
  EXPECT_NE(back.out.find("created dc=test,dc=example as Domain"), std::string::npos) << back.out;
  KtrOutcome again = Ktr({"export", "--tree", "Back", "--base", "OU=Staff.DC=test.DC=example"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, exported.out);
}

// Ancestors the file does not hold are made when first needed, not at its end; an entry whose
// missing parent comes later in the file waits for it. Child counts hold across small batches.
TEST_F(KtrLdifTest, MissingAncestorsAreMadeWhenNeededAndChildCountsHoldAcrossBatches) {
  NewTree("T");
  std::ostringstream ldif;
  ldif << "dn: cn=Early,ou=Missing,dc=later\nobjectClass: person\ncn: Early\nsn: E\n\n"  // line 1
          "dn: dc=later\nobjectClass: domain\ndc: later\n\n"                             // line 6
          "dn: ou=People,dc=solo\nobjectClass: organizationalUnit\nou: People\n\n";      // line 10
  // With a batch of 10, these children of one parent cannot all go in together, so the parent's
  // child count has to be carried from one batch to the next.
  constexpr int kUsers = 25;
  for (int i = 0; i < kUsers; ++i) {
    ldif << "dn: uid=u" << i << ",ou=People,dc=solo\nobjectClass: inetOrgPerson\nuid: u" << i
         << "\ncn: U" << i << "\nsn: S\n\n";
  }
  KtrOutcome import =
      Ktr({"import", "--tree", "T", "--batch", "10", Write("mixed.ldif", ldif.str())});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.out,
            "line 1: created ou=Missing,dc=later as Organizational Unit: the file holds entries "
            "beneath it but not it\n"
            "line 10: created dc=solo as Domain: the file holds entries beneath it but not it\n"
            "imported " +
                std::to_string(kUsers + 3) +
                " entries, skipped 0, left 0 unchanged, created 2 ancestors, applied 0 changes\n");
  KrContextHandle ctx = Context("T");
  // The count covers direct children alone: DC=solo has 1, OU=People, although 25 more entries lie
  // beneath that one.
  const std::pair<const char*, uint32_t> kCounts[] = {
      {"DC=solo", 1}, {"OU=People.DC=solo", kUsers}, {"DC=later", 1}, {"OU=Missing.DC=later", 1}};
  for (const auto& [dn, count] : kCounts) {
    SCOPED_TRACE(dn);
    char name[KR_MAX_DN_BYTES];
    KrEntryInfo info{};
    ASSERT_EQ(KrDSReadEntryInfo(ctx, dn, name, &info), KR_OK);
    EXPECT_EQ(info.subordinateCount, count);
  }
  // The stored count has a use beyond display: an entry with children refuses removal. Taking one
  // child away must then lower the count from 25 to 24.
  EXPECT_EQ(KrDSRemoveEntry(ctx, "OU=People.DC=solo"), KR_ERR_NOT_LEAF);
  EXPECT_EQ(KrDSRemoveEntry(ctx, "UniqueID=u0.OU=People.DC=solo"), KR_OK);
  char name[KR_MAX_DN_BYTES];
  KrEntryInfo info{};
  ASSERT_EQ(KrDSReadEntryInfo(ctx, "OU=People.DC=solo", name, &info), KR_OK);
  EXPECT_EQ(info.subordinateCount, uint32_t(kUsers - 1));
}

// A missing ancestor whose value holds a character LDAP names escape is made, named and keyed
// as the file writes it.
TEST_F(KtrLdifTest, AMissingAncestorWithAnEscapedValueIsMadeUnderItsOwnName) {
  NewTree("T");
  KtrOutcome import = Ktr({"import", "--tree", "T",
                           Write("comma.ldif",
                                 "dn: cn=Pat,ou=Sales\\, East,dc=solo\n"
                                 "objectClass: person\ncn: Pat\nsn: P\n\n")});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.out,
            "line 1: created dc=solo as Domain: the file holds entries beneath it but not it\n"
            "line 1: created ou=Sales\\, East,dc=solo as Organizational Unit: the file holds "
            "entries beneath it but not it\n"
            "imported 1 entry, skipped 0, left 0 unchanged, created 2 ancestors, applied 0 "
            "changes\n");
  KrContextHandle ctx = Context("T");
  // In the tree's own names the dot separates the parts, so the comma stands here without the
  // backslash that LDAP requires.
  EXPECT_TRUE(Exists(ctx, "CN=Pat.OU=Sales, East.DC=solo"));
}

// Entries are mapped ahead of their placing. A name given again after its first entry was
// refused at placing does not make what lies beneath it unmapped: the values of the entry
// below are still looked at and reported.
TEST_F(KtrLdifTest, EntryBeneathANameGivenTwiceIsMappedAsInFileOrder) {
  NewTree("T");
  KtrOutcome import =
      Ktr({"import", "--tree", "T",
           Write("twice.ldif",
                 "dn: ou=Unit,o=Acme\nobjectClass: organizationalUnit\nou: Unit\n\n"
                 "dn: cn=Pat,ou=Unit,o=Acme\nobjectClass: person\ncn: Pat\nsn: Lee\n\n"
                 "dn: cn=Kid,cn=Pat,ou=Unit,o=Acme\nobjectClass: person\ncn: Kid\nsn: K\n\n"
                 "dn: cn=Kid,cn=Pat,ou=Unit,o=Acme\nobjectClass: noSuchClass\ncn: Kid\n\n"
                 "dn: cn=Grandkid,cn=Kid,cn=Pat,ou=Unit,o=Acme\nobjectClass: person\n"
                 "cn: Grandkid\nsn: G\nfavouriteColour: blue\n")});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_TRUE(
      import.out.starts_with("line 10: skipped cn=Kid,cn=Pat,ou=Unit,o=Acme and 1 entry beneath "
                             "it: User may not stand under User\n"))
      << import.out;
  // Grandkid is never placed, yet its unknown attribute is counted here, which shows that its
  // values were looked at before the refusal above it was known.
  EXPECT_NE(import.out.find("\nattributes without a field, skipped: favouriteColour (1)\n"),
            std::string::npos)
      << import.out;
  KrContextHandle ctx = Context("T");
  EXPECT_TRUE(Exists(ctx, "CN=Pat.OU=Unit.O=Acme"));
  EXPECT_FALSE(Exists(ctx, "CN=Kid.CN=Pat.OU=Unit.O=Acme"));
}

TEST_F(KtrLdifTest, NameSkippedTwiceIsReportedAtBothLines) {
  NewTree("T");
  const std::string file = Write("dots.ldif",
                                 "dn: cn=a.b,o=Acme\nobjectClass: person\ncn: a.b\nsn: x\n\n"
                                 "dn: cn=a.b,o=Acme\nobjectClass: person\ncn: a.b\nsn: y\n");
  KtrOutcome import = Ktr({"import", "--tree", "T", file});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(
      import.out,
      "line 1: skipped cn=a.b,o=Acme: a '.' in a relative name\n"
      "line 6: skipped cn=a.b,o=Acme: a '.' in a relative name\n"
      "imported 0 entries, skipped 2, left 0 unchanged, created 0 ancestors, applied 0 changes\n");
}

// An entry that exists keeps what it holds and gets the values of the file it lacks, those
// naming entries further on included; one the file can add nothing to is left unchanged.
TEST_F(KtrLdifTest, ExistingEntryKeepsItsValuesAndGetsThoseOfTheFileItLacks) {
  // The first import builds the state that the second must respect: Pat has one surname, a
  // qualifier and a description, of which the second file repeats, adds to, contradicts or omits
  // each.
  NewTree("T");
  KtrOutcome base = Ktr(
      {"import", "--tree", "T",
       Write("base.ldif",
             "dn: ou=Unit,o=Acme\nobjectClass: organizationalUnit\nou: Unit\n\n"
             "dn: cn=Pat,o=Acme\nobjectClass: person\ncn: Pat\nsn: Lee\ngenerationQualifier: Jr\n"
             "description: kept\n")});
  ASSERT_EQ(base.status, 0) << base.err;
  const std::string file =
      Write("acme.ldif",
            "dn: o=Acme\nobjectClass: organization\no: Acme\ndescription: added\n\n"
            "dn: cn=Pat,o=Acme\nobjectClass: person\ncn: Pat\nsn: Lee\nsn: Lee-Smith\n"
            "generationQualifier: Sr\n\n"
            "dn: cn=Admin,o=Acme\nobjectClass: person\ncn: Admin\nseeAlso: cn=Kim,o=Acme\n\n"
            "dn: ou=Unit,o=Acme\nobjectClass: organizationalUnit\nou: Unit\n\n"
            "dn: cn=Kim,o=Acme\nobjectClass: person\ncn: Kim\nsn: Park\n");
  KtrOutcome import = Ktr({"import", "--tree", "T", file});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(
      import.out,
      "line 1: completed o=Acme: it exists already, without some of the file's values\n"
      "line 6: completed cn=Pat,o=Acme: it exists already, without some of the file's values\n"
      "line 11: skipped 1 value of generationQualifier in cn=Pat,o=Acme: Generational Qualifier "
      "holds one "
      "value, and the entry has another\n"
      "line 13: completed cn=Admin,o=Acme: it exists already, without some of the file's values\n"
      "line 18: left unchanged ou=Unit,o=Acme: it exists already\n"
      "imported 1 entry, skipped 0, completed 3 existing entries, left 1 unchanged, created 0 "
      "ancestors, "
      "applied 0 changes\n");
  KrContextHandle ctx = Context("T");
  EXPECT_EQ(Values(ctx, "O=Acme", "Description"), std::vector<std::string>{"added"});
  EXPECT_EQ(Values(ctx, "CN=Pat.O=Acme", "Surname"),
            (std::vector<std::string>{"Lee", "Lee-Smith"}));
  EXPECT_EQ(Values(ctx, "CN=Pat.O=Acme", "Generational Qualifier"), std::vector<std::string>{"Jr"});
  EXPECT_EQ(Values(ctx, "CN=Pat.O=Acme", "Description"), std::vector<std::string>{"kept"});
  // Kim is made further down the same file, so the value had to wait until that entry existed.
  EXPECT_EQ(Values(ctx, "CN=Admin.O=Acme", "See Also"), std::vector<std::string>{"CN=Kim.O=Acme"});
  EXPECT_EQ(Values(ctx, "CN=Admin.O=Acme", "Surname"), std::vector<std::string>{"Admin"});
}

// Order matters here: Pat is modified under the old name before the rename, so a later run of the
// modify would find no such entry.
TEST_F(KtrLdifTest, ChangeRecordsApplyInOrder) {
  NewTree("T");
  ASSERT_EQ(Ktr({"import", "--tree", "T",
                 Write("base.ldif",
                       "dn: ou=Unit,o=Acme\nobjectClass: organizationalUnit\nou: Unit\n\n"
                       "dn: cn=Pat,ou=Unit,o=Acme\nobjectClass: person\ncn: Pat\nsn: Lee\n\n"
                       "dn: cn=Sam,ou=Unit,o=Acme\nobjectClass: person\ncn: Sam\nsn: Roe\n")})
                .status,
            0);
  KtrOutcome changes =
      Ktr({"import", "--tree", "T",
           Write("changes.ldif",
                 "version: 1\n\n"
                 "dn: cn=Pat,ou=Unit,o=Acme\nchangetype: modify\n"
                 "replace: sn\nsn: Lee-Smith\n-\nadd: description\ndescription: moved\n-\n\n"
                 "dn: cn=Sam,ou=Unit,o=Acme\nchangetype: delete\n\n"
                 "dn: cn=Pat,ou=Unit,o=Acme\nchangetype: modrdn\nnewrdn: cn=Patricia\n"
                 "deleteoldrdn: 1\n\n"
                 "dn: cn=Nobody,ou=Unit,o=Acme\nchangetype: modify\nadd: sn\nsn: X\n\n"
                 "dn: cn=Kim,ou=Unit,o=Acme\nchangetype: add\nobjectClass: person\ncn: Kim\n"
                 "sn: Park\n")});
  ASSERT_EQ(changes.status, 0) << changes.err;
  EXPECT_EQ(
      changes.out,
      "line 20: modify of cn=Nobody,ou=Unit,o=Acme not applied: no such entry\n"
      "imported 1 entry, skipped 0, left 0 unchanged, created 0 ancestors, applied 3 changes\n");
  KtrOutcome exported = Ktr({"export", "--tree", "T", "--base", "OU=Unit.O=Acme"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The whole text is compared, so leftovers would show: Sam is gone, the old cn went with the
  // rename, and sn was replaced rather than joined by a second value. The entries come out with
  // the full chain of object classes although the file named just person.
  EXPECT_EQ(exported.out,
            "version: 1\n\n"
            "dn: ou=Unit,o=Acme\nobjectClass: top\nobjectClass: organizationalUnit\nou: Unit\n\n"
            "dn: cn=Kim,ou=Unit,o=Acme\nobjectClass: top\nobjectClass: person\nobjectClass: "
            "organizationalPerson\n"
            "objectClass: inetOrgPerson\ncn: Kim\nsn: Park\n\n"
            "dn: cn=Patricia,ou=Unit,o=Acme\nobjectClass: top\nobjectClass: person\n"
            "objectClass: organizationalPerson\nobjectClass: inetOrgPerson\ncn: "
            "Patricia\ndescription: moved\n"
            "sn: Lee-Smith\n\n");
}

// The import logs in as the administrator, the tree's only supervisor: deleting it would lock the tree.
TEST_F(KtrLdifTest, DeleteOfTheLoginIsNotAppliedAndTheTreeStaysOpen) {
  NewTree("T");
  // The refusal is a note and not an error: the import exits with 0 and counts no change.
  KtrOutcome import = Ktr(
      {"import", "--tree", "T", Write("delete.ldif", "dn: cn=Admin,o=Acme\nchangetype: delete\n")});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(
      import.out,
      "line 1: delete of cn=Admin,o=Acme not applied: CN=Admin is the login of this context\n"
      "imported 0 entries, skipped 0, left 0 unchanged, created 0 ancestors, applied 0 changes\n");
  // Context and Exists open the tree anew after the import, so this also shows that the
  // administrator can still log in.
  EXPECT_TRUE(Exists(Context("T"), "CN=Admin.O=Acme"));
}

TEST_F(KtrLdifTest, MalformedLineStopsWithItsNumberAndKeepsWhatCameBefore) {
  NewTree("T");
  std::ostringstream ldif;
  ldif << "dn: ou=Bulk,o=Acme\nobjectClass: organizationalUnit\nou: Bulk\n\n";
  // The number of the line on which the next person begins: the unit above takes three lines and
  // an empty one, and each person takes five.
  int line = 5;
  for (int i = 0; i < 2500; ++i) {
    ldif << "dn: cn=U" << i << ",ou=Bulk,o=Acme\nobjectClass: person\ncn: U" << i << "\nsn: S\n\n";
    line += 5;
  }
  ldif << "dn: cn=U2500,ou=Bulk,o=Acme\nobjectClass: person\nthis line has no colon\nsn: S\n\n"
       << "dn: cn=U2501,ou=Bulk,o=Acme\nobjectClass: person\ncn: U2501\nsn: S\n";
  // The unit and 2500 people fill two batches of 1000 and leave 501 entries over. The bad line is
  // met while that last batch is still incomplete.
  KtrOutcome import =
      Ktr({"import", "--tree", "T", "--batch", "1000", Write("bad.ldif", ldif.str())});
  EXPECT_EQ(import.status, 1);
  // After the loop line is 5 + 2500 * 5 = 12505, the dn of U2500; the text without a colon is two
  // lines further, at 12507. The message shows <DIR> in place of the temporary directory, whose
  // name differs from run to run.
  EXPECT_EQ(import.err, "ktr: <DIR>/bad.ldif: line " + std::to_string(line + 2) +
                            ": expected 'attribute: value', got 'this line has no colon' (entry "
                            "cn=U2500,ou=Bulk,o=Acme)\n");
  KrContextHandle ctx = Context("T");
  // One name from the first batch, one near its end, and the last person before the bad line,
  // which shows that the incomplete batch was written as well.
  for (const char* dn :
       {"CN=U0.OU=Bulk.O=Acme", "CN=U999.OU=Bulk.O=Acme", "CN=U2499.OU=Bulk.O=Acme"}) {
    EXPECT_TRUE(Exists(ctx, dn)) << dn;
  }
  // U2501 is well formed but lies after the bad line: reading stops there and does not pick up
  // again at the next record.
  for (const char* dn : {"CN=U2500.OU=Bulk.O=Acme", "CN=U2501.OU=Bulk.O=Acme"})
    EXPECT_FALSE(Exists(ctx, dn)) << dn;
}

TEST_F(KtrLdifTest, BadArgumentsExitTwoWithOneLine) {
  NewTree("T");
  // A file that would import without complaint, so each refusal in the table comes from the
  // arguments and not from what the file holds.
  const std::string ok =
      Write("ok.ldif", "dn: ou=X,o=Acme\nobjectClass: organizationalUnit\nou: X\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  // clang-format off
  const Row kRows[] = {
      {"import without a tree", {"import", ok}, "missing --tree"},
      {"import without a file", {"import", "--tree", "T"}, "missing the LDIF file"},
      {"import of two files", {"import", "--tree", "T", ok, ok}, "unexpected argument"},
      {"import of a missing file", {"import", "--tree", "T", dir_.File("none.ldif")}, "no LDIF file <DIR>/none.ldif"},
      {"import into an unknown tree", {"import", "--tree", "U", ok}, "tree 'U' is not configured"},
      {"import with batch 0", {"import", "--tree", "T", "--batch", "0", ok}, "--batch must be"},
      {"import with an unknown option", {"import", "--tree", "T", "--base", "O=Acme", ok}, "unknown option '--base'"},
      {"export without a tree", {"export"}, "missing --tree"},
      {"export of an unknown tree", {"export", "--tree", "U"}, "tree 'U' is not configured"},
      {"export with an LDAP base", {"export", "--tree", "T", "--base", "ou=X,o=Acme"}, "--base must be a name"},
      {"export of a missing base", {"export", "--tree", "T", "--base", "OU=None.O=Acme"}, "no entry OU=None.O=Acme"},
  };
  // clang-format on
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    KtrOutcome run = Ktr(row.args);
    // Status 2 stands for a command that was refused before it did anything; a file that turns out
    // to be malformed while it is imported gives 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("ktr: ")) << run.err;
    // The count keeps usage text or a second message from creeping in: scripts and people get one
    // line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(Exists(Context("T"), "OU=X.O=Acme")) << "a refused import changes nothing";
}

// Bytes a terminal would obey: any below 0x20 but the line end, DEL, and the C1 controls in UTF-8.
bool HoldsTerminalControls(std::string_view text) {
  // Bytes are compared as unsigned: as signed chars, those from 0x80 up would be negative and pass
  // the test for being below 0x20.
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
    // In UTF-8 the C1 controls are C2 80 to C2 9F, so C2 9B counts and C2 A0, the no-break space,
    // does not. A C2 at the very end of the text has no second byte to judge and is passed over.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0)
      return true;
  }
  return false;
}

// What ktr import quotes of a file reaches a terminal: its control characters are shown
// escaped, and a quoted text is cut short. A file whose lines end in CR alone reads as one
// long line; it is named as such rather than quoted whole.
TEST_F(KtrLdifTest, ImportQuotesTheFileSafelyForATerminal) {
  NewTree("T");
  // There is no LF in the whole text, so a reader that splits at LF sees a single line of several
  // thousand characters.
  std::string cr_only = "version: 1\r";
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    cr_only += "dn: ou=U" + n + ",o=Acme\robjectClass: organizationalUnit\rou: U" + n + "\r\r";
  }
  struct Row {
    const char* name;
    std::string text;
    std::string err;       // the whole of standard error
    std::string out_line;  // a line of standard output, when err is empty
  };
  const Row kRows[] = {
      {"a malformed line", "dn: o=Acme\nobjectClass: organization\n\x1b]0;owned\x07\n",
       "ktr: <DIR>/in.ldif: line 3: expected 'attribute: value', got '\\x1b]0;owned\\x07' (entry "
       "o=Acme)\n",
       ""},
      {"a name in a note", "dn: cn=a.b\x1b[2J\xc2\x9b,o=Acme\nobjectClass: person\ncn: x\nsn: y\n",
       "", "line 1: skipped cn=a.b\\x1b[2J\\u009b,o=Acme: a '.' in a relative name\n"},
      {"an attribute name",
       "dn: ou=X,o=Acme\nobjectClass: organizationalUnit\nou: X\nx\x1b[8m: 1\n", "",
       "attributes without a field, skipped: x\\x1b[8m (1)\n"},
      {"a long version", "version: 2" + std::string(5000, '9') + "\n",
       "ktr: <DIR>/in.ldif: line 1: unknown LDIF version 2" + std::string(39, '9') + "...\n", ""},
      {"lines ending in CR alone", cr_only,
       "ktr: <DIR>/in.ldif: line 1: a carriage return inside a line: LDIF lines end with LF or CR "
       "LF\n",
       ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    KtrOutcome run = Ktr({"import", "--tree", "T", Write("in.ldif", row.text)});
    // Both streams are checked in each row, whichever one is expected to hold the quoted text,
    // since either may reach the terminal.
    EXPECT_FALSE(HoldsTerminalControls(run.out)) << run.out;
    EXPECT_FALSE(HoldsTerminalControls(run.err)) << run.err;
    if (!row.err.empty()) {
      EXPECT_EQ(run.status, 1);
      // Errors are compared whole, which also proves that nothing of the file is quoted beyond the
      // cut. For notes it is enough to find the line, as the rest of the report varies.
      EXPECT_EQ(run.err, row.err);
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find(row.out_line), std::string::npos) << run.out;
    }
  }
  EXPECT_FALSE(Exists(Context("T"), "OU=U0.O=Acme")) << "a CR-only file imports nothing";
}

// Values with control characters leave ktr export in base64, so that neither a terminal nor a
// reader of the file takes them for anything but text; a plain value stays plain.
TEST_F(KtrLdifTest, ExportWritesValuesWithControlCharactersInBase64) {
  NewTree("T");
  // The C1 value is written as two literals because a hex escape takes as many hex digits as
  // follow: in one piece, \x9b31 would be read as a single number. The tab is included because it
  // too lies below 0x20.
  const std::string values[] = {"esc \x1b[31m red",
                                "bell \x07",
                                "tab\there",
                                "del \x7f",
                                "c1 \xc2\x9b"
                                "31m",
                                "plain text"};
  std::string ldif = "dn: ou=Ctl,o=Acme\nobjectClass: organizationalUnit\nou: Ctl\n";
  // All the values go in as base64, the plain one too, so the form in which each comes out depends
  // on the value and not on how the file wrote it.
  for (const std::string& value : values) ldif += "description:: " + Base64(value) + "\n";
  KtrOutcome import = Ktr({"import", "--tree", "T", Write("ctl.ldif", ldif)});
  ASSERT_EQ(import.status, 0) << import.err;
  KtrOutcome exported = Ktr({"export", "--tree", "T", "--base", "OU=Ctl.O=Acme"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_FALSE(HoldsTerminalControls(exported.out)) << exported.out;
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const std::string line = value == "plain text" ? "description: plain text\n"
                                                   : "description:: " + Base64(value) + "\n";
    EXPECT_NE(exported.out.find(line), std::string::npos) << exported.out;
  }
}

// A value whose LDAP form would lose part of it is named with its entry, not written cut short;
// the entry's other values go out.
TEST_F(KtrLdifTest, ExportNamesAValueLdapCannotHoldWhole) {
  NewTree("T");
  KrContextHandle ctx = Context("T");
  char address[] = "pat@acme.example";
  // An address of a type other than the plain one has to be put in through the library, because a
  // mail line in LDIF carries just the bare address and could not express the type.
  const KrEMailAddressRecord typed{2, address};
  KrBufferHandle request = 0;
  ASSERT_EQ(KrDSAllocBuffer(1024, &request), KR_OK);
  ASSERT_EQ(KrDSInitBuffer(ctx, KR_OP_MODIFY_ENTRY, request), KR_OK);
  // PutChange names the operation and the field, and the value put after it belongs to that
  // change. Two changes in one buffer go to the entry in a single modify, so both values are there
  // before the export.
  ASSERT_EQ(KrDSPutChange(ctx, request, KR_CHANGE_ADD_VALUE, "EMail Address"), KR_OK);
  ASSERT_EQ(KrDSPutFieldValue(ctx, request, KR_SYN_EMAIL_ADDRESS, &typed), KR_OK);
  ASSERT_EQ(KrDSPutChange(ctx, request, KR_CHANGE_ADD_VALUE, "Description"), KR_OK);
  ASSERT_EQ(KrDSPutFieldValue(ctx, request, KR_SYN_CI_STRING, "kept"), KR_OK);
  ASSERT_EQ(KrDSModifyEntry(ctx, "CN=Admin.O=Acme", nullptr, 0, request), KR_OK);
  KrDSFreeBuffer(request);

  KtrOutcome exported = Ktr({"export", "--tree", "T", dir_.File("out.ldif")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The entry still counts as exported: leaving out one value costs the note, not the entry, and
  // the exit status stays 0.
  EXPECT_EQ(exported.out,
            "not exported CN=Admin.O=Acme: a value of EMail Address, as its LDAP form holds a "
            "bare address; an address of type 2 cannot be kept\n"
            "exported 2 entries\n");
  const std::string file = ReadWholeFile(dir_.File("out.ldif"));
  EXPECT_EQ(file.find("mail:"), std::string::npos) << file;
  EXPECT_NE(file.find("description: kept\n"), std::string::npos) << file;
}

// An export holds whatever the tree holds about people: the file is always a new owner-only
// one, also where a file was, and a link planted at its name is refused, not followed.
TEST_F(KtrLdifTest, ExportFileIsANewOwnerOnlyFileAndNeverALinksTarget) {
  NewTree("T");
  const fs::path folder = dir_.path() / "out";
  fs::create_directory(folder);
  const fs::path existing = folder / "tree.ldif";
  std::ofstream(existing) << "old";
  // The wide mode is set on purpose: had the export written into the old file, 0644 would remain
  // and the check for 0600 would fail.
  fs::permissions(existing, fs::perms(0644));
  KtrOutcome run = Ktr({"export", "--tree", "T", existing.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "exported 2 entries\n");
  EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0600));
  EXPECT_TRUE(ReadWholeFile(existing).starts_with("version: 1\n\ndn: o=Acme\n"))
      << ReadWholeFile(existing);

  const std::string victim = Write("victim", "keep me");
  fs::permissions(victim, fs::perms(0644));
  struct Row {
    const char* name;
    std::string target;
  };
  // The second row covers a link whose target does not exist yet: opening it for writing in the
  // ordinary way would create the file at the other end, which the check for "planted" further
  // down would find.
  const Row kRows[] = {{"a link to a file", victim},
                       {"a link to nothing yet", dir_.File("planted")}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const fs::path link = folder / "link.ldif";
    fs::create_symlink(row.target, link);
    KtrOutcome refused = Ktr({"export", "--tree", "T", link.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "ktr: cannot write <DIR>/out/link.ldif: it is a symbolic link\n");
    EXPECT_TRUE(fs::is_symlink(link));
    // Without this the next round could not create its link, and the listing at the end would hold
    // more than tree.ldif.
    fs::remove(link);
  }
  EXPECT_EQ(ReadWholeFile(victim), "keep me");
  // Content and mode are both checked, since an export that followed the link could have narrowed
  // the mode even without writing a byte.
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0644));
  EXPECT_FALSE(fs::exists(dir_.File("planted")));
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(folder)) left.push_back(item.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"tree.ldif"}) << "no temporary file stays behind";
}

// Values as comparable rows: attribute, value, url, line.
std::vector<std::tuple<std::string, std::string, bool, int>> Rows(
    const std::vector<ktr::LdifValue>& values) {
  // Tuples bring their own comparison and are printed by gtest when they differ. The function also
  // takes a braced list of values, which is how the tests below spell out what they expect.
  std::vector<std::tuple<std::string, std::string, bool, int>> rows;
  for (const ktr::LdifValue& v : values) rows.emplace_back(v.attribute, v.value, v.url, v.line);
  return rows;
}

// A record passed again must read as a fresh one: nothing of a longer entry, a rename or a
// change may be left in it.
TEST(LdifReaderTest, RecordPassedAgainReadsAsAFreshOne) {
  // The length is given because the first byte is NUL: built from the literal alone, the string
  // would be empty.
  const std::string photo("\x00\xff\x10 jpeg", 8);
  // The records go from long to short so that leftovers would show: six values, then a rename with
  // a control and a new superior, then two modifications, then a single value, then a delete. One
  // line ends in CR LF, one comment is folded, and the last record is malformed.
  const std::string text =
      "version: 1\n\n"
      "dn: cn=Long,o=Acme\nobjectClass: person\ncn: Long\r\n" +
      Folded("description: " + std::string(90, 'd')) + "jpegPhoto:: " + Base64(photo) +
      "\nlabeledURI:< file:///photo.jpg\n# a comment\n folded on\nsn: Long\n\n"
      "dn: cn=Long,o=Acme\ncontrol: 1.2.3 true\nchangetype: modrdn\nnewrdn: "
      "cn=Renamed\ndeleteoldrdn: 1\n"
      "newsuperior: ou=Sales,o=Acme\n\n"
      "dn: cn=Renamed,ou=Sales,o=Acme\nchangetype: modify\nreplace: sn\nsn: Renamed\n-\n"
      "add: mail\nmail: a@acme\nmail: b@acme\n-\n\n"
      "dn: cn=Short,o=Acme\ncn: Short\n\n"
      "dn: cn=Short,o=Acme\nchangetype: delete\n\n"
      "dn: cn=Bad,o=Acme\ncn: Bad\nno colon here\n";

  std::istringstream fresh_in(text), reused_in(text);
  ktr::LdifReader fresh_reader(fresh_in), reused_reader(reused_in);
  // This record lives across the rounds, while the one to compare with is made anew inside the
  // loop. Two readers over two streams keep the runs apart.
  ktr::LdifRecord reused;
  std::vector<ktr::LdifRecord> fresh;
  for (int n = 0;; ++n) {
    SCOPED_TRACE("record " + std::to_string(n));
    ktr::LdifRecord record;
    const bool read = fresh_reader.Next(&record);
    ASSERT_EQ(reused_reader.Next(&reused), read);
    EXPECT_EQ(reused.kind, record.kind);
    EXPECT_EQ(reused.line, record.line);
    EXPECT_EQ(reused.dn, record.dn);
    EXPECT_EQ(Rows(reused.values), Rows(record.values));
    // An ASSERT, because the loop below indexes both lists by the length of one of them.
    ASSERT_EQ(reused.modifications.size(), record.modifications.size());
    for (size_t i = 0; i < record.modifications.size(); ++i) {
      EXPECT_EQ(reused.modifications[i].operation, record.modifications[i].operation);
      EXPECT_EQ(reused.modifications[i].attribute, record.modifications[i].attribute);
      EXPECT_EQ(Rows(reused.modifications[i].values), Rows(record.modifications[i].values));
    }
    EXPECT_EQ(reused.new_rdn, record.new_rdn);
    EXPECT_EQ(reused.delete_old_rdn, record.delete_old_rdn);
    EXPECT_EQ(reused.new_superior, record.new_superior);
    EXPECT_EQ(reused.controls, record.controls);
    EXPECT_EQ(reused_reader.bytes_read(), fresh_reader.bytes_read());
    // The break comes after the comparisons, so the round in which both readers stop at the
    // malformed line is compared too, along with the bytes read so far.
    if (!read) break;
    // The record is moved away last, when nothing above needs it any more.
    fresh.push_back(std::move(record));
  }
  EXPECT_EQ(reused_reader.error(), fresh_reader.error());
  EXPECT_EQ(reused_reader.error_line(), 41);
  EXPECT_EQ(reused_reader.error(),
            "line 41: expected 'attribute: value', got 'no colon here' (entry cn=Bad,o=Acme)");

  ASSERT_EQ(fresh.size(), 5u);
  using Kind = ktr::LdifRecord::Kind;
  EXPECT_EQ(Rows(fresh[0].values), (Rows({{"objectClass", "person", false, 4},
                                          {"cn", "Long", false, 5},
                                          {"description", std::string(90, 'd'), false, 6},
                                          {"jpegPhoto", photo, false, 10},
                                          {"labeledURI", "file:///photo.jpg", true, 11},
                                          {"sn", "Long", false, 14}})));
  EXPECT_EQ(fresh[1].kind, Kind::kModRdn);
  EXPECT_EQ(fresh[1].controls, 1);
  EXPECT_EQ(fresh[1].new_superior, "ou=Sales,o=Acme");
  ASSERT_EQ(fresh[2].modifications.size(), 2u);
  EXPECT_EQ(fresh[2].modifications[1].operation, "add");
  EXPECT_EQ(fresh[2].modifications[1].values.size(), 2u);
  // The fourth record follows much longer ones and must hold its one value and nothing else.
  EXPECT_EQ(Rows(fresh[3].values), (Rows({{"cn", "Short", false, 34}})));
  EXPECT_EQ(fresh[3].line, 33);
  EXPECT_EQ(fresh[4].kind, Kind::kDelete);
}

// The quick name scan of an import's first pass names the entries the reader reads, however
// the file folds its lines: a fold may fall inside "dn:" or "changetype:", and a name may be
// given as a URL, which the reader takes as its text.
TEST(LdifReaderTest, NameScanFindsTheEntriesTheReaderReads) {
  // A continuation loses its line end and one blank, so "dn" and " : cn=" join to "dn: cn=". In
  // "changetype:" followed by two blanks and "add", one blank remains before the value.
  const std::string text =
      "dn: o=Acme\no: Acme\n\n"
      "dn\n : cn=Folded In The Name,o=Acme\ncn: Folded\n\n"
      "dn: cn=Renamed,o=Acme\nchange\n type: modrdn\nnewrdn: cn=Other\n\n"
      "dn: cn=Added,o=Acme\ncontrol: 1.2.3\nchangetype:\n  add\ncn: Added\n\n"
      "dn:< file:///names/pat\ncn: Pat\n";
  std::vector<std::string> read;
  std::istringstream in(text);
  ktr::LdifReader reader(in);
  for (ktr::LdifRecord record; reader.Next(&record);) {
    // Records that add an entry, with or without a changetype, are the ones the scan should name.
    // The rename is in the text to show that both leave it out, although its changetype is split
    // by a fold.
    if (record.kind == ktr::LdifRecord::Kind::kEntry ||
        record.kind == ktr::LdifRecord::Kind::kAdd) {
      read.push_back(record.dn);
    }
  }
  // Next returns false at the end of the text and at an error alike, so this makes sure that the
  // list above is complete before the scan is held against it.
  ASSERT_EQ(reader.error(), "");
  EXPECT_EQ(read, (std::vector<std::string>{"o=Acme", "cn=Folded In The Name,o=Acme",
                                            "cn=Added,o=Acme", "file:///names/pat"}));
  std::vector<std::string> scanned;
  std::istringstream scan_in(text);
  ktr::ScanEntryNames(scan_in, [&scanned](const std::string& dn) { scanned.push_back(dn); });
  // The lists are compared in order, so the scan must also report the names in the order of the
  // file.
  EXPECT_EQ(scanned, read);
}

// An empty line ends its record whatever follows: a folded line after it continues nothing and
// is an error at its own line, not a part of the record before it.
TEST(LdifReaderTest, LineAfterAnEmptyLineContinuesNothing) {
  std::istringstream in("dn: o=Acme\no: Acme\n\n cn: stray\ndn: cn=Pat,o=Acme\ncn: Pat\n");
  ktr::LdifReader reader(in);
  ktr::LdifRecord record;
  // The first record is handed out whole although the line after its empty line is wrong: the
  // error belongs to the next call.
  ASSERT_TRUE(reader.Next(&record));
  EXPECT_EQ(record.dn, "o=Acme");
  EXPECT_EQ(Rows(record.values), (Rows({{"o", "Acme", false, 2}})));
  // The stray line is an error and not skipped, so Pat, whose record follows it directly, is not
  // returned either.
  EXPECT_FALSE(reader.Next(&record));
  EXPECT_EQ(reader.error_line(), 4);
  EXPECT_EQ(reader.error(), "line 4: a continued line with nothing before it");
}

}  // namespace
