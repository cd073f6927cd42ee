// The control site: the default site without a host, notifications reaching a host, the fixed extent.
#include "platform/control_site.h"

#include <gtest/gtest.h>

namespace riviz {
namespace {

TEST(ControlSiteTest, WithoutAHostTheControlIsInRunModeAndNotificationsGoNowhere) {
  ControlSiteLink link;
  EXPECT_FALSE(link.has_host());
  EXPECT_TRUE(link.AmbientUserMode());
  link.BoundPropertyChanged(1);
  link.SetModifiedFlag();
  EXPECT_TRUE(link.IsModified());
  EXPECT_TRUE(link.RequestExtent({28, 28}));
  EXPECT_EQ(link.extent(), (Extent{28, 28}));
}

TEST(ControlSiteTest, HostHearsChangesAndModificationsAndSetsTheMode) {
  RecordingControlSite host(/*user_mode=*/false);
  ControlSiteLink link;
  link.SetSite(&host);
  EXPECT_FALSE(link.AmbientUserMode());
  host.set_user_mode(true);
  EXPECT_TRUE(link.AmbientUserMode());

  link.BoundPropertyChanged(9);
  link.SetModifiedFlag();
  link.BoundPropertyChanged(1);
  EXPECT_EQ(host.changed(), (std::vector<DISPID>{9, 1}));
  EXPECT_EQ(host.modified_count(), 1);
  EXPECT_TRUE(link.IsModified());

  // Clearing after a save is not a modification.
  link.SetModifiedFlag(false);
  EXPECT_FALSE(link.IsModified());
  EXPECT_EQ(host.modified_count(), 1);

  link.SetSite(nullptr);
  link.BoundPropertyChanged(2);
  EXPECT_EQ(host.changed().size(), 2u);
}

TEST(ControlSiteTest, FixedExtentReplacesEveryHostRequest) {
  RecordingControlSite host;
  ControlSiteLink link;
  link.SetSite(&host);
  ASSERT_TRUE(link.RequestExtent({28, 28}));
  EXPECT_EQ(host.requested_extents(), (std::vector<Extent>{{28, 28}}));

  link.SetFixedExtent(Extent{28, 28});
  EXPECT_EQ(link.SetExtent({300, 120}), (Extent{28, 28}));
  EXPECT_EQ(link.extent(), (Extent{28, 28}));

  link.SetFixedExtent(std::nullopt);
  EXPECT_EQ(link.SetExtent({300, 120}), (Extent{300, 120}));

  // A refused request leaves the size as it was.
  host.set_grant_extent(false);
  EXPECT_FALSE(link.RequestExtent({10, 10}));
  EXPECT_EQ(link.extent(), (Extent{300, 120}));
}

}  // namespace
}  // namespace riviz
