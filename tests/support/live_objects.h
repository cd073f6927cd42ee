// ObjectTest: a fixture base that fails any test leaving automation objects alive.
#pragma once

#include <gtest/gtest.h>

#include "automation/object.h"

namespace riviz::testing {

// Derive test fixtures from this (TEST_F). The check runs in the destructor,
// after the derived fixture's members are gone, so references they hold count.
class ObjectTest : public ::testing::Test {
 protected:
  ~ObjectTest() override {
    EXPECT_EQ(LiveObjectCount(), 0) << "automation objects outlived the test (a leaked reference)";
  }
};

}  // namespace riviz::testing
