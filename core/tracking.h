// TRACKING.TEV: one 10-byte record per file path that the file-area tasks
// have worked on, telling which kinds of work are already done.
//
// The file sits in the system directory, has no header, and record n is at
// byte (n - 1) * 10.  A record is never removed.  The key is the CRC-32 of
// the file's full DOS path in its upper-cased, complemented form, so the
// same path in any letter case finds the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codec.h"

// Flags of work already done on a file (editor labels in brackets).
enum TrackingFlag : std::uint8_t {
  kTrackVirusScanned = 0x01,  // Virus Scan
  kTrackImportDiz = 0x02,     // Import DIZ: description taken from FILE_ID.DIZ
  kTrackExportDiz = 0x04,     // Export DIZ: description written to FILE_ID.DIZ
  kTrackComment = 0x08,       // Comments: archive comment added
  kTrackRearchived = 0x10,    // Rearchive
};

class TEV_FileTracking : public codec::Record {
 public:
  static constexpr std::size_t kSize = 10;
  struct Off {
    static constexpr std::size_t key = 0;        // uint32: CRC-32 of the path
    static constexpr std::size_t record_no = 4;  // uint32: place in the file, from 1
    static constexpr std::size_t flags = 8;      // uint8: TrackingFlag bits
    static constexpr std::size_t reserved = 9;   // uint8: zero
  };
  TEV_FileTracking() : codec::Record(kSize) {}

  std::uint32_t key() const { return u32(Off::key); }
  void set_key(std::uint32_t v) { set_u32(Off::key, v); }
  std::uint32_t record_no() const { return u32(Off::record_no); }
  void set_record_no(std::uint32_t v) { set_u32(Off::record_no, v); }
  std::uint8_t flags() const { return u8(Off::flags); }
  void set_flags(std::uint8_t v) { set_u8(Off::flags, v); }
};

// Full path of TRACKING.TEV: the run configuration's system path followed by
// the file name ("" when there is no run configuration).
std::string tracking_file_path();

// Finds the record of a file (full DOS path), or appends a new one with no
// flags.  The record lives in one static buffer that the next call
// overwrites; callers change its flags and hand it to
// update_tracking_entry().  When TRACKING.TEV cannot be opened or the new
// record cannot be written, the buffer is all zero (record number 0).
//
// The file is opened, denying all sharing, for every call.  Its keys are
// read once into an index in memory, which the appends and updates made
// here keep in step; when the file's size, times or identity changed behind
// it (another run appended, the editor changed flags, the file was
// replaced), the file is read again.  A found record is always read from
// its place in the file.
TEV_FileTracking& find_tracking_entry(std::string_view file_path);

// Writes a record back at its place.  A record number below 1, or one that
// lies beyond the end of the file, writes nothing; a file that cannot be
// opened is left alone.  1 when written.
int update_tracking_entry(const TEV_FileTracking& rec);

// Holds TRACKING.TEV open, denying all sharing, for a stretch of work (the
// archive pass of an area): while a hold lives, the look-ups and updates use
// its open file instead of opening, locking and checking the file for each
// call.  Other programs keep the sharing rules of the file: they cannot
// open it until the hold ends.  Holds nest; the outermost one opens and
// closes the file.  When the file cannot be opened, the calls open it
// themselves as without a hold.
class TrackingHold {
 public:
  TrackingHold();
  ~TrackingHold();
  TrackingHold(const TrackingHold&) = delete;
  TrackingHold& operator=(const TrackingHold&) = delete;
};

// How many records find_tracking_entry() has read from TRACKING.TEV in this
// process: every record of each whole read of the file, and one for each
// record found.  Tests use it to see that look-ups do not scan the file.
std::uint64_t tracking_records_read();
