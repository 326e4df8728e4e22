// The content probe's answer on its pipe: read back as written, and anything else refused
// without touching what was known.
#include "platform/linux/system/content_wire.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(ContentWireTest, ContentIsReadBackAsWritten) {
  DriveContent content;
  content.table_type = "gpt";
  content.partitions.push_back({1, "sdb1", 1 << 20, 16 << 20, "ext4", "da:ta 1"});
  content.partitions.push_back({2, "", 17 << 20, 8 << 20, "swap", ""});
  DriveContent back;
  ASSERT_TRUE(DecodeContent(EncodeContent(content), back));
  EXPECT_EQ(back.table_type, "gpt");
  EXPECT_EQ(back.fs_type, "");
  ASSERT_EQ(back.partitions.size(), 2u);
  EXPECT_EQ(back.partitions[0].name, "sdb1");
  EXPECT_EQ(back.partitions[0].label, "da:ta 1");
  EXPECT_EQ(back.partitions[1].start_bytes, uint64_t{17} << 20);
  EXPECT_EQ(back.partitions[1].fs_type, "swap");
}

TEST(ContentWireTest, AnythingElseIsRefused) {
  DriveContent content;
  content.fs_type = "vfat";
  const std::string good = EncodeContent(content);
  for (const std::string& bad : {std::string(""), std::string("3:gpt"), good.substr(0, 5),
                                 std::string("x:abc0:0:"), good + "1:1"}) {
    SCOPED_TRACE(bad);
    DriveContent kept;
    kept.fs_type = "kept";
    EXPECT_FALSE(DecodeContent(bad, kept));
    EXPECT_EQ(kept.fs_type, "kept");
  }
}

}  // namespace
}  // namespace zeb
