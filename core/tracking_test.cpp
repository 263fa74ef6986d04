#include "core/tracking.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/crc32.h"
#include "core/utility.h"
#include "platform/dos_file.h"
#include "testing/sandbox.h"

namespace {

using testing_support::Sandbox;

class TrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sb.mkdir("SYS");
    cfg.body.set_system_path("C:\\SYS\\");
    set_run_config(&cfg);
  }
  void TearDown() override { set_run_config(nullptr); }

  std::string file() const { return sb.read("SYS/TRACKING.TEV"); }

  Sandbox sb{'C'};
  Config cfg;
};

// The record at place n of the file, as the bytes on disk say.
struct OnDisk {
  std::uint32_t key, number;
  std::uint8_t flags, zero;
};
OnDisk on_disk(const std::string& bytes, int n) {
  codec::Record r(10);
  std::copy(bytes.begin() + (n - 1) * 10, bytes.begin() + n * 10, r.data());
  return {r.u32(0), r.u32(4), r.u8(8), r.u8(9)};
}

TEST_F(TrackingTest, FindsOrAppendsOneRecordPerPath) {
  const char* path = "C:\\FILES\\UTIL\\PKZ204G.EXE";
  TEV_FileTracking& first = find_tracking_entry(path);
  EXPECT_EQ(first.record_no(), 1u);
  EXPECT_EQ(first.key(), Crc32::crc32_upper(path));
  EXPECT_EQ(first.flags(), 0);

  EXPECT_EQ(find_tracking_entry("C:\\FILES\\UTIL\\ARJ.EXE").record_no(), 2u);
  // The same path in another letter case is the same file.
  EXPECT_EQ(find_tracking_entry("c:\\files\\util\\pkz204g.exe").record_no(), 1u);
  EXPECT_EQ(find_tracking_entry("C:\\FILES\\UTIL\\ARJ.EXE").record_no(), 2u);

  const std::string bytes = file();
  ASSERT_EQ(bytes.size(), 20u);
  const OnDisk r2 = on_disk(bytes, 2);
  EXPECT_EQ(r2.key, Crc32::crc32_upper("C:\\FILES\\UTIL\\ARJ.EXE"));
  EXPECT_EQ(r2.number, 2u);
  EXPECT_EQ(r2.flags, 0);
  EXPECT_EQ(r2.zero, 0);
}

TEST_F(TrackingTest, FlagsGoBackToTheirPlace) {
  find_tracking_entry("C:\\FILES\\A.ZIP");
  TEV_FileTracking& rec = find_tracking_entry("C:\\FILES\\B.ZIP");
  rec.set_flags(rec.flags() | kTrackVirusScanned | kTrackComment);
  EXPECT_EQ(update_tracking_entry(rec), 1);

  EXPECT_EQ(find_tracking_entry("C:\\FILES\\A.ZIP").flags(), 0);
  TEV_FileTracking& again = find_tracking_entry("C:\\FILES\\B.ZIP");
  EXPECT_EQ(again.record_no(), 2u);
  EXPECT_EQ(again.flags(), kTrackVirusScanned | kTrackComment);
  const std::string bytes = file();
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(on_disk(bytes, 2).flags, 0x09);
  EXPECT_EQ(on_disk(bytes, 1).flags, 0);
}

TEST_F(TrackingTest, TornTailIsOverwrittenOnTheRecordBoundary) {
  const std::uint32_t key = Crc32::crc32_upper("C:\\FILES\\OLD.ZIP");
  codec::Record r(10);
  r.set_u32(0, key);
  r.set_u32(4, 1);
  r.set_u8(8, kTrackRearchived);
  std::string bytes(reinterpret_cast<const char*>(r.data()), 10);
  bytes += "torn!";
  sb.write("SYS/TRACKING.TEV", bytes);

  EXPECT_EQ(find_tracking_entry("C:\\FILES\\OLD.ZIP").flags(), kTrackRearchived);
  TEV_FileTracking& fresh = find_tracking_entry("C:\\FILES\\NEW.ZIP");
  EXPECT_EQ(fresh.record_no(), 2u);
  const std::string now = file();
  ASSERT_EQ(now.size(), 20u);
  EXPECT_EQ(on_disk(now, 1).key, key);
  EXPECT_EQ(on_disk(now, 2).key, Crc32::crc32_upper("C:\\FILES\\NEW.ZIP"));
  EXPECT_EQ(on_disk(now, 2).number, 2u);
}

TEST_F(TrackingTest, UnopenableFileGivesAZeroRecordThatWritesNothing) {
  find_tracking_entry("C:\\FILES\\A.ZIP");
  {
    // Another run holds the file.
    dos::File other;
    ASSERT_TRUE(other.open("C:\\SYS\\TRACKING.TEV", dos::Access::read_write, dos::Share::deny_none));
    TEV_FileTracking& rec = find_tracking_entry("C:\\FILES\\A.ZIP");
    EXPECT_EQ(rec.record_no(), 0u);
    EXPECT_EQ(rec.key(), 0u);
    rec.set_flags(kTrackVirusScanned);
    EXPECT_EQ(update_tracking_entry(rec), 0);
  }
  EXPECT_EQ(file().size(), 10u);

  // A record number past the end of the file writes nothing either.
  TEV_FileTracking far;
  far.set_record_no(7);
  far.set_flags(kTrackExportDiz);
  EXPECT_EQ(update_tracking_entry(far), 0);
  EXPECT_EQ(file().size(), 10u);

  // No run configuration, no system directory.
  set_run_config(nullptr);
  EXPECT_EQ(find_tracking_entry("C:\\FILES\\A.ZIP").record_no(), 0u);
}

TEST_F(TrackingTest, MissingSystemDirectoryGivesAZeroRecord) {
  cfg.body.set_system_path("C:\\NOSUCH\\");
  TEV_FileTracking& rec = find_tracking_entry("C:\\FILES\\A.ZIP");
  EXPECT_EQ(rec.record_no(), 0u);
  EXPECT_EQ(update_tracking_entry(rec), 0);
  EXPECT_FALSE(sb.exists("NOSUCH"));
}

}  // namespace
