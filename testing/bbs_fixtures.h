// Builders of the BBS software's area definition files for tests, written
// from the record layouts of each BBS type (independently of the readers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/utility.h"
#include "testing/sandbox.h"

namespace testing_support::bbs {

// Little-endian helpers over a byte string that grows as needed.
inline void put8(std::string& b, std::size_t off, std::uint8_t v) {
  if (b.size() < off + 1) b.resize(off + 1, '\0');
  b[off] = static_cast<char>(v);
}
inline void put16(std::string& b, std::size_t off, std::uint16_t v) {
  put8(b, off, static_cast<std::uint8_t>(v & 0xFF));
  put8(b, off + 1, static_cast<std::uint8_t>(v >> 8));
}
inline std::uint16_t get16(std::string_view b, std::size_t off) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[off]) | (static_cast<std::uint8_t>(b[off + 1]) << 8));
}
// A length-prefixed string; `len` overrides the length byte (damaged data).
inline void put_pas(std::string& b, std::size_t off, std::string_view s, int len = -1) {
  put8(b, off, static_cast<std::uint8_t>(len < 0 ? s.size() : static_cast<std::size_t>(len)));
  for (std::size_t i = 0; i < s.size(); ++i) put8(b, off + 1 + i, static_cast<std::uint8_t>(s[i]));
}
// A NUL-terminated string.
inline void put_z(std::string& b, std::size_t off, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) put8(b, off + i, static_cast<std::uint8_t>(s[i]));
  put8(b, off + s.size(), 0);
}
inline std::string sized(std::string b, std::size_t size) {
  b.resize(size, '\0');
  return b;
}
// "C:\LISTS\GAMES.BBS" -> {"C:\LISTS\", "GAMES.BBS"}.
inline std::pair<std::string, std::string> split_dir(const std::string& path) {
  std::size_t cut = path.rfind('\\');
  if (cut == std::string::npos) return {"", path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// What a file area of the BBS holds, in the BBS's own terms.
struct FileAreaIn {
  std::string name{}, path{}, list{};
  int level = 0;
  bool cd = false;       // CD-ROM area
  bool second = false;   // the other flag: RA password, Concord B(144), Ezycom B(135)
  int number = 0;        // RA 2.52 area number
  bool alt = false;      // Concord: own database (list in alt_list); LoraBBS 2.99: FILES.BBS
  std::string alt_list{};   // Concord database list
  std::string tag{};        // LoraBBS 2.99 area tag
  std::string acs{};        // Maximus ACS text
  std::string type_line{};  // Maximus "Type" value (default "CD" when cd)
};

// What a message area of the BBS holds; `code` is the raw type value of the
// BBS's record (RA attribute byte, Concord/ProBoard type byte, LoraBBS 2.40
// flag byte 168, LoraBBS 2.99 type word, Telegard type byte).
struct MsgAreaIn {
  std::string name{}, path{};
  int level = 0;
  int code = 0;
  int board = 0;   // RA 2.52 W(0), Concord B(183), ProBoard W(0), LoraBBS 2.40 B(205), LoraBBS 2.99 W(297)
  int board2 = 0;  // ProBoard W(2), LoraBBS 2.40 W(483)
  std::string acs{}, style{};  // Maximus
};

// Record sizes of the file-area and message-area sources.
inline int file_record_size(int type) {
  switch (type) {
    case 0: case 3: return 168;
    case 1: return 253;
    case 2: case 5: case 6: return 234;
    case 4: return 126;
    case 8: return 391;
    case 9: return 266;
    case 10: return 640;
    case 13: return 738;
    case 15: return 128;
    case 16: case 17: return 411;
    default: return 0;
  }
}
inline int msg_record_size(int type) {
  switch (type) {
    case 0: case 3: return 224;
    case 1: return 70;
    case 2: case 5: case 6: return 148;
    case 4: return 128;
    case 8: return 344;
    case 9: return 500;
    case 10: return 512;
    case 13: return 755;
    case 15: return 272;
    case 16: case 17: return 380;
    default: return 0;
  }
}
inline const char* file_source_name(int type) {
  switch (type) {
    case 0: case 3: case 4: return "FILES.RA";
    case 1: return "FLSEARCH.BBS";
    case 2: case 5: case 6: return "FILECFG.DAT";
    case 8: case 16: case 17: return "FAREAS.DAT";
    case 9: return "FILECFG.PRO";
    case 10: return "SYSFILE.DAT";
    case 11: case 12: return "FILEAREA.CTL";
    case 13: return "FILE.DAT";
    case 15: return "FILES.EZY";
    default: return "";
  }
}
inline const char* msg_source_name(int type) {
  switch (type) {
    case 0: case 3: case 4: return "MESSAGES.RA";
    case 1: return "BOARDS.BBS";
    case 2: case 5: case 6: return "MSGCFG.DAT";
    case 8: case 16: case 17: return "MAREAS.DAT";
    case 9: return "MESSAGES.PB";
    case 10: return "SYSMSG.DAT";
    case 11: case 12: return "MSGAREA.CTL";
    case 13: return "MSG.DAT";
    case 15: return "MESSAGES.EZY";
    default: return "";
  }
}

// One record of the file-area source (FILES.EZY for Ezycom, whose path
// record number is `ezy_path_record`).
inline std::string file_record(int type, const FileAreaIn& a, int ezy_path_record = 0) {
  std::string b;
  switch (type) {
    case 0:
    case 3:
      put16(b, 0, static_cast<std::uint16_t>(a.number));
      put_pas(b, 4, a.name);
      put8(b, 45, a.cd ? 0x08 : 0);
      put_pas(b, 46, a.path);
      if (a.second) put_pas(b, 91, "SECRET");
      put16(b, 138, static_cast<std::uint16_t>(a.level));
      break;
    case 1:
      put_pas(b, 0, a.name);
      put_pas(b, 61, a.path);
      put16(b, 141, static_cast<std::uint16_t>(a.level));
      put_pas(b, 155, a.list);
      break;
    case 2:
    case 5:
    case 6:
      put_pas(b, 0, a.name);
      put_pas(b, 67, a.path);
      put_pas(b, 134, a.list);
      put16(b, 210, static_cast<std::uint16_t>(a.level));
      break;
    case 4:
      put_pas(b, 0, a.name);
      put_pas(b, 32, a.path);
      put16(b, 114, static_cast<std::uint16_t>(a.level));
      break;
    case 8:
      put16(b, 4, static_cast<std::uint16_t>((a.alt ? 0 : 0x200) | (a.cd ? 0x40 : 0)));
      put_pas(b, 8, a.name);
      put16(b, 122, static_cast<std::uint16_t>(a.level));
      put8(b, 144, a.second ? 1 : 0);
      put_pas(b, 160, a.path);
      put_pas(b, 228, a.alt_list);
      put_pas(b, 311, a.list);
      break;
    case 9:
      put_z(b, 0, a.name);
      put_z(b, 80, a.list);
      put_z(b, 160, a.path);
      put16(b, 240, static_cast<std::uint16_t>(a.level));
      put8(b, 246, a.cd ? 1 : 0);
      break;
    case 10:
      put_z(b, 0, a.name);
      put_z(b, 112, a.path);
      put_z(b, 152, a.list);
      put8(b, 205, static_cast<std::uint8_t>(a.level));
      put8(b, 533, a.cd ? 0x01 : 0);
      break;
    case 13:
      put_z(b, 2, a.name);
      put_z(b, 130, a.tag);
      put16(b, 146, static_cast<std::uint16_t>(a.level));
      put_z(b, 177, a.path);
      put8(b, 433, a.cd ? 1 : 0);
      put8(b, 608, a.alt ? 1 : 0);
      put_z(b, 610, a.list);
      break;
    case 15:
      put_pas(b, 0, a.name);
      put16(b, 41, static_cast<std::uint16_t>(ezy_path_record));
      put16(b, 43, static_cast<std::uint16_t>(a.level));
      break;
    case 16:
    case 17: {
      auto [dir, file] = split_dir(a.list);
      put_pas(b, 0, a.name);
      put_pas(b, 41, file);
      put_pas(b, 59, a.path);
      put8(b, 105, a.cd ? 0x08 : 0);
      put_pas(b, 328, dir);
      break;
    }
    default:
      break;
  }
  return sized(b, static_cast<std::size_t>(file_record_size(type)));
}

// One 256-byte record of Ezycom's FILEPATH.EZY.
inline std::string ezycom_path_record(const FileAreaIn& a) {
  std::string b;
  put_pas(b, 0, a.path);
  put_pas(b, 61, a.list);
  put8(b, 135, a.second ? 1 : 0);
  put8(b, 145, a.cd ? 0x01 : 0);
  return sized(b, 256);
}

inline std::string msg_record(int type, const MsgAreaIn& m) {
  std::string b;
  switch (type) {
    case 0:
    case 3:
      put16(b, 0, static_cast<std::uint16_t>(m.board));
      put_pas(b, 4, m.name);
      put8(b, 47, static_cast<std::uint8_t>(m.code));
      put16(b, 52, static_cast<std::uint16_t>(m.level));
      put_pas(b, 145, m.path);
      break;
    case 1:
      put_pas(b, 0, m.name);
      put16(b, 47, static_cast<std::uint16_t>(m.level));
      break;
    case 2:
    case 5:
    case 6:
      put_pas(b, 0, m.name);
      put16(b, 112, static_cast<std::uint16_t>(m.level));
      break;
    case 4:
      put_pas(b, 0, m.name);
      put16(b, 48, static_cast<std::uint16_t>(m.level));
      break;
    case 8:
      put8(b, 8, static_cast<std::uint8_t>(m.code));
      put_pas(b, 9, m.path);
      put_pas(b, 89, m.name);
      put8(b, 183, static_cast<std::uint8_t>(m.board));
      put16(b, 191, static_cast<std::uint16_t>(m.level));
      break;
    case 9:
      put16(b, 0, static_cast<std::uint16_t>(m.board));
      put16(b, 2, static_cast<std::uint16_t>(m.board2));
      put_z(b, 4, m.name);
      put8(b, 87, static_cast<std::uint8_t>(m.code));
      put_z(b, 88, m.path);
      put16(b, 170, static_cast<std::uint16_t>(m.level));
      break;
    case 10:
      put_z(b, 0, m.name);
      put_z(b, 72, m.path);
      put8(b, 168, static_cast<std::uint8_t>(m.code));
      put8(b, 205, static_cast<std::uint8_t>(m.board));
      put8(b, 206, static_cast<std::uint8_t>(m.level));
      put16(b, 483, static_cast<std::uint16_t>(m.board2));
      break;
    case 13:
      put_z(b, 2, m.name);
      put16(b, 146, static_cast<std::uint16_t>(m.level));
      put16(b, 167, static_cast<std::uint16_t>(m.code));
      put_z(b, 169, m.path);
      put16(b, 297, static_cast<std::uint16_t>(m.board));
      break;
    case 15:
      put_pas(b, 0, m.name);
      put16(b, 131, static_cast<std::uint16_t>(m.level));
      break;
    case 16:
    case 17: {
      auto [dir, file] = split_dir(m.path);
      put_pas(b, 0, m.name);
      put_pas(b, 41, dir);
      put_pas(b, 82, file);
      put8(b, 270, static_cast<std::uint8_t>(m.code));
      break;
    }
    default:
      break;
  }
  return sized(b, static_cast<std::size_t>(msg_record_size(type)));
}

// Maximus control-file sections.
inline std::string maximus_file_section(const FileAreaIn& a) {
  std::string s = "FileArea " + a.name.substr(0, 8) + "\r\n";
  if (!a.acs.empty()) s += "\tACS\t" + a.acs + "\r\n";
  if (!a.type_line.empty() || a.cd) s += "\tType " + (a.type_line.empty() ? std::string("CD") : a.type_line) + "\r\n";
  if (!a.name.empty()) s += "\tDesc " + a.name + "\r\n";
  if (!a.path.empty()) s += "\tDownload " + a.path + "\r\n";
  if (!a.list.empty()) s += "\tFileList " + a.list + "\r\n";
  s += "End FileArea\r\n\r\n";
  return s;
}
inline std::string maximus_msg_section(const MsgAreaIn& m) {
  std::string s = "MsgArea " + m.name.substr(0, 8) + "\r\n";
  if (!m.acs.empty()) s += "    ACS " + m.acs + "\r\n";
  if (!m.style.empty()) s += "    Style " + m.style + "\r\n";
  if (!m.name.empty()) s += "    Desc " + m.name + "\r\n";
  if (!m.path.empty()) s += "    Path " + m.path + "\r\n";
  s += "End MsgArea\r\n\r\n";
  return s;
}

// Writes the file-area definitions of `type` into the sandbox directory
// `dir` ("BBS").
inline void write_file_areas(const Sandbox& box, const std::string& dir, int type, const std::vector<FileAreaIn>& areas) {
  std::string main, second;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (type == 11 || type == 12) {
      main += maximus_file_section(areas[i]);
    } else if (type == 15) {
      main += file_record(type, areas[i], static_cast<int>(i + 1));
      second += ezycom_path_record(areas[i]);
    } else {
      main += file_record(type, areas[i]);
    }
  }
  box.write(dir + "/" + file_source_name(type), main);
  if (type == 15) box.write(dir + "/FILEPATH.EZY", second);
}

inline void write_msg_areas(const Sandbox& box, const std::string& dir, int type, const std::vector<MsgAreaIn>& areas) {
  std::string main;
  for (const MsgAreaIn& m : areas) main += (type == 11 || type == 12) ? maximus_msg_section(m) : msg_record(type, m);
  box.write(dir + "/" + msg_source_name(type), main);
}

// Concord's CONFIG.DAT with the two record sizes.
inline std::string concord_config(std::uint16_t file_size, std::uint16_t msg_size) {
  std::string b;
  put16(b, 14, file_size);
  put16(b, 16, msg_size);
  return sized(b, 64);
}

// A configuration on drive C: of a sandbox: CONFIG.TEV in C:\TEV (the TEV
// variable), the BBS in C:\BBS, the work directory C:\WORK, the current
// directory C:\, the run log at the extensive level in C:\TEV\TEV.L$G.
class BbsConfig {
 public:
  explicit BbsConfig(int bbs_type) : tev_("TEV", "C:\\TEV") {
    box.mkdir("TEV");
    box.mkdir("BBS");
    box.mkdir("WORK");
    cwd_ = std::make_unique<CwdGuard>(box.host());
    if (cfg.create_config() && cfg.load_config()) ok = true;
    TEV_Config& b = cfg.body;
    b.set_bbs_type(static_cast<std::int16_t>(bbs_type));
    b.set_bbs_path("C:\\BBS\\");
    b.set_work_path("C:\\WORK\\");
    b.set_cdrom_path("C:\\CDROM\\");
    b.set_system_path("C:\\TEV\\");
    b.set_log_file("C:\\TEV\\TEV.LOG");
    b.set_log_level(1);
    set_run_config(&cfg);
    set_run_log_enabled(true);
    reset_run_error_count();
  }
  ~BbsConfig() { set_run_config(nullptr); }
  BbsConfig(const BbsConfig&) = delete;
  BbsConfig& operator=(const BbsConfig&) = delete;

  // The run log so far.
  std::string log() const { return box.read("TEV/TEV.L$G"); }

  // Sets the template record 0 of FILEAREA.TEV.
  template <class F>
  void set_template(F fill) {
    cfg.open_config_file(kFileAreas);
    cfg.read_config_record(kFileAreas, 0);
    fill(cfg.file_area());
    cfg.write_config_record(kFileAreas, 0);
    cfg.close_config_file(kFileAreas);
  }
  // Appends a record to a record file, filled by `fill` from zero.
  template <class F>
  void append(int kind, F fill) {
    cfg.open_config_file(kind);
    cfg.record(kind).clear();
    fill(cfg.record(kind));
    cfg.append_config_record(kind, 1);
    cfg.close_config_file(kind);
  }
  // Record n of a record file (a zeroed record when it cannot be read), and
  // the record count.
  TEV_FileAreaDef file_area(int n) {
    cfg.open_config_file(kFileAreas);
    cfg.read_config_record(kFileAreas, n);
    TEV_FileAreaDef r = cfg.file_area();
    cfg.close_config_file(kFileAreas);
    return r;
  }
  TEV_MsgAreaDef msg_area(int n) {
    cfg.open_config_file(kMsgAreas);
    cfg.read_config_record(kMsgAreas, n);
    TEV_MsgAreaDef r = cfg.msg_area();
    cfg.close_config_file(kMsgAreas);
    return r;
  }
  int count(int kind) {
    cfg.open_config_file(kind);
    int n = cfg.count(kind);
    cfg.close_config_file(kind);
    return n;
  }

  Sandbox box{'C'};
  Config cfg;
  bool ok = false;

 private:
  EnvGuard tev_;
  std::unique_ptr<CwdGuard> cwd_;
};

}  // namespace testing_support::bbs
