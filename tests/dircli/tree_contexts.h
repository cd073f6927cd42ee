// TreeContexts: client contexts a test opens on named trees, freed when it ends, and the error detail of a context.
//
// One per test, on the test's thread. Save also points KTR_CLIENT_CONFIG at the configuration
// it writes; the destructor frees every context it opened and unsets the variable.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"

namespace dircli::testing {

class TreeContexts {
 public:
  TreeContexts() = default;
  TreeContexts(const TreeContexts&) = delete;
  TreeContexts& operator=(const TreeContexts&) = delete;
  ~TreeContexts() {
    for (KrContextHandle c : contexts_) KrDSFreeContext(c);
    unsetenv("KTR_CLIENT_CONFIG");
  }

  // Writes config to path and makes it the client configuration of this process.
  static void Save(const std::string& path, const admin::ClientConfig& config) {
    std::string error;
    ASSERT_TRUE(admin::SaveClientConfig(path, config, &error)) << error;
    setenv("KTR_CLIENT_CONFIG", path.c_str(), 1);
  }

  KrContextHandle Open(const char* tree) {
    KrContextHandle c = 0;
    EXPECT_EQ(KrDSCreateContext(&c), KR_OK);
    contexts_.push_back(c);
    EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_TREE, tree), KR_OK);
    return c;
  }

  static std::string Detail(KrContextHandle c) {
    char text[1024] = {};
    KrDSGetErrorDetail(c, text, sizeof text);
    return text;
  }

 private:
  std::vector<KrContextHandle> contexts_;
};

}  // namespace dircli::testing
