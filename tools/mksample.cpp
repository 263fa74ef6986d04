// mksample DIR: builds a small sample BBS in DIR, to be mapped as drive C:
//
//   C:\TEV\      configuration, system directory, SEMAPHOR.CTL, the header
//                templates TEV.HDR and TEV2.HDR, and in CLAMAV the
//                sample's virus signature for clamscan
//   C:\BBS\      RemoteAccess 2.02: FILES.RA, MESSAGES.RA, its log RA.LOG,
//                the file databases in FDB, and the bulletins TEV writes
//                (TOPUL.ANS and the rest; templates *.TPL and *.HTP and the
//                door list DOORS.CTL in C:\TEV)
//   C:\FD\       the mailer (FrontDoor) with its log FD.LOG
//   C:\FILES\    the download directories of the file areas
//   C:\WORK\     temporary files
//   C:\LOGS\     the run log TEV.LOG
//   C:\SEMA\     where the semaphore files of a run appear
//
// The file areas are those of FILES.RA, imported into FILEAREA.TEV the way a
// run imports them, and then given the storage types and task switches of a
// sample:
//
//   1 New uploads         RemoteAccess  SORT ADOPT ORPHAN BBSDL
//   2 DOS utilities       FILES.BBS     BACKUP SORT HEADERS ADOPT ORPHAN
//                                       MAILERDL (header template TEV2.HDR)
//   3 Archive conversions Ezycom        REARC (ARJ to ZIP) SCAN IMPORTDIZ SORT
//   4 Telegard files      Telegard 3.02 SORT (newest first) ORPHAN
//   5 Terminal programs   Concord       SORT (Z-A) ADOPT HEADERS BBSDL
//                                       EXPORTBBS (header template TEV.HDR)
//   6 Old utilities       deleted
//
// Each listing is out of order; those of areas 1, 2 and 4 name a file that is
// not on disk, and areas 1, 2 and 5 have a file on disk that is not listed.  The ARJ archives of area 3 are made with
// the arj program; without it the area holds its text file only.  The logs
// hold a few calls with downloads of listed files, an upload, message posts,
// a door, and mailer transfers.
//
// The user file C:\BBS\USERS.BBS holds four users: John Doe (an uploader,
// moved from level 10 to 20 and on to 30 by two chained rules), Jane Roe
// (the new user who dropped carrier, with her birthday on the day the sample
// is made), Old Member (subscription ended 5 days before, low credit; back
// to level 5) and the hidden sysop.  USERMSGS.TEV and ENFORCE.TEV post their
// messages into the Hudson area 1, the copies for the sysop into area 2.
//
// Run TEV on it with TEV_DRIVE_C=DIR and TEV=C:\TEV.  DIR must be empty, or
// hold a sample made before (which is then made anew).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/dated_archives.h"
#include "batch/maint.h"
#include "core/area_import.h"
#include "core/bbs_types.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/fileutil.h"
#include "core/utility.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "testing/bulletin_fixtures.h"
#include "testing/bbs_fixtures.h"
#include "testing/fdb_fixtures.h"
#include "testing/fdb_fixtures_more.h"
#include "testing/msgbase_fixtures.h"
#include "testing/user_fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
namespace bbs = testing_support::bbs;

// The top directories of a sample; a new sample replaces them.
const char* const kTopDirs[] = {"TEV", "BBS", "FD", "FILES", "WORK", "LOGS", "LISTS", "SEMA"};

// A DOS date and time.
struct Stamp {
  int y, m, d, hh = 12, mm = 0;
  std::uint16_t date() const { return ts::dos_date(y, m, d); }
  std::uint16_t time() const { return ts::dos_time(hh, mm, 0); }
  std::int32_t seconds() const { return ts::unix_of(y, m, d, hh, mm, 0); }
};

std::string host(const std::string& dos_path) { return dos::host_path(dos_path); }

bool write_host(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Writes a file named by its DOS path; with a stamp, that is its time.
bool put(const std::string& dos_path, const std::string& bytes, const Stamp* when = nullptr) {
  if (!write_host(host(dos_path), bytes)) {
    std::fprintf(stderr, "mksample: cannot write %s\n", host(dos_path).c_str());
    return false;
  }
  return !when || dos::set_file_time(dos_path, when->date(), when->time());
}

// Lines ended by CR LF.
std::string crlf(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

// A ZIP archive holding the members uncompressed ("stored").
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members, const Stamp& when) {
  std::string out, dir;
  std::uint16_t count = 0;
  for (const auto& [name, data] : members) {
    const std::uint32_t crc = Crc32::crc32_string(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto offset = static_cast<std::uint32_t>(out.size());
    std::string local;
    ts::put32(local, 0, 0x04034b50);
    ts::put16(local, 4, 10);
    ts::put16(local, 10, when.time());
    ts::put16(local, 12, when.date());
    ts::put32(local, 14, crc);
    ts::put32(local, 18, size);
    ts::put32(local, 22, size);
    ts::put16(local, 26, static_cast<std::uint16_t>(name.size()));
    ts::put16(local, 28, 0);
    out += local + name + data;
    std::string central;
    ts::put32(central, 0, 0x02014b50);
    ts::put16(central, 4, 20);
    ts::put16(central, 6, 10);
    ts::put16(central, 12, when.time());
    ts::put16(central, 14, when.date());
    ts::put32(central, 16, crc);
    ts::put32(central, 20, size);
    ts::put32(central, 24, size);
    ts::put16(central, 28, static_cast<std::uint16_t>(name.size()));
    ts::put32(central, 42, offset);
    dir += central + name;
    ++count;
  }
  std::string end;
  ts::put32(end, 0, 0x06054b50);
  ts::put16(end, 8, count);
  ts::put16(end, 10, count);
  ts::put32(end, 12, static_cast<std::uint32_t>(dir.size()));
  ts::put32(end, 16, static_cast<std::uint32_t>(out.size()));
  ts::put16(end, 20, 0);
  return out + dir + end;
}

// A small DOS program file: an MZ header and a line of text.
std::string dos_exe(const std::string& text) {
  std::string b = "MZ";
  b.resize(32, '\0');
  return b + text + "\r\n";
}

// Runs a program found in PATH with its output discarded; its exit status,
// or -1 when it could not run.
int run_quiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The configuration

// The message areas, one of each message-base type; the reports of a run
// go into the JAM area.
struct MsgPlan {
  const char* name;
  MsgBaseType type;
  int board;
  const char* path;  // JAM and Squish: the base name; *.MSG: the directory
};
const MsgPlan kMsgPlans[] = {
    {"Local sysop", kMsgHudson, 1, ""},
    {"TEV reports", kMsgJam, 2, "C:\\BBS\\MSGBASE\\TEVREP"},
    {"GoldBase local", kMsgGoldBase, 3, ""},
    {"Squish echo", kMsgSquish, 4, "C:\\BBS\\MSGBASE\\ECHO"},
    {"Netmail", kMsgStarMsg, 5, "C:\\BBS\\MSGBASE\\NETMAIL\\"},
    {"Ezycom local", kMsgEzycom, 6, ""},
};
constexpr int kOwnMsgArea = 2;

void configure(TEV_Config& b) {
  b.set_sysop_name("Sample Sysop");
  b.set_bbs_name("The Sample BBS");
  b.set_bbs_type(0);     // RemoteAccess 2.02
  b.set_mailer_type(1);  // FrontDoor
  b.set_bbs_path("C:\\BBS\\");
  b.set_filebase_path("C:\\BBS\\FDB\\");
  b.set_work_path("C:\\WORK\\");
  b.set_user_path("C:\\BBS\\");
  b.set_msgbase_path("C:\\BBS\\MSGBASE\\");
  b.set_log_file("C:\\LOGS\\TEV.LOG");
  b.set_log_level(kLogExtensive);
  // A change of FILES.RA or MESSAGES.RA is reported and the areas as they
  // are used: an import gives every area RemoteAccess storage, which would
  // undo the mix of storage types of this sample.
  b.set_area_change_action(kAreaChangeWarn);
  b.set_create_missing_lists(1);
  b.set_own_msg_area(kOwnMsgArea);
  b.set_post_run_log(1);
  b.set_post_errors(1);
  b.set_delete_bad_archives(0);

  // The archivers a Linux sysop has from Debian: Info-ZIP, arj, and lhasa
  // (which only unpacks).  Formats without a Debian program stay empty.
  for (int row = 0; row < 10; ++row) {
    ArchiverHalf h = b.archiver(row).dos();
    h.set_compressor("");
    h.set_decompressor("");
    h.set_add("");
    h.set_extract("");
  }
  ArchiverHalf arj = b.archiver(1).dos();
  arj.set_compressor("arj");
  arj.set_decompressor("arj");
  arj.set_add("a -e -y");
  arj.set_extract("e -y");
  ArchiverHalf lzh = b.archiver(3).dos();
  lzh.set_decompressor("lha");
  lzh.set_extract("eif");
  ArchiverHalf zip = b.archiver(6).dos();
  zip.set_compressor("zip");
  zip.set_decompressor("unzip");
  zip.set_add("-j -q");
  zip.set_extract("-o -j -q");

  // clamscan with the sample's own signature.  Its switches are passed as
  // they are and it runs in the unpacking directory C:\WORK\TMPDIR.TEV, so
  // the signature directory C:\TEV\CLAMAV is named from there (the 41
  // characters of the switches hold no host path of any length).  Archives
  // inside archives are scanned one directory deeper, out of its reach; the
  // sample has none.
  ScannerHalf scan = b.scanner(0).dos();
  scan.set_program("clamscan");
  scan.set_directory("");
  scan.set_switches("--no-summary --database=../../TEV/CLAMAV");
  scan.set_errorlevel("1");
  for (int row = 1; row < TEV_Config::kScannerRows; ++row) {
    ScannerHalf h = b.scanner(row).dos();
    h.set_program("");
    h.set_switches("");
    h.set_directory("");
    h.set_errorlevel("");
  }
}

// ---------------------------------------------------------------------------
// The BBS's own area definitions

struct AreaPlan {
  const char* name;
  const char* dir;        // download directory
  int storage;            // FileBaseType
  const char* list_file;  // FILES.BBS, Telegard and Concord
  int level;
};

const AreaPlan kAreas[] = {
    {"New uploads", "C:\\FILES\\UPLOADS\\", 0, "", 10},
    {"DOS utilities", "C:\\FILES\\UTILS\\", 2, "C:\\FILES\\UTILS\\FILES.BBS", 10},
    {"Archive conversions", "C:\\FILES\\ARCHIVE\\", 4, "", 10},
    {"Telegard files", "C:\\FILES\\TG\\", 5, "C:\\BBS\\FDB\\TGFILES", 20},
    {"Terminal programs", "C:\\FILES\\TERM\\", 1, "CONCORD5", 10},
};
constexpr int kAreaCount = sizeof kAreas / sizeof kAreas[0];

bool write_bbs_areas() {
  const Stamp defined{2024, 3, 1, 19, 30};
  std::string files;
  for (const AreaPlan& a : kAreas) {
    bbs::FileAreaIn in;
    in.name = a.name;
    in.path = a.dir;
    in.level = a.level;
    files += bbs::file_record(0, in);
  }
  std::string msgs;
  for (const MsgPlan& m : kMsgPlans) {
    bbs::MsgAreaIn in;
    in.name = m.name;
    in.path = m.type == kMsgHudson ? "" : m.path;
    in.code = m.type == kMsgHudson ? 0 : 0x80;  // RemoteAccess knows Hudson and JAM
    in.level = 10;
    msgs += bbs::msg_record(0, in);
  }
  return put("C:\\BBS\\FILES.RA", files, &defined) && put("C:\\BBS\\MESSAGES.RA", msgs, &defined);
}

// Gives the imported message areas their base types and writes their
// empty bases, laid out from the published formats.
bool msg_bases(Config& cfg, const fs::path& root) {
  namespace mb = testing_support::msgbase_files;
  std::error_code ec;
  for (const char* d : {"BBS/MSGBASE/NETMAIL", "BBS/MSGBASE/AREA1"}) fs::create_directories(root / d, ec);
  mb::Files files = mb::empty_hudson();
  for (auto& f : mb::empty_gold()) files.push_back(f);
  for (auto& f : mb::empty_jam("TEVREP")) files.push_back(f);
  for (auto& f : mb::empty_squish("ECHO")) files.push_back(f);
  for (auto& f : mb::empty_ezycom(6)) files.push_back(f);
  for (const auto& [name, bytes] : files)
    if (!write_host((root / "BBS/MSGBASE" / name).string(), bytes)) return false;
  const int n = sizeof kMsgPlans / sizeof kMsgPlans[0];
  if (!cfg.open_config_file(kMsgAreas) || cfg.count(kMsgAreas) != n) return false;
  for (int i = 1; i <= n; ++i) {
    if (!cfg.read_config_record(kMsgAreas, i)) return false;
    TEV_MsgAreaDef& a = cfg.msg_area();
    a.set_msg_base_type(kMsgPlans[i - 1].type);
    a.set_msg_board(static_cast<std::int16_t>(kMsgPlans[i - 1].board));
    a.set_msg_path(kMsgPlans[i - 1].path);
    if (!cfg.write_config_record(kMsgAreas, i)) return false;
  }
  cfg.close_config_file(kMsgAreas);
  return true;
}

// Imports the BBS's areas as a run would, so that FILEAREA.TEV, MSGAREA.TEV
// and the dates in the header agree with FILES.RA and MESSAGES.RA.
bool import_areas(Config& cfg) {
  if (!update_file_areas(cfg) || !update_msg_areas(cfg)) return false;
  cfg.pack_config_files(true);
  return true;
}

// Gives the imported areas their storage types and switches, and adds a
// deleted area behind them.
bool set_area_switches(Config& cfg) {
  if (!cfg.open_config_file(kFileAreas) || cfg.count(kFileAreas) != kAreaCount) return false;
  for (int n = 1; n <= kAreaCount; ++n) {
    if (!cfg.read_config_record(kFileAreas, n)) return false;
    TEV_FileAreaDef& a = cfg.file_area();
    const AreaPlan& p = kAreas[n - 1];
    a.set_storage_type(static_cast<std::int16_t>(p.storage));
    if (*p.list_file) a.set_list_file(p.list_file);
    switch (n) {
      case 1:
        a.set_do_sort(1);
        a.set_sort_order(0);  // names A-Z
        a.set_do_adopt(1);
        a.set_do_orphan(1);
        a.set_do_bbsdl(1);
        break;
      case 2:
        a.set_do_backup(1);
        a.set_do_sort(1);
        a.set_sort_order(0);
        a.set_do_headers(1);
        a.set_do_adopt(1);
        a.set_do_orphan(1);
        a.set_do_mailerdl(1);
        break;
      case 3:
        a.set_do_rearc(1);
        a.set_rearc_type(6);  // ZIP
        a.set_do_scan(1);
        a.set_do_importdiz(1);
        a.set_do_sort(1);
        a.set_sort_order(0);
        break;
      case 4:
        a.set_do_sort(1);
        a.set_sort_order(2);  // dates, newest first
        a.set_do_orphan(1);
        break;
      case 5:
        a.set_do_sort(1);
        a.set_sort_order(1);  // names Z-A
        a.set_do_adopt(1);
        a.set_do_headers(1);
        a.set_do_bbsdl(1);
        a.set_do_exportbbs(1);
        break;
    }
    if (!cfg.write_config_record(kFileAreas, n)) return false;
  }
  TEV_FileAreaDef& old = cfg.file_area();
  old.clear();
  old.set_area_name("Old utilities");
  old.set_download_path("C:\\FILES\\OLD\\");
  old.set_list_file("C:\\FILES\\OLD\\FILES.BBS");
  old.set_storage_type(kFdbFilesBbs);
  old.set_do_sort(1);
  old.set_deleted(true);
  bool ok = cfg.append_config_record(kFileAreas, 1) != 0;
  cfg.close_config_file(kFileAreas);
  return ok;
}

bool add_logs(Config& cfg) {
  if (!cfg.open_config_file(kLogs)) return false;
  bool ok = true;
  for (auto [file, kind] : {std::pair{"C:\\BBS\\RA.LOG", 0}, std::pair{"C:\\FD\\FD.LOG", 5}}) {
    TEV_LogDef& rec = cfg.log();
    rec.clear();
    rec.set_file_name(file);
    rec.set_kind(static_cast<std::uint16_t>(kind));
    rec.set_enabled(1);
    ok = ok && cfg.append_config_record(kLogs, 1);
  }
  cfg.close_config_file(kLogs);
  return ok;
}

// ---------------------------------------------------------------------------
// The file areas: files on disk and their databases

struct SampleFile {
  const char* name;
  const char* description;
  Stamp date;
  bool on_disk = true;
  bool listed = true;
  std::uint16_t downloads = 0;
};

std::string file_body(const SampleFile& f) {
  const std::string name = f.name;
  const std::string text = std::string(f.description) + "\r\n";
  if (name.ends_with(".ZIP")) return stored_zip({{"README.TXT", text}}, f.date);
  if (name.ends_with(".EXE")) return dos_exe(f.description);
  return text;
}

// Puts the files of an area on disk; the sizes of the listed ones.
bool put_files(const std::string& dir, const std::vector<SampleFile>& files, std::vector<std::int32_t>& sizes) {
  for (const SampleFile& f : files) {
    const std::string body = file_body(f);
    sizes.push_back(static_cast<std::int32_t>(body.size()));
    if (f.on_disk && !put(dir + f.name, body, &f.date)) return false;
  }
  return true;
}

const char* const kUploader = "John Doe";

bool area1_uploads() {
  const std::vector<SampleFile> files = {
      {"TEXTED30.ZIP", "Text editor 3.0, small and quick", {2024, 2, 20}},
      {"CMDSHL60.ZIP", "Command shell 6.0 with aliases and history", {2024, 2, 12}},
      {"ANSIVIEW.ZIP", "ANSI art viewer", {2024, 1, 30}},
      {"GONE.ZIP", "An upload whose file was removed", {2024, 1, 2}, false},
      {"MAILRDR2.ZIP", "Offline mail reader 2", {2024, 2, 25}},
      {"NEWFILE.ZIP", "A fresh upload not listed yet", {2024, 3, 4, 20, 21}, true, false},
  };
  std::vector<std::int32_t> sizes;
  if (!put_files("C:\\FILES\\UPLOADS\\", files, sizes)) return false;
  std::vector<ts::RaEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SampleFile& f = files[i];
    if (!f.listed) continue;
    ts::RaEntry e;
    e.name = f.name;
    e.size = sizes[i];
    e.uploader = kUploader;
    e.upload_date = e.file_date = f.date.date();
    e.upload_time = e.file_time = f.date.time();
    e.downloads = static_cast<std::uint16_t>(i);
    e.description = f.description;
    entries.push_back(e);
  }
  const ts::RaFiles db = ts::build_ra(entries);
  return put("C:\\BBS\\FDB\\HDR\\FDB1.HDR", db.hdr) && put("C:\\BBS\\FDB\\IDX\\FDB1.IDX", db.idx) &&
         put("C:\\BBS\\FDB\\TXT\\FDB1.TXT", db.txt);
}

bool area2_utilities() {
  const std::vector<SampleFile> files = {
      {"ZIPTOOL.EXE", "Self-extracting archiver tools", {2023, 11, 3}},
      {"LISTVIEW.ZIP", "Text file viewer with search", {2023, 12, 1}},
      {"ARJTOOLS.EXE", "ARJ archiver utilities", {2023, 10, 9}},
      {"OLDTOOL.ZIP", "A tool long gone from the disk", {2022, 5, 5}, false},
      {"DISKUTIL.ZIP", "Disk utilities, not listed yet", {2024, 1, 15}, true, false},
  };
  std::vector<std::int32_t> sizes;
  if (!put_files("C:\\FILES\\UTILS\\", files, sizes)) return false;
  const std::string listing =
      " DOS utilities of The Sample BBS\r\n"
      "ZIPTOOL.EXE  [03] Self-extracting archiver tools\r\n"
      "LISTVIEW.ZIP [01] Text file viewer with search\r\n"
      "                 | Finds text in files of any size\r\n"
      "ARJTOOLS.EXE [00] ARJ archiver utilities\r\n"
      "OLDTOOL.ZIP  [07] A tool long gone from the disk\r\n";
  return put("C:\\FILES\\UTILS\\FILES.BBS", listing);
}

// Area 3: ARJ archives for rearchiving, one with a FILE_ID.DIZ and one with
// the file the sample's virus signature matches.
bool area3_archives(bool& made_arj) {
  const std::string dir = "C:\\FILES\\ARCHIVE\\";
  const Stamp when{2023, 9, 14};
  struct Arc {
    const char* name;
    const char* description;
    std::vector<std::pair<std::string, std::string>> members;
  };
  const std::vector<Arc> arcs = {
      {"TOOLS.ARJ",
       "Sample tools (holds the scanner test file)",
       {{"TOOLS.TXT", "Two sample tools.\r\n"}, {"TESTVIR.COM", "TEV-SAMPLE-SCANNER-TEST-FILE (harmless)\r\n"}}},
      {"GAMES.ARJ",
       "Games",
       {{"FILE_ID.DIZ", "Three small games for DOS,\r\nwith their documentation\r\n"},
        {"GAMES.DOC", "How to play the three games.\r\n"}}},
  };

  std::vector<ts::EzyEntry> entries;
  auto add_entry = [&](const std::string& name, const std::string& description, std::int32_t size) {
    ts::EzyEntry e;
    e.name = name;
    e.area = 3;
    e.size = size;
    e.file_date = e.upload_date = when.date();
    e.uploader = "Sample Sysop";
    e.description = description;
    entries.push_back(e);
  };

  made_arj = have_program("arj");
  if (made_arj) {
    const std::string staging = "C:\\WORK\\MKSAMPLE\\";
    fs::create_directories(host(staging));
    for (const Arc& a : arcs) {
      std::vector<std::string> args = {"arj", "a", "-e", "-y", host(dir + a.name)};
      for (const auto& [member, text] : a.members) {
        if (!put(staging + member, text, &when)) return false;
        args.push_back(host(staging + member));
      }
      if (run_quiet(args) != 0 || !dos::set_file_time(dir + a.name, when.date(), when.time())) {
        std::fprintf(stderr, "mksample: arj could not make %s\n", host(dir + a.name).c_str());
        return false;
      }
      std::error_code ec;
      add_entry(a.name, a.description, static_cast<std::int32_t>(fs::file_size(host(dir + a.name), ec)));
    }
    fs::remove_all(host(staging));
  }
  const std::string readme = "Archives of this area are converted to ZIP by TEV.\r\n";
  if (!put(dir + "README.TXT", readme, &when)) return false;
  add_entry("README.TXT", "About this area", static_cast<std::int32_t>(readme.size()));
  // Out of order: the README first.
  std::rotate(entries.rbegin(), entries.rbegin() + 1, entries.rend());

  const ts::EzyFiles db = ts::build_ezycom(entries);
  std::string count;
  for (int n = 1; n <= kAreaCount + 1; ++n)
    ts::put16(count, static_cast<std::size_t>(n - 1) * 2, n == 3 ? static_cast<std::uint16_t>(entries.size()) : 0);
  return put("C:\\BBS\\FDB\\AREA1\\FLH00003.BBS", db.hdr) && put("C:\\BBS\\FDB\\AREA1\\FLT00003.BBS", db.txt) &&
         put("C:\\BBS\\FDB\\FLCOUNT.BBS", count);
}

bool area4_telegard() {
  const std::vector<SampleFile> files = {
      {"SPACEWAR.ZIP", "Space war game", {1992, 5, 5}},
      {"MAZERUN.ZIP", "Maze runner, the 3D maze game", {1994, 12, 10}},
      {"PLATFORM.ZIP", "Platform jumping game", {1991, 12, 14}},
      {"LOSTGAME.ZIP", "A game no longer on the disk", {1993, 6, 1}, false},
  };
  std::vector<std::int32_t> sizes;
  if (!put_files("C:\\FILES\\TG\\", files, sizes)) return false;
  std::vector<ts::TgEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    ts::TgEntry e;
    e.name = files[i].name;
    e.lines = {files[i].description};
    if (i == 1) e.lines = {"Maze runner, the 3D maze game", "Shareware episode one", "Needs a 386 and VGA"};
    e.size = sizes[i];
    e.upload_date = e.file_date = files[i].date.seconds();
    e.uploader = kUploader;
    e.attr = 12;
    entries.push_back(e);
  }
  const ts::Tg302Files db = ts::build_tg302(entries);
  return put("C:\\BBS\\FDB\\TGFILES.FB", db.fb) && put("C:\\BBS\\FDB\\TGFILES.FBE", db.fbe);
}

std::string concord_name(const std::string& name) {
  const std::size_t dot = name.find('.');
  std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  stem.resize(8, ' ');
  ext.resize(3, ' ');
  return stem + ext;
}

bool area5_concord() {
  const std::vector<SampleFile> files = {
      {"COMMTERM.ZIP", "Communications terminal with Zmodem", {2023, 4, 2}},
      {"ANSITERM.ZIP", "ANSI terminal for BBS callers", {2023, 6, 18}},
      {"TERMKIT.ZIP", "Terminal scripts kit", {2023, 8, 30}},
      {"MODEMDOC.TXT", "Modem command reference", {2023, 9, 1}, true, false},
  };
  std::vector<std::int32_t> sizes;
  if (!put_files("C:\\FILES\\TERM\\", files, sizes)) return false;
  std::vector<ts::ConcordEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].listed) continue;
    ts::ConcordEntry e;
    e.name_field = concord_name(files[i].name);
    e.size = sizes[i];
    e.date = files[i].date.date();
    e.time = files[i].date.time();
    e.description = files[i].description;
    e.uploader = kUploader;
    entries.push_back(e);
  }
  const ts::ConcordFiles db = ts::build_concord(entries);
  return put("C:\\BBS\\FDB\\CONCORD5.HDR", db.hdr) && put("C:\\BBS\\FDB\\CONCORD5.TXT", db.txt);
}

// ---------------------------------------------------------------------------
// System files and logs

bool system_files() {
  const std::string header =
      crlf({"=============================================================================",
            " @BBSNAME@ - file area @AREANUM@: @AREANAME@",
            " @FILES@ files, @BYTESK@k, @DLS@ downloads; listing of @DATE@",
            "============================================================================="});
  const std::string header2 =
      crlf({"-----------------------------------------------------------------------------",
            " @AREANAME@ on @BBSNAME@ (@FILES@ files, @BYTES@ bytes)",
            " Most downloaded: @TOPFILE@ (@TOPDLS@ times)",
            "-----------------------------------------------------------------------------"});
  std::string signature = "TEV.Sample.TestFile:0:*:";
  for (unsigned char c : std::string("TEV-SAMPLE-SCANNER-TEST-FILE")) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    signature += hex;
  }
  return put("C:\\TEV\\SEMAPHOR.CTL", "C:\\SEMA\\TEVBUSY.SEM\r\n  C:\\SEMA\\NOMAIL.SEM\\  \r\n") &&
         put("C:\\TEV\\TEV.HDR", header) && put("C:\\TEV\\TEV2.HDR", header2) &&
         put("C:\\TEV\\CLAMAV\\SAMPLE.NDB", signature + "\n");
}

bool logs() {
  const std::string ra = crlf({
      "",
      "----------  Mon 04 Mar 24, RemoteAccess 2.02",
      "+ 20:14:03 John Doe on-line at 28800 baud",
      ": 20:14:20 Reading message area #2 (General chat)",
      "+ 20:16:44 Message posted in area #2",
      "+ 20:18:02 Download [Zmodem] C:\\FILES\\UPLOADS\\CMDSHL60.ZIP",
      "+ 20:19:40 Download [Zmodem] C:\\FILES\\TERM\\TERMKIT.ZIP",
      "+ 20:21:30 Upload [Zmodem] C:\\FILES\\UPLOADS\\NEWFILE.ZIP",
      "+ 20:23:00 John Doe off-line. Time used 9 mins",
      "",
      "----------  Mon 04 Mar 24, RemoteAccess 2.02",
      "+ 21:02:11 Jane Roe on-line at 14400 baud",
      "+ 21:03:40 Completed new-user procedure",
      ": 21:04:02 Reading message area #1 (Local sysop)",
      "+ 21:05:10 Message posted in area #1",
      "+ 21:06:00 Download [Zmodem] C:\\FILES\\UPLOADS\\CMDSHL60.ZIP",
      "+ 21:07:30 Download [Zmodem] C:\\FILES\\UPLOADS\\TEXTED30.ZIP",
      "! 21:09:12 Lost carrier",
      "",
      "----------  Mon 04 Mar 24, RemoteAccess 2.02",
      "+ 22:30:00 Sample Sysop on-line at LOCAL",
      "Exit to DOS at 22:31",
      "+ 22:40:05 Sample Sysop off-line. Time used 10 mins",
      "",  // the call is complete: the reader records it in this run
  });
  const std::string fd = crlf({
      "",
      "----------  Tue 05 Mar 24, FrontDoor 2.26SW",
      "  02:10:11  Begin, FrontDoor 2.26SW",
      "* 02:12:40  Connect 28800",
      "  02:12:42  Session with 2:280/1 Sample Hub",
      "* 02:12:55  Sent C:\\FD\\OUT\\0000FFFE.MO1; 1234 bytes, 1100 cps",
      "* 02:13:10  Sent C:\\FILES\\UTILS\\LISTVIEW.ZIP; 410 bytes, 900 cps",
      "* 02:13:30  Received C:\\FD\\IN\\00010002.PKT; 512 bytes",
      "  02:13:40  End of session",
  });
  return put("C:\\BBS\\RA.LOG", ra) && put("C:\\FD\\FD.LOG", fd);
}

// Housekeeping: one maintenance event of each type, whose command files run
// C:\BBS\STAMP.BAT (it notes its arguments in C:\LOGS\MAINT.LOG), and a
// dated archive of the BBS log, which is also kept within 1 KB.
bool housekeeping(Config& cfg) {
  const bool files =
      put("C:\\BBS\\STAMP.BAT", "#!/bin/sh\necho \"$(date '+%F %T') $*\" >> ../LOGS/MAINT.LOG\n") &&
      put("C:\\TEV\\DAILY.MNT", crlf({"; run on every run of the day", "C:\\BBS  STAMP.BAT daily event"})) &&
      put("C:\\TEV\\WEEKLY.MNT", crlf({"C:\\BBS  STAMP.BAT weekly event, Mondays"})) &&
      put("C:\\TEV\\MONTHLY.MNT", crlf({"C:\\BBS  STAMP.BAT monthly event, the 1st"})) &&
      put("C:\\TEV\\INTERVAL.MNT", crlf({"C:\\BBS  STAMP.BAT interval event, every 3 days"}));
  if (!files || !cfg.open_config_file(kMaint)) return false;
  struct Event {
    MaintType type;
    const char* file;
  };
  bool ok = true;
  for (const Event& e : {Event{kMaintDaily, "C:\\TEV\\DAILY.MNT"}, Event{kMaintWeekly, "C:\\TEV\\WEEKLY.MNT"},
                         Event{kMaintMonthly, "C:\\TEV\\MONTHLY.MNT"},
                         Event{kMaintInterval, "C:\\TEV\\INTERVAL.MNT"}}) {
    TEV_MaintDef& m = cfg.maint();
    m.clear();
    m.set_type(e.type);
    m.set_maintenance_file(e.file);
    m.set_day_of_week(1);
    m.set_day_of_month(1);
    m.set_interval(3);
    m.set_enabled(1);
    ok = ok && cfg.append_config_record(kMaint, 1);
  }
  cfg.close_config_file(kMaint);
  if (!ok || !cfg.open_config_file(kArchives)) return false;
  // RA<yymmdd>.ZIP of the day, added to RA-<mmyy>.ZIP of the month.
  TEV_ArchiveDef& a = cfg.archive();
  a.clear();
  a.set_file("C:\\BBS\\RA.LOG");
  a.set_archive_path("C:\\LOGS\\");
  a.set_first_letters("RA");
  a.set_format(kArcZIP);
  a.set_date_format(4);
  a.set_type(kDatedNormal);
  a.set_monthly(1);
  a.set_day(kDatedEveryDay);
  a.set_enabled(1);
  ok = cfg.append_config_record(kArchives, 1);
  // The log itself is kept within 1 KB.
  a.clear();
  a.set_file("C:\\BBS\\RA.LOG");
  a.set_type(kDatedSize);
  a.set_day(kDatedEveryDay);
  a.set_maximum_size(1);
  a.set_enabled(1);
  ok = ok && cfg.append_config_record(kArchives, 1);
  cfg.close_config_file(kArchives);
  return ok;
}

// One allfiles and one newfiles list (uploads of the last 30 days) over
// every area, in C:\LISTS, with the archived copy ALLFILES.ZIP.
bool file_lists(Config& cfg) {
  const bool files =
      put("C:\\TEV\\LISTHDR.TXT", crlf({"Files on @BBSNAME@ - @DATE@", ""})) &&
      put("C:\\TEV\\LISTFTR.TXT", crlf({"", "@TOTALFILES@ files, @TOTALBYTESK@k in all"})) &&
      put("C:\\TEV\\AREAHDR.TXT", crlf({"", "Area @AREANUM@: @AREANAME@ (@FILES@ files)",
                                         "------------------------------------------------------------"}));
  if (!files || !cfg.open_config_file(kLists)) return false;
  bool ok = true;
  int n = 0;
  for (const char* name : {"ALLFILES", "NEWFILES"}) {
    TEV_ListDef& l = cfg.list();
    l.clear();
    l.set_list_type(static_cast<std::int16_t>(n));
    l.set_text_name(std::string("C:\\LISTS\\") + name + ".TXT");
    l.set_main_header("C:\\TEV\\LISTHDR.TXT");
    l.set_main_footer("C:\\TEV\\LISTFTR.TXT");
    l.set_area_header("C:\\TEV\\AREAHDR.TXT");
    l.set_file_line_template(" @FILENAME<<<<<<<@ @SIZE>>>>>@ @DATE@ @DLS@ @DESC@");
    l.set_age_days(30);
    l.set_date_to_use(1);
    l.set_include_comments(1);
    l.set_enabled(1);
    if (n == 0) {
      l.set_compress(1);
      l.set_archive_type(kArcZIP);
      l.set_archive_name("C:\\LISTS\\ALLFILES.ZIP");
    }
    cfg.area_set().clear();
    for (int a = 1; a <= 5; ++a) cfg.area_set().set(a, true);
    ok = ok && (n == 0 && cfg.count(kLists) > 0 ? cfg.write_config_record(kLists, 1) : cfg.append_config_record(kLists, 1));
    ++n;
  }
  cfg.close_config_file(kLists);
  return ok;
}

// Bulletins of eight types (top uploaders, user list, today's callers and
// downloads, most downloaded files, file and message areas, doors) in
// C:\BBS, from templates and the door list DOORS.CTL in C:\TEV.
bool bulletins() {
  namespace tb = testing_support::bulletin;
  const tb::SampleBulletins s = tb::sample_bulletins("C:\\TEV\\", "C:\\BBS\\", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6});
  for (const auto& [path, text] : s.files)
    if (!put(path, text)) return false;
  return put("C:\\TEV\\BULLETIN.TEV", tb::bulletin_records(s.records));
}

// ---------------------------------------------------------------------------
// The users, the user messages and the enforcement rules

bool user_base(Config& cfg) {
  namespace uf = testing_support::userfile;
  DateTime today;
  today.set_now();
  DateTime ended;
  ended.set_year_day(1600, today.day_number(1600) - 5);
  uf::UserIn john{.name = "John Doe", .alias = "JD", .city = "new york", .security = 10, .credit = 200};
  john.calls = 120;
  john.uploads = 61;
  john.downloads = 20;
  john.birth = {1970, 1, 1};
  uf::UserIn jane{.name = "Jane Roe", .city = "Oslo", .security = 10, .credit = 100};
  jane.calls = 1;
  jane.birth = {1985, today.month(), today.day()};
  uf::UserIn old{.name = "Old Member", .city = "Rome", .security = 50, .credit = 3};
  old.calls = 40;
  old.subscription = {ended.year(), ended.month(), ended.day()};
  uf::UserIn sysop{.name = "Sample Sysop", .security = 255, .credit = 9999, .hidden = true};
  const auto files = uf::user_files(kBbsRemoteAccess202, {john, jane, old, sysop});
  if (!put("C:\\BBS\\USERS.BBS", files.at("USERS.BBS"))) return false;

  struct Text {
    const char* file;
    const char* line;
  };
  const Text texts[] = {
      {"NEWUSER", "Welcome to @BBSNAME@, @USER_FIRST@!"},
      {"UPLOADS", "Thank you for your uploads, @USER_FIRST@ (@USER_ULS@ files so far)."},
      {"CARRIER", "@USER_FIRST@, please log off properly next time."},
      {"BDAY", "Happy birthday, @USER_NAME@!"},
      {"SUBEXP", "Your subscription ended on @USER_SUBDATE@."},
      {"CREDIT", "Your credit is down to @USER_CREDIT@."},
      {"LEVEL", "@USER_NAME@, your security level is now @USER_SECURITY@."},
      {"SYSCOPY", "Sent to @USER_NAME@ of @USER_CITY@."},
  };
  for (const Text& t : texts)
    if (!put(std::string("C:\\TEV\\") + t.file + ".MSG", crlf({t.line, "", "The sysop"}))) return false;

  // Kind, days, minimum credit, sysop copy.
  struct MsgRule {
    int kind, days, minimum;
    const char* file;
    bool copy;
  };
  const MsgRule msg_rules[] = {{0, 0, 0, "NEWUSER", true}, {1, 0, 0, "UPLOADS", false}, {2, 0, 0, "CARRIER", false},
                               {3, 0, 0, "BDAY", true},    {4, 30, 0, "SUBEXP", false}, {5, 0, 10, "CREDIT", false}};
  if (!cfg.open_config_file(kUserMsgs)) return false;
  bool ok = true;
  for (const MsgRule& r : msg_rules) {
    TEV_UserMsgDef& d = cfg.user_msg();
    d.clear();
    d.set_type(static_cast<std::int16_t>(r.kind));
    d.set_days(static_cast<std::int16_t>(r.days));
    d.set_minimum_credits(static_cast<std::int16_t>(r.minimum));
    d.set_user_msg_area(1);
    d.set_user_msg_name(std::string("C:\\TEV\\") + r.file + ".MSG");
    if (r.copy) {
      d.set_sysop_msg_area(2);
      d.set_sysop_msg_name("C:\\TEV\\SYSCOPY.MSG");
    }
    d.set_enabled(1);
    cfg.area_set().clear();
    ok = ok && cfg.append_config_record(kUserMsgs, 1);
  }
  cfg.close_config_file(kUserMsgs);

  // From, to, type, count; the subscription rule moves nobody's date.
  struct Rule {
    int from, to, type, count;
  };
  const Rule rules[] = {{10, 20, 0, 50}, {20, 30, 3, 100}, {50, 5, 7, 0}};
  if (!ok || !cfg.open_config_file(kEnforce)) return false;
  for (const Rule& r : rules) {
    TEV_EnforceDef& d = cfg.enforce();
    d.clear();
    d.set_current_level(static_cast<std::uint16_t>(r.from));
    d.set_next_level(static_cast<std::uint16_t>(r.to));
    d.set_type(static_cast<std::int16_t>(r.type));
    d.set_how_many(r.count);
    d.set_user_msg_area(1);
    d.set_user_msg_name("C:\\TEV\\LEVEL.MSG");
    d.set_sysop_msg_area(2);
    d.set_sysop_msg_name("C:\\TEV\\SYSCOPY.MSG");
    d.set_enabled(1);
    ok = ok && cfg.append_config_record(kEnforce, 1);
  }
  cfg.close_config_file(kEnforce);
  return ok;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "mksample: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mksample DIR\n");
    return 2;
  }
  std::error_code ec;
  const fs::path root = fs::absolute(argv[1], ec);
  if (ec) return fail("bad directory " + std::string(argv[1]));

  // An earlier sample is made anew; any other content is left alone.
  if (fs::exists(root) && !fs::is_empty(root, ec)) {
    if (!fs::exists(root / "TEV" / "CONFIG.TEV"))
      return fail(root.string() + " is not empty and holds no sample BBS");
    for (const char* d : kTopDirs) fs::remove_all(root / d, ec);
  }
  for (const char* d : {"TEV/CLAMAV", "BBS/MSGBASE", "BBS/FDB/HDR", "BBS/FDB/IDX", "BBS/FDB/TXT", "BBS/FDB/AREA1",
                        "FD/IN", "FD/OUT", "FILES/UPLOADS", "FILES/UTILS", "FILES/ARCHIVE", "FILES/TG",
                        "FILES/TERM", "FILES/OLD", "WORK", "LOGS", "LISTS", "SEMA"}) {
    fs::create_directories(root / d, ec);
    if (ec) return fail("cannot create " + (root / d).string() + ": " + ec.message());
  }

  setenv("TEV_DRIVE_C", root.c_str(), 1);
  setenv("TEV", "C:\\TEV", 1);
  dos::reset_path_state();
  set_run_log_enabled(false);

  Config cfg;
  if (!cfg.create_config()) return fail(cfg.create_error());
  configure(cfg.body);
  if (!write_bbs_areas()) return fail("cannot write FILES.RA and MESSAGES.RA");
  if (!import_areas(cfg)) return fail("cannot import the areas of FILES.RA and MESSAGES.RA");
  cfg.close_config_file(kConfigMain);
  if (!set_area_switches(cfg)) return fail("cannot set up FILEAREA.TEV");
  if (!msg_bases(cfg, root)) return fail("cannot set up MSGAREA.TEV and the message bases");
  if (!add_logs(cfg)) return fail("cannot write LOGS.TEV");
  if (!housekeeping(cfg)) return fail("cannot write MAINT.TEV and ARCHIVES.TEV");
  if (!file_lists(cfg)) return fail("cannot write LISTS.TEV");
  if (!bulletins()) return fail("cannot write BULLETIN.TEV");
  if (!user_base(cfg)) return fail("cannot write the user file, USERMSGS.TEV and ENFORCE.TEV");

  bool made_arj = false;
  if (!area1_uploads() || !area2_utilities() || !area3_archives(made_arj) || !area4_telegard() || !area5_concord() ||
      !system_files() || !logs())
    return fail("cannot write the sample files");

  std::printf("Sample BBS in %s\n", root.c_str());
  if (!made_arj) std::printf("arj is not installed: area 3 holds no archives to convert\n");
  std::printf("Run TEV on it with: TEV_DRIVE_C=%s TEV='C:\\TEV'\n", root.c_str());
  return 0;
}
