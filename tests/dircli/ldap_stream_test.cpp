// Stream fields of an LDAP tree through KrDSOpenStream: reads give the attribute's bytes, a closed write replaces it in one modify, an abandoned one changes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/dircli/ldap_write_fixture.h"

namespace dircli::testing {
namespace {

using Values = std::vector<std::string>;

// A stream field as this client defines one on a server: an octet-string attribute marked with
// the client's syntax, which an auxiliary class allows.
class LdapStreamTest : public LdapWriteFixture {
 public:
  // This static function hides the base's one of the same name, which gtest then no longer runs by
  // itself. It is called first because server() is used right after it.
  static void SetUpTestSuite() {
    LdapWriteFixture::SetUpTestSuite();
    // The class's MAY names the attribute, so one schema entry defines both. It has to be in place
    // before AddHolder: slapd refuses an entry of an object class it does not know.
    server().Add(
        "dn: cn=rivizstreams,cn=schema,cn=config\nobjectClass: olcSchemaConfig\n"
        "cn: rivizstreams\n"
        "olcAttributeTypes: ( 1.3.6.1.4.1.4203.666.11.99.1 NAME 'rivizTestStream' "
        "SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 X-RIVIZ-NAME 'Test Stream' X-RIVIZ-SYNTAX '21' )\n"
        "olcObjectClasses: ( 1.3.6.1.4.1.4203.666.11.99.2 NAME 'rivizTestStreamHolder' "
        "AUXILIARY MAY rivizTestStream )\n");
  }

 protected:
  // A user whose classes allow the stream.
  void AddHolder(const std::string& cn) {
    // The sn is there because inetOrgPerson requires one. The stream attribute is left out, so a
    // new holder has no value until a test writes it.
    server().Add("dn: " + LdapIn("cn=" + cn) +
                 "\nobjectClass: inetOrgPerson\nobjectClass: rivizTestStreamHolder\ncn: " + cn +
                 "\nsn: Holder\n");
  }

  // Opens, writes data in pieces and closes with KrDSCloseStream; its result.
  static KrResult Write(KrContextHandle c, const std::string& name, const std::string& data) {
    int32_t fd = -1;
    // A failed open returns its own code before anything is written, so a caller sees either the
    // open's result or the close's.
    KrResult r = KrDSOpenStream(c, name.c_str(), "Test Stream", KR_STREAM_WRITE, &fd);
    if (r != KR_OK) return r;
    // A write may take fewer bytes than offered, so the offset moves by what it returned. 300,000
    // bytes need at least five rounds: four of 65,536 and one of 37,856. Empty data goes straight
    // to the close.
    for (size_t at = 0; at < data.size();) {
      ssize_t n = ::write(fd, data.data() + at, std::min<size_t>(data.size() - at, 65536));
      EXPECT_GT(n, 0);
      // Without this a result of 0 would loop forever, and -1 would move the offset backwards.
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    return KrDSCloseStream(fd);
  }

  static std::string Read(KrContextHandle c, const std::string& name) {
    int32_t fd = -1;
    EXPECT_EQ(KrDSOpenStream(c, name.c_str(), "Test Stream", KR_STREAM_READ, &fd), KR_OK)
        << Detail(c);
    std::string out;
    char chunk[4096];
    // Appending by length keeps zero bytes. Both the end (0) and an error (-1) stop the loop, so a
    // failed open or read shows up as a short or empty string in the caller's comparison.
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, n);
    ::close(fd);
    return out;
  }
};

TEST_F(LdapStreamTest, ClosedWritesReplaceTheAttributeAndReadsGiveItBack) {
  AddHolder("Holder");
  KrContextHandle c = Ctx();
  std::string big;
  // 7 and 256 share no factor, so any 256 bytes in a row hold every byte value once: 0, 7, 14 and
  // on.
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>(i * 7 % 256));  // zeros too
  ASSERT_EQ(Write(c, In("CN=Holder"), big), KR_OK) << Detail(c);
  EXPECT_EQ(raw().Values(LdapIn("cn=Holder"), "rivizTestStream"), Values{big});
  EXPECT_EQ(Read(c, In("CN=Holder")), big);

  // The length is passed because the first byte is zero: one zero and five letters. Being shorter
  // than the value before it, it would show any old bytes left behind.
  ASSERT_EQ(Write(c, In("CN=Holder"), std::string("\0short", 6)), KR_OK) << Detail(c);
  EXPECT_EQ(raw().Values(LdapIn("cn=Holder"), "rivizTestStream"), Values{std::string("\0short", 6)});
  EXPECT_EQ(Read(c, In("CN=Holder")), std::string("\0short", 6));
}

TEST_F(LdapStreamTest, AnAbandonedWriteChangesNothing) {
  AddHolder("Holder");
  KrContextHandle c = Ctx();
  ASSERT_EQ(Write(c, In("CN=Holder"), "keep"), KR_OK) << Detail(c);
  int32_t fd = -1;
  ASSERT_EQ(KrDSOpenStream(c, In("CN=Holder").c_str(), "Test Stream", KR_STREAM_WRITE, &fd),
            KR_OK);
  ASSERT_EQ(::write(fd, "lost", 4), 4);
  // Abandoning leaves the descriptor open: the close below still has to be made, and succeeds
  // although it sends nothing.
  EXPECT_EQ(KrDSAbandonStream(fd), KR_OK);
  EXPECT_EQ(KrDSCloseStream(fd), KR_OK);
  EXPECT_EQ(raw().Values(LdapIn("cn=Holder"), "rivizTestStream"), Values{"keep"});
}

TEST_F(LdapStreamTest, Refusals) {
  // Empty has the class but no value, while Plain below lacks the class. That is the difference
  // between KR_ERR_NO_FIELD_DATA and KR_ERR_ILLEGAL_FIELD in the rows.
  AddHolder("Empty");
  AddHolder("Holder");
  KrContextHandle c = Ctx();
  ASSERT_EQ(Write(c, In("CN=Holder"), "mine"), KR_OK) << Detail(c);
  ASSERT_EQ(AddUser(c, In("CN=Plain")), KR_OK) << Detail(c);
  struct Row {
    const char* why;
    std::string name;
    const char* field;
    uint32_t flags;
    KrResult code;
  };
  const std::vector<Row> rows = {
      {"nothing written yet", In("CN=Empty"), "Test Stream", KR_STREAM_READ, KR_ERR_NO_FIELD_DATA},
      {"classes without the field", In("CN=Plain"), "Test Stream", KR_STREAM_WRITE,
       KR_ERR_ILLEGAL_FIELD},
      {"not a stream", In("CN=Holder"), "Surname", KR_STREAM_READ, KR_ERR_SYNTAX_VIOLATION},
      {"no such field", In("CN=Holder"), "No Such Field", KR_STREAM_READ, KR_ERR_FIELD_NOT_FOUND},
      {"no entry to read", In("CN=Nobody"), "Test Stream", KR_STREAM_READ, KR_ERR_ENTRY_NOT_FOUND},
      {"no entry to write", In("CN=Nobody"), "Test Stream", KR_STREAM_WRITE,
       KR_ERR_ENTRY_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    int32_t fd = -1;
    // These refusals come from the open itself, so no descriptor is written to or closed here.
    EXPECT_EQ(KrDSOpenStream(c, row.name.c_str(), row.field, row.flags, &fd), row.code)
        << Detail(c);
  }
  // The server's refusal comes with the close, and leaves the value as it was.
  EXPECT_EQ(Write(ClerkCtx(), In("CN=Holder"), "theirs"), KR_ERR_NO_RIGHTS);
  EXPECT_EQ(raw().Values(LdapIn("cn=Holder"), "rivizTestStream"), Values{"mine"});
}

}  // namespace
}  // namespace dircli::testing
