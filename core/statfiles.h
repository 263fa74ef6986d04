// The statistics files of the system directory.
//
// The log reader appends to them; the download counters, the user messages
// and the bulletins read them later in the same run or in a later one.  Each
// binary file holds raw little-endian records one after another; DOORINFO.TEV
// is a text file with one log line per door or shell event.
//
//   XUPDINFO.TEV  TEV_XferInfo  BBS and mailer transfers
//   XBULINFO.TEV  TEV_XferInfo  BBS transfers only
//   CALLINFO.TEV  TEV_CallInfo  one per call in a BBS log
//   USERINFO.TEV  TEV_UserInfo  one per call in a BBS log
//   MSGBINFO.TEV  TEV_MsgbInfo  message areas read and messages posted
//   DOORINFO.TEV  text          door and shell lines
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec.h"
#include "platform/dos_file.h"
#include "platform/text_file.h"

class TEV_Config;

inline constexpr const char* kXferUpdFile = "XUPDINFO.TEV";
inline constexpr const char* kXferBulFile = "XBULINFO.TEV";
inline constexpr const char* kCallInfoFile = "CALLINFO.TEV";
inline constexpr const char* kUserInfoFile = "USERINFO.TEV";
inline constexpr const char* kMsgbInfoFile = "MSGBINFO.TEV";
inline constexpr const char* kDoorInfoFile = "DOORINFO.TEV";

// The full name of a statistics file: the system directory and `name`.
std::string stat_file_path(const TEV_Config& body, std::string_view name);

// Values of TEV_XferInfo::kind and TEV_MsgbInfo::kind: the event codes of
// the log lines they come from.
enum StatKind : std::int16_t {
  kStatUpload = 2,
  kStatDownload = 3,
  kStatAreaRead = 4,
  kStatMsgPosted = 5,
};
// Values of TEV_XferInfo::source.
enum StatSource : std::int16_t { kFromBbsLog = 0, kFromMailerLog = 1 };

// 55 bytes: one file transfer.
class TEV_XferInfo : public codec::Record {
 public:
  static constexpr std::size_t kSize = 55;
  struct Off {
    static constexpr std::size_t user_name = 0, file_name = 36, kind = 49, source = 51, speed = 53;
  };
  struct Width {
    static constexpr std::size_t user_name = 36, file_name = 13;
  };
  TEV_XferInfo() : codec::Record(kSize) {}

  // The caller; empty for a mailer transfer.
  std::string user_name() const { return str(Off::user_name, Width::user_name); }
  void set_user_name(std::string_view v) { set_str(Off::user_name, Width::user_name, v); }
  // Name and extension, upper case.
  std::string file_name() const { return str(Off::file_name, Width::file_name); }
  void set_file_name(std::string_view v) { set_str(Off::file_name, Width::file_name, v); }
  // kStatUpload or kStatDownload.
  std::int16_t kind() const { return i16(Off::kind); }
  void set_kind(std::int16_t v) { set_i16(Off::kind, v); }
  // kFromBbsLog or kFromMailerLog.
  std::int16_t source() const { return i16(Off::source); }
  void set_source(std::int16_t v) { set_i16(Off::source, v); }
  // The call's connect speed; 0 for a mailer transfer or a local call.
  std::uint16_t speed() const { return u16(Off::speed); }
  void set_speed(std::uint16_t v) { set_u16(Off::speed, v); }
};

// 38 bytes: one call.
class TEV_CallInfo : public codec::Record {
 public:
  static constexpr std::size_t kSize = 38;
  struct Off {
    static constexpr std::size_t user_name = 0, speed = 36;
  };
  struct Width {
    static constexpr std::size_t user_name = 36;
  };
  TEV_CallInfo() : codec::Record(kSize) {}

  std::string user_name() const { return str(Off::user_name, Width::user_name); }
  void set_user_name(std::string_view v) { set_str(Off::user_name, Width::user_name, v); }
  std::uint16_t speed() const { return u16(Off::speed); }
  void set_speed(std::uint16_t v) { set_u16(Off::speed, v); }
};

// 42 bytes: what one call did.
class TEV_UserInfo : public codec::Record {
 public:
  static constexpr std::size_t kSize = 42;
  struct Off {
    static constexpr std::size_t user_name = 0, new_user = 36, uploaded = 38, dropped_carrier = 40;
  };
  struct Width {
    static constexpr std::size_t user_name = 36;
  };
  TEV_UserInfo() : codec::Record(kSize) {}

  std::string user_name() const { return str(Off::user_name, Width::user_name); }
  void set_user_name(std::string_view v) { set_str(Off::user_name, Width::user_name, v); }
  // 1 when the call created a new user.
  std::int16_t new_user() const { return i16(Off::new_user); }
  void set_new_user(std::int16_t v) { set_i16(Off::new_user, v); }
  // 1 when the caller uploaded a file.
  std::int16_t uploaded() const { return i16(Off::uploaded); }
  void set_uploaded(std::int16_t v) { set_i16(Off::uploaded, v); }
  // 1 when the call ended by a carrier loss that counts.
  std::int16_t dropped_carrier() const { return i16(Off::dropped_carrier); }
  void set_dropped_carrier(std::int16_t v) { set_i16(Off::dropped_carrier, v); }
};

// 4 bytes: one message area read or one message posted.
class TEV_MsgbInfo : public codec::Record {
 public:
  static constexpr std::size_t kSize = 4;
  struct Off {
    static constexpr std::size_t kind = 0, area = 2;
  };
  TEV_MsgbInfo() : codec::Record(kSize) {}

  // kStatAreaRead or kStatMsgPosted.
  std::int16_t kind() const { return i16(Off::kind); }
  void set_kind(std::int16_t v) { set_i16(Off::kind, v); }
  // The area number as the log gives it, or the MSGAREA.TEV record number
  // where the area was found by its name.
  std::int16_t area() const { return i16(Off::area); }
  void set_area(std::int16_t v) { set_i16(Off::area, v); }
};

// A statistics file opened for appending, denying writes to others.  What
// is appended is gathered and written in blocks; flush() writes the rest and
// sync() also puts it on the disk.  For a reading that must be undone
// (a failed write, or a run killed before its log position was stored) the
// file is cut back with cut_to() to the length it had before.
class StatSink {
 public:
  StatSink() = default;
  ~StatSink() { close(); }
  StatSink(const StatSink&) = delete;
  StatSink& operator=(const StatSink&) = delete;

  // Writes the gathered bytes and closes the file; false when a write
  // failed.
  bool close();
  bool is_open() const { return file_.is_open(); }
  dos::Err error() const { return error_; }
  // Writes the gathered bytes; false when that failed (they are dropped).
  bool flush();
  // flush() and the file's data on the disk.
  bool sync();
  // The length of the file with everything gathered written (-1 when it is
  // closed or the length cannot be told).
  std::int64_t length();
  // Drops what is gathered and cuts the file to `length` when it is longer;
  // appending goes on there.  Clears the error.
  bool cut_to(std::int64_t length);

 protected:
  // Opens or creates `path`; appending starts at `start(size)`.
  bool open_at_end(std::string_view path, std::int64_t (*start)(std::int64_t size, dos::File& f, std::size_t unit),
                   std::size_t unit);
  bool add(std::string_view bytes);

  dos::File file_;
  dos::Err error_ = dos::Err::ok;
  std::string pending_;
};

// One binary statistics file.  An existing file is never truncated on open:
// records are added behind the last whole record (a cut record left at the
// end by an earlier failure is overwritten, so later records stay aligned).
class StatFile : public StatSink {
 public:
  // Opens or creates `path` for records of `record_size` bytes.
  bool open(std::string_view path, std::size_t record_size);
  // Adds one record of the file's size; false when the file is closed, the
  // size is wrong or writing the gathered records failed (they are then
  // dropped).
  bool append(const codec::Record& rec);
  // Adds whole records given as their bytes (a multiple of the size).
  bool append_bytes(std::string_view bytes);

 private:
  std::size_t record_size_ = 0;
};

// DOORINFO.TEV, a text file: each line is added with a CR LF.  A Ctrl-Z
// that closes an existing file is dropped first, as a DOS text append does.
class DoorInfoFile : public StatSink {
 public:
  bool open(std::string_view path);
  // The line and a line end (CR LF).  A log line never holds a line end of
  // its own.
  bool append_line(std::string_view line);
  // Adds lines already ended (what append_line would have added).
  bool append_bytes(std::string_view bytes) { return add(bytes); }
};

// Reads every whole record of a statistics file (a cut record at the end is
// left out).  False when the file cannot be opened; `out` is then empty.
template <class R>
bool read_stat_records(std::string_view path, std::vector<R>& out) {
  out.clear();
  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) return false;
  R rec;
  while (f.read_exact(rec.data(), rec.size())) out.push_back(rec);
  return true;
}
