// Builders of the files the bulletins read, for tests and the benchmark:
// BULLETIN.TEV records with their area sets, the user index TMPUSERS.TEV,
// the transfer and call statistics and MSGAREA.TEV records.  Each is laid
// out byte by byte from the published record layouts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support::bulletin {

struct Ymd {
  int y = 0, m = 0, d = 0;  // all 0: a date of all-zero bytes
};

// One user of the index.
struct IndexUserIn {
  std::string name, alias, city;
  std::int32_t calls = 0, posts = 0, uploads = 0, downloads = 0, upload_kb = 0, download_kb = 0;
  Ymd birth, subscription;
};
// 213 bytes per user.
std::string user_index(const std::vector<IndexUserIn>& users);

// One bulletin record (321 bytes) and the 1024-byte area set behind it.
struct BulletinIn {
  int type = 0;
  int max_entries = 10;
  std::string output;       // path and name without extension
  std::uint8_t format = 0;  // bit 0 sysop, 1 ASCII, 2 ANSI, 3 Avatar, 4 HTML
  bool enabled = true;
  bool deleted = false;
  std::string data;         // data filename
  std::string tpl, html_tpl;
  std::vector<int> areas;
};
std::string bulletin_records(const std::vector<BulletinIn>& recs);

// 55 bytes: user, file, kind (2 upload, 3 download), source, speed.
std::string xfer_record(const std::string& user, const std::string& file, int kind, int speed, int source = 0);
// 38 bytes: user, speed.
std::string call_record(const std::string& user, int speed);
// 4 bytes: kind (4 read, 5 posted), area.
std::string msgb_record(int kind, int area);

// One 459-byte message-area record.
std::string msg_area_record(const std::string& name, int base_type, int board, const std::string& path,
                            bool deleted = false);

// The bulletins of the sample BBS (and of the reader tests): templates in
// `tpl_dir` and records writing into `out_dir` (both DOS directories with a
// trailing backslash), over the given file and message areas.  `files` are
// the templates and the door list by DOS path.
struct SampleBulletins {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<BulletinIn> records;
};
SampleBulletins sample_bulletins(const std::string& tpl_dir, const std::string& out_dir,
                                 const std::vector<int>& file_areas, const std::vector<int>& msg_areas);

}  // namespace testing_support::bulletin
