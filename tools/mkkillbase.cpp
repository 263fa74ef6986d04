// mkkillbase: the BBS of the kill test (scripts/kill-test.sh).
//
//   mkkillbase make DIR TYPE N    builds in DIR (mapped as drive C:) a
//                                 configuration with one file area, whose
//                                 database of storage type TYPE holds N
//                                 entries out of order, some of them marked
//                                 deleted by the BBS; the area has SORT and
//                                 PACK switched on
//   mkkillbase open DIR TYPE      opens that area for reading and closes it
//                                 again, as any reader of the area would
//                                 (finishing a rewrite a killed run left);
//                                 exit code 0 when it could be opened
//   mkkillbase files TYPE         prints the database files of the type,
//                                 relative to DIR, one a line
//
// TYPE is one of ra, concord, ezycom, tg302, tg309.  The entries come from a
// fixed seed, so two runs build the same bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/utility.h"
#include "fileareas/filearea.h"
#include "platform/dos_path.h"
#include "testing/fdb_fixtures.h"
#include "testing/fdb_fixtures_more.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

// The file list must name the same files that write_database() creates, because the "files"
// command prints it without looking at the disk.
struct TypeInfo {
  const char* word;
  int storage;                     // FileBaseType
  const char* list_file;           // the area's list_file
  std::vector<const char*> files;  // relative to DIR
};

// The table is static, so the pointers find_type() hands out stay valid until the program ends.
const std::vector<TypeInfo>& types() {
  static const std::vector<TypeInfo> kTypes = {
      {"ra", kFdbRemoteAccess, "", {"FDB/HDR/FDB1.HDR", "FDB/IDX/FDB1.IDX", "FDB/TXT/FDB1.TXT"}},
      {"concord", kFdbConcord, "KILL", {"FDB/KILL.HDR", "FDB/KILL.TXT"}},
      {"ezycom", kFdbEzycom, "", {"FDB/AREA1/FLH00001.BBS", "FDB/AREA1/FLT00001.BBS", "FDB/FLCOUNT.BBS"}},
      {"tg302", kFdbTelegard302, "C:\\FDB\\KILL", {"FDB/KILL.FB", "FDB/KILL.FBE"}},
      {"tg309", kFdbTelegard309, "C:\\FDB\\KILL", {"FDB/KILL.FA", "FDB/KILL.FAD"}},
  };
  return kTypes;
}

// Returns null for an unknown word; upper and lower case are told apart.
const TypeInfo* find_type(const std::string& word) {
  for (const TypeInfo& t : types())
    if (word == t.word) return &t;
  return nullptr;
}

// Returns 1 so that callers can report and leave in one statement. Usage errors exit with 2
// instead.
int fail(const std::string& why) {
  std::fprintf(stderr, "mkkillbase: %s\n", why.c_str());
  return 1;
}

// The directory error is not looked at: if the directory is missing, the stream does not open and
// the result is false.
bool put(const fs::path& p, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Must come before any Config call, because the configuration and its paths are reached through
// drive C:. The reset makes the path layer drop what it held for an earlier mapping.
void use_drive(const fs::path& root) {
  setenv("TEV_DRIVE_C", root.c_str(), 1);
  setenv("TEV", "C:\\TEV", 1);
  dos::reset_path_state();
}

// One entry of the generated listing.
struct Gen {
  std::string name;
  std::vector<std::string> lines;
  std::string uploader;
  std::int32_t size;
  int y, m, d;
  std::uint16_t downloads;
  bool deleted;  // marked deleted by the BBS (PACK removes it)
};

// The entries depend on the order of the pick() calls as well as on the seed. Adding, removing or
// moving a call changes the values drawn after it, and so the database that the test starts from.
std::vector<Gen> generate(int n) {
  std::mt19937 rng(20240305);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* const kWords[] = {"archiver", "tools", "for", "DOS", "with", "source", "terminal", "game",
                                       "utility", "viewer", "fast", "small", "the", "new", "version", "editor"};
  std::vector<Gen> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Gen g;
    std::string stem;
    const int len = pick(3, 8);
    // All len letters are drawn although only three are kept below; drawing fewer would shift the
    // random sequence.
    for (int k = 0; k < len; ++k) stem += static_cast<char>('A' + pick(0, 25));
    // A number keeps every name apart; the letters put them out of order.
    char num[16];
    std::snprintf(num, sizeof num, "%05d", i % 100000);
    // Three letters and five digits fill the eight characters of a DOS name: entry 42 with the
    // letters QXBRT becomes QXB00042. The numbers repeat after 100000 entries.
    stem = stem.substr(0, 3) + num;
    g.name = stem + (pick(0, 1) ? ".ZIP" : ".ARJ");
    const int lines = pick(1, 3);
    for (int l = 0; l < lines; ++l) {
      std::string text;
      const int words = pick(2, 9);
      for (int w = 0; w < words; ++w) text += std::string(w ? " " : "") + kWords[pick(0, 15)];
      g.lines.push_back(text);
    }
    g.uploader = "Uploader " + std::to_string(pick(1, 40));
    g.size = pick(100, 2000000);
    g.y = pick(1995, 2023);
    g.m = pick(1, 12);
    // Stopping at 28 keeps the date valid in every month.
    g.d = pick(1, 28);
    g.downloads = static_cast<std::uint16_t>(pick(0, 500));
    // One value in ten marks the entry, so about 10 percent are deleted.
    g.deleted = pick(0, 9) == 0;
    out.push_back(g);
  }
  return out;
}

// The break also follows the last line: "a" and "b" with "\r\n" give "a\r\nb\r\n".
std::string joined(const std::vector<std::string>& lines, const char* brk) {
  std::string s;
  for (const std::string& l : lines) s += l + brk;
  return s;
}

// Copies the generated entries into the builder's own entry type for the storage type, builds all
// files in memory and then writes them. Returns false for an unknown storage type or at the first
// file that put() could not write; files written before that stay on disk.
bool write_database(const fs::path& root, const TypeInfo& t, const std::vector<Gen>& gen) {
  const fs::path fdb = root / "FDB";
  switch (t.storage) {
    case kFdbRemoteAccess: {
      std::vector<ts::RaEntry> es;
      for (const Gen& g : gen) {
        ts::RaEntry e;
        e.name = g.name;
        e.size = g.size;
        e.uploader = g.uploader;
        e.upload_date = e.file_date = ts::dos_date(g.y, g.m, g.d);
        e.downloads = g.downloads;
        // The deleted mark is bit 0x01 here, but 0x20 in the Ezycom entries below.
        e.attr = g.deleted ? 0x01 : 0;
        e.description = joined(g.lines, "\r\n");
        es.push_back(e);
      }
      const ts::RaFiles f = ts::build_ra(es);
      return put(fdb / "HDR/FDB1.HDR", f.hdr) && put(fdb / "IDX/FDB1.IDX", f.idx) && put(fdb / "TXT/FDB1.TXT", f.txt);
    }
    case kFdbConcord: {
      std::vector<ts::ConcordEntry> es;
      for (const Gen& g : gen) {
        ts::ConcordEntry e;
        // The name field has no dot: the stem is padded with spaces to eight characters and the
        // extension follows, so QXB00042.ZIP becomes QXB00042ZIP.
        const std::size_t dot = g.name.find('.');
        e.name_field = g.name.substr(0, dot);
        e.name_field.resize(8, ' ');
        e.name_field += g.name.substr(dot + 1);
        e.size = g.size;
        e.date = ts::dos_date(g.y, g.m, g.d);
        e.downloads = g.downloads;
        e.description = joined(g.lines, "\r\n");
        e.uploader = g.uploader;
        es.push_back(e);
      }
      const ts::ConcordFiles f = ts::build_concord(es);
      return put(fdb / "KILL.HDR", f.hdr) && put(fdb / "KILL.TXT", f.txt);
    }
    case kFdbEzycom: {
      std::vector<ts::EzyEntry> es;
      for (const Gen& g : gen) {
        ts::EzyEntry e;
        e.name = g.name;
        e.attr = g.deleted ? 0x20 : 0;
        e.area = 1;
        e.size = g.size;
        e.file_date = e.upload_date = ts::dos_date(g.y, g.m, g.d);
        e.downloads = g.downloads;
        e.uploader = g.uploader;
        // Lines end in a single carriage return here, unlike the "\r\n" of the RemoteAccess and
        // Concord entries.
        e.description = joined(g.lines, "\r");
        es.push_back(e);
      }
      const ts::EzyFiles f = ts::build_ezycom(es);
      std::string count;
      // The counter has 16 bits. Without the limit 70000 entries would be stored as 4464; with it
      // the file says 65535.
      ts::put16(count, 0, static_cast<std::uint16_t>(gen.size() > 0xFFFF ? 0xFFFF : gen.size()));
      return put(fdb / "AREA1/FLH00001.BBS", f.hdr) && put(fdb / "AREA1/FLT00001.BBS", f.txt) &&
             put(fdb / "FLCOUNT.BBS", count);
    }
    case kFdbTelegard302:
    case kFdbTelegard309: {
      std::vector<ts::TgEntry> es;
      for (const Gen& g : gen) {
        ts::TgEntry e;
        e.name = ts::tg_padded(g.name);
        e.lines = g.lines;
        e.size = g.size;
        // Telegard entries take Unix times, where the other types take packed DOS dates.
        e.upload_date = e.file_date = ts::unix_of(g.y, g.m, g.d);
        e.downloads = g.downloads;
        e.uploader = g.uploader;
        es.push_back(e);
      }
      if (t.storage == kFdbTelegard302) {
        const ts::Tg302Files f = ts::build_tg302(es);
        return put(fdb / "KILL.FB", f.fb) && put(fdb / "KILL.FBE", f.fbe);
      }
      const ts::Tg309Files f = ts::build_tg309(es);
      return put(fdb / "KILL.FA", f.fa) && put(fdb / "KILL.FAD", f.fad);
    }
    default:
      return false;
  }
}

// The directories come first because the configuration is created through the mapped drive and
// needs them. Any failure ends the run with code 1 and leaves what was already built in place.
int make(const fs::path& root, const TypeInfo& t, int n) {
  std::error_code ec;
  for (const char* d : {"TEV", "BBS", "FDB/HDR", "FDB/IDX", "FDB/TXT", "FDB/AREA1", "FILES", "WORK", "HOME"}) {
    fs::create_directories(root / d, ec);
    if (ec) return fail("cannot create " + (root / d).string() + ": " + ec.message());
  }
  use_drive(root);
  set_run_log_enabled(false);
  Config cfg;
  if (!cfg.create_config()) return fail(cfg.create_error());
  TEV_Config& b = cfg.body;
  b.set_sysop_name("Kill Test");
  b.set_bbs_path("C:\\BBS\\");
  b.set_filebase_path("C:\\FDB\\");
  b.set_work_path("C:\\WORK\\");
  b.set_log_file("C:\\TEV\\TEV.LOG");
  b.set_log_level(kLogMinimal);
  // No area definitions of the BBS: the run warns and keeps FILEAREA.TEV.
  b.set_area_change_action(1);
  b.set_create_missing_lists(0);
  cfg.close_config_file(kConfigMain);
  cfg.pack_config_files(true);

  // The record is appended first and filled afterwards; write_config_record() has to follow the
  // setters, or their values would not be in the file.
  if (cfg.open_config_file(kFileAreas) != 1 || cfg.append_config_record(kFileAreas, 0) != 1)
    return fail("cannot write FILEAREA.TEV");
  TEV_FileAreaDef& a = cfg.file_area();
  a.set_area_name("Kill test");
  a.set_download_path("C:\\FILES\\");
  a.set_storage_type(static_cast<std::int16_t>(t.storage));
  a.set_list_file(t.list_file);
  a.set_do_sort(1);
  a.set_sort_order(0);
  a.set_do_pack(1);
  if (cfg.write_config_record(kFileAreas, 1) != 1) return fail("cannot write FILEAREA.TEV");
  cfg.close_config_file(kFileAreas);

  // Empty area definitions of the BBS, so that the run only warns about them.
  if (!put(root / "BBS/FILES.RA", "") || !put(root / "BBS/MESSAGES.RA", "")) return fail("cannot write FILES.RA");
  if (!write_database(root, t, generate(n))) return fail("cannot write the database");
  return 0;
}

// Loads the configuration that make() wrote and opens the area through FileArea. The storage type
// is compared first, so a DIR built for another TYPE is reported instead of opened.
int open(const fs::path& root, const TypeInfo& t) {
  use_drive(root);
  set_run_log_enabled(false);
  Config cfg;
  if (cfg.open_config_file(kConfigMain) != 1 || !cfg.load_config()) return fail("cannot load the configuration");
  set_run_config(&cfg);
  if (cfg.open_config_file(kFileAreas) != 1) return fail("cannot open FILEAREA.TEV");
  int rc = 0;
  {
    // The inner block ends fa before the run configuration is taken away below. close_area() is
    // called after a failed check or open too.
    FileArea fa;
    fa.select_area(1);
    if (fa.area.storage_type() != t.storage) rc = fail("the area is of another storage type");
    else if (!fa.open_area(kOpenRead)) rc = fail("cannot open the area");
    fa.close_area();
  }
  // The pointer refers to the local cfg, which is gone once this function returns.
  set_run_config(nullptr);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const TypeInfo* t = nullptr;
  // This command has no DIR, so TYPE is the second argument here and the third for the others.
  if (args.size() == 2 && args[0] == "files" && (t = find_type(args[1]))) {
    for (const char* f : t->files) std::printf("%s\n", f);
    return 0;
  }
  if (args.size() >= 3) t = find_type(args[2]);
  // DIR is made absolute so that the drive mapping does not depend on the working directory. An N
  // that is not a number reads as 0 and gives a database without entries.
  if (t && args.size() == 4 && args[0] == "make") return make(fs::absolute(args[1]), *t, std::atoi(args[3].c_str()));
  if (t && args.size() == 3 && args[0] == "open") return open(fs::absolute(args[1]), *t);
  // Also reached when TYPE is unknown, since t is then null.
  std::fprintf(stderr,
               "usage: mkkillbase make DIR TYPE N | open DIR TYPE | files TYPE\n"
               "TYPE: ra concord ezycom tg302 tg309\n");
  return 2;
}
