// The C++ handle owners: each frees its handle when it goes, moves hand it on, and a walk goes through the entry point given.
#include "dircli/include/kr_handles.h"

#include <string>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

using HandlesTest = TreeFixture;

TEST_F(HandlesTest, OwnersFreeTheirHandlesWhenTheyGo) {
  KrContextHandle context = 0;
  KrBufferHandle buffer = 0;
  KrFilterHandle filter = 0;
  {
    kr::Context owned_context;
    kr::Buffer owned_buffer;
    kr::Filter owned_filter;
    EXPECT_FALSE(owned_context);
    ASSERT_EQ(KrDSCreateContext(owned_context.Receive()), KR_OK);
    ASSERT_EQ(KrDSAllocBuffer(512, owned_buffer.Receive()), KR_OK);
    ASSERT_EQ(KrDSAllocFilter(owned_filter.Receive()), KR_OK);
    EXPECT_TRUE(owned_context);
    // The raw values are copied out because the owners are gone after the block, and the checks
    // below need something to name the handles by.
    context = owned_context.get();
    buffer = owned_buffer.get();
    filter = owned_filter.get();
    EXPECT_EQ(KrDSInitBuffer(context, KR_OP_SEARCH, buffer), KR_OK);
  }
  // Freeing a second time is the probe: KR_ERR_INVALID_HANDLE means the owner's destructor had
  // already given the handle back.
  EXPECT_EQ(KrDSFreeContext(context), KR_ERR_INVALID_HANDLE);
  EXPECT_EQ(KrDSFreeBuffer(buffer), KR_ERR_INVALID_HANDLE);
  EXPECT_EQ(KrDSFreeFilter(filter, 0), KR_ERR_INVALID_HANDLE);
}

TEST_F(HandlesTest, ReceiveFreesTheHandleHeldAndAFailedCallLeavesTheOwnerEmpty) {
  kr::Buffer owned;
  ASSERT_EQ(KrDSAllocBuffer(512, owned.Receive()), KR_OK);
  // Taken before the next Receive, which frees this buffer and leaves the owner holding the new
  // one.
  const KrBufferHandle first = owned.get();
  ASSERT_EQ(KrDSAllocBuffer(512, owned.Receive()), KR_OK);
  EXPECT_EQ(KrDSFreeBuffer(first), KR_ERR_INVALID_HANDLE);
  // A size of 0 is refused. Receive had already let go of the second buffer, so the owner ends up
  // empty and does not keep a stale handle.
  EXPECT_NE(KrDSAllocBuffer(0, owned.Receive()), KR_OK);
  EXPECT_FALSE(owned);
}

TEST_F(HandlesTest, ATreeContextCountsNamesFromTheRootAndSaysWhyATreeDoesNotOpen) {
  kr::TreeContext acme;
  std::string why;
  ASSERT_TRUE(acme.Open("ACME", &why)) << why;
  char found[KR_MAX_DN_BYTES] = "";
  KrEntryInfo info{};
  // The name is spelled up to O=Acme, so it resolves only if Open made names count from the root.
  EXPECT_EQ(KrDSReadEntryInfo(acme.handle(), "CN=Admin.O=Acme", found, &info), KR_OK);
  kr::TreeContext ghost;
  EXPECT_FALSE(ghost.Open("GHOST", &why));
  EXPECT_EQ(why, "cannot open tree GHOST: tree GHOST is not configured");
  // After a failed Open the object still answers: Detail gives the reason alone, without the
  // "cannot open tree GHOST: " that Open puts before it.
  EXPECT_EQ(ghost.Detail(KR_ERR_UNKNOWN_TREE), "tree GHOST is not configured");
}

TEST_F(HandlesTest, MovingHandsTheHandleOn) {
  kr::Context from;
  ASSERT_EQ(KrDSCreateContext(from.Receive()), KR_OK);
  const KrContextHandle handle = from.get();
  kr::Context to(std::move(from));
  EXPECT_FALSE(from);  // NOLINT(bugprone-use-after-move): a moved-from owner is empty
  EXPECT_EQ(to.get(), handle);
  kr::Context other;
  ASSERT_EQ(KrDSCreateContext(other.Receive()), KR_OK);
  // Move assignment has to free what the target held, since no other owner knows this handle.
  const KrContextHandle replaced = other.get();
  other = std::move(to);
  EXPECT_EQ(other.get(), handle);
  EXPECT_EQ(KrDSFreeContext(replaced), KR_ERR_INVALID_HANDLE);
  other.Reset();
  EXPECT_EQ(KrDSFreeContext(handle), KR_ERR_INVALID_HANDLE);
}

// Kept outside the test because a plain function has no captures to count in.
int destroyed = 0;
KrResult CountingDestroy(KrIteratorHandle iterator) {
  ++destroyed;
  return KrDSItrDestroy(iterator);
}

TEST_F(HandlesTest, AWalkIsDestroyedThroughTheEntryPointGiven) {
  // Set back so that a repeated run in the same process also counts from zero.
  destroyed = 0;
  KrIteratorHandle handle = 0;
  {
    kr::Iterator walk(kr::DestroyIterator{&CountingDestroy});
    ASSERT_EQ(KrDSItrCreateList(ctx(), "[Root]", nullptr, nullptr, walk.Receive()), KR_OK);
    handle = walk.get();
  }
  // Exactly one call, and the refused destroy below shows it was passed the walk's own handle.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(KrDSItrDestroy(handle), KR_ERR_INVALID_HANDLE);
}

}  // namespace
}  // namespace dircli::testing
