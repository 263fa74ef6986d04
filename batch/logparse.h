// Recognition of the lines of BBS, mailer and offline-reader logs.
//
// A LogParser reads the log it holds one line at a time and turns it into a
// stream of LogEvent codes, one call of parse_log_line per event, leaving
// what the event carries (file name, user name, connect speed, message
// area) in its members.  The rules are substring tests on the texts that
// each program writes into its log; the first rule of a kind that matches
// decides.
//
// Every read stays below the log's limit: the end of the last complete line
// the log had when it was opened.  A line the writing program has not
// finished yet is never read, read-ahead and peeked lines included; the next
// run starts at that limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

// The kind of a log (TEV_LogDef::kind).  Codes 4 and 14 are not used.
enum LogfileType : std::uint16_t {
  kLogRemoteAccess = 0,
  kLogQuickBbs = 1,
  kLogSuperBbs = 2,
  kLogProBoard = 3,
  kLogFrontDoor = 5,
  kLogInterMail = 6,
  kLogDBridge = 7,
  kLogBinkleyTerm = 8,
  kLogPortalOfPower = 9,
  kLogSilverXpress = 10,
  kLogBlueWave = 11,
  kLogJcQwk = 12,
  kLogConcord = 13,
  kLogLora = 15,
  kLogMainDoor = 16,
  kLogMaximus = 17,
  kLogXenia = 18,
  kLogMcMail = 19,
  kLogOlms = 20,
  kLogEzyCom = 21,
  kLogTelegard = 22,
};

// What is taken from a log of a kind.
enum LogFamily : int { kFamilyNone = -1, kFamilyBbs = 0, kFamilyMailer = 1, kFamilyReader = 2 };
// kFamilyNone for the unused codes 4, 14 and anything above 22.
LogFamily log_family(unsigned kind);

// What one parsed line means.
enum LogEvent : int {
  kEventNone = 0,         // nothing of interest, or the end of the log
  kEventCarrierLost = 1,
  kEventUpload = 2,       // file_name
  kEventDownload = 3,     // file_name; in a mailer log a file sent
  kEventAreaRead = 4,     // msg_area
  kEventMsgPosted = 5,    // msg_area
  kEventNewUser = 6,
  kEventLogin = 7,        // user_name, connect_speed
  kEventDoor = 8,
  kEventCallEnd = 100,
};

namespace logparse {
class TextSet;
}

// The text of a log file, read in pieces below a byte limit.  Lines end in
// LF or CR LF; a CR on its own stays in the line; Ctrl-Z bytes are skipped.
//
// The file is read in blocks: a small one wherever reading jumps to (the
// first line, a resume position), growing while reading goes straight on.
// Each block is marked as it is read, in one pass: where plain runs of text
// end and, for the rule texts given, where their anchors may stand.  Once
// reading goes straight on with the largest blocks, a thread of its own
// reads and marks the next block while the one before is parsed.
class LogText {
 public:
  LogText();
  ~LogText();
  // Opens the file for reading, denying nothing to others, and notes its
  // length.  Reading then runs from 0 up to that length until start_at.
  bool open(std::string_view path);
  void close();
  bool is_open() const { return file_.is_open(); }
  dos::Err error() const { return file_.error(); }

  // The length in bytes at open.
  std::int64_t length() const { return length_; }
  // Back to the start, reading up to the length at open.
  void rewind();
  // Reads from `start` on, up to the end of the last complete line before
  // the length at open (`start` itself when no line ends behind it).
  void start_at(std::int64_t start);
  // The byte position where reading stops.
  std::int64_t limit() const { return limit_; }

  std::int64_t tell() const { return pos_; }
  void seek(std::int64_t pos) { pos_ = pos < 0 ? 0 : pos; }

  // The next piece of text: the rest of the line up to `max` characters,
  // without its line end.  A line longer than `max` comes in several
  // pieces; the line end right after a full piece belongs to that piece.
  // False, and an empty piece, when the limit or the end of the file comes
  // before a line end: a line not yet finished is never handed out.
  bool read_piece(std::string& piece, std::size_t max);
  // The same piece seen in place, for the usual line: one that lies in the
  // block read last and holds no Ctrl-Z and no CR of its own.  False, with
  // nothing read, for any other; read_piece then takes it.  The view lasts
  // until the next read.
  bool read_plain_piece(std::string_view& piece, std::size_t max);

  // Bytes behind the text of the buffer that may be loaded, never used:
  // wide loads and copies of a line need not stop at the block's end.
  static constexpr std::size_t kReadPad = 128;

  // The rule texts whose anchors the blocks are marked for (none at first).
  void mark_anchors_of(const logparse::TextSet* texts);

 private:
  friend class LogParser;  // reads the usual line through these
  bool plain_piece(std::string_view& piece, std::size_t max);
  // The places of the `n` characters at `at`, which lie in the block, where
  // an anchor may stand (see TextSet::find_at).  n <= 128.
  void anchor_places(const char* at, std::size_t n, std::uint64_t (&places)[2]) const;
  void mark_block();
  // Bytes from `off` of the block to the first that ends a plain run,
  // at most `max`.
  std::size_t plain_length(std::size_t off, std::size_t max) const;
  // Brings the block that holds `at` into the buffer; false at or beyond
  // the limit or the file's end.  (The buffer never holds bytes at or
  // beyond the limit.)
  bool fill(std::int64_t at) {
    return (at >= buf_start_ && at - buf_start_ < static_cast<std::int64_t>(buf_len_)) || read_block(at);
  }
  bool read_block(std::int64_t at);
  int byte_at(std::int64_t at);  // -1 at or beyond the limit or the file's end
  std::int64_t find_last_lf(std::int64_t from, std::int64_t to);
  void drop_buffer() {
    buf_len_ = 0;
    buf_start_ = 0;
  }

  dos::File file_;
  std::int64_t length_ = 0;
  std::int64_t limit_ = 0;
  std::int64_t pos_ = 0;
  std::unique_ptr<char[]> buf_;   // buf_cap_ bytes and kReadPad more
  std::size_t buf_cap_ = 0;
  std::size_t buf_len_ = 0;   // bytes of the file from buf_start_ on
  std::int64_t buf_start_ = 0;
  std::size_t block_ = 0;     // size of the last block read
  // The marks of the block, bit i % 64 of word i / 64 for byte i, and three
  // words more, so that a line's marks are read without a test.
  std::vector<std::uint64_t> ends_, anchors_;
  const logparse::TextSet* anchor_texts_ = nullptr;
  // The block read ahead; last, so that its thread ends before the file is
  // closed.
  struct ReadAhead;
  std::unique_ptr<ReadAhead> ahead_;
  void read_next_ahead();
  void drop_read_ahead();
};

// One message area as the by-name rules see it: its MSGAREA.TEV record
// number and its name.  Deleted and nameless records are not in the list.
struct MsgAreaName {
  int number = 0;
  std::string name;
};

// Where the by-name rules find the message areas.
class MsgAreaSource {
 public:
  virtual ~MsgAreaSource() = default;
  virtual const std::vector<MsgAreaName>& msg_area_names() = 0;
};

namespace logparse {

// A fixed list of texts looked for in a line all at once: one pass over
// the line tells which of them occur in it and where each first stands, as
// a search for each text on its own would.  Each text is found through an
// anchor, a pair of its characters chosen for being rare in log lines.  The
// anchors are spread over 8 groups; four 16-entry tables, indexed by the low
// and the high half of either character of a pair, tell which groups a pair
// may belong to, so 16 places of a line (32 of a block, see mark_block) are
// classified by a few byte shuffles.  Only a place whose pair passes is
// compared with the texts whose anchor it is, found by the pair in a small
// hash table.
class TextSet {
 public:
  static constexpr std::size_t kMaxTexts = 32;
  struct Hits {
    std::uint32_t found = 0;     // bit i: text i occurs
    std::size_t at[kMaxTexts];   // where text i first stands, for its bit set
    bool has(unsigned i) const { return (found >> i & 1u) != 0; }
    std::size_t pos(unsigned i) const { return has(i) ? at[i] : std::string_view::npos; }
  };
  // Up to kMaxTexts texts of two characters or more; text i answers to
  // bit i.  Other texts are left out (they are never found).
  TextSet(std::initializer_list<std::string_view> texts);
  TextSet(const TextSet&) = delete;  // its members point into its texts
  TextSet& operator=(const TextSet&) = delete;
  void find(std::string_view line, Hits& hits) const;

  // For text read in blocks: marks in one pass, for each of the `n` bytes
  // at `s`, whether it ends a plain run (LF, CR or Ctrl-Z: bit i % 64 of
  // ends[i / 64]) and whether the pair it begins may be an anchor (the same
  // bit of `anchors`).  Reads up to 64 bytes behind the `n`, and fills
  // (n + 63) / 64 words of each; bits behind the `n` mean nothing.
  void mark_block(const char* s, std::size_t n, std::uint64_t* ends, std::uint64_t* anchors) const;
  // find() for a line of up to 128 characters whose places that may begin
  // an anchor were marked (place p: bit p % 64 of places[p / 64]; none at
  // the line's last character or behind it).
  void find_at(std::string_view line, const std::uint64_t (&places)[2], Hits& hits) const;

 private:
  static constexpr std::size_t kGroups = 8;
  // The groups the pair at `p` may belong to (0: none).
  unsigned groups_at(const char* s, std::size_t p) const;
  // Compares the texts anchored at `p`.
  void check(const char* s, std::size_t n, std::size_t p, Hits& hits) const;
  void find_blocks(const char* s, std::size_t n, Hits& hits) const;  // 16 places at a time, n > 16
  void mark_wide(const char* s, std::size_t n, std::uint64_t* ends, std::uint64_t* anchors) const;
  void mark_narrow(const char* s, std::size_t n, std::uint64_t* ends, std::uint64_t* anchors) const;

  struct Text {
    std::string text;
    std::size_t anchor = 0;      // offset of the anchor pair in the text
  };
  // A text as a place is compared with it.
  struct Member {
    unsigned char index;         // in texts_
    std::size_t anchor;
    std::size_t size;
    const char* text;
  };
  // A distinct anchor (first character in the low byte) and its texts, the
  // run of members_ from `first` on; free while `count` is 0.
  struct Anchor {
    std::uint16_t pair = 0;
    unsigned char first = 0, count = 0;
  };
  static constexpr std::size_t kAnchorSlots = 64;  // twice kMaxTexts: a free slot ends every search
  static std::size_t slot_of(std::uint16_t pair) { return (pair * 0x9E3779B1u) >> 26; }
  std::vector<Text> texts_;
  std::vector<Member> members_;  // by anchor, each anchor's in the order of texts_
  Anchor anchor_slots_[kAnchorSlots];
  // Groups by the low and high half of the first and of the second
  // character of a pair.
  enum Nibble { kFirstLow, kFirstHigh, kSecondLow, kSecondHigh };
  alignas(16) unsigned char nibbles_[4][16] = {};
};

}  // namespace logparse

class LogParser {
 public:
  static constexpr std::size_t kLineMax = 98;       // characters of one piece
  static constexpr std::size_t kUserNameMax = 50;
  static constexpr std::size_t kFileNameMax = 12;   // name and extension
  static constexpr std::size_t kPathLookMax = 80;   // characters of a path looked at

  // The next event of the log (kEventNone, with end_of_log set, at its end).
  LogEvent parse_log_line();

  // 1 when file_name is an ordinary file; 0 for mail bundles, packets,
  // requests, TIC and flow files, replies and QWK packets.  The connect
  // speed is left alone: it belongs to the call.
  int is_real_transfer() const;
  // Trims user_name in place; 1 unless it is empty or its upper-cased form
  // holds "ATDT" or "+++" (a modem command taken for a name).
  int is_caller_name();

  // Reads the current line again with the next parse_log_line.
  void step_back();

  // Sets every parse value and flag to its state at the open of a log.
  void reset_values();

  LogText log;                 // the open log
  unsigned kind = 0;           // LogfileType of the log
  MsgAreaSource* areas = nullptr;

  bool end_of_log = false;
  // The line being parsed.  It lies in one of two buffers of the parser
  // that take turns: a line stays where it is while the next one is read
  // and parsed, so a view of the line before lasts that long.
  std::string_view current_line;
  std::string file_name;        // parsed file name, upper case
  std::string user_name;        // parsed user name
  std::uint16_t connect_speed = 0;
  std::int16_t msg_area = 0;
  // EzyCom: the login line told of a new user; its line is parsed again
  // once the call has begun.
  bool ezy_pending_new_user = false;
  // Telegard: the lines of the last login told of a new user.  The call
  // takes it when that login begins or continues the call.
  bool login_new_user = false;
  // -1, or the start of a line whose following lines the log does not
  // hold yet.  Reading ended there, and the next run begins with it.
  std::int64_t hold_position = -1;

 private:
  bool next_line(std::string& line);  // a raw piece, cut at CR/LF
  // A line that belongs to the current line.  At the end of the readable
  // text the current line is held for the next run, which begins with it:
  // the call it belongs to goes on there, so the lines that belong together
  // are read together, as one reading of the whole log would read them.
  bool read_ahead(std::string& line);
  bool read_main_line();
  LogEvent parse_line();
  LogEvent parse_kind();

  LogEvent parse_remote_access();
  LogEvent parse_quickbbs();
  LogEvent parse_superbbs();
  LogEvent parse_proboard();
  LogEvent parse_concord();
  LogEvent parse_dbridge();
  LogEvent parse_frontdoor();
  LogEvent parse_binkley();
  LogEvent parse_silver_xpress();
  LogEvent parse_bluewave();
  LogEvent parse_jcqwk();
  LogEvent parse_lora();
  LogEvent parse_maximus();
  LogEvent parse_olms();
  LogEvent parse_ezycom();
  LogEvent parse_telegard();

  // Value rules; each returns false when the cut is impossible.
  bool take_path(std::string_view text, bool filtered);
  bool take_path_at(std::size_t pos, bool filtered);
  bool take_path_after_blank(std::size_t from, bool filtered);
  bool take_name_before(std::size_t keyword);
  void take_speed(std::size_t pos, std::string_view format);
  void take_area(std::size_t pos, std::string_view format);

  // The next line into the buffer not holding the current one (`padded`:
  // `text` may be read up to kLineSlot bytes on), or a line in place of
  // the current one into its own buffer.
  void take_line(std::string_view text, bool padded);
  void replace_line(std::string_view text);

  static constexpr std::size_t kLineSlot = 128;  // a piece, rounded up for whole copies
  std::int64_t line_start_ = 0;
  std::string line_buf_;  // a line read by pieces
  alignas(16) char lines_[2][kLineSlot] = {};
  unsigned slot_ = 0;     // the buffer of current_line
  // Where current_line lies in the log's block (null when it was read in
  // pieces), and the places in it where an anchor may stand.
  const char* line_in_block_ = nullptr;
  std::uint64_t places_[2] = {};
  logparse::TextSet::Hits hits_;  // the rule texts of the kind in current_line
};

// Helpers of the rules, open for tests.
namespace logparse {
// Reads a decimal number as a "%d" conversion would after the literal text
// `format` at `pos` of `text` (a blank in `format` matches any run of
// blanks, none included; blanks before the number are skipped).  False when
// the text does not match or no digit follows.  The value saturates.
bool scan_number(std::string_view text, std::size_t pos, std::string_view format, long& value);
// The file name part of a DOS path: name (8) and extension (4 with its
// dot), upper case.  Leading blanks are skipped and the path ends at the
// next blank.
std::string path_file_name(std::string_view text);
}  // namespace logparse
