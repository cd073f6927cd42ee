// DirContext and DirBuffer: what opening sets on the client context, alias flags, and freeing at scope end, also when an error passes.
#include "directory/dir_context.h"

#include <gtest/gtest.h>

#include "automation/hresult.h"
#include "directory/dir_buffer.h"
#include "directory/dir_error.h"
#include "tests/support/model_tree.h"

namespace riviz {
namespace {

using DirContextTest = testing::ModelTree;

// Opens contexts and buffers on the model tree, then asks the client itself, through the raw
// handle, what state they left behind. ClientFlags reads the flags from the client, so they can be
// compared with what the wrapper reports. Freed takes an invalid-handle answer as proof of
// release. Handles are therefore copied out before the owner is destroyed, reopened or
// reallocated. Client errors are expected to arrive as DispatchError.
std::uint32_t ClientFlags(KrContextHandle handle) {
  std::uint32_t flags = 0;
  EXPECT_EQ(KrDSGetContextValue(handle, KR_CTX_FLAGS, &flags), KR_OK);
  return flags;
}

bool Freed(KrContextHandle handle) {
  std::uint32_t flags = 0;
  return KrDSGetContextValue(handle, KR_CTX_FLAGS, &flags) == KR_ERR_INVALID_HANDLE;
}

TEST_F(DirContextTest, OpenSetsTreeRootAndFlagsAndAliasesToggle) {
  DirContext context(FullName("KTR:\\\\ACME\\O=Acme\\OU=Sales"));
  EXPECT_EQ(context.name(), "OU=Sales.O=Acme");
  char tree[KR_MAX_TREE_NAME_BYTES];
  char name_context[KR_MAX_DN_BYTES];
  ASSERT_EQ(KrDSGetContextValue(context.handle(), KR_CTX_TREE, tree), KR_OK);
  ASSERT_EQ(KrDSGetContextValue(context.handle(), KR_CTX_NAME_CONTEXT, name_context), KR_OK);
  EXPECT_STREQ(tree, "ACME");
  // The full name points at Sales, yet the client's name context is the root, so names used with
  // this handle are written out up to the top, as "CN=Nobody.O=Acme" is below.
  EXPECT_STREQ(name_context, "[Root]");
  // The mask covers bits 1 and 4. Following aliases is bit 1: stopping leaves 4, following again
  // gives 5.
  EXPECT_EQ(ClientFlags(context.handle()) & 5u, 5u);
  EXPECT_EQ(context.flags() & 5u, 5u);

  context.StopFollowingAliases();
  EXPECT_EQ(ClientFlags(context.handle()) & 5u, 4u);
  context.FollowAliases();
  EXPECT_EQ(ClientFlags(context.handle()) & 5u, 5u);

  // Opening again frees the context held.
  KrContextHandle first = context.handle();
  context.Open();
  EXPECT_TRUE(Freed(first));
  // Open without a name goes to the root and does not keep Sales.
  EXPECT_EQ(context.name(), "[Root]");
  EXPECT_EQ(ClientFlags(context.handle()) & 5u, 5u);
}

TEST_F(DirContextTest, ScopeEndFreesTheContextAndBuffersAlsoWhenAnErrorPasses) {
  // Declared outside the try block, so the handle values outlive the objects that owned them.
  KrContextHandle context_seen = 0;
  KrBufferHandle buffer_seen = 0;
  try {
    DirContext context(FullName("KTR:\\\\ACME\\O=Acme"));
    DirBuffer buffer(DirBuffer::kDefaultSize);
    context_seen = context.handle();
    buffer_seen = buffer.handle();
    char name[KR_MAX_DN_BYTES];
    KrEntryInfo info;
    // The entry does not exist, so CheckDir throws while both objects are alive and their
    // destructors run during unwinding.
    CheckDir(KrDSReadEntryInfo(context.handle(), "CN=Nobody.O=Acme", name, &info));
    ADD_FAILURE() << "the read of a missing entry succeeded";
  } catch (const DispatchError& e) {
    EXPECT_EQ(e.code(), 601);
  }
  ASSERT_NE(context_seen, 0u);
  EXPECT_TRUE(Freed(context_seen));
  // A second free serves as the probe: the client must already have dropped the handle.
  EXPECT_EQ(KrDSFreeBuffer(buffer_seen), KR_ERR_INVALID_HANDLE);
}

TEST_F(DirContextTest, ATreeTheClientDoesNotKnowRaisesOnOpen) {
  try {
    DirContext context(FullName("KTR:\\\\NOWHERE\\O=Acme"));
    ADD_FAILURE() << "opened a context on an unknown tree";
  } catch (const DispatchError& e) {
    EXPECT_EQ(e.code(), 805);
    EXPECT_EQ(e.help_context(), -1);
  }
}

TEST_F(DirContextTest, BufferAllocateReplacesOrFrees) {
  DirBuffer buffer;
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.handle(), 0u);
  buffer.Allocate(4096);
  KrBufferHandle first = buffer.handle();
  ASSERT_NE(first, 0u);
  buffer.Allocate(0xFC00);
  EXPECT_EQ(buffer.size(), 0xFC00u);
  EXPECT_EQ(KrDSFreeBuffer(first), KR_ERR_INVALID_HANDLE);  // the old one went
  KrBufferHandle second = buffer.handle();
  buffer.Allocate(0);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.handle(), 0u);
  EXPECT_EQ(KrDSFreeBuffer(second), KR_ERR_INVALID_HANDLE);

  try {
    // One byte past the limit. The size must stay 0 and not take the refused value.
    buffer.Allocate(KR_MAX_BUFFER_BYTES + 1);
    ADD_FAILURE() << "allocated past the client's limit";
  } catch (const DispatchError& e) {
    EXPECT_TRUE(e.bare());
    EXPECT_EQ(e.code(), E_OUTOFMEMORY);
  }
  EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace riviz
