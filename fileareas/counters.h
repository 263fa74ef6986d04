// Per-area exchange with FILES.BBS and the download counters.
//
//   IMPORTBBS  importbbs()       the area's own database is replaced by the
//                                contents of the FILES.BBS in its download
//                                directory (run before the area is read);
//   EXPORTBBS  exportbbs()       the area's own database is written out as
//                                that FILES.BBS (run after the area was
//                                written back);
//   BBSDL      update_counters() downloads made through the BBS, and
//   MAILERDL                     through the mailer, as the log reader left
//                                them in XUPDINFO.TEV, are added to the
//                                counters of the loaded list.
//
// The exchange switches the area copy's `storage_type` to FILES.BBS (and
// `list_file` to that listing) so that open_area / read_area / write_area
// do the format work; both are put back on every way out, an exception
// included.  Both leave the FileArea with an empty list.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class Config;
class FileArea;

// "<download_path>\FILES.BBS": the listing both directions of the exchange
// use.
std::string exchange_listing(const FileArea& fa);

// IMPORTBBS.  Nothing is done for an area kept as FILES.BBS, nor when the
// listing does not exist (it is never created here).  True when the own
// database was rewritten from the listing.
bool importbbs(FileArea& fa);

// EXPORTBBS.  Not for CD-ROM areas (an error line), nothing for an area kept
// as FILES.BBS.  True when the listing was written.
bool exportbbs(FileArea& fa);

// What update_counters() did.
struct CounterUpdate {
  // XUPDINFO.TEV could be opened: the main flow deletes it after the area
  // loop (the download-statistics flag of the run).
  bool stats_used = false;
  // Downloads added to the list.
  int counted = 0;
};

// Which records of XUPDINFO.TEV each area has counted, so that a run over
// some areas (BBSDL[3]) neither loses the downloads of the other areas nor
// counts any twice.  While XUPDINFO.TEV must stay, XUPDPOS.TEV beside it
// holds, per area, the number of its records counted from the BBS and from
// the mailer (with the file's first record, so that a new XUPDINFO.TEV is
// never read with the positions of an old one).
class DownloadLedger {
 public:
  // Records of XUPDINFO.TEV that area n has counted from `source`
  // (kFromBbsLog, kFromMailerLog).
  std::uint32_t counted(int area, int source);
  // Area n has counted every record up to `records` from the sources it
  // counted in this run; it holds until finish_area().
  void set_counted(int area, bool bbs, bool mailer, std::uint32_t records);
  // The area's list was written back (`written`): what it counted is
  // recorded; otherwise it is counted again by the next run.
  void finish_area(int area, bool written);
  // After the area loop: when no area in use still waits for records of
  // XUPDINFO.TEV (by its stored BBSDL / MAILERDL switches), the file is
  // deleted with XUPDPOS.TEV; otherwise XUPDPOS.TEV is written.  FILEAREA.TEV
  // must be open.
  void settle(Config& cfg);

 private:
  struct Done {
    std::uint32_t bbs = 0, mailer = 0;
  };
  void load();

  bool loaded_ = false;
  std::map<int, Done> done_;
  struct Pending {
    bool bbs = false, mailer = false;
    std::uint32_t records = 0;
  };
  std::map<int, Pending> pending_;
};

// BBSDL / MAILERDL on the loaded list, by the area copy's `do_bbsdl` and
// `do_mailerdl`.  Each download record of XUPDINFO.TEV raises the first
// listed, not removed entry of that name (compared without case, padding or
// a trailing dot) by one and sets its last download date to now.  With a
// ledger, the records the area counted in earlier runs are passed over and
// the ledger learns what it counted now.  The caller marks the area
// modified.
CounterUpdate update_counters(FileArea& fa, DownloadLedger* ledger = nullptr);
