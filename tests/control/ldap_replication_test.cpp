// The client on two LDAP servers replicating each other: a change made through one is read through the other, and the control carries on through the second while the first is down.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "automation/class_registry.h"
#include "control/riviz_app.h"
#include "core/riviz_cache.h"
#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "resources/string_table.h"
#include "tests/support/live_objects.h"
#include "tests/support/model_tree.h"
#include "tests/support/slapd_server.h"
#include "tests/support/temp_dir.h"

namespace riviz::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The tree "ACME" names both servers, first to second; "FIRST" and "SECOND" name one each, so
// a read through them shows what that server holds. All bind as the servers' root DN.
class LdapReplicationTest : public ObjectTest {
 protected:
  void SetUp() override {
    try {
      pair_ = std::make_unique<SlapdMirrorPair>();
      pair_->first().Add("dn: o=Acme," + suffix() + "\nobjectClass: organization\no: Acme\n");
    } catch (const std::runtime_error& e) {
      FAIL() << e.what();
    }
    const std::string password = dir_.File("root.pw");
    pair_->first().WriteRootPasswordFile(password);
    dircli::admin::ClientConfig config;
    config.default_tree = "ACME";
    config.default_context = "O=Acme";
    auto tree = [&](const char* name, std::vector<std::string> uris) {
      dircli::admin::TreeConfig t{name, "", pair_->first().root_dn(), password};
      t.ldap_uris = std::move(uris);
      t.ldap_base = suffix();
      t.timeout_seconds = 2;
      return t;
    };
    config.trees = {tree("ACME", {pair_->first().uri(), pair_->second().uri()}),
                    tree("FIRST", {pair_->first().uri()}),
                    tree("SECOND", {pair_->second().uri()})};
    std::string error;
    ASSERT_TRUE(dircli::admin::SaveClientConfig(dir_.File("client.conf"), config, &error)) << error;
    setenv("KTR_CLIENT_CONFIG", dir_.File("client.conf").c_str(), 1);
  }

  void TearDown() override {
    control_.Reset();
    if (Ref<RiVizCache> cache = RiVizCache::Instance()) cache->Clear();
    CRiVizApp::Instance().Stop();
    for (KrContextHandle ctx : contexts_) KrDSFreeContext(ctx);
    unsetenv("KTR_CLIENT_CONFIG");
    pair_.reset();
  }

  std::string suffix() const { return SlapdOptions().suffix; }

  // A context on the named tree, names counted from the root.
  KrContextHandle On(const char* tree) {
    KrContextHandle ctx = 0;
    EXPECT_EQ(KrDSCreateContext(&ctx), KR_OK);
    EXPECT_EQ(KrDSSetContextValue(ctx, KR_CTX_TREE, tree), KR_OK);
    EXPECT_EQ(KrDSSetContextValue(ctx, KR_CTX_NAME_CONTEXT, "[Root]"), KR_OK);
    contexts_.push_back(ctx);
    return ctx;
  }

  static KrResult AddUnit(KrContextHandle ctx, const std::string& dn) {
    KrBufferHandle request = 0;
    EXPECT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
    KrResult result = KrDSInitBuffer(ctx, KR_OP_ADD_ENTRY, request);
    if (result == KR_OK) result = KrDSPutFieldName(ctx, request, "Object Class");
    if (result == KR_OK)
      result = KrDSPutFieldValue(ctx, request, KR_SYN_CLASS_NAME, "Organizational Unit");
    if (result == KR_OK) result = KrDSAddEntry(ctx, dn.c_str(), nullptr, 0, request);
    KrDSFreeBuffer(request);
    return result;
  }

  // Whether dn can be read through ctx before the deadline; replication takes its time.
  static bool Arrives(KrContextHandle ctx, const std::string& dn) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      KrEntryInfo info{};
      char name[KR_MAX_DN_BYTES];
      if (KrDSReadEntryInfo(ctx, dn.c_str(), name, &info) == KR_OK) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  TempDir dir_;
  std::unique_ptr<SlapdMirrorPair> pair_;
  std::vector<KrContextHandle> contexts_;
  Ref<IDispatch> control_;
};

TEST_F(LdapReplicationTest, AChangeThroughEitherServerIsReadThroughTheOther) {
  ASSERT_EQ(AddUnit(On("FIRST"), "OU=Sales.O=Acme"), KR_OK);
  EXPECT_TRUE(Arrives(On("SECOND"), "OU=Sales.O=Acme")) << pair_->second().LogTail();
  ASSERT_EQ(AddUnit(On("SECOND"), "OU=East.OU=Sales.O=Acme"), KR_OK);
  EXPECT_TRUE(Arrives(On("FIRST"), "OU=East.OU=Sales.O=Acme")) << pair_->first().LogTail();
}

TEST_F(LdapReplicationTest, TheControlCarriesOnThroughTheSecondAndTheFirstCatchesUp) {
  ASSERT_EQ(AddUnit(On("ACME"), "OU=Sales.O=Acme"), KR_OK);
  ASSERT_TRUE(Arrives(On("SECOND"), "OU=Sales.O=Acme"));
  RegisterModuleClasses();
  ASSERT_EQ(CreateObject("RiVizLib.RiVizCtrl.1", control_.Receive()), S_OK);
  ASSERT_EQ(LatePut(control_.get(), "FullName", Variant("KTR:\\\\ACME\\O=Acme")).hr, S_OK);
  LateResult entries = LateGet(control_.get(), "Entries");
  ASSERT_EQ(entries.hr, S_OK) << entries.description;
  EXPECT_EQ(LateGet(entries.dispatch(), "Count").integer(), 1);

  pair_->first().Stop();
  // The call that finds the first server gone may say so, clearly; the next goes to the second.
  ASSERT_EQ(LateCall(entries.dispatch(), "Refresh").hr, S_OK);
  LateResult count = LateGet(entries.dispatch(), "Count");
  if (count.hr != S_OK) {
    EXPECT_EQ(count.scode, IDS_INVALID_CONNECTION) << count.description;
    count = LateGet(entries.dispatch(), "Count");
  }
  ASSERT_EQ(count.hr, S_OK) << count.description;
  EXPECT_EQ(count.integer(), 1);

  LateResult made = LateCall(entries.dispatch(), "Add",
                             Args(Variant("Organizational Unit"), Variant("OU=Made")));
  ASSERT_EQ(made.hr, S_OK) << made.description;
  ASSERT_EQ(LateCall(made.dispatch(), "SetFieldValue", Args(Variant("OU"), Variant("Made"))).hr,
            S_OK);
  LateResult updated = LateCall(made.dispatch(), "Update");
  ASSERT_EQ(updated.hr, S_OK) << updated.description;
  ASSERT_EQ(LateCall(entries.dispatch(), "Refresh").hr, S_OK);
  EXPECT_EQ(LateGet(entries.dispatch(), "Count").integer(), 2);

  pair_->first().Start();
  EXPECT_TRUE(Arrives(On("FIRST"), "OU=Made.O=Acme")) << pair_->first().LogTail();
}

}  // namespace
}  // namespace riviz::testing
