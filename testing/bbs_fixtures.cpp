/*
 * Writes the area files of many bulletin board types byte by byte, and provides a configuration
 * pointing at them. The put helpers place fields at fixed offsets in a growing string, the record
 * functions choose the layout by type number, and sized() brings the result to the record length.
 * Two types have text sections instead of records. write_file_areas and write_msg_areas join the
 * areas into the file that type uses, and BbsConfig gives access to the configuration records
 * afterwards.
 */
#include "testing/bbs_fixtures.h"

namespace testing_support::bbs {

// Grows the buffer with zeros when needed and does not shorten it, so fields can be written in any
// order and gaps read as zero. Writing at offset 4 of an empty string makes it five bytes long.
void put8(std::string& b, std::size_t off, std::uint8_t v) {
  if (b.size() < off + 1) b.resize(off + 1, '\0');
  b[off] = static_cast<char>(v);
}

// Low byte first: 0x1234 is stored as 34 12.
void put16(std::string& b, std::size_t off, std::uint16_t v) {
  put8(b, off, static_cast<std::uint8_t>(v & 0xFF));
  put8(b, off + 1, static_cast<std::uint8_t>(v >> 8));
}

// Does not grow anything, so both bytes must lie inside the data.
std::uint16_t get16(std::string_view b, std::size_t off) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[off]) | (static_cast<std::uint8_t>(b[off + 1]) << 8));
}

// A length byte followed by the characters. A negative len stores the real length; another value
// goes into the length byte as given while the whole text is still written, which allows a length
// that disagrees with the text.
void put_pas(std::string& b, std::size_t off, std::string_view s, int len) {
  put8(b, off, static_cast<std::uint8_t>(len < 0 ? s.size() : static_cast<std::size_t>(len)));
  for (std::size_t i = 0; i < s.size(); ++i) put8(b, off + 1 + i, static_cast<std::uint8_t>(s[i]));
}

// The text and a closing NUL; an empty text writes just the NUL.
void put_z(std::string& b, std::size_t off, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) put8(b, off + i, static_cast<std::uint8_t>(s[i]));
  put8(b, off + s.size(), 0);
}

// Pads with zeros or cuts. Text that ran past the end of a record is cut off, so the next record
// still starts where a reader expects it.
std::string sized(std::string b, std::size_t size) {
  b.resize(size, '\0');
  return b;
}

// Splits behind the last backslash, which stays with the directory: "C:\F\X.LST" gives "C:\F\" and
// "X.LST". Without a backslash the directory is empty.
std::pair<std::string, std::string> split_dir(const std::string& path) {
  std::size_t cut = path.rfind('\\');
  if (cut == std::string::npos) return {"", path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// Types 11 and 12 get 0 like unknown ones, because their areas are text sections of varying
// length.
int file_record_size(int type) {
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

// Groups the types as file_record_size does, but the lengths differ, so a type added to one table
// needs its entry in the other.
int msg_record_size(int type) {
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

// Type 4 shares its file name with 0 and 3 although its records are shorter, so the name alone
// does not tell the layout.
const char* file_source_name(int type) {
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

const char* msg_source_name(int type) {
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

// Fills in the fields a type has and leaves the rest zero; what the layout has no place for is
// dropped without notice, such as the list of type 4. A type without a case yields an empty
// string, as its size is 0. The last parameter matters to type 15 alone.
std::string file_record(int type, const FileAreaIn& a, int ezy_path_record) {
  std::string b;
  switch (type) {
    case 0:
    case 3:
      put16(b, 0, static_cast<std::uint16_t>(a.number));
      put_pas(b, 4, a.name);
      put8(b, 45, a.cd ? 0x08 : 0);
      put_pas(b, 46, a.path);
      // When the flag is off the field is not written and reads as an empty string.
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
      // The alt bit is inverted: 0x200 is set when there is no alt. An area with cd and without
      // alt gets 0x240.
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
      // One byte for the level here, so 300 would be stored as 44.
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
      // The path is not in this record; the number refers to the record in the companion file that
      // holds it.
      put16(b, 41, static_cast<std::uint16_t>(ezy_path_record));
      put16(b, 43, static_cast<std::uint16_t>(a.level));
      break;
    case 16:
    case 17: {
      // This layout keeps the list's file name at 41 and its directory far behind at 328, so the
      // path has to be split.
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

// The other half of a type 15 area: path, list and flags in 256 bytes, found through the number
// that file_record stores at offset 41.
std::string ezycom_path_record(const FileAreaIn& a) {
  std::string b;
  put_pas(b, 0, a.path);
  put_pas(b, 61, a.list);
  put8(b, 135, a.second ? 1 : 0);
  put8(b, 145, a.cd ? 0x01 : 0);
  return sized(b, 256);
}

// The counterpart of file_record for message areas. Types 1, 2, 4, 5, 6 and 15 store just the name
// and the level, so path, board and code of the input have no effect there.
std::string msg_record(int type, const MsgAreaIn& m) {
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
      // The board is one byte in this layout and in type 10, against a 16-bit word in types 0, 3,
      // 9 and 13, so numbers above 255 would wrap.
      put8(b, 183, static_cast<std::uint8_t>(m.board));
      put16(b, 191, static_cast<std::uint16_t>(m.level));
      break;
    case 9:
      put16(b, 0, static_cast<std::uint16_t>(m.board));
      // The second board number has a place in types 9 and 10 and is ignored elsewhere.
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
      // Here the directory comes first, at 41, and the file name follows at 82.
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

// The heading takes the first eight characters of the name and the Desc line all of it. Empty
// fields produce no line, so a test can leave a keyword out. Access is written from acs; the
// numeric level is not used.
std::string maximus_file_section(const FileAreaIn& a) {
  std::string s = "FileArea " + a.name.substr(0, 8) + "\r\n";
  if (!a.acs.empty()) s += "\tACS\t" + a.acs + "\r\n";
  // A given type line wins over the cd flag; with the flag alone the line reads "Type CD".
  if (!a.type_line.empty() || a.cd) s += "\tType " + (a.type_line.empty() ? std::string("CD") : a.type_line) + "\r\n";
  if (!a.name.empty()) s += "\tDesc " + a.name + "\r\n";
  if (!a.path.empty()) s += "\tDownload " + a.path + "\r\n";
  if (!a.list.empty()) s += "\tFileList " + a.list + "\r\n";
  s += "End FileArea\r\n\r\n";
  return s;
}

// Built like the file section, but indented with four blanks instead of a tab, so that a reader
// meets both kinds of white space.
std::string maximus_msg_section(const MsgAreaIn& m) {
  std::string s = "MsgArea " + m.name.substr(0, 8) + "\r\n";
  if (!m.acs.empty()) s += "    ACS " + m.acs + "\r\n";
  if (!m.style.empty()) s += "    Style " + m.style + "\r\n";
  if (!m.name.empty()) s += "    Desc " + m.name + "\r\n";
  if (!m.path.empty()) s += "    Path " + m.path + "\r\n";
  s += "End MsgArea\r\n\r\n";
  return s;
}

// Joins the areas in the order given. The type must be one that file_source_name knows, since that
// name completes the path.
void write_file_areas(const Sandbox& box, const std::string& dir, int type, const std::vector<FileAreaIn>& areas) {
  std::string main, second;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (type == 11 || type == 12) {
      main += maximus_file_section(areas[i]);
    } else if (type == 15) {
      // Path records are numbered from 1 and appended in the same loop, so area i refers to the
      // record written beside it; changing the order of one string would break the link.
      main += file_record(type, areas[i], static_cast<int>(i + 1));
      second += ezycom_path_record(areas[i]);
    } else {
      main += file_record(type, areas[i]);
    }
  }
  box.write(dir + "/" + file_source_name(type), main);
  if (type == 15) box.write(dir + "/FILEPATH.EZY", second);
}

void write_msg_areas(const Sandbox& box, const std::string& dir, int type, const std::vector<MsgAreaIn>& areas) {
  std::string main;
  for (const MsgAreaIn& m : areas) main += (type == 11 || type == 12) ? maximus_msg_section(m) : msg_record(type, m);
  box.write(dir + "/" + msg_source_name(type), main);
}

// Both record sizes come from the caller, not from the tables above, so a test can announce sizes
// of its own.
std::string concord_config(std::uint16_t file_size, std::uint16_t msg_size) {
  std::string b;
  put16(b, 14, file_size);
  put16(b, 16, msg_size);
  return sized(b, 64);
}

BbsConfig::BbsConfig(int bbs_type) : tev_("TEV", "C:\\TEV") {
  box.mkdir("TEV");
  box.mkdir("BBS");
  box.mkdir("WORK");
  // Made here and not in the initialiser list, so the directories exist before the working
  // directory changes.
  cwd_ = std::make_unique<CwdGuard>(box.host());
  // Set just when both steps succeed; the constructor goes on either way, so a test should check
  // ok first.
  if (cfg.create_config() && cfg.load_config()) ok = true;
  // A reference, so the settings land in cfg itself. They come after loading, which would
  // otherwise replace them, and are not saved to the file here.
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
  // The count is shared by the whole run, so errors of an earlier test must not carry over.
  reset_run_error_count();
}

// The configuration is a member, so the global pointer to it must go first.
BbsConfig::~BbsConfig() { set_run_config(nullptr); }

// Reads TEV.L$G, although the log file configured above is named TEV.LOG.
std::string BbsConfig::log() const { return box.read("TEV/TEV.L$G"); }

TEV_FileAreaDef BbsConfig::file_area(int n) {
  cfg.open_config_file(kFileAreas);
  cfg.read_config_record(kFileAreas, n);
  // Copied while the file is open, so the result does not depend on the buffer in cfg. Opening the
  // file anew on each call lets a test see what was written since the last one.
  TEV_FileAreaDef r = cfg.file_area();
  cfg.close_config_file(kFileAreas);
  return r;
}

TEV_MsgAreaDef BbsConfig::msg_area(int n) {
  cfg.open_config_file(kMsgAreas);
  cfg.read_config_record(kMsgAreas, n);
  TEV_MsgAreaDef r = cfg.msg_area();
  cfg.close_config_file(kMsgAreas);
  return r;
}

int BbsConfig::count(int kind) {
  cfg.open_config_file(kind);
  // Asked for between open and close, so the number belongs to the file as it stands now.
  int n = cfg.count(kind);
  cfg.close_config_file(kind);
  return n;
}

}  // namespace testing_support::bbs
