// Stream fields through file descriptors: absent, empty, replaced whole when the writer closes.
#include <unistd.h>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

// Reads and writes one user's stream field through plain file descriptors. Open returns the
// client's result, so tests can check failures, while ReadAll and Write expect success and do a
// full open, transfer and close. New content takes effect only at close, so the tests look at the
// field before the close, after it and after an abandoned write.
class StreamTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  }

  KrResult Open(uint32_t flags, int32_t* fd, const char* field = "Login Script") {
    return KrDSOpenStream(ctx(), "CN=Pat.O=Acme", field, flags, fd);
  }

  std::string ReadAll() {
    int32_t fd = -1;
    EXPECT_EQ(Open(KR_STREAM_READ, &fd), KR_OK);
    std::string data;
    char chunk[4096];
    // Content longer than one chunk takes several reads; the 100000 bytes used below need at least
    // 25.
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) data.append(chunk, size_t(n));
    close(fd);
    return data;
  }

  void Write(const std::string& data) {
    int32_t fd = -1;
    ASSERT_EQ(Open(KR_STREAM_WRITE, &fd), KR_OK);
    ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    // The close is what stores the data; without it a following ReadAll would still see the old
    // content.
    close(fd);
  }
};

TEST_F(StreamTest, AbsentStreamAnswersNoFieldDataAndAnEmptyOneReadsNothing) {
  int32_t fd = -1;
  // Three different answers: a stream field without a value, a field that is not a stream, and a
  // field the schema does not have.
  EXPECT_EQ(Open(KR_STREAM_READ, &fd), KR_ERR_NO_FIELD_DATA);
  EXPECT_EQ(Open(KR_STREAM_READ, &fd, "Surname"), KR_ERR_SYNTAX_VIOLATION);
  EXPECT_EQ(Open(KR_STREAM_READ, &fd, "No Such Field"), KR_ERR_FIELD_NOT_FOUND);
  // The empty stream record makes the field exist, as an add or modify request writes it.
  KrStreamRecord empty{};
  Buf request(4096);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_MODIFY_ENTRY, request), KR_OK);
  ASSERT_EQ(KrDSPutChange(ctx(), request, KR_CHANGE_ADD_VALUE, "Login Script"), KR_OK);
  ASSERT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_STREAM, &empty), KR_OK);
  ASSERT_EQ(KrDSModifyEntry(ctx(), "CN=Pat.O=Acme", nullptr, 0, request), KR_OK);
  EXPECT_EQ(ReadAll(), "");
}

TEST_F(StreamTest, WriteReplacesTheContentWhenTheHandleCloses) {
  Write(std::string(100000, 'a'));  // makes the field exist
  EXPECT_EQ(ReadAll(), std::string(100000, 'a'));

  int32_t fd = -1;
  ASSERT_EQ(Open(KR_STREAM_WRITE, &fd), KR_OK);
  ASSERT_EQ(write(fd, "short", 5), 5);
  // Until the writer closes, readers see the old content whole.
  EXPECT_EQ(ReadAll(), std::string(100000, 'a'));
  close(fd);
  EXPECT_EQ(ReadAll(), "short");
  // Closing without writing a byte also replaces the content. The field stays, with an empty
  // stream: ReadAll expects the open to succeed, not KR_ERR_NO_FIELD_DATA.
  Write("");
  EXPECT_EQ(ReadAll(), "");
}

TEST_F(StreamTest, AbandonedWriterLeavesTheContent) {
  Write("kept");
  // Closed either way, it changes nothing; the client's close answers that as no failure.
  for (bool through_client : {false, true}) {
    SCOPED_TRACE(through_client);
    int32_t fd = -1;
    ASSERT_EQ(Open(KR_STREAM_WRITE, &fd), KR_OK);
    ASSERT_EQ(write(fd, "half", 4), 4);
    EXPECT_EQ(KrDSAbandonStream(fd), KR_OK);
    if (through_client) {
      EXPECT_EQ(KrDSCloseStream(fd), KR_OK);
    } else {
      close(fd);
    }
    EXPECT_EQ(ReadAll(), "kept");
  }

  // Only open write handles can be given up, or closed through the client (others stay open).
  int32_t reader = -1;
  ASSERT_EQ(Open(KR_STREAM_READ, &reader), KR_OK);
  int other[2];
  ASSERT_EQ(pipe(other), 0);
  for (int handle : {reader, other[1], -1}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(KrDSAbandonStream(handle), KR_ERR_INVALID_HANDLE);
    EXPECT_EQ(KrDSCloseStream(handle), KR_ERR_INVALID_HANDLE);
  }
  for (int handle : {reader, other[0], other[1]}) EXPECT_EQ(close(handle), 0);
  Write("replaced");
  EXPECT_EQ(ReadAll(), "replaced");
}

TEST_F(StreamTest, CloseStreamAnswersWhatTheChangeDid) {
  Write("kept");
  int32_t fd = -1;
  ASSERT_EQ(Open(KR_STREAM_WRITE, &fd), KR_OK);
  ASSERT_EQ(write(fd, "new", 3), 3);
  EXPECT_EQ(KrDSCloseStream(fd), KR_OK);
  EXPECT_EQ(ReadAll(), "new");

  // A duplicate still open holds the change back until it closes too.
  ASSERT_EQ(Open(KR_STREAM_WRITE, &fd), KR_OK);
  int duplicate = dup(fd);
  ASSERT_EQ(write(duplicate, "both", 4), 4);
  EXPECT_EQ(KrDSCloseStream(fd), KR_OK);
  EXPECT_EQ(ReadAll(), "new");
  EXPECT_EQ(KrDSCloseStream(duplicate), KR_OK);
  EXPECT_EQ(ReadAll(), "both");

  // The entry went while the stream was written.
  ASSERT_EQ(Open(KR_STREAM_WRITE, &fd), KR_OK);
  ASSERT_EQ(write(fd, "late", 4), 4);
  ASSERT_EQ(KrDSRemoveEntry(ctx(), "CN=Pat.O=Acme"), KR_OK);
  EXPECT_EQ(KrDSCloseStream(fd), KR_ERR_ENTRY_NOT_FOUND);
}

TEST_F(StreamTest, ClearingTheFieldDropsTheStream) {
  Write("content");
  ASSERT_EQ(Modify("CN=Pat.O=Acme", {{KR_CHANGE_CLEAR_FIELD, "Login Script", {}}}), KR_OK);
  int32_t fd = -1;
  // The same answer as for a stream never written, unlike an emptied one, which opens and reads
  // nothing.
  EXPECT_EQ(Open(KR_STREAM_READ, &fd), KR_ERR_NO_FIELD_DATA);
}

}  // namespace
}  // namespace dircli::testing
