// Message bases for tests and the sample BBS: empty bases of the six types
// built from the published layouts, readers of each format written from the
// same published layouts (independently of the system's writers), and a
// run environment with the message-base directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/utility.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

namespace testing_support::msgbase_files {

// Files of an empty base: relative names (with '/') and their bytes.
using Files = std::vector<std::pair<std::string, std::string>>;

// Hudson (MSGINFO.BBS zeroed, the other four files empty) and GoldBase
// (the .DAT files); names relative to the message-base directory.
Files empty_hudson();
Files empty_gold();
// JAM base "<name>.JHR/.JDT/.JDX/.JLR" with base message number 1.
Files empty_jam(const std::string& name, std::uint32_t created = 0);
// Squish base "<name>.SQD/.SQI", no frames.
Files empty_squish(const std::string& name);
// Ezycom: MSGCOUNT.BBS with `areas` words, MSGFAST.BBS and the empty header
// and text files of every area 1..areas (AREA<s>/MH<n>.BBS, MT<n>.BBS).
Files empty_ezycom(int areas);

// Writes the files under `rel_dir` of the sandbox ("MSGBASE").
void put(const Sandbox& box, const std::string& rel_dir, const Files& files);

// One message as a reader of the format sees it.
struct Message {
  std::uint32_t number = 0;
  int board = 0;
  std::string from, to, subject;
  std::string date, time;  // text forms where the format stores texts
  std::uint32_t stamp = 0; // the stored date and time number (DOS words or seconds)
  std::uint32_t attr = 0;
  std::string text;
};

// Each reader checks the links and indexes a mail reader uses to find the
// messages and reports the first thing that does not hold in `problem`.
struct Base {
  std::vector<Message> messages;
  std::string problem;  // empty when every counter and index agrees
  // Format counters as read.
  std::uint32_t active = 0, high = 0, low = 0;
  std::map<int, std::uint32_t> board_counts;
};

Base read_hudson(const Sandbox& box, const std::string& rel_dir);
Base read_gold(const Sandbox& box, const std::string& rel_dir);
Base read_jam(const Sandbox& box, const std::string& rel_base);
Base read_squish(const Sandbox& box, const std::string& rel_base);
Base read_fido_dir(const Sandbox& box, const std::string& rel_dir);
Base read_ezycom(const Sandbox& box, const std::string& rel_dir, int area);

// Reference forms of the sums the formats store, written bit by bit.
std::uint32_t ref_crc32_raw(const std::string& s);  // register from 0xFFFFFFFF, no final complement
std::uint32_t ref_squish_hash(const std::string& s);

// Little-endian fields in a file's bytes: the writers grow the buffer as
// needed, the readers give 0 beyond its end.
void w8(std::string& b, std::size_t off, std::uint8_t v);
void w16(std::string& b, std::size_t off, std::uint16_t v);
void w32(std::string& b, std::size_t off, std::uint32_t v);
std::uint8_t r8(const std::string& b, std::size_t off);
std::uint16_t r16(const std::string& b, std::size_t off);
std::uint32_t r32(const std::string& b, std::size_t off);
// ASCII letters only, as the formats fold names.
std::string lower(std::string s);
std::string upper(std::string s);

// Every file below `rel_dir` with its bytes (relative names).
std::map<std::string, std::string> snapshot(const Sandbox& box, const std::string& rel_dir = "");

}  // namespace testing_support::msgbase_files

namespace testing_support {

// C: holds TEV\ (system directory, run log), WORK\ and MSGBASE\; the clock
// stands at 5 March 2024 13:45:31; the sysop is "Sysop".
class MsgEnv {
 public:
  MsgEnv();
  ~MsgEnv();
  MsgEnv(const MsgEnv&) = delete;
  MsgEnv& operator=(const MsgEnv&) = delete;

  std::vector<std::string> log() const;
  std::vector<std::string> errors() const;
  // Writes a message text (bytes as given) into WORK\ and returns its DOS path.
  std::string text(const std::string& name, const std::string& bytes) const;

  Sandbox box;
  dos::FixedClock clock;
  Config cfg;
};

}  // namespace testing_support
