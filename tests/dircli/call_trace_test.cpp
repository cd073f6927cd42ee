// The client's call trace (KTR_CLIENT_TRACE): one line per call with its arguments, outputs and result, never a password.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

// Switches the client's trace on and off around calls and reads the file back. The switch is an
// environment variable followed by a new KrClientInit, so it affects the whole process and not
// just one context.
class CallTraceTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    trace_ = dir_.File("trace.log");
  }
  void TearDown() override {
    // Before the base class tears down, so that neither its calls nor the next test run with this
    // test's trace still on.
    Off();
    TreeFixture::TearDown();
  }

  void On() {
    // The variable has to be set before KrClientInit, which is what picks it up. That call writes
    // a line of its own, so tests take their mark after On().
    setenv("KTR_CLIENT_TRACE", trace_.c_str(), 1);
    ASSERT_EQ(KrClientInit(nullptr, nullptr), KR_OK);
  }
  void Off() {
    unsetenv("KTR_CLIENT_TRACE");
    EXPECT_EQ(KrClientInit(nullptr, nullptr), KR_OK);
  }

  // A file that does not exist reads as empty text, so a mark can be taken before the first line
  // is written.
  std::string Text() const {
    std::ifstream in(trace_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The lines written since mark (a size of the file), each without its thread prefix,
  // which must name the calling thread.
  std::vector<std::string> LinesSince(std::size_t mark) const {
    // The mark may equal the size, which gives no lines, but a mark beyond the end makes substr
    // throw.
    std::istringstream in(Text().substr(mark));
    std::vector<std::string> lines;
    const std::string prefix = "[" + std::to_string(gettid()) + "] ";
    for (std::string line; std::getline(in, line);) {
      // rfind with position 0 can match at the start only, so a result of 0 means the line begins
      // with the prefix. A line break written raw inside a value would start a line without it and
      // fail here.
      EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
      lines.push_back(line.substr(prefix.size()));
    }
    return lines;
  }

  std::string trace_;
};

TEST_F(CallTraceTest, OneLinePerCallWithArgumentsOutputsAndResult) {
  KrContextHandle c = ctx();
  ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  Buf list(4096), request(4096);
  On();
  // Handles are known only at run time, so the expected lines are built from their numbers.
  const std::string h = std::to_string(c);
  const std::string b = std::to_string(request);

  struct Case {
    const char* name;
    // Run later, in table order, and the rows depend on it: the request is initialised, then a
    // change is put, then the values of that change.
    std::function<KrResult()> call;
    std::string line;
  };
  char name_out[KR_MAX_DN_BYTES];
  KrEntryInfo info{};
  // The listing fits one part, so the handle goes in as -1 and comes back as -1, which the trace
  // shows as -1->-1.
  std::int32_t iteration = -1;
  // A quote, a line break and a backslash: they come out as \", \x0A and \\, which keeps the call
  // on one line and its quoted text unambiguous.
  const std::string awkward = "a\"b\nc\\d";
  // 300 bytes, of which the trace keeps the first 256 and then states the full length.
  const std::string long_text(300, 'x');
  const std::uint32_t number = 42;
  Case cases[] = {
      {"failure with its text; outputs not written",
       [&] { return KrDSReadEntryInfo(c, "CN=Nobody.O=Acme", name_out, &info); },
       "KrDSReadEntryInfo(context=" + h +
           ", name=\"CN=Nobody.O=Acme\", nameOut=-, info=-) = -601 (Entry not found)"},
      {"outputs after success",
       [&] { return KrDSReadEntryInfo(c, "CN=Pat.O=Acme", name_out, &info); },
       "KrDSReadEntryInfo(context=" + h +
           ", name=\"CN=Pat.O=Acme\", nameOut=\"CN=Pat.O=Acme\", info={flags=0, subordinates=0, "
           "layout=\"User\"}) = 0"},
      {"null outputs", [&] { return KrDSReadEntryInfo(c, "CN=Pat.O=Acme", nullptr, nullptr); },
       "KrDSReadEntryInfo(context=" + h + ", name=\"CN=Pat.O=Acme\", nameOut=null, info=null) = 0"},
      {"in/out iteration handle", [&] { return KrDSListChildren(c, "O=Acme", &iteration, list); },
       "KrDSListChildren(context=" + h +
           ", parent=\"O=Acme\", iteration=-1->-1, result=" + std::to_string(list) + ") = 0"},
      {"context value by its key",
       [&] { return KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "[Root]"); },
       "KrDSSetContextValue(context=" + h + ", key=3, value=\"[Root]\") = 0"},
      {"modify request", [&] { return KrDSInitBuffer(c, KR_OP_MODIFY_ENTRY, request); },
       "KrDSInitBuffer(context=" + h + ", operation=9, buffer=" + b + ") = 0"},
      {"change record",
       [&] { return KrDSPutChange(c, request, KR_CHANGE_ADD_VALUE, "Description"); },
       "KrDSPutChange(context=" + h + ", buffer=" + b +
           ", changeType=2, fieldName=\"Description\") = 0"},
      {"text record escaped",
       [&] { return KrDSPutFieldValue(c, request, KR_SYN_CI_STRING, awkward.c_str()); },
       "KrDSPutFieldValue(context=" + h + ", buffer=" + b +
           ", syntax=3, record=\"a\\\"b\\x0Ac\\\\d\") = 0"},
      {"long text cut with its length",
       [&] { return KrDSPutFieldValue(c, request, KR_SYN_CI_STRING, long_text.c_str()); },
       "KrDSPutFieldValue(context=" + h + ", buffer=" + b + ", syntax=3, record=\"" +
           std::string(256, 'x') + "\"...(300 bytes)) = 0"},
      {"number record", [&] { return KrDSPutFieldValue(c, request, KR_SYN_INTEGER, &number); },
       "KrDSPutFieldValue(context=" + h + ", buffer=" + b + ", syntax=8, record=42) = 0"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::size_t mark = Text().size();
    // The result is not checked here because the expected line ends with it.
    row.call();
    // Comparing with a list of one also fails if a call writes a second line or none.
    EXPECT_EQ(LinesSince(mark), std::vector<std::string>{row.line});
  }
}

TEST_F(CallTraceTest, PasswordsAreNeverWritten) {
  ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  KrContextHandle c = ctx();
  On();
  const std::string h = std::to_string(c);
  std::size_t mark = Text().size();
  EXPECT_EQ(KrDSGenerateKeyPair(c, "CN=Pat.O=Acme", "Quux-one", 0), KR_OK);
  // A wrong password is as secret as the right one, and a failing call must mask it too.
  EXPECT_EQ(KrDSVerifyPassword(c, 0, "CN=Pat.O=Acme", "Quux-bad"), KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(KrDSChangePassword(c, 0, "CN=Pat.O=Acme", "Quux-one", "Quux-two"), KR_OK);
  EXPECT_EQ(LinesSince(mark),
            (std::vector<std::string>{
                "KrDSGenerateKeyPair(context=" + h +
                    ", name=\"CN=Pat.O=Acme\", password=***, reserved=0) = 0",
                "KrDSVerifyPassword(context=" + h +
                    ", reserved=0, name=\"CN=Pat.O=Acme\", password=***) = -669 (Access denied)",
                "KrDSChangePassword(context=" + h + ", reserved=0, name=\"CN=Pat.O=Acme\", " +
                    "oldPassword=***, newPassword=***) = 0"}));
  // The passwords used here share the text "Quux", so one search covers them, and it goes over the
  // whole file, not just the lines since the mark.
  EXPECT_EQ(Text().find("Quux"), std::string::npos);
}

TEST_F(CallTraceTest, SwitchedByTheVariableAtEachStart) {
  KrContextHandle c = ctx();
  // Off: no file at all.
  Off();
  EXPECT_EQ(KrDSReadEntryInfo(c, "O=Acme", nullptr, nullptr), KR_OK);
  struct stat st {};
  EXPECT_NE(stat(trace_.c_str(), &st), 0);

  // On: the start itself is the first line; the file is its owner's alone.
  On();
  EXPECT_EQ(KrDSReadEntryInfo(c, "O=Acme", nullptr, nullptr), KR_OK);
  // Mark 0 works because the file did not exist until On(): the two lines are the start and the
  // one call.
  std::vector<std::string> lines = LinesSince(0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "KrClientInit(reserved1=null, reserved2=null) = 0");
  ASSERT_EQ(stat(trace_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Off again: nothing more is written; on again appends.
  Off();
  // Taken after Off(), so the comparison concerns only the call that follows.
  std::size_t size = Text().size();
  EXPECT_EQ(KrDSReadEntryInfo(c, "O=Acme", nullptr, nullptr), KR_OK);
  EXPECT_EQ(Text().size(), size);
  On();
  // The one new line is the start itself. Finding it behind the old size shows that the file was
  // appended to; a truncated file would be shorter than the mark.
  EXPECT_EQ(LinesSince(size).size(), 1u);
}

}  // namespace
}  // namespace dircli::testing
