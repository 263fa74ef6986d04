// A configuration with file areas for the tests of the per-area tasks: the
// FdbEnv drive with C:\CFG as configuration directory, FILEAREA.TEV and
// LISTS.TEV written from records, RemoteAccess databases per area and
// helpers to load an area into a FileArea.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "fileareas/filearea.h"
#include "testing/fdb_fixtures.h"

namespace testing_support {

class AreaEnv : public FdbEnv {
 public:
  AreaEnv() : tev_("TEV", "C:\\CFG") { box.mkdir("CFG"); }
  ~AreaEnv() {
    cfg.close_config_file(kFileAreas);
    cfg.close_config_file(kLists);
  }

  // A RemoteAccess area record with its files in C:\<dir>\.
  static TEV_FileAreaDef ra_area(const std::string& name, const std::string& dir) {
    TEV_FileAreaDef d;
    d.set_area_name(name);
    d.set_storage_type(kFdbRemoteAccess);
    d.set_download_path("C:\\" + dir + "\\");
    return d;
  }

  // Writes FILEAREA.TEV (a zero template, then the records as areas 1..n)
  // and opens it.
  void write_areas(const std::vector<TEV_FileAreaDef>& areas) {
    cfg.close_config_file(kFileAreas);
    std::string recs(TEV_FileAreaDef::kSize, '\0');
    for (const TEV_FileAreaDef& d : areas) recs.append(reinterpret_cast<const char*>(d.data()), d.size());
    box.write("CFG/FILEAREA.TEV", recs);
    ASSERT_EQ(cfg.open_config_file(kFileAreas), 1);
  }

  // One record of LISTS.TEV: enabled or not, deleted or not, and the areas
  // of its area set.
  struct ListRec {
    bool enabled = true;
    bool deleted = false;
    std::vector<int> areas;
  };
  void write_lists(const std::vector<ListRec>& lists) {
    cfg.close_config_file(kLists);
    std::string recs;
    for (const ListRec& l : lists) {
      TEV_ListDef d;
      d.set_enabled(l.enabled ? 1 : 0);
      d.set_deleted(l.deleted);
      AreaSet set;
      for (int n : l.areas) set.set(n, true);
      recs.append(reinterpret_cast<const char*>(d.data()), d.size());
      recs.append(reinterpret_cast<const char*>(set.data()), set.size());
    }
    box.write("CFG/LISTS.TEV", recs);
    ASSERT_EQ(cfg.open_config_file(kLists), 1);
  }

  // The RemoteAccess database of area n.
  void put_ra(int n, const std::vector<RaEntry>& entries) {
    RaFiles f = build_ra(entries);
    box.write("FDB/HDR/FDB" + std::to_string(n) + ".HDR", f.hdr);
    box.write("FDB/IDX/FDB" + std::to_string(n) + ".IDX", f.idx);
    box.write("FDB/TXT/FDB" + std::to_string(n) + ".TXT", f.txt);
  }
  std::string hdr_of(int n) const { return box.read("FDB/HDR/FDB" + std::to_string(n) + ".HDR"); }
  // The inode of area n's header file (it changes when the file is rewritten).
  ino_t hdr_inode(int n) const {
    struct stat st;
    if (::stat(box.host("FDB/HDR/FDB" + std::to_string(n) + ".HDR").c_str(), &st) != 0) return 0;
    return st.st_ino;
  }

 private:
  EnvGuard tev_;
};

// Loads area n's record and database into a FileArea.
inline bool load_area(FileArea& fa, int n) {
  fa.select_area(static_cast<std::int16_t>(n));
  if (!fa.open_area(0, 0, 0)) return false;
  std::int16_t r = fa.read_area();
  fa.close_area();
  return r == 0;
}

// Loads the database of area n of the given record (FILEAREA.TEV not read).
inline bool load_area(FileArea& fa, int n, const TEV_FileAreaDef& rec) {
  fa.area = rec;
  fa.area_number = static_cast<std::int16_t>(n);
  if (!fa.open_area(0, 0, 0)) return false;
  std::int16_t r = fa.read_area();
  fa.close_area();
  return r == 0;
}

// The names of the list (comment and header lines as "-"), removed ones
// left out unless asked for.
inline std::string names(const FileArea& fa, bool with_removed = false) {
  std::string s;
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (e->is_removed() && !with_removed) continue;
    if (!s.empty()) s += ' ';
    s += e->name.empty() ? std::string("-") : e->name;
    if (e->is_removed()) s += '*';
  }
  return s;
}

// Checks both links of every entry and the tail.
inline void expect_linked(const FileArea& fa) {
  FileEntry* prev = nullptr;
  for (FileEntry* e = fa.head; e; e = e->next) {
    EXPECT_EQ(e->prev, prev);
    prev = e;
  }
  EXPECT_EQ(fa.tail, prev);
}

// An RA entry with a name, a file date and a description.
inline RaEntry ra_file(const std::string& name, std::uint16_t date = dos_date(2024, 1, 1),
                       const std::string& desc = "Some file\r\n") {
  RaEntry e;
  e.name = name;
  e.size = 100;
  e.file_date = date;
  e.upload_date = date;
  e.description = desc;
  return e;
}
inline RaEntry ra_comment(const std::string& text) {
  RaEntry e;
  e.description = text;
  return e;
}

}  // namespace testing_support
