/*
 * Runs the tracking look-ups and updates against a file in a sandbox drive and compares the
 * returned records with the bytes on disk. The fixture installs a run configuration, from which
 * the code under test derives the path of the file. Every successful look-up returns the same
 * static record, so a test must use or copy it before the next look-up. The index and the count of
 * records read belong to the process and outlive a single test. Several tests change the file
 * directly, as another program would, to check that the index does not serve stale places.
 */
#include "core/tracking.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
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
  // The directory has to exist beforehand: a look-up creates the file but not the directory it
  // sits in.
  void SetUp() override {
    sb.mkdir("SYS");
    cfg.body.set_system_path("C:\\SYS\\");
    set_run_config(&cfg);
  }
  // The installed configuration is a member of the fixture, so it is withdrawn before that member
  // is destroyed.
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
// Counts places from 1, so record 2 is bytes 10 to 19. The offsets are written out here and do not
// follow TEV_FileTracking::Off. The string must reach to the end of record n, which callers ensure
// by asserting the size first.
OnDisk on_disk(const std::string& bytes, int n) {
  codec::Record r(10);
  std::copy(bytes.begin() + (n - 1) * 10, bytes.begin() + n * 10, r.data());
  return {r.u32(0), r.u32(4), r.u8(8), r.u8(9)};
}

TEST_F(TrackingTest, FindsOrAppendsOneRecordPerPath) {
  const char* path = "C:\\FILES\\UTIL\\PKZ204G.EXE";
  // A reference to the static record; its fields are checked before the next look-up overwrites
  // them.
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

  // This look-up refills the static record with A.ZIP, so the flags seen for B.ZIP afterwards must
  // have come from the file.
  EXPECT_EQ(find_tracking_entry("C:\\FILES\\A.ZIP").flags(), 0);
  TEV_FileTracking& again = find_tracking_entry("C:\\FILES\\B.ZIP");
  EXPECT_EQ(again.record_no(), 2u);
  EXPECT_EQ(again.flags(), kTrackVirusScanned | kTrackComment);
  const std::string bytes = file();
  ASSERT_EQ(bytes.size(), 20u);
  // 0x01 for the virus scan and 0x08 for the comment.
  EXPECT_EQ(on_disk(bytes, 2).flags, 0x09);
  EXPECT_EQ(on_disk(bytes, 1).flags, 0);
}

TEST_F(TrackingTest, TornTailIsOverwrittenOnTheRecordBoundary) {
  // One whole record and five stray bytes make 15 bytes, which count as 15 / 10 = 1 record. The
  // next append therefore starts at byte 10 and covers the tail, leaving 20 bytes and not 25.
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
    // Even though this open denies nothing, the look-up asks to deny all sharing and cannot get
    // that while another handle is open.
    ASSERT_TRUE(other.open("C:\\SYS\\TRACKING.TEV", dos::Access::read_write, dos::Share::deny_none));
    TEV_FileTracking& rec = find_tracking_entry("C:\\FILES\\A.ZIP");
    EXPECT_EQ(rec.record_no(), 0u);
    EXPECT_EQ(rec.key(), 0u);
    rec.set_flags(kTrackVirusScanned);
    // Record number 0 is turned down before the file is even opened.
    EXPECT_EQ(update_tracking_entry(rec), 0);
  }
  EXPECT_EQ(file().size(), 10u);

  // A record number past the end of the file writes nothing either.
  TEV_FileTracking far;
  // Record 7 would end at byte 70, while the file has 10.
  far.set_record_no(7);
  far.set_flags(kTrackExportDiz);
  EXPECT_EQ(update_tracking_entry(far), 0);
  EXPECT_EQ(file().size(), 10u);

  // No run configuration, no system directory.
  set_run_config(nullptr);
  // Without a configuration the path is empty, and an empty path is never opened.
  EXPECT_EQ(find_tracking_entry("C:\\FILES\\A.ZIP").record_no(), 0u);
}

TEST_F(TrackingTest, MissingSystemDirectoryGivesAZeroRecord) {
  // Takes effect at once, because the path is worked out anew for each call.
  cfg.body.set_system_path("C:\\NOSUCH\\");
  TEV_FileTracking& rec = find_tracking_entry("C:\\FILES\\A.ZIP");
  EXPECT_EQ(rec.record_no(), 0u);
  EXPECT_EQ(update_tracking_entry(rec), 0);
  EXPECT_FALSE(sb.exists("NOSUCH"));
}

// The bytes of a record as another program would write them.
std::string record_bytes(std::string_view path, std::uint32_t number, std::uint8_t flags = 0) {
  codec::Record r(10);
  r.set_u32(0, Crc32::crc32_upper(path));
  r.set_u32(4, number);
  r.set_u8(8, flags);
  return std::string(reinterpret_cast<const char*>(r.data()), 10);
}

// Gives a different path for each i; with five digits it takes 19 characters, well within the
// buffer.
std::string numbered_path(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "C:\\FILES\\F%05d.ZIP", i);
  return buf;
}

TEST_F(TrackingTest, LookUpsReadTheFileOnceAndStayInStepWithOwnWrites) {
  // More than the 4096 records that are read in one chunk, so loading needs a full chunk and then
  // a shorter one of 904.
  constexpr int kRecords = 5000;
  std::string bytes;
  for (int i = 1; i <= kRecords; ++i) bytes += record_bytes(numbered_path(i), static_cast<std::uint32_t>(i));
  sb.write("SYS/TRACKING.TEV", bytes);

  // The counter runs on from earlier tests, so only differences mean anything.
  const std::uint64_t before = tracking_records_read();
  for (int i = kRecords; i >= 1; --i) ASSERT_EQ(find_tracking_entry(numbered_path(i)).record_no(), static_cast<std::uint32_t>(i));
  // One read of the whole file, then one record per look-up.
  EXPECT_EQ(tracking_records_read() - before, 2u * kRecords);

  // Appends and updates made here need no new read of the file.
  const std::uint64_t mid = tracking_records_read();
  EXPECT_EQ(find_tracking_entry("C:\\FILES\\NEW1.ZIP").record_no(), kRecords + 1u);
  EXPECT_EQ(find_tracking_entry("C:\\FILES\\NEW2.ZIP").record_no(), kRecords + 2u);
  TEV_FileTracking& rec = find_tracking_entry(numbered_path(17));
  rec.set_flags(kTrackImportDiz);
  ASSERT_EQ(update_tracking_entry(rec), 1);
  EXPECT_EQ(find_tracking_entry("c:\\files\\new1.zip").record_no(), kRecords + 1u);
  EXPECT_EQ(find_tracking_entry(numbered_path(17)).flags(), kTrackImportDiz);
  // The two appends and the update read no record. The three look-ups that find one, path 17 twice
  // and new1.zip once, read one each.
  EXPECT_EQ(tracking_records_read() - mid, 3u);
  EXPECT_EQ(file().size(), (kRecords + 2u) * 10);
}

// Changes made to TRACKING.TEV by another run or by the editor, between two
// look-ups of this one.
TEST_F(TrackingTest, ChangesBehindTheIndexAreSeen) {
  const char* a = "C:\\FILES\\A.ZIP";
  const char* b = "C:\\FILES\\B.ZIP";
  const char* c = "C:\\FILES\\C.ZIP";
  // Each case holds a change to make and what the next look-up of path must then return.
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> change;
    const char* path;
    std::uint32_t record_no;
    std::uint8_t flags;
    std::size_t size;  // of the file afterwards
  };
  const Case cases[] = {
      {"another process appends a record",
       [&](Sandbox&) {
         // The append comes from a real second process. The child leaves through _exit, since
         // returning would run the remaining tests and the fixture's clean-up a second time.
         pid_t pid = ::fork();
         if (pid == 0) {
           dos::File f;
           bool ok = f.open("C:\\SYS\\TRACKING.TEV", dos::Access::read_write, dos::Share::deny_all) &&
                     f.seek_end() && f.write(record_bytes(c, 3, kTrackComment));
           ::_exit(ok ? 0 : 1);
         }
         int status = 0;
         // Waiting makes sure that the append is complete and the file closed before the look-up.
         ASSERT_EQ(::waitpid(pid, &status, 0), pid);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       },
       c, 3, kTrackComment, 30},
      {"the editor changes flags in place",
       [&](Sandbox& box) {
         dos::File f;
         ASSERT_TRUE(f.open(box.dos("SYS/TRACKING.TEV"), dos::Access::read_write));
         // Byte 10 is the start of record 2. Key and place stay the same, so what matters is that
         // the flags are read from the file and not remembered.
         ASSERT_TRUE(f.seek(10) && f.write(record_bytes(b, 2, kTrackRearchived)));
       },
       b, 2, kTrackRearchived, 20},
      {"the file is replaced by one of the same size in another order",
       [&](Sandbox& box) {
         // Both files have 20 bytes, so size alone cannot tell them apart. An index kept from the
         // old file would look for B.ZIP at place 2, where A.ZIP now is.
         box.write("SYS/TRACKING.NEW", record_bytes(b, 1, kTrackExportDiz) + record_bytes(a, 2));
         ASSERT_EQ(dos::remove_file(box.dos("SYS/TRACKING.TEV")), dos::Err::ok);
         ASSERT_EQ(dos::rename_file(box.dos("SYS/TRACKING.NEW"), box.dos("SYS/TRACKING.TEV")), dos::Err::ok);
       },
       b, 1, kTrackExportDiz, 20},
      {"the file is deleted",
       [&](Sandbox& box) { ASSERT_EQ(dos::remove_file(box.dos("SYS/TRACKING.TEV")), dos::Err::ok); },
       b, 1, 0, 10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Emptying the file starts each round afresh: the two look-ups append records 1 and 2 and
    // leave an index for the change to outdate. After the deletion case the look-up creates a new
    // file, so B.ZIP becomes record 1 of 10 bytes.
    sb.write("SYS/TRACKING.TEV", "");
    ASSERT_EQ(find_tracking_entry(a).record_no(), 1u);
    ASSERT_EQ(find_tracking_entry(b).record_no(), 2u);
    k.change(sb);
    TEV_FileTracking& rec = find_tracking_entry(k.path);
    EXPECT_EQ(rec.record_no(), k.record_no);
    EXPECT_EQ(rec.key(), Crc32::crc32_upper(k.path));
    EXPECT_EQ(rec.flags(), k.flags);
    EXPECT_EQ(file().size(), k.size);
  }
}

TEST_F(TrackingTest, ARecordWrittenBackWithAnotherKeyIsFoundByIt) {
  find_tracking_entry("C:\\FILES\\A.ZIP");
  find_tracking_entry("C:\\FILES\\B.ZIP");
  // Writes the key of Z.ZIP over record 1, which the index knows as A.ZIP. The update finds no
  // matching entry for that key and drops the index, and the next look-up reads the file again.
  TEV_FileTracking moved;
  moved.set_key(Crc32::crc32_upper("C:\\FILES\\Z.ZIP"));
  moved.set_record_no(1);
  moved.set_flags(kTrackVirusScanned);
  ASSERT_EQ(update_tracking_entry(moved), 1);

  EXPECT_EQ(find_tracking_entry("C:\\FILES\\Z.ZIP").record_no(), 1u);
  EXPECT_EQ(find_tracking_entry("C:\\FILES\\Z.ZIP").flags(), kTrackVirusScanned);
  EXPECT_EQ(find_tracking_entry("C:\\FILES\\B.ZIP").record_no(), 2u);
  // The path whose record was taken over gets a new one.
  EXPECT_EQ(find_tracking_entry("C:\\FILES\\A.ZIP").record_no(), 3u);
  EXPECT_EQ(file().size(), 30u);
}

}  // namespace

namespace {

TEST_F(TrackingTest, AHoldKeepsTheFileForItselfAndSeesWhatChangedBeforeIt) {
  const char* a = "C:\\FILES\\A.ZIP";
  const char* b = "C:\\FILES\\B.ZIP";
  const char* c = "C:\\FILES\\C.ZIP";
  // Loads the index with one record, which the append below makes out of date.
  ASSERT_EQ(find_tracking_entry(a).record_no(), 1u);
  // Another program appends before the hold begins.
  {
    // Must be closed by the end of this block, as the hold denies all sharing and could not open
    // the file beside it.
    dos::File f;
    ASSERT_TRUE(f.open("C:\\SYS\\TRACKING.TEV", dos::Access::read_write, dos::Share::deny_all));
    ASSERT_TRUE(f.seek_end() && f.write(record_bytes(c, 2, kTrackComment)));
  }
  {
    TrackingHold hold;
    // Only raises the depth. It is destroyed before the outer hold, and the file stays open until
    // that one ends too.
    TrackingHold nested;
    // Nobody else opens the file while it is held.
    dos::File other;
    EXPECT_FALSE(other.open("C:\\SYS\\TRACKING.TEV", dos::Access::read, dos::Share::deny_none));
    EXPECT_EQ(other.error(), dos::Err::sharing);

    // Found at place 2 because the hold compared the stamp when it began and dropped the old
    // index.
    TEV_FileTracking& found = find_tracking_entry(c);
    EXPECT_EQ(found.record_no(), 2u);
    EXPECT_EQ(found.flags(), kTrackComment);
    // A copy and not a reference, because the look-ups below refill the static record while these
    // values are still needed.
    TEV_FileTracking added = find_tracking_entry(b);
    EXPECT_EQ(added.record_no(), 3u);
    added.set_flags(kTrackVirusScanned);
    EXPECT_EQ(update_tracking_entry(added), 1);
    EXPECT_EQ(find_tracking_entry(b).flags(), kTrackVirusScanned);
    TEV_FileTracking beyond = added;
    beyond.set_record_no(9);
    // Place 9 would end at byte 90. While held, the limit comes from the index: 3 records of 10
    // bytes.
    EXPECT_EQ(update_tracking_entry(beyond), 0);
  }
  dos::File after;
  // With both holds gone the file is closed, and the open refused above now succeeds.
  EXPECT_TRUE(after.open("C:\\SYS\\TRACKING.TEV", dos::Access::read, dos::Share::deny_none));
  const std::string bytes = file();
  ASSERT_EQ(bytes.size(), 30u);
  EXPECT_EQ(on_disk(bytes, 3).key, Crc32::crc32_upper(b));
  EXPECT_EQ(on_disk(bytes, 3).flags, kTrackVirusScanned);
}

}  // namespace
