// ModelTree: a test fixture with a fresh temporary tree and a control made through the class registry, for object-model tests.
//
// The tree "ACME" holds O=Acme with CN=Admin (its administrator, password
// "secret"), OU=Sales with the users CN=Pat and CN=Lee and the unit OU=East,
// and the empty unit OU=Empty. KTR_CLIENT_CONFIG points at a configuration
// in the test's own folder. control() is a CRiVizCtrl made by
// CreateObject("RiVizLib.RiVizCtrl.1") with FullName left empty.
//
// With RIVIZ_TEST_BACKEND=ldap in the environment the tree lives on an LDAP
// server of the test's own (tests/support/slapd_server.h) instead of a store:
// the tree's root is the server's suffix, O=Acme and CN=Admin are written by
// the server's root DN, the tree binds as CN=Admin's LDAP name (which may
// manage the tree and the server's schema), and the rest is added through
// the client as on the store. A test whose behaviour is the store's alone
// says so with RIVIZ_STORE_ONLY("why").
//
// At the end of each test the control is released, the module's cache drops
// its kept collections and the module lets go of its cache, so the live-object
// check of ObjectTest sees only what the test itself leaked.
//
// Header only: a test executable that includes it links riviz_model and
// dircli32 (the C API, and tree creation and password hashing through
// dircli/admin.h).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "automation/class_registry.h"
#include "automation/dispatch.h"
#include "automation/variant.h"
#include "control/riviz_app.h"
#include "core/riviz_cache.h"
#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "tests/support/live_objects.h"
#include "tests/support/slapd_server.h"
#include "tests/support/temp_dir.h"

namespace riviz::testing {

// What one late-bound call gave.
struct LateResult {
  HRESULT hr = S_OK;
  Variant value;
  SCODE scode = 0;  // the EXCEPINFO's code when hr is DISP_E_EXCEPTION
  std::string description;

  IDispatch* dispatch() const { return value.vt() == VT_DISPATCH ? value.get().pdispVal : nullptr; }
  std::string text() const { return std::string(value.bstr_view()); }
  std::int32_t integer() const {
    Variant i;
    return SUCCEEDED(value.ChangeType(VT_I4, &i)) ? i.get().lVal : -1;
  }
  bool boolean() const { return value.vt() == VT_BOOL && value.get().boolVal != VARIANT_FALSE; }
};

// Invoke by member name, as a script host calls: arguments in script order.
inline LateResult Late(IDispatch* target, std::string_view name, std::uint16_t flags,
                       std::vector<Variant> args = {}) {
  LateResult out;
  std::string member(name);
  const char* names[] = {member.c_str()};
  DISPID id = DISPID_UNKNOWN;
  out.hr = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(out.hr)) return out;
  std::vector<VARIANT> raw;
  for (auto it = args.rbegin(); it != args.rend(); ++it) raw.push_back(it->get());
  DISPID put = DISPID_PROPERTYPUT;
  bool is_put = (flags & DISPATCH_PROPERTYPUT) != 0;
  DISPPARAMS params{raw.data(), is_put ? &put : nullptr, static_cast<std::uint32_t>(raw.size()),
                    is_put ? 1u : 0u};
  EXCEPINFO excep{};
  out.hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out.value.ptr(),
                          &excep, nullptr);
  if (out.hr == DISP_E_EXCEPTION) {
    out.scode = excep.scode;
    out.description = std::string(BstrView(excep.bstrDescription));
  }
  ClearExcepInfo(&excep);
  return out;
}

inline LateResult LateGet(IDispatch* target, std::string_view name,
                          std::vector<Variant> args = {}) {
  return Late(target, name, DISPATCH_PROPERTYGET, std::move(args));
}
inline LateResult LatePut(IDispatch* target, std::string_view name, Variant value) {
  std::vector<Variant> args;
  args.push_back(std::move(value));
  return Late(target, name, DISPATCH_PROPERTYPUT, std::move(args));
}
inline LateResult LateCall(IDispatch* target, std::string_view name,
                           std::vector<Variant> args = {}) {
  return Late(target, name, DISPATCH_METHOD, std::move(args));
}

// One argument list from values: Args(Variant("x"), Variant(1)).
template <class... V>
std::vector<Variant> Args(V&&... values) {
  std::vector<Variant> out;
  (out.push_back(std::forward<V>(values)), ...);
  return out;
}

// True when the model's tests run on an LDAP tree (RIVIZ_TEST_BACKEND=ldap).
inline bool OnLdap() {
  const char* backend = getenv("RIVIZ_TEST_BACKEND");
  return backend && std::string_view(backend) == "ldap";
}

// Skips the rest of a test on an LDAP tree, saying why its behaviour is the store's alone.
#define RIVIZ_STORE_ONLY(why) \
  if (::riviz::testing::OnLdap()) GTEST_SKIP() << "the store's alone: " << (why)

// Names as they are on the store, sorted on LDAP: the store lists children and search results
// by name, an LDAP server in an order of its own. A test whose point is not that order passes
// both sides of a comparison through it.
inline std::vector<std::string> OrderedOnStore(std::vector<std::string> names) {
  if (OnLdap()) std::sort(names.begin(), names.end());
  return names;
}

struct TextField {
  std::string name;
  std::vector<std::string> values;
  std::uint32_t syntax = KR_SYN_CI_STRING;
};

class ModelTree : public ObjectTest {
 protected:
  static constexpr const char* kTree = "ACME";
  static constexpr const char* kFull = "KTR:\\\\ACME";
  static constexpr const char* kStaff = "KTR:\\\\ACME\\O=Acme\\OU=Staff";  // made by AddStaff

  void SetUp() override {
    std::string password = dir_.File("admin.pw");
    std::ofstream(password) << "secret\n";
    chmod(password.c_str(), 0600);
    dircli::admin::ClientConfig config;
    config.default_tree = kTree;
    config.default_context = "O=Acme";
    std::string error;
    if (OnLdap()) {
      ASSERT_NO_FATAL_FAILURE(StartServer());
      dircli::admin::TreeConfig tree{kTree, "", AdminLdapDn(), password};
      tree.ldap_uris = {server_->uri()};
      tree.ldap_base = server_->suffix();
      config.trees.push_back(tree);
    } else {
      std::string store = dir_.File("acme.ktr");
      ASSERT_EQ(dircli::admin::CreateTree(dircli::admin::NewTree{kTree, store, "O=Acme", {}},
                                          AdminHash(), &error),
                0)
          << error;
      config.trees.push_back({kTree, store, "CN=Admin.O=Acme", password});
    }
    ASSERT_TRUE(dircli::admin::SaveClientConfig(dir_.File("client.conf"), config, &error)) << error;
    setenv("KTR_CLIENT_CONFIG", dir_.File("client.conf").c_str(), 1);

    // Added in the order of their names: the store lists by name, an LDAP server in the order
    // entries were added, and so both list these alike.
    ASSERT_EQ(Add("OU=Empty.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(AddUser("CN=Lee.OU=Sales.O=Acme"), KR_OK);
    ASSERT_EQ(AddUser("CN=Pat.OU=Sales.O=Acme"), KR_OK);
    ASSERT_EQ(Add("OU=East.OU=Sales.O=Acme", "Organizational Unit"), KR_OK);

    RegisterModuleClasses();
    ASSERT_EQ(CreateObject("RiVizLib.RiVizCtrl.1", control_.Receive()), S_OK);
  }

  void TearDown() override {
    control_.Reset();
    if (Ref<RiVizCache> cache = RiVizCache::Instance()) cache->Clear();
    CRiVizApp::Instance().Stop();
    if (ctx_) KrDSFreeContext(ctx_);
    ctx_ = 0;
    unsetenv("KTR_CLIENT_CONFIG");
    server_.reset();
  }

  static const std::string& AdminHash() {
    static const std::string hash = dircli::admin::HashPassword("secret");
    return hash;
  }

  // The LDAP name of the tree's administrator on an LDAP tree.
  static std::string AdminLdapDn() { return "cn=Admin,o=Acme," + SlapdOptions().suffix; }

  IDispatch* control() const { return control_.get(); }

  // The entry object of a full name, made by the control as a host gets it.
  Ref<IDispatch> EntryOf(std::string_view full_name) {
    EXPECT_EQ(LatePut(control(), "FullName", Variant(full_name)).hr, S_OK);
    LateResult entry = LateGet(control(), "Entry");
    EXPECT_EQ(entry.hr, S_OK) << full_name << ": " << entry.description;
    return Ref<IDispatch>(entry.dispatch());
  }
  // The control's Entries for a full name.
  Ref<IDispatch> EntriesOf(std::string_view full_name) {
    EXPECT_EQ(LatePut(control(), "FullName", Variant(full_name)).hr, S_OK);
    LateResult entries = LateGet(control(), "Entries");
    EXPECT_EQ(entries.hr, S_OK) << full_name << ": " << entries.description;
    return Ref<IDispatch>(entries.dispatch());
  }

  // One client context on the tree, names counted from the root, not following aliases.
  KrContextHandle ctx() {
    if (!ctx_) {
      EXPECT_EQ(KrDSCreateContext(&ctx_), KR_OK);
      EXPECT_EQ(KrDSSetContextValue(ctx_, KR_CTX_TREE, kTree), KR_OK);
      EXPECT_EQ(KrDSSetContextValue(ctx_, KR_CTX_NAME_CONTEXT, "[Root]"), KR_OK);
      std::uint32_t flags = 0;
      EXPECT_EQ(KrDSSetContextValue(ctx_, KR_CTX_FLAGS, &flags), KR_OK);
    }
    return ctx_;
  }

  // Adds an entry of layout with text fields through the client; its result.
  KrResult Add(const std::string& dn, const std::string& layout,
               const std::vector<TextField>& fields = {}) {
    std::uint32_t size = 4096;
    for (const TextField& f : fields) {
      for (const std::string& v : f.values) size += static_cast<std::uint32_t>(v.size()) + 64;
    }
    KrBufferHandle request = 0;
    EXPECT_EQ(KrDSAllocBuffer(size, &request), KR_OK);
    KrResult result = KrDSInitBuffer(ctx(), KR_OP_ADD_ENTRY, request);
    if (result == KR_OK) result = KrDSPutFieldName(ctx(), request, "Object Class");
    if (result == KR_OK)
      result = KrDSPutFieldValue(ctx(), request, KR_SYN_CLASS_NAME, layout.c_str());
    for (const TextField& f : fields) {
      if (result == KR_OK) result = KrDSPutFieldName(ctx(), request, f.name.c_str());
      for (const std::string& v : f.values) {
        if (result == KR_OK) result = KrDSPutFieldValue(ctx(), request, f.syntax, v.c_str());
      }
    }
    if (result == KR_OK) result = KrDSAddEntry(ctx(), dn.c_str(), nullptr, 0, request);
    KrDSFreeBuffer(request);
    return result;
  }
  KrResult AddUser(const std::string& dn, const std::string& surname = "Doe") {
    return Add(dn, "User", {{"Surname", {surname}}});
  }
  // OU=Staff below O=Acme with five users, for the tests of ordered walks:
  // by relative name they run Ann, Bob, Eve, Kim, Max; by surname Bob, Kim,
  // Eve, Max, Ann; by unique id Kim, Bob, Max, Eve, Ann. The first failure.
  KrResult AddStaff() {
    KrResult result = Add("OU=Staff.O=Acme", "Organizational Unit");
    struct User {
      const char* rdn;
      const char* surname;
      const char* unique_id;
    } users[] = {{"CN=Ann", "Young", "50"},
                 {"CN=Bob", "Adams", "20"},
                 {"CN=Eve", "Cole", "40"},
                 {"CN=Kim", "Baker", "10"},
                 {"CN=Max", "Diaz", "30"}};
    for (const User& u : users) {
      if (result != KR_OK) break;
      result = Add(std::string(u.rdn) + ".OU=Staff.O=Acme", "User",
                   {{"Surname", {u.surname}}, {"UniqueID", {u.unique_id}}});
    }
    return result;
  }
  KrResult AddAlias(const std::string& dn, const std::string& target) {
    return Add(dn, "Alias", {{"Aliased Object Name", {target}, KR_SYN_DIST_NAME}});
  }
  // The entry's own information (aliases not followed); KR_OK or the failure in *result.
  KrEntryInfo Info(const std::string& dn, KrResult* result = nullptr) {
    KrEntryInfo info{};
    char name[KR_MAX_DN_BYTES];
    KrResult r = KrDSReadEntryInfo(ctx(), dn.c_str(), name, &info);
    if (result) *result = r;
    return info;
  }

  TempDir dir_;
  Ref<IDispatch> control_;
  KrContextHandle ctx_ = 0;

 private:
  // The server, with O=Acme and its administrator as CreateTree makes them on a store.
  void StartServer() {
    const std::string admin = "\"" + AdminLdapDn() + "\"";
    SlapdOptions options;
    options.access = {"to attrs=userPassword by dn.exact=" + admin +
                          " manage by self write by anonymous auth by * none",
                      "to * by dn.exact=" + admin + " manage by self write by users read"};
    options.config_access = {"to * by dn.exact=" + admin + " manage"};
    static const std::string secret_hash = SlapdServer::SshaHash("secret");
    try {
      server_ = std::make_unique<SlapdServer>(options);
      server_->Add("dn: o=Acme," + server_->suffix() + "\nobjectClass: organization\no: Acme\n\n" +
                   "dn: " + AdminLdapDn() + "\nobjectClass: inetOrgPerson\ncn: Admin\n" +
                   "sn: Admin\nuserPassword: " + secret_hash + "\n");
    } catch (const std::runtime_error& e) {
      FAIL() << e.what();
    }
  }

  std::unique_ptr<SlapdServer> server_;
};

}  // namespace riviz::testing
