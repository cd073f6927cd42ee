// What libdircli32.so exports for tools: the calls of admin.h, and none of the client's insides.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "dircli/include/kr_dircli.h"

namespace dircli::testing {
namespace {

TEST(AdminExports, TheToolCallsAreFoundByNameAndTheInsidesAreNot) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&KrDSCreateContext), &info), 0);
  void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << info.dli_fname;
  // admin::HashPassword and admin::BulkLoad::Commit; the store's Store::Open and the loader's
  // state behind BulkLoad.
  for (const char* call :
       {"_ZN6dircli5admin12HashPasswordB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE",
        "_ZN6dircli5admin8BulkLoad6CommitEv"}) {
    EXPECT_NE(dlsym(library, call), nullptr) << call;
  }
  for (const char* inside :
       {"_ZN6dircli5store5Store4OpenERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
        "_ZN6dircli5admin8BulkLoad5State6CommitEv"}) {
    EXPECT_EQ(dlsym(library, inside), nullptr) << inside;
  }
  dlclose(library);
}

}  // namespace
}  // namespace dircli::testing
