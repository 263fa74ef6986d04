/*
 * Builds text lists of the files in the file areas and writes a list of area directories for a
 * mailer. allnew() reads each list record into the buffer of the shared Config and calls one pass
 * function, which works on that buffer. Nothing is kept in memory between passes: the growing
 * temporary file and the totals saved in the record carry the state, so a pass that changes totals
 * must write the record back. The header and footer templates take their numbers from fa.totals,
 * which must therefore be set before copy_text_into_list() runs.
 */
#include "fileareas/lists.h"

#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/strutil.h"
#include "platform/dos_file.h"
#include "platform/text_file.h"
#include "templates/headers.h"

namespace {

constexpr const char* kDefaultFileLine = " @FILENAME<<<<@ @SIZE>>>>>@ @DATE@ @DLS@ @DESC@";

// Nothing is put between path and name, so the work path must end in a backslash: "C:\WORK\" and 2
// give "C:\WORK\ALL2.$$$".
std::string temp_name(const Config& cfg, int n) { return cfg.body.work_path() + "ALL" + std::to_string(n) + ".$$$"; }

// Line ends of any storage type (CR LF, CR, LF) as "\n", which the text
// writer stores as CR LF.
std::string unix_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" and not a text with an
      // empty line in it.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Storage types whose databases keep an upload date of their own.
bool keeps_upload_date(int storage) {
  return storage == kFdbRemoteAccess || storage == kFdbLora || storage == kFdbEzycom ||
         storage == kFdbTelegard302 || storage == kFdbTelegard309;
}

bool date_set(const DateTime& d) { return d.year() > 0 && d.month() >= 1 && d.day() >= 1; }

// Whether an entry belongs in a newfiles list of `age` days.
bool is_new(const FileEntry& e, const TEV_ListDef& list, int storage) {
  // The upload date counts only when the list asks for it and the storage type keeps one;
  // otherwise the file date does. The limit is inclusive: with 30 days, an entry 30 days old is
  // still new.
  const DateTime& d = list.date_to_use() == 1 && keeps_upload_date(storage) ? e.upload_date : e.file_date;
  return date_set(d) && d.age_in_days() <= list.age_days();
}

// Whether an entry is written into the list (before the age test).
bool listed(const FileEntry& e, const TEV_ListDef& list) {
  // Tested before the comment case, so a removed comment is left out as well.
  if (e.is_header() || e.is_removed()) return false;
  if (e.is_comment()) return list.include_comments() != 0;
  return !e.name.empty();
}

void open_failed(Utility& log, int n) {
  log.logf(kLogMinimal, "! [ALLNEW] Unable to open temporary file for list #%d", n);
}

// Resets the totals and starts the temporary file. A disabled list returns before the record is
// written, so its reset stays in the buffer.
void pass0(FileArea& fa, Config& cfg, int n) {
  TEV_ListDef& list = cfg.list();
  list.set_total_files(0);
  list.set_total_bytes(0);
  list.set_total_downloads(0);
  // Saved with the record below, which is how pass 1 finds a template in a list that had none.
  if (list.file_line_template().empty()) list.set_file_line_template(kDefaultFileLine);
  if (!list.enabled()) return;
  dos::TextWriter out;
  // Passing false starts the file anew, while the later passes give true to append to it.
  if (!out.open(temp_name(cfg, n), false, dos::Share::deny_all)) {
    fa.util.logf(kLogMinimal, "! [ALLNEW] Unable to create temporary file for list #%d", n);
  } else {
    copy_text_into_list(fa, out, list.main_header());
    if (!out.close()) fa.util.logf(kLogMinimal, "! [ALLNEW] Unable to write temporary file for list #%d", n);
  }
  if (!cfg.write_config_record(kLists, n)) fa.util.logf(kLogMinimal, "! [ALLNEW] Unable to write list #%d", n);
}

// Adds one area to the list: first its counts to the saved totals, then its header, entries and
// footer to the temporary file.
void pass1(FileArea& fa, Config& cfg, int n) {
  TEV_ListDef& list = cfg.list();
  if (!list.enabled() || !cfg.area_selected(fa.area_number)) return;
  // A copy, so the sums below start from the totals as they stood before this area while `list`
  // takes the new ones.
  const TEV_ListDef rec = list;  // the record this pass holds
  const bool newfiles = rec.list_type() == 1;
  const int storage = fa.area.storage_type();

  // What this list shows of the area: a newfiles list counts only the
  // files it lists.
  area_totals(fa, fa.totals);
  // The totals were refilled just above because fa.totals is shared by the lists of this pass, and
  // an earlier newfiles list may have left its smaller counts there.
  if (newfiles) {
    fa.totals.area_files = fa.totals.area_bytes = fa.totals.area_downloads = 0;
    bool any = false;
    for (FileEntry* e = fa.head; e; e = e->next) {
      // The same tests as in the writing loop below, so the counts match the files printed;
      // comments are not counted.
      if (!listed(*e, rec) || !is_new(*e, rec, storage) || e->is_comment()) continue;
      any = true;
      fa.totals.area_files += 1;
      fa.totals.area_bytes += e->size;
      fa.totals.area_downloads += e->downloads;
    }
    // Leaves before the totals and the temporary file are touched, so not even the area's header
    // appears.
    if (!any) return;  // an area without a new file is left out
  }
  // With 2 files so far and 2 in this area, the record and this area's header both show 4.
  list.set_total_files(rec.total_files() + fa.totals.area_files);
  list.set_total_bytes(rec.total_bytes() + fa.totals.area_bytes);
  list.set_total_downloads(rec.total_downloads() + fa.totals.area_downloads);
  // The area's header and footer see the list's totals so far.
  fa.totals.total_files = list.total_files();
  fa.totals.total_bytes = list.total_bytes();
  fa.totals.total_downloads = list.total_downloads();
  // The next area reads the record from disk again, so unsaved sums would be lost.
  if (!cfg.write_config_record(kLists, n)) fa.util.logf(kLogMinimal, "! [ALLNEW] Unable to write list #%d", n);

  dos::TextWriter out;
  if (!out.open(temp_name(cfg, n), true, dos::Share::deny_all)) {
    open_failed(fa.util, n);
    return;
  }
  copy_text_into_list(fa, out, rec.area_header());
  TEV_Allfiles line;
  const std::string file_line = rec.file_line_template();
  std::string text;
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (!listed(*e, rec)) continue;
    // Comments must pass the age test too, so one without a date is missing from a newfiles list.
    if (newfiles && !is_new(*e, rec, storage)) continue;
    if (e->is_comment()) {
      // One line end per line of the comment.
      text = unix_lines(e->description);
      // An empty comment becomes an empty line.
      if (text.empty() || text.back() != '\n') text += '\n';
      out.write(text);
      continue;
    }
    line.set_file(to_file_line(*e));
    text.clear();
    // Blanks are cut after expanding, since the macros may leave padding at the end of the line.
    line.expand_macros(file_line, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    text = unix_lines(text);
    if (text.empty() || text.back() != '\n') text += '\n';
    out.write(text);
  }
  copy_text_into_list(fa, out, rec.area_footer());
  if (!out.close()) fa.util.logf(kLogMinimal, "! [ALLNEW] Unable to write temporary file for list #%d", n);
}

// Finishes one list. Each step runs only if the one before it succeeded, so a failure keeps the
// files made up to then.
void pass2(FileArea& fa, Config& cfg, int n) {
  const TEV_ListDef rec = cfg.list();
  if (!rec.enabled()) return;
  // The footer shows the final sums from the record, whatever area counts `fa` holds.
  fa.totals.total_files = rec.total_files();
  fa.totals.total_bytes = rec.total_bytes();
  fa.totals.total_downloads = rec.total_downloads();
  const std::string temp = temp_name(cfg, n);
  {
    dos::TextWriter out;
    if (!out.open(temp, true, dos::Share::deny_all)) {
      open_failed(fa.util, n);
      return;
    }
    copy_text_into_list(fa, out, rec.main_footer());
    // Returning here leaves the list's text file untouched by an incomplete copy.
    if (!out.close()) {
      fa.util.logf(kLogMinimal, "! [ALLNEW] Unable to write temporary file for list #%d", n);
      return;
    }
  }
  const std::string text_name = rec.text_name();
  if (!FileUtil::copyfile(temp, text_name, &fa.util)) {
    fa.util.logf(kLogMinimal, "! [ALLNEW] Unable to copy '%s' to '%s' for list #%d", temp.c_str(), text_name.c_str(),
                 n);
    return;
  }
  // Reached only after a good copy; a failed one leaves the temporary file in the work directory.
  dos::remove_file(temp);
  if (!rec.compress()) return;
  const std::string archive = rec.archive_name();
  // A zero result is not enough: the archive must also exist, or the text would be deleted with
  // nothing in its place.
  const bool made = fa.programs.archive_add(archive, text_name, rec.archive_type()) == 0 && dos::exists(archive);
  if (!made) {
    fa.util.logf(kLogMinimal, "! [ALLNEW] Unable to archive '%s' into '%s' for list #%d", text_name.c_str(),
                 archive.c_str(), n);
    return;
  }
  // Lists that are not compressed returned above, so this setting has no effect on them.
  if (rec.delete_text()) dos::remove_file(text_name);
}

}  // namespace

void copy_text_into_list(FileArea& fa, dos::TextWriter& out, std::string_view path) {
  if (path.empty()) return;
  dos::TextReader in;
  if (!in.open(path)) {
    fa.util.logf(kLogMinimal, "! [IMPORT_TXT] Unable to open '%s'", std::string(path).c_str());
    return;
  }
  // Taken at the time of the call; `headers` gets a pointer to it, so it must live as long as
  // `headers`.
  const HeaderTotals totals = to_header_totals(fa.totals);
  TEV_Headers headers(&fa.area, &totals);
  std::string line, text;
  while (in.read_line(line)) {
    StrUtil::strip_eol(line);
    text.clear();
    headers.expand_macros(line, text);
    out.write_line(text);
  }
}

void allnew(FileArea& fa, int pass) {
  Config* cfg = run_config();
  if (!cfg || pass < 0 || pass > 2) return;
  for (int n = 1; n <= cfg->count(kLists); ++n) {
    // Fills the buffer that cfg->list() and the pass functions read, so it must come before both.
    if (!cfg->read_config_record(kLists, n)) continue;
    if (cfg->list().deleted()) continue;
    switch (pass) {
      case 0: pass0(fa, *cfg, n); break;
      case 1: pass1(fa, *cfg, n); break;
      default: pass2(fa, *cfg, n); break;
    }
  }
}

void okfile(FileArea& fa, const CommandLine& cmd) {
  fa.util.logf(kLogNormal, "[OKFILE] %s", "Generating list of requestable directories");
  const std::string* word = nullptr;
  // The search does not stop at the first match, so the last matching word wins.
  for (const std::string& w : cmd.words)
    if (w.find("OKFILE") != std::string::npos) word = &w;
  if (!word) {
    fa.util.write_log("! [OKFILE] No parameter passed on command line", kLogMinimal);
    return;
  }
  // Every digit of the word counts, in order.
  std::int64_t level = 0;
  // The cap is applied at each digit, so a long number stays at the maximum and cannot overflow
  // the 64-bit value. A word without digits gives level 0.
  for (char c : *word)
    if (c >= '0' && c <= '9') level = std::min<std::int64_t>(level * 10 + (c - '0'), 0x7FFFFFFF);

  Config* cfg = run_config();
  if (!cfg) return;
  const int mailer = cfg->body.mailer_type();
  // BinkleyTerm, Portal of Power, Xenia and McMail take a wildcard.
  const bool wildcard = mailer == 3 || mailer == 5 || mailer == 8 || mailer == 9;
  std::string text;
  for (int n = 1; n <= cfg->count(kFileAreas); ++n) {
    if (!cfg->read_config_record(kFileAreas, n)) continue;
    const TEV_FileAreaDef& a = cfg->file_area();
    if (a.deleted() || a.area_name().empty()) continue;
    // An equal level passes: 100 lists areas of level 50 and 100, but not 150.
    if (a.access_level() > level) continue;
    std::string dir = a.download_path();
    if (dir.empty()) continue;
    // Needed before the wildcard is added: "C:\B" becomes "C:\B\*.*".
    StrUtil::add_backslash(dir);
    text += dir + (wildcard ? "*.*" : "") + "\n";
  }
  const std::string path = cfg->body.okfile_name();
  if (!dos::write_text_file_atomic(path, text))
    fa.util.logf(kLogMinimal, "! [OKFILE] Unable to create '%s'", path.c_str());
}
