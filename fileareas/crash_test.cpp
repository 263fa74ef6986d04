// A database rewrite that stops between putting its files in place, and
// rewrites of database files that are links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "testing/fdb_fixtures.h"
#include "testing/fdb_fixtures_more.h"

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

RaEntry ra_entry(const char* name) {
  RaEntry e;
  e.name = name;
  e.uploader = "Some One";
  e.description = std::string("About ") + name + "\r\n";
  return e;
}

class CrashTest : public ::testing::Test {
 protected:
  CrashTest() {
    fa.area.set_area_name("Crash area");
    fa.area.set_storage_type(kFdbRemoteAccess);
    fa.area_number = 4;
  }
  void put(const RaFiles& f) {
    env.box.write("FDB/HDR/FDB4.HDR", f.hdr);
    env.box.write("FDB/IDX/FDB4.IDX", f.idx);
    env.box.write("FDB/TXT/FDB4.TXT", f.txt);
  }
  RaFiles files() const {
    return {env.box.read("FDB/HDR/FDB4.HDR"), env.box.read("FDB/IDX/FDB4.IDX"), env.box.read("FDB/TXT/FDB4.TXT")};
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    EXPECT_TRUE(fa.open_area(kOpenRead));
    EXPECT_EQ(fa.read_area(), 0);
    fa.close_area();
    for (FileEntry* e = fa.head; e; e = e->next) out.push_back(e->name);
    fa.free_entries();
    return out;
  }
  // Reads the area and writes it back without its first entry; `between`
  // runs after the new files are written and before they are put in place.
  template <typename F>
  void rewrite_without_first(F between) {
    ASSERT_TRUE(fa.open_area(kOpenRead));
    ASSERT_EQ(fa.read_area(), 0);
    fa.close_area();
    fa.head->flags |= kEntryRemoved;
    ASSERT_TRUE(fa.open_area(kOpenRewrite));
    fa.write_area();
    between();
    fa.close_area();
    fa.free_entries();
  }

  FdbEnv env;
  FileArea fa;
};

TEST_F(CrashTest, NextOpenFinishesARewriteStoppedBetweenTwoFiles) {
  const RaFiles old_db = build_ra({ra_entry("A.ZIP"), ra_entry("B.ZIP"), ra_entry("C.ZIP")});
  const RaFiles new_db = build_ra({ra_entry("B.ZIP"), ra_entry("C.ZIP")});
  put(old_db);
  // The index cannot be replaced when its turn comes (a directory stands in
  // its place), as if the run had stopped after the header file.
  rewrite_without_first([&] {
    fs::remove(env.box.host("FDB/IDX/FDB4.IDX"));
    env.box.mkdir("FDB/IDX/FDB4.IDX");
  });
  auto err = env.errors();
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0].find("? [WRITE_AREA] Error replacing 'C:\\FDB\\HDR\\FDB4.HDR' - ("), 0u) << err[0];
  EXPECT_NE(err[0].find("completed when next opened"), std::string::npos);
  EXPECT_EQ(env.box.read("FDB/HDR/FDB4.HDR"), new_db.hdr);
  EXPECT_EQ(env.box.read("FDB/TXT/FDB4.TXT"), old_db.txt);  // not reached yet
  EXPECT_TRUE(env.box.exists("FDB/HDR/FDB4.HDR.$$J"));

  // While the obstacle stands, the area is not opened at all: its headers
  // would point into the old texts.
  EXPECT_FALSE(fa.open_area(kOpenRead));
  err = env.errors();
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[1].find("? [OPEN_AREA] Unable to complete the rewrite of 'C:\\FDB\\HDR\\FDB4.HDR' - ("), 0u);
  EXPECT_FALSE(fa.main_file.is_open());

  fs::remove(env.box.host("FDB/IDX/FDB4.IDX"));
  EXPECT_EQ(names(), (std::vector<std::string>{"B.ZIP", "C.ZIP"}));
  const RaFiles now = files();
  EXPECT_EQ(now.hdr, new_db.hdr);
  EXPECT_EQ(now.idx, new_db.idx);
  EXPECT_EQ(now.txt, new_db.txt);
  for (const char* p : {"FDB/HDR/FDB4.HDR.$$J", "FDB/HDR/FDB4.HDR.$$$", "FDB/IDX/FDB4.IDX.$$$", "FDB/TXT/FDB4.TXT.$$$"})
    EXPECT_FALSE(env.box.exists(p)) << p;
  EXPECT_EQ(env.errors().size(), 2u);
}

TEST_F(CrashTest, TemporariesOfARunStoppedBeforeItsJournalAreNotTaken) {
  // A run killed while it wrote the new files leaves them without a
  // journal: the database is the old one, and the next rewrite works.
  const RaFiles old_db = build_ra({ra_entry("A.ZIP"), ra_entry("B.ZIP")});
  put(old_db);
  const RaFiles half = build_ra({ra_entry("B.ZIP")});
  env.box.write("FDB/HDR/FDB4.HDR.$$$", half.hdr);
  env.box.write("FDB/IDX/FDB4.IDX.$$$", half.idx.substr(0, 10));
  EXPECT_EQ(names(), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(files().hdr, old_db.hdr);

  rewrite_without_first([] {});
  const RaFiles now = files();
  EXPECT_EQ(now.hdr, half.hdr);
  EXPECT_EQ(now.idx, half.idx);
  EXPECT_EQ(now.txt, half.txt);
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(CrashTest, LinkedDatabaseFilesKeepTheirLinksModeAndOwner) {
  // The header file is a symbolic link into another directory, the text
  // file has a second hard link, the index file has a mode and group of
  // its own.
  const RaFiles old_db = build_ra({ra_entry("A.ZIP"), ra_entry("B.ZIP")});
  put(old_db);
  env.box.mkdir("REAL");
  fs::rename(env.box.host("FDB/HDR/FDB4.HDR"), env.box.host("REAL/FDB4.HDR"));
  fs::create_symlink("../../REAL/FDB4.HDR", env.box.host("FDB/HDR/FDB4.HDR"));
  fs::create_hard_link(env.box.host("FDB/TXT/FDB4.TXT"), env.box.host("REAL/TEXTS.TXT"));
  const std::string idx = env.box.host("FDB/IDX/FDB4.IDX");
  ASSERT_EQ(::chmod(idx.c_str(), 0604), 0);
  const gid_t gid = ::geteuid() == 0 ? 4242 : ::getegid();
  ASSERT_EQ(::chown(idx.c_str(), static_cast<uid_t>(-1), gid), 0);

  rewrite_without_first([] {});
  const RaFiles new_db = build_ra({ra_entry("B.ZIP")});
  EXPECT_TRUE(fs::is_symlink(env.box.host("FDB/HDR/FDB4.HDR")));
  EXPECT_EQ(env.box.read("REAL/FDB4.HDR"), new_db.hdr);
  EXPECT_FALSE(env.box.exists("REAL/FDB4.HDR.$$$"));
  EXPECT_EQ(env.box.read("REAL/TEXTS.TXT"), new_db.txt);
  EXPECT_EQ(fs::hard_link_count(env.box.host("FDB/TXT/FDB4.TXT")), 2u);
  struct stat st {};
  ASSERT_EQ(::stat(idx.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(env.box.read("FDB/IDX/FDB4.IDX"), new_db.idx);
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(CrashTest, EzycomCountIsReplacedWithItsDatabase) {
  // FLCOUNT.BBS is part of the rewrite: when the database files cannot be
  // put in place, the count stays as it was too.
  fa.area.set_storage_type(kFdbEzycom);
  fa.area_number = 1;
  env.cfg.body.set_create_missing_lists(0);
  std::vector<EzyEntry> es(3);
  for (std::size_t i = 0; i < es.size(); ++i) {
    es[i].name = std::string(1, static_cast<char>('A' + i)) + ".ZIP";
    es[i].area = 1;
    es[i].description = "x";
  }
  const EzyFiles db = build_ezycom(es);
  env.box.write("FDB/AREA1/FLH00001.BBS", db.hdr);
  env.box.write("FDB/AREA1/FLT00001.BBS", db.txt);
  std::string count;
  put16(count, 0, 3);
  env.box.write("FDB/FLCOUNT.BBS", count);

  rewrite_without_first([&] {
    fs::remove(env.box.host("FDB/AREA1/FLH00001.BBS"));
    env.box.mkdir("FDB/AREA1/FLH00001.BBS");
  });
  EXPECT_EQ(env.box.read("FDB/FLCOUNT.BBS"), count);
  fs::remove(env.box.host("FDB/AREA1/FLH00001.BBS"));
  env.box.write("FDB/AREA1/FLH00001.BBS", db.hdr);
  // The next open completes the rewrite, count and all.
  EXPECT_EQ(names(), (std::vector<std::string>{"B.ZIP", "C.ZIP"}));
  std::string two;
  put16(two, 0, 2);
  EXPECT_EQ(env.box.read("FDB/FLCOUNT.BBS"), two);
}

}  // namespace
