// KTR 8 feature detection over client libraries of several versions, and the module-wide result.
#include "core/ktr8_detection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/module_features.h"

namespace riviz {
namespace {

using ItrCount = std::int32_t(std::uint32_t, std::int32_t, std::int32_t*);

TEST(Ktr8DetectionTest, NeedsBothVersionHalvesAndAVersionRecord) {
  struct Row {
    const char* library;
    bool features;
  };
  const Row rows[] = {
      {CLIENT537_PATH, true},      {CLIENT538_PATH, true},
      {CLIENT529_PATH, false},    // high half below 5.3
      {CLIENT600_PATH, false},    // high half above, low half 0 below 7.0
      {CLIENTPLAIN_PATH, false},  // no version record
      {"NOSUCHCLIENT.DLL", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.library);
    Ktr8Detection found = DetectKtr8Features(row.library);
    EXPECT_EQ(found.features, row.features);
    EXPECT_EQ(static_cast<bool>(found.library), row.features);
    for (std::size_t i = 0; i < kIteratorOpCount; ++i) {
      SCOPED_TRACE(kIteratorNames[i]);
      // The stand-ins export only KrDSItrCount; the other names stay null.
      bool present = row.features && static_cast<IteratorOp>(i) == IteratorOp::kCount;
      EXPECT_EQ(found.entry_points[i] != nullptr, present);
    }
  }
}

TEST(Ktr8DetectionTest, TheModuleKeepsTheLastResultAndItsEntryPointsCallable) {
  ModuleFeatures& app = ModuleFeatures::Instance();
  app.SetFeatures(DetectKtr8Features(CLIENT538_PATH));
  EXPECT_TRUE(HasKtr8Features());
  auto* count = app.Iterator<ItrCount>(IteratorOp::kCount);
  ASSERT_NE(count, nullptr);
  std::int32_t n = 0;
  EXPECT_EQ(count(0, 0, &n), 0);
  EXPECT_EQ(n, 3);

  app.SetFeatures(DetectKtr8Features(CLIENT600_PATH));
  EXPECT_FALSE(HasKtr8Features());
  EXPECT_EQ(app.entry_point(IteratorOp::kCount), nullptr);

  // The module's own client: libdircli32.so carries 5.3.7.0.
  EXPECT_TRUE(app.RunFeatureDetection());
  EXPECT_TRUE(HasKtr8Features());
}

}  // namespace
}  // namespace riviz
