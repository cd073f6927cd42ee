// Searches and walks leave out the entries the login may not browse.
#include "tests/dircli/rights_fixture.h"

namespace dircli::testing {
namespace {

// Shows that searches and list iterators return only what the login may browse. Two sibling units
// hold users, and browse on one of them is granted to [Public]. The same two helpers then run for
// an anonymous context and for the administrator, so differences in the results come from rights
// alone.
class SearchRightsTest : public RightsFixture {
 protected:
  void SetUp() override {
    RightsFixture::SetUp();
    ASSERT_EQ(Add("OU=Open.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(AddUser("CN=Ann.OU=Open.O=Acme", "Ames"), KR_OK);
    ASSERT_EQ(AddUser("CN=Bob.OU=Open.O=Acme", "Bell"), KR_OK);
    ASSERT_EQ(Add("OU=Closed.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(AddUser("CN=Cy.OU=Closed.O=Acme", "Cole"), KR_OK);
    // Granted on the unit as entry rights, this also reaches the users below it, since the
    // anonymous search finds Ann and Bob.
    ASSERT_EQ(Grant("OU=Open.O=Acme", "[Entry Rights]", "[Public]", kBrowse), KR_OK);
  }

  std::vector<std::string> Search(KrContextHandle c) {
    Buf out(4096);
    std::vector<std::string> found;
    int32_t iteration = -1;
    do {
      // The last 0 before the iteration takes the place of a filter buffer, so nothing but rights
      // narrows the result.
      KrResult r =
          KrDSSearch(c, "O=Acme", KR_SCOPE_SUBTREE, KR_INFO_NAMES, 0, 0, 0, &iteration, out);
      EXPECT_EQ(r, KR_OK);
      if (r != KR_OK) break;
      uint32_t count = 0;
      EXPECT_EQ(KrDSGetEntryCount(c, out, &count), KR_OK);
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_DN_BYTES];
        EXPECT_EQ(KrDSGetEntryName(c, out, name, nullptr, nullptr), KR_OK);
        found.emplace_back(name);
      }
    } while (iteration != -1);
    return found;
  }

  uint32_t WalkCount(KrContextHandle c, const char* parent) {
    KrIteratorHandle it = 0;
    // Starts at a value no case expects, so a count of 0 must have come from the call.
    uint32_t count = 99;
    EXPECT_EQ(KrDSItrCreateList(c, parent, nullptr, "Surname", &it), KR_OK);
    EXPECT_EQ(KrDSItrCount(it, &count), KR_OK);
    EXPECT_EQ(KrDSItrDestroy(it), KR_OK);
    return count;
  }
};

TEST_F(SearchRightsTest, PublicBrowseOnOneContainerShowsOnlyIt) {
  KrContextHandle anonymous = Anonymous();
  EXPECT_EQ(Search(anonymous), (std::vector<std::string>{"OU=Open.O=Acme", "CN=Ann.OU=Open.O=Acme",
                                                         "CN=Bob.OU=Open.O=Acme"}));
  EXPECT_EQ(WalkCount(anonymous, "OU=Open.O=Acme"), 2u);
  // Listing below a hidden container is not an error; it just counts nothing.
  EXPECT_EQ(WalkCount(anonymous, "OU=Closed.O=Acme"), 0u);
  // The administrator sees everything.
  EXPECT_EQ(Search(admin()).size(), 6u);
  EXPECT_EQ(WalkCount(admin(), "OU=Closed.O=Acme"), 1u);
}

}  // namespace
}  // namespace dircli::testing
