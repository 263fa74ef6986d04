// The configuration of a run: CONFIG.TEV (header and body) and the nine
// record files of the configuration directory.
//
// The configuration directory is named by the environment variable TEV (the
// current directory when it is unset).  Record files are headerless arrays of
// fixed-size records numbered from 1; FILEAREA.TEV keeps a template record
// at position 0.  A record whose deleted word is non-zero keeps its place
// until pack_config_files() rewrites the file without it; every walk over a
// record file skips deleted records.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/records.h"
#include "platform/dos_file.h"

enum ConfigFileKind : int {
  kConfigMain = -1,  // CONFIG.TEV
  kLists = 0,
  kArchives = 1,
  kEnforce = 2,
  kLogs = 3,
  kFileAreas = 4,
  kBulletins = 5,
  kUserMsgs = 7,
  kMsgAreas = 8,
  kMaint = 9,
};

// Why an open of a configuration file failed.
enum class ConfigOpenError { none, missing, in_use, error };

struct RecordKindInfo {
  const char* file;        // "LISTS.TEV"
  std::size_t def_size;    // size of the definition part
  bool has_area_set;       // kinds 0, 5, 7 carry a 1024-byte AreaSet behind it
  std::size_t deleted_at;  // offset of the deleted word
  std::size_t size() const { return def_size + (has_area_set ? kAreaSetSize : 0); }
};
// Table of the record kinds; nullptr for kinds without a file (6, outside 0-9).
const RecordKindInfo* record_kind_info(int kind);

class Config {
 public:
  Config();  // construct_config: empty area set, comspec; opens nothing
  ~Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // Opens a configuration file (creating a record file that does not exist,
  // never CONFIG.TEV) and counts its records.  1 when open and counted.
  int open_config_file(int kind);
  // Why the last open_config_file failed.
  ConfigOpenError last_open_error() const { return open_error_; }
  // Reads CONFIG.TEV (which must be open) into header and body, cuts
  // continuation_chars at ';', reads a date separator 0 as '-', and takes
  // `checksum` after these fix-ups.  Returns false, with CONFIG.TEV closed,
  // when the version word is not 10 (or the file is shorter than the
  // header); the caller then reports it with report_old_version() and ends
  // the program with exit code 1.
  bool load_config();
  // The two lines of a version mismatch, printed on a cleared console (and
  // on standard output when the console is headless).
  void report_old_version();
  // Empty after a load of a sound body; otherwise what is wrong with it: a
  // body cut short (its missing bytes read as 0), or a path setting that
  // fills its whole field (cut to fit at load).  A run of TEV cannot go on
  // with such a configuration: it would log nowhere.
  const std::string& load_defect() const { return load_defect_; }
  // The defect and what to do about it, printed on a cleared console (and
  // on standard output when the console is headless).
  void report_load_defect();
  void close_config_file(int kind);
  bool is_open(int kind) const;

  // Record n (0 only for the FILEAREA.TEV template) into the kind's buffer,
  // with the area set for kinds 0, 5, 7; every text field ends in a NUL.  A
  // record beyond the count or cut short gives 0 and zeroed buffers; a
  // refused number or a closed file gives 0 and touches nothing.
  int read_config_record(int kind, int n);
  // Stores the buffer (and the area set) as record n, 1 <= n <= count (0 for
  // the template); records are added with append_config_record.
  int write_config_record(int kind, int n);
  // Fills the buffer with the kind's default record unless `keep`, writes it
  // behind the last whole record and raises the count.
  int append_config_record(int kind, int keep);

  // Area set shared by the list, bulletin and user-message records.
  int area_selected(long n) const;
  void toggle_area(long n);
  AreaSet& area_set() { return area_set_; }

  const std::string& bbs_type_name() const { return bbs_type_display_; }
  const std::string& comspec_path() const { return comspec_; }

  // Creation, defaults and compaction.
  //
  // Writes a new CONFIG.TEV with default settings in the configuration
  // directory, after deleting CONFIG.TEV and the nine record files there,
  // and leaves it open at its start.  0 with create_error() when the TEV
  // directory is too long for the path fields or a file cannot be deleted,
  // created or written.
  int create_config();
  void set_default_archivers();
  // Rewrites header and body from memory over CONFIG.TEV first when
  // `save_config` is true, then drops deleted records from every record file
  // (the FILEAREA.TEV template always stays).  Each file is written whole to
  // NEWCFG.$$$ and renamed over the original; a file that cannot be read,
  // written or replaced stays as it was.  Record files are closed.
  void pack_config_files(bool save_config);

  // The configuration directory with a trailing backslash ("" for the
  // current directory), as derived from the TEV variable.
  std::string config_dir() const;
  // Full name of the file opened last.
  const std::string& path() const { return path_; }

  // Current-record buffer of a kind (kinds 0, 5, 7: the definition part only;
  // the area set is area_set()).
  codec::Record& record(int kind);

  // Record counts (FILEAREA.TEV leaves the template out).
  int count(int kind) const;
  void set_count(int kind, int n);

  std::uint32_t checksum = 0;  // CRC(header) + CRC(body), taken at load
  TEV_ConfigHeader header;
  TEV_Config body;

  // Typed views of the current-record buffers.
  TEV_ListDef& list() { return list_; }
  TEV_ArchiveDef& archive() { return archive_; }
  TEV_EnforceDef& enforce() { return enforce_; }
  TEV_LogDef& log() { return log_; }
  TEV_FileAreaDef& file_area() { return file_area_; }
  TEV_BulletinDef& bulletin() { return bulletin_; }
  TEV_UserMsgDef& user_msg() { return user_msg_; }
  TEV_MsgAreaDef& msg_area() { return msg_area_; }
  TEV_MaintDef& maint() { return maint_; }

  // Why the last create_config failed ("" after a success).
  const std::string& create_error() const { return create_error_; }

 private:
  dos::File* handle(int kind);
  void terminate_record_texts(int kind);
  void fill_default_record(int kind);
  // Packs one record file through NEWCFG.$$$; false leaves it as it was.
  bool pack_record_file(int kind);
  void set_bbs_type_display();
  std::int64_t record_offset(int kind, int n) const;

  TEV_ListDef list_;
  TEV_ArchiveDef archive_;
  TEV_EnforceDef enforce_;
  TEV_LogDef log_;
  TEV_FileAreaDef file_area_;
  TEV_BulletinDef bulletin_;
  TEV_UserMsgDef user_msg_;
  TEV_MsgAreaDef msg_area_;
  TEV_MaintDef maint_;
  AreaSet area_set_;

  std::array<dos::File, 11> files_;   // index kind + 1
  std::array<int, 10> counts_{};      // index kind
  ConfigOpenError open_error_ = ConfigOpenError::none;
  std::string path_;
  std::string bbs_type_display_;
  std::string load_defect_;
  std::string comspec_;
  std::string create_error_;
  codec::Record no_record_;  // record(kind) of a kind without a file
};
