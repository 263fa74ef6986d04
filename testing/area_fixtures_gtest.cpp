// The parts of the area fixtures that use GoogleTest.
#include "testing/area_fixtures.h"

namespace testing_support {

AreaEnv::AreaEnv() : tev_("TEV", "C:\\CFG") { box.mkdir("CFG"); }

// Closes both files here, while the sandbox of the base class still exists.
AreaEnv::~AreaEnv() {
  cfg.close_config_file(kFileAreas);
  cfg.close_config_file(kLists);
}

TEV_FileAreaDef AreaEnv::ra_area(const std::string& name, const std::string& dir) {
  TEV_FileAreaDef d;
  d.set_area_name(name);
  d.set_storage_type(kFdbRemoteAccess);
  d.set_download_path("C:\\" + dir + "\\");
  return d;
}

void AreaEnv::write_areas(const std::vector<TEV_FileAreaDef>& areas) {
  // A second call replaces the file, so the earlier one is closed first and the new contents are
  // opened below.
  cfg.close_config_file(kFileAreas);
  // The blank record in front puts area n at n times the record size.
  std::string recs(TEV_FileAreaDef::kSize, '\0');
  for (const TEV_FileAreaDef& d : areas) recs.append(reinterpret_cast<const char*>(d.data()), d.size());
  box.write("CFG/FILEAREA.TEV", recs);
  // On failure this leaves write_areas but not the calling test, which carries on.
  ASSERT_EQ(cfg.open_config_file(kFileAreas), 1);
}

void AreaEnv::write_lists(const std::vector<ListRec>& lists) {
  cfg.close_config_file(kLists);
  std::string recs;
  for (const ListRec& l : lists) {
    TEV_ListDef d;
    d.set_enabled(l.enabled ? 1 : 0);
    d.set_deleted(l.deleted);
    AreaSet set;
    for (int n : l.areas) set.set(n, true);
    // A list definition is followed directly by its area set, and unlike the area file no blank
    // record comes first.
    recs.append(reinterpret_cast<const char*>(d.data()), d.size());
    recs.append(reinterpret_cast<const char*>(set.data()), set.size());
  }
  box.write("CFG/LISTS.TEV", recs);
  ASSERT_EQ(cfg.open_config_file(kLists), 1);
}

void AreaEnv::put_ra(int n, const std::vector<RaEntry>& entries) {
  RaFiles f = build_ra(entries);
  box.write("FDB/HDR/FDB" + std::to_string(n) + ".HDR", f.hdr);
  box.write("FDB/IDX/FDB" + std::to_string(n) + ".IDX", f.idx);
  box.write("FDB/TXT/FDB" + std::to_string(n) + ".TXT", f.txt);
}

std::string AreaEnv::hdr_of(int n) const { return box.read("FDB/HDR/FDB" + std::to_string(n) + ".HDR"); }

// Gives 0 when the file cannot be examined, so two calls on a missing file compare equal.
ino_t AreaEnv::hdr_inode(int n) const {
  struct stat st;
  if (::stat(box.host("FDB/HDR/FDB" + std::to_string(n) + ".HDR").c_str(), &st) != 0) return 0;
  return st.st_ino;
}

bool load_area(FileArea& fa, int n) {
  fa.select_area(static_cast<std::int16_t>(n));
  if (!fa.open_area(kOpenRead)) return false;
  std::int16_t r = fa.read_area();
  // Closed before the result is judged, so a failed read leaves nothing open either.
  fa.close_area();
  return r == 0;
}

bool load_area(FileArea& fa, int n, const TEV_FileAreaDef& rec) {
  // Sets the record and number directly in place of select_area, so a test can use a record it
  // never wrote to disk.
  fa.area = rec;
  fa.area_number = static_cast<std::int16_t>(n);
  if (!fa.open_area(kOpenRead)) return false;
  std::int16_t r = fa.read_area();
  fa.close_area();
  return r == 0;
}

// Joins the names in list order with blanks. A removed entry gets a star when asked for, so a
// file, a comment and a removed file read as "A.ZIP - B.ZIP*".
std::string names(const FileArea& fa, bool with_removed) {
  std::string s;
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (e->is_removed() && !with_removed) continue;
    if (!s.empty()) s += ' ';
    s += e->name.empty() ? std::string("-") : e->name;
    if (e->is_removed()) s += '*';
  }
  return s;
}

void expect_linked(const FileArea& fa) {
  // The first entry must have no predecessor, and for an empty list the tail must be null as well.
  FileEntry* prev = nullptr;
  for (FileEntry* e = fa.head; e; e = e->next) {
    EXPECT_EQ(e->prev, prev);
    prev = e;
  }
  EXPECT_EQ(fa.tail, prev);
}

RaEntry ra_file(const std::string& name, std::uint16_t date, const std::string& desc) {
  RaEntry e;
  e.name = name;
  e.size = 100;
  e.file_date = date;
  e.upload_date = date;
  e.description = desc;
  return e;
}

// The name stays empty, which is what makes names() show the entry as "-".
RaEntry ra_comment(const std::string& text) {
  RaEntry e;
  e.description = text;
  return e;
}

}  // namespace testing_support
