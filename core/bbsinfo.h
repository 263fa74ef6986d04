// Reading the file and message areas out of the BBS software's own area
// definitions, and the test whether those definitions changed since the last
// import.
//
// One area per call, in the shapes of TEV_FileAreaDef and TEV_MsgAreaDef.
// The sources are named by the configured BBS type and lie in `bbs_path`;
// they are opened for reading only, denying nothing to the BBS.  The
// Maximus control files are copied with their INCLUDE lines expanded into
// MAXTMP.TEV in the work directory, which is read instead and deleted when
// the source is closed.
//
// Every length byte and every text taken from a BBS record is bounded by its
// field and by the record, so a damaged record never reads beyond either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bbs_types.h"
#include "core/records.h"
#include "core/utility.h"
#include "platform/codec.h"
#include "platform/dos_file.h"
#include "platform/text_file.h"

class BBSInfo;
class Config;

// Where a BBS type keeps its areas: one record file of fixed-size records
// (with a second file of path records for EzyCom), or a Maximus control file.
struct AreaSourceDef {
  const char* file;
  int record_size;      // 0: a Maximus control file
  const char* second;   // EzyCom's FILEPATH.EZY
  int second_size;
};

// What the import sets besides the record fields: the CD-ROM and "imported"
// flags and the storage type.
struct ImportedBits {
  bool cdrom = false;
  bool second = false;
  FileBaseType storage = kFdbFilesBbs;
};

// One BBS type: its name, its area sources and the readers of its records.
struct BbsTypeRow {
  BbsType type;
  const char* name;           // status frame and run log
  const char* choice_name;    // the editor's choice list
  const char* env_vars[2];    // the BBS's own variables naming its directory, in order
  AreaSourceDef file_areas;
  AreaSourceDef msg_areas;
  bool sizes_in_config_dat;   // Concord keeps its record sizes in CONFIG.DAT
  // Readers of one record; null for the Maximus control files.
  void (BBSInfo::*file_record)(TEV_FileAreaDef&, const codec::Record&, ImportedBits&);
  void (BBSInfo::*msg_record)(TEV_MsgAreaDef&, const codec::Record&);
};

class BBSInfo {
 public:
  // Maximus level names: TWIT -2 up to HIDDEN 11.
  static constexpr int kHiddenLevel = 11;
  // Deepest nesting of Maximus INCLUDE files (the control file itself is 0).
  static constexpr int kMaxIncludeDepth = 8;
  // Most areas one source may hold (the area counts are 16-bit).
  static constexpr int kMaxAreas = 32767;
  // Concord record sizes outside this range are refused.
  static constexpr int kMaxRecordSize = 8192;

  // Works with the BBS type, the paths and the header of `cfg`; opens nothing.
  explicit BBSInfo(Config& cfg);
  ~BBSInfo();
  BBSInfo(const BBSInfo&) = delete;
  BBSInfo& operator=(const BBSInfo&) = delete;

  // Opens the source of the configured BBS type and notes its DOS date and
  // time.  1, or 0 after an error line ("! Unable to open '%s' - (%s)" for a
  // file that cannot be opened).
  int open_file_areas();
  int open_msg_areas();
  // Fills `area` with the next area (over whatever it holds): 1 when an area
  // was read, 0 at the end of the source or on damaged input (then
  // read_failed() is true and an error line was written).
  int read_file_area(TEV_FileAreaDef& area);
  int read_msg_area(TEV_MsgAreaDef& area);
  // Closes the source (and deletes MAXTMP.TEV for Maximus).
  void close_file_areas();
  void close_msg_areas();

  // Whether the source's DOS date or time differs from the pair kept in the
  // CONFIG.TEV header in memory; false when they are equal or the source
  // cannot be opened.
  bool file_areas_changed();
  bool msg_areas_changed();

  // Level number of a Maximus level name (compared whole, without regard to
  // case); nullopt for a name outside the table.
  static std::optional<int> parse_access_level(std::string_view name);

  // The row of a BBS type; null for a code that names none (7, 14, ...).
  static const BbsTypeRow* type_row(int type);

  // Copies the control file at `path` to `out`, each INCLUDE line (INCLUDE
  // as the first word) replaced by the expanded file it names.  False, after
  // an error line, when a file cannot be opened, the nesting is deeper than
  // kMaxIncludeDepth or a file includes itself again.
  bool expand_includes(dos::TextWriter& out, std::string_view path);

  // DOS date and time of the source found at the last open.
  std::uint16_t file_date() const { return file_.date; }
  std::uint16_t file_time() const { return file_.time; }
  std::uint16_t msg_date() const { return msg_.date; }
  std::uint16_t msg_time() const { return msg_.time; }
  // Areas read since the open (the one being read included).
  int file_areas_read() const { return file_.areas_read; }
  int msg_areas_read() const { return msg_.areas_read; }
  // The last read stopped on damaged input.
  bool file_read_failed() const { return file_.failed; }
  bool msg_read_failed() const { return msg_.failed; }
  // Path of the main source of the last open (for log lines).
  const std::string& file_source() const { return file_.path; }
  const std::string& msg_source() const { return msg_.path; }

 private:
  // One open source: the record file (and Ezycom's FILEPATH.EZY), or the
  // expanded Maximus control file.
  struct Source {
    std::string path;        // the BBS's own file
    std::string temp_path;   // MAXTMP.TEV while a Maximus source is open
    dos::File main;
    dos::File second;
    dos::TextReader text;
    bool maximus = false;
    bool open = false;
    bool failed = false;
    int record_size = 0;
    int second_size = 0;
    int areas_read = 0;
    std::uint16_t date = 0, time = 0;
  };

  int open_source(Source& src, bool file_areas);
  void close_source(Source& src);
  // 1 a whole record, 0 the end of the source, -1 a record cut short.
  int next_record(Source& src, codec::Record& rec);
  bool open_maximus(Source& src, std::string_view control_file);
  // Keyword lines (key upper-cased, value) of the next Maximus section;
  // false when there is none.
  bool next_section(Source& src, std::string_view start, std::string_view end,
                    std::vector<std::pair<std::string, std::string>>& lines);
  bool expand(dos::TextWriter& out, const std::string& path, int depth, std::vector<std::string>& stack);

  void convert_file_record(TEV_FileAreaDef& a, const codec::Record& r);
  void convert_msg_record(TEV_MsgAreaDef& m, const codec::Record& r);
  // Readers of the record of each BBS type.
  void ra2_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void sbbs_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void qbbs_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void ra1_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void concord_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void proboard_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void lora240_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void lora299_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void ezycom_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void telegard_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits);
  void ra2_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  void sbbs_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  void qbbs_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  void ra1_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  void concord_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  void proboard_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  void lora240_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  void lora299_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  void ezycom_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  void telegard_msg_area(TEV_MsgAreaDef& m, const codec::Record& r);
  // Path and list from the FILEPATH.EZY record the area names; its flags.
  void read_ezycom_paths(TEV_FileAreaDef& a, std::uint16_t record, ImportedBits& bits);
  void maximus_file_area(TEV_FileAreaDef& a, const std::vector<std::pair<std::string, std::string>>& lines);
  void maximus_msg_area(TEV_MsgAreaDef& m, const std::vector<std::pair<std::string, std::string>>& lines);
  void finish_file_area(TEV_FileAreaDef& a);
  void finish_msg_area(TEV_MsgAreaDef& m);
  bool stop(Source& src, const std::string& line);

  static const BbsTypeRow kTypeRows[];

  Config& cfg_;
  int bbs_type_ = 0;
  const BbsTypeRow* row_ = nullptr;
  std::string bbs_path_;
  Source file_;
  Source msg_;
  // Set while a Concord area without a list of its own is converted: its
  // list is FILES.BBS in the area's final download path.
  bool concord_default_list_ = false;
  Utility log_;
};
