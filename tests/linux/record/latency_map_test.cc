// Latency classes and the per-region slowest requests of a run, on whole runs of the simulated
// PC (virtual time): an Overwrite with failing and slow sectors, and the bounds of the classes.
#include "platform/linux/record/latency_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "tests/scenario/run_support.h"

namespace zeb {
namespace {

using namespace run_test;

TEST(LatencyMap, ClassBounds) {
  const struct {
    int64_t ns;
    size_t cls;
  } cases[] = {{0, 0},         {4999999, 0},   {5000000, 1},   {19999999, 1},
               {20000000, 2},  {49999999, 2},  {50000000, 3},  {149999999, 3},
               {150000000, 4}, {499999999, 4}, {500000000, 5}, {INT64_MAX, 5}};
  for (const auto& c : cases) EXPECT_EQ(LatencyClass(c.ns), c.cls) << c.ns;
}

TEST(LatencyMap, OverwriteWithFailingAndSlowSectors) {
  Dialog d;
  // 8192 sectors in 4096 regions of 2; the block of 1000 fails, requests over 5000 are slow.
  d.drives = {"sectors=8192,wbad=1000:03,slow=5000:200"};
  d.operation = OverwriteKeys("", false);
  std::unique_ptr<LatencyMap> map;
  RunDialogWith(d, [&](RunState& st) {
    map = std::make_unique<LatencyMap>(&st);
    st.pc.AddObserver(*map);
  });
  ASSERT_NE(map, nullptr);
  const LatencyCounts& writes = map->Counts(0x43);
  EXPECT_EQ(writes.failed, 1u);
  EXPECT_EQ(std::accumulate(writes.classes.begin(), writes.classes.end(), uint64_t{0}), 127u);
  EXPECT_EQ(writes.classes[4], 1u);  // the one block over sector 5000: 200 ms more
  EXPECT_EQ(map->Counts(0x42).failed + map->Counts(0x42).classes[0], 0u);

  ASSERT_EQ(map->Regions().size(), LatencyMap::kRegions);
  EXPECT_EQ(map->FirstSector(), 0u);
  EXPECT_EQ(map->LastSector(), 8191u);
  // The failed block 960-1023 is regions 480-511, the slow one 4992-5055 regions 2496-2527.
  for (size_t r = 0; r < map->Regions().size(); ++r) {
    const LatencyRegion& region = map->Regions()[r];
    EXPECT_EQ(region.failed, r >= 480 && r <= 511) << r;
    ASSERT_GE(region.slowest_ns, 0) << r;
    EXPECT_EQ(LatencyClass(region.slowest_ns) == 4, r >= 2496 && r <= 2527) << r;
  }
}

TEST(LatencyMap, SmallRangeHasOneRegionPerSector) {
  Dialog d;
  d.drives = {"sectors=100"};
  d.operation = OverwriteKeys("", false);
  std::unique_ptr<LatencyMap> map;
  RunDialogWith(d, [&](RunState& st) {
    map = std::make_unique<LatencyMap>(&st);
    st.pc.AddObserver(*map);
  });
  ASSERT_EQ(map->Regions().size(), 100u);
  EXPECT_EQ(map->RegionOf(99), 99u);
  for (const LatencyRegion& region : map->Regions()) EXPECT_GE(region.slowest_ns, 0);
}

}  // namespace
}  // namespace zeb
