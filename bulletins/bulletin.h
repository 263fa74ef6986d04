// The bulletins of BULLETIN.TEV.
//
// Once in every run, after the file-area work, process_bulletins() goes
// through the records of BULLETIN.TEV in order and builds every enabled
// bulletin whose option word the command line selects, through the bulletin
// templates (templates/bulletin_templates.h).  The type of a record decides
// where its rows come from:
//
//   0-8    top users, from the user index TMPUSERS.TEV, sorted by the type's
//          value (uploads, kilobytes, ratios, posts, calls), at most "max
//          entries" rows
//   20     the most downloaded files of the selected file areas (at most
//          500, fewer by "max entries")
//   21     the selected file areas with their files, bytes and downloads
//   30     the selected message areas with their messages and the reads and
//          posts counted over all runs (the counters <data>.TEV)
//   40     the doors of the door list <data>.CTL by their uses over all runs
//          (the counters <data>.TEV)
//   50/60  today's downloads / uploads (XBULINFO.TEV)
//   70     every user; 71 today's calls (CALLINFO.TEV); 72 today's
//          birthdays; 73 today's subscription dates
//
// After its last record the run deletes MSGBINFO.TEV when a message-base
// overview stored its counters, and DOORINFO.TEV when a door bulletin did,
// so the next run counts only new events; when a counter file could not be
// stored, its events stay for the next run.  The counter files are created
// when missing (one that exists but cannot be read is left alone) and
// rebuilt whole through <data>.TMP beside them, renamed into place.  A data
// filename must be a plain name that is none of the system's own files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bulletins/insert_sort.h"
#include "core/datetime.h"
#include "core/records.h"
#include "core/usernode.h"
#include "core/utility.h"
#include "fileareas/filearea.h"
#include "templates/bulletin_templates.h"

class Config;
class Screen;
struct ScreenStatus;

// One record of the user index, as the bulletins use it.
struct IndexUser {
  std::string name;
  std::string alias;
  std::string city;
  DateTime birth_date;
  DateTime subscription_date;
  std::int32_t calls = 0;
  std::int32_t posts = 0;
  std::int32_t uploads = 0;
  std::int32_t downloads = 0;
  std::int32_t upload_kb = 0;
  std::int32_t download_kb = 0;
};

// Decodes the whole records of a user index held in memory (a cut record at
// the end is left out).
std::vector<IndexUser> decode_user_index(std::string_view bytes);

// The GRAPH value of a share between 0 and 1: a bar of up to ten pairs of
// half blocks in 20 columns, then the percentage right-aligned in 10.
std::string percent_graph(float share);

// One door of a door list.
struct DoorListEntry {
  std::uint32_t crc = 0;  // of the key
  std::string key;        // upper case, underscores as blanks
  std::string name;       // what the bulletin shows
};

// The door of one line of a door list; false for a line that lists none (an
// empty line, a comment, a line without a key).
bool parse_door_line(std::string_view line, DoorListEntry& out);

// Why a data filename cannot be used; empty when it can: a plain name of at
// most eight characters, with no path, extension or wildcard, that names
// none of the system's own files.
std::string data_filename_problem(std::string_view name);

class Bulletin {
 public:
  // Counts the messages of a message area; -1 when its base cannot be read.
  using MsgCounter = std::function<std::int32_t(const TEV_MsgAreaDef&)>;

  // `today` is the date of the run: the day the daily lists are of, and the
  // time DATE and TIME show.  Without a counter the message bases are read
  // through Msgs::msg_info.
  Bulletin(Config& cfg, const DateTime& today, MsgCounter counter = {});
  ~Bulletin();
  Bulletin(const Bulletin&) = delete;
  Bulletin& operator=(const Bulletin&) = delete;

  void process_bulletins(const CommandLine& cmd, Screen* screen = nullptr, ScreenStatus* status = nullptr);

  // Whether a user-index record is the sysop (whole name or whole alias).
  bool is_sysop(const IndexUser& u) const;

 private:
  void build(int n, const CommandLine& cmd);
  // Reads the user index; with `decode` into users_, otherwise only its
  // bytes (index_).
  bool read_user_index(bool decode = true);

  void top_users();
  void daily_transfers();
  void user_list();
  void todays_calls();
  void top_files(const CommandLine& cmd);
  void file_areas();
  // Whether the data filename of bulletin #n can be used; an error line
  // when it cannot.
  bool data_filename_usable(const std::string& data, int n);
  void msg_areas(int n);
  void doors(int n);

  void fill_user(const IndexUser& u);
  // The same from a record of the index as it lies in the file.
  void fill_user(const std::uint8_t* record);
  void finish();

  Config& cfg_;
  DateTime today_;
  MsgCounter count_msgs_;
  Utility log_;
  TEV_Bulletins templates_;
  InsertSort keeper_;
  FileArea area_;
  TEV_BulletinDef def_;
  AreaSet areas_;
  std::vector<IndexUser> users_;
  // The bytes of the user index (whole records only).
  std::unique_ptr<std::uint8_t[]> index_;
  std::size_t index_size_ = 0;
  bool include_sysop_ = false;
  std::string sysop_, sysop_alias_;  // of the configuration, for the run
  Screen* screen_ = nullptr;
  ScreenStatus* status_ = nullptr;
  // What the run did with the statistics files of the overviews.
  bool msg_counts_saved_ = false, msg_counts_failed_ = false;
  bool door_counts_saved_ = false, door_counts_failed_ = false;
};
