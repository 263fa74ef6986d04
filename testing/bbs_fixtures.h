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
void put8(std::string& b, std::size_t off, std::uint8_t v);
void put16(std::string& b, std::size_t off, std::uint16_t v);
std::uint16_t get16(std::string_view b, std::size_t off);
// A length-prefixed string; `len` overrides the length byte (damaged data).
void put_pas(std::string& b, std::size_t off, std::string_view s, int len = -1);
// A NUL-terminated string.
void put_z(std::string& b, std::size_t off, std::string_view s);
std::string sized(std::string b, std::size_t size);
// "C:\LISTS\GAMES.BBS" -> {"C:\LISTS\", "GAMES.BBS"}.
std::pair<std::string, std::string> split_dir(const std::string& path);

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
int file_record_size(int type);
int msg_record_size(int type);
const char* file_source_name(int type);
const char* msg_source_name(int type);

// One record of the file-area source (FILES.EZY for Ezycom, whose path
// record number is `ezy_path_record`).
std::string file_record(int type, const FileAreaIn& a, int ezy_path_record = 0);

// One 256-byte record of Ezycom's FILEPATH.EZY.
std::string ezycom_path_record(const FileAreaIn& a);

std::string msg_record(int type, const MsgAreaIn& m);

// Maximus control-file sections.
std::string maximus_file_section(const FileAreaIn& a);
std::string maximus_msg_section(const MsgAreaIn& m);

// Writes the file-area definitions of `type` into the sandbox directory
// `dir` ("BBS").
void write_file_areas(const Sandbox& box, const std::string& dir, int type, const std::vector<FileAreaIn>& areas);

void write_msg_areas(const Sandbox& box, const std::string& dir, int type, const std::vector<MsgAreaIn>& areas);

// Concord's CONFIG.DAT with the two record sizes.
std::string concord_config(std::uint16_t file_size, std::uint16_t msg_size);

// A configuration on drive C: of a sandbox: CONFIG.TEV in C:\TEV (the TEV
// variable), the BBS in C:\BBS, the work directory C:\WORK, the current
// directory C:\, the run log at the extensive level in C:\TEV\TEV.L$G.
class BbsConfig {
 public:
  explicit BbsConfig(int bbs_type);
  ~BbsConfig();
  BbsConfig(const BbsConfig&) = delete;
  BbsConfig& operator=(const BbsConfig&) = delete;

  // The run log so far.
  std::string log() const;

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
  TEV_FileAreaDef file_area(int n);
  TEV_MsgAreaDef msg_area(int n);
  int count(int kind);

  Sandbox box{'C'};
  Config cfg;
  bool ok = false;

 private:
  EnvGuard tev_;
  std::unique_ptr<CwdGuard> cwd_;
};

}  // namespace testing_support::bbs
