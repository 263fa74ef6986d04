#include "batch/dated_archives.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "batch/logreader.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/statfiles.h"
#include "core/fileutil.h"
#include "core/screen.h"
#include "core/strutil.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "platform/dos_path.h"
#include "platform/replace.h"
#include "platform/text_file.h"

namespace {

// Lines of a list file longer than this are no file names.
constexpr std::size_t kListLineMax = 126;

// The name part of a path without its extension ("D:\BBS\USAGE.LOG" -> "USAGE").
std::string base_name(const std::string& path) {
  std::string name = dos::file_part(path);
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

std::string three_digits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

bool wildcard(std::string_view path) { return path.find_first_of("*?") != std::string_view::npos; }

}  // namespace

void unique_archive_name(std::string& path) {
  if (!dos::exists(path)) return;
  const std::size_t name_at = path.size() - dos::file_part(path).size();
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < name_at) {
    dot = path.size();
    path += ".";
  }
  // The extension keeps its dot and two characters; the third is the digit.
  path.resize(std::min(path.size(), dot + 3));
  while (path.size() < dot + 3) path += '_';
  path += '0';
  for (char d = '0'; d <= '9'; ++d) {
    path.back() = d;
    if (!dos::exists(path)) return;
  }
}

std::string dated_name(const TEV_ArchiveDef& rec, const DateTime& today) {
  const int format = rec.date_format();
  if (format < 0 || format > 5) return {};
  DateTime d = today;
  d.set_date_separator('-');
  const std::string text = d.format_date(format);  // "03-05-24"
  const std::string letters = rec.first_letters();
  if (letters.empty()) return text;
  std::string digits;
  for (char c : text)
    if (c != '-') digits += c;
  return letters + digits;
}

std::string julian_name(const TEV_ArchiveDef& rec, const DateTime& today) {
  return rec.first_letters() + "-" + three_digits(today.day_of_year());
}

std::string monthly_name(const TEV_ArchiveDef& rec, const DateTime& today) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "-%02d%02d", today.month() % 100, today.year() % 100);
  return rec.first_letters() + buf;
}

namespace {

CutStepHook cut_step_hook = nullptr;

void cut_step(const char* step) {
  if (cut_step_hook) cut_step_hook(step);
}


// Copies what `in` holds from `copied` up to its present length to `out`.
// 0 when the copy is complete, 1 after an error line, 2 when the file became
// shorter (the caller says so).
int copy_grown(dos::File& in, dos::File& out, std::int64_t& copied, std::string& block, const std::string& temp,
               const std::string& name, Utility& log) {
  const std::int64_t now = in.size();
  if (now < copied) return 2;
  if (now == copied) return 0;
  if (!in.seek(copied)) return 1;
  while (copied < now) {
    const long n = in.read(block.data(), static_cast<std::size_t>(std::min<std::int64_t>(
                                             static_cast<std::int64_t>(block.size()), now - copied)));
    if (n <= 0) return 1;
    if (!out.write(block.data(), static_cast<std::size_t>(n))) {
      log.logf(kLogMinimal, "! [ARCHIVES] Unable to write '%s' - (%s), '%s' left as it was", temp.c_str(),
               dos::err_text(out.error()), name.c_str());
      return 1;
    }
    copied += n;
  }
  return 0;
}

}  // namespace

void set_cut_step_hook(CutStepHook hook) { cut_step_hook = hook; }

bool cut_log(std::string_view path, std::int64_t keep, LogCut& result, Utility& log, const CutHooks& hooks) {
  result = LogCut{};
  const std::string name(path);
  dos::File in;
  // The BBS may go on writing its log: nothing is denied to it.
  if (!in.open(path, dos::Access::read, dos::Share::deny_none)) return true;  // nothing to cut
  const std::int64_t length = in.size();
  const std::int64_t k = length - keep;
  if (k <= 0) return true;

  // The kept part starts with the first whole line at or behind the cut.
  std::int64_t start = length;
  std::string block(64 * 1024, '\0');
  {
    std::int64_t pos = k - 1;  // the byte before the cut tells whether a line begins at it
    bool found = false;
    while (!found && pos < length) {
      if (!in.seek(pos)) break;
      const long n = in.read(block.data(), block.size());
      if (n <= 0) break;
      for (long i = 0; i < n; ++i)
        if (block[static_cast<std::size_t>(i)] == '\n') {
          start = pos + i + 1;
          found = true;
          break;
        }
      pos += n;
    }
  }

  const std::string temp = dos::temp_beside(path, ".$$$");
  if (temp.empty()) {
    log.logf(kLogMinimal, "! [ARCHIVES] Unable to cut '%s' - (%s)", name.c_str(), dos::err_text(dos::Err::invalid));
    return false;
  }
  dos::File out;
  if (!out.open(temp, dos::Access::write, dos::Share::deny_none, dos::Create::create_truncate)) {
    log.logf(kLogMinimal, "! [ARCHIVES] Unable to create '%s' - (%s)", temp.c_str(), dos::err_text(out.error()));
    return false;
  }
  auto shorter = [&] {
    log.logf(kLogMinimal, "! [ARCHIVES] '%s' became shorter while it was cut, left as it was", name.c_str());
  };
  bool ok = true;
  std::int64_t copied = start;
  // Lines the BBS appends while the copy is made are copied too; the copy
  // ends when the log stops growing.
  for (int round = 0; ok && round < 100; ++round) {
    const std::int64_t before = copied;
    const int r = copy_grown(in, out, copied, block, temp, name, log);
    if (r == 2) shorter();
    ok = r == 0;
    if (!ok || copied == before) break;
    if (hooks.copied) hooks.copied();
  }
  // The kept lines are on the disk before anything may rely on them.
  if (ok) {
    if (const dos::Err e = dos::sync_to_disk(temp); e != dos::Err::ok) {
      log.logf(kLogMinimal, "! [ARCHIVES] Unable to write '%s' - (%s), '%s' left as it was", temp.c_str(),
               dos::err_text(e), name.c_str());
      ok = false;
    }
  }
  if (ok) {
    std::uint32_t end = 0;
    ok = log_end_point(temp, result.new_first_line, end);
    if (!ok)
      log.logf(kLogMinimal, "! [ARCHIVES] Unable to open '%s', '%s' left as it was", temp.c_str(), name.c_str());
  }
  if (ok) cut_step("kept lines written");
  result.removed = start;
  bool agreed = false;
  if (ok && hooks.before_replace) ok = agreed = hooks.before_replace(result);
  if (ok && agreed) {
    // What the BBS wrote while the caller got ready is kept too.  Should it
    // have changed the first line of the kept part (one that was not whole
    // yet), the caller's notes would be wrong: the log is left as it was.
    const std::int64_t before = copied;
    const int r = copy_grown(in, out, copied, block, temp, name, log);
    if (r == 2) shorter();
    ok = r == 0;
    std::uint32_t first = 0, end = 0;
    if (ok && copied != before && (!log_end_point(temp, first, end) || first != result.new_first_line)) {
      log.logf(kLogNormal, "[ARCHIVES] '%s' changed while it was cut, left as it was", name.c_str());
      ok = false;
    }
  }
  out.close();
  in.close();
  if (ok) {
    if (dos::Err e = dos::replace_with_temp(temp, path); e != dos::Err::ok) {
      log.logf(kLogMinimal, "! [ARCHIVES] Unable to replace '%s' - (%s)", name.c_str(), dos::err_text(e));
      ok = false;
    }
  }
  if (!ok) {
    // Whatever noted the cut forgets it before its kept lines go: a note
    // whose copy is gone would say the log was cut.
    if (agreed && hooks.not_replaced) hooks.not_replaced();
    dos::remove_file(temp);
    result = LogCut{};
    return false;
  }
  cut_step("log replaced");
  result.cut = true;
  return true;
}

DatedArchives::DatedArchives(Config& cfg, const DateTime& today) : cfg_(cfg), today_(today), programs_(&cfg) {}

void DatedArchives::process_dated_archives(Screen* screen, ScreenStatus* status) {
  if (screen && status) {
    status->option_text = "Processing 'Archives' records";
    screen->show_status(*status);
  }
  log_.write_log("[ARCHIVES] Processing dated archive records", kLogMinimal);
  if (!cfg_.open_config_file(kArchives)) {
    log_.logf(kLogMinimal, "! [ARCHIVES] Unable to open '%s'", cfg_.path().c_str());
    return;
  }
  const int count = cfg_.count(kArchives);
  cfg_.close_config_file(kArchives);

  for (int n = 1; n <= count; ++n) {
    bool read = cfg_.open_config_file(kArchives) && cfg_.read_config_record(kArchives, n);
    const TEV_ArchiveDef rec = cfg_.archive();
    cfg_.close_config_file(kArchives);
    if (!read) {
      log_.logf(kLogMinimal, "! [ARCHIVES] Unable to read record #%d", n);
      continue;
    }
    if (rec.deleted() || !rec.enabled()) continue;
    if (rec.day() != kDatedEveryDay && rec.day() != today_.weekday() - 1) continue;

    const std::string file = rec.file();
    if (screen && status) {
      status->area_text = "Record #" + std::to_string(n) + " - '" + file + "'";
      screen->show_status(*status);
    }
    log_.logf(kLogNormal, "Processing archive entry #%d - '%s'", n, file.c_str());
    switch (rec.type()) {
      case kDatedNormal:
        if (rec.date_format() < 0 || rec.date_format() > 5) {
          log_.logf(kLogMinimal, "! [ARCHIVES] Record #%d has the date format %d, which names no archive; skipped", n,
                    rec.date_format());
          break;
        }
        normal_or_compress(rec);
        break;
      case kDatedJulianCompress:
        normal_or_compress(rec);
        break;
      case kDatedJulianRename:
        if (!file.empty() && file[0] == '@') julian_rename_list(rec);
        else julian_rename(rec);
        break;
      case kDatedSize:
        size_limit(rec);
        break;
      default:
        break;
    }
  }
}

std::vector<std::string> DatedArchives::files_of(const std::string& field) {
  std::vector<std::string> names;
  if (!field.empty() && field[0] == '@') {
    dos::TextReader in;
    if (!in.open(std::string_view(field).substr(1), dos::Share::deny_write)) {
      log_.logf(kLogMinimal, "! [ARCHIVES] Unable to open '%s'", field.c_str() + 1);
      return {};
    }
    std::string line;
    while (in.read_line(line)) {
      StrUtil::strip_eol(line);
      StrUtil::trim_right(line);
      StrUtil::trim_left(line);
      if (line.empty()) continue;
      if (line.size() > kListLineMax) {
        log_.logf(kLogMinimal, "! [ARCHIVES] A line of '%s' is longer than %zu characters, skipped", field.c_str() + 1,
                  kListLineMax);
        continue;
      }
      names.push_back(line);
    }
  } else if (!field.empty()) {
    names.push_back(field);
  }
  std::vector<std::string> files;
  for (const std::string& name : names) {
    if (!wildcard(name)) {
      if (dos::exists(name) && !dos::is_directory(name)) files.push_back(name);
      continue;
    }
    const std::string dir = dos::dir_part(name);
    for (const dos::FindData& f : dos::find_all(name, 0)) files.push_back(dir + f.name);
  }
  return files;
}

std::int16_t DatedArchives::add_files(const std::string& archive, const std::vector<std::string>& files, int format) {
  if (files.empty()) return 1;
  std::int16_t result = 0;
  std::string batch;
  auto flush = [&] {
    if (batch.empty()) return;
    if (programs_.archive_add(archive, batch, format) != 0) result = 1;
    batch.clear();
  };
  // The archiver's argument text holds its switches and the archive too.
  const std::size_t room = ExternalPrograms::kMaxArguments > archive.size() + 60
                               ? ExternalPrograms::kMaxArguments - archive.size() - 60
                               : 0;
  for (const std::string& f : files) {
    if (!batch.empty() && batch.size() + 1 + f.size() > room) flush();
    if (!batch.empty()) batch += ' ';
    batch += f;
  }
  flush();
  return result;
}

void DatedArchives::normal_or_compress(const TEV_ArchiveDef& rec) {
  const int format = rec.format();
  const std::string name = rec.type() == kDatedNormal ? dated_name(rec, today_) : julian_name(rec, today_);
  std::string daily = FileUtil::archive_name_for(rec.archive_path() + name, format);
  unique_archive_name(daily);

  const std::vector<std::string> files = files_of(rec.file());
  if (files.empty()) {
    log_.logf(kLogNormal, "[ARCHIVES] Nothing to archive for '%s'", rec.file().c_str());
    return;
  }
  if (add_files(daily, files, format) != 0) return;
  if (rec.erase_logfile())
    for (const std::string& f : files) dos::remove_file(f);
  if (!rec.monthly()) return;
  const std::string monthly = FileUtil::archive_name_for(rec.archive_path() + monthly_name(rec, today_), format);
  if (programs_.archive_add(monthly, daily, format) == 0 && rec.erase_daily()) FileUtil::delete_matching(daily);
}

bool DatedArchives::move_to_dated_copy(const std::string& file, const std::string& copy) {
  if (!dos::exists(file)) return false;
  if (!dos::exists(copy)) {
    if (!FileUtil::copyfile(file, copy, &log_)) return false;
  } else {
    // A copy made earlier today is added to, never overwritten.
    if (dos::real_host_path(file) == dos::real_host_path(copy)) {
      log_.logf(kLogMinimal, "! [ARCHIVES] '%s' is its own dated copy, left as it is", file.c_str());
      return false;
    }
    const std::string temp = dos::temp_beside(copy, ".$$$");
    bool ok = !temp.empty();
    if (ok) {
      dos::File out;
      ok = out.open(temp, dos::Access::write, dos::Share::deny_none, dos::Create::create_truncate);
      for (const std::string& part : {copy, file}) {
        dos::File in;
        if (!ok || !in.open(part, dos::Access::read, dos::Share::deny_none)) {
          ok = false;
          break;
        }
        std::string block(64 * 1024, '\0');
        for (;;) {
          const long n = in.read(block.data(), block.size());
          if (n < 0 || (n > 0 && !out.write(block.data(), static_cast<std::size_t>(n)))) ok = false;
          if (n <= 0 || !ok) break;
        }
      }
      ok = ok && out.flush();
      out.close();
      ok = ok && dos::replace_with_temp(temp, copy) == dos::Err::ok;
      if (!ok) dos::remove_file(temp);
    }
    if (!ok) {
      log_.logf(kLogMinimal, "! [ARCHIVES] Unable to add '%s' to '%s'", file.c_str(), copy.c_str());
      return false;
    }
  }
  dos::remove_file(file);
  return true;
}

void DatedArchives::julian_rename(const TEV_ArchiveDef& rec) {
  const std::string file = rec.file();
  const std::string copy = rec.archive_path() + base_name(file) + "." + three_digits(today_.day_of_year());
  if (!move_to_dated_copy(file, copy)) return;
  if (!rec.monthly()) return;
  const int format = rec.format();
  const std::string monthly = FileUtil::archive_name_for(rec.archive_path() + monthly_name(rec, today_), format);
  if (programs_.archive_add(monthly, copy, format) == 0 && rec.erase_daily()) FileUtil::delete_matching(copy);
}

void DatedArchives::julian_rename_list(const TEV_ArchiveDef& rec) {
  std::vector<std::string> copies;
  for (const std::string& file : files_of(rec.file())) {
    // The copy stays in the file's own directory.
    const std::string copy = dos::dir_part(file) + base_name(file) + "." + three_digits(today_.day_of_year());
    if (move_to_dated_copy(file, copy)) copies.push_back(copy);
  }
  if (!rec.monthly() || copies.empty()) return;
  const int format = rec.format();
  const std::string archive =
      FileUtil::archive_name_for(rec.archive_path() + rec.first_letters() + "-" + three_digits(today_.day_of_year()),
                                 format);
  if (add_files(archive, copies, format) == 0 && rec.erase_logfile())
    for (const std::string& c : copies) dos::remove_file(c);
}

namespace {

// TMPCUT.TEV: text lines, each field behind a tab, ended by a line with the
// CRC-32 of everything before it.
constexpr std::string_view kNoteMagic = "TEVCUT 1\n";
constexpr std::size_t kNoteMax = 1 << 20;

struct CutNote {
  struct Move {
    int record = 0;
    std::uint32_t from = 0, to = 0;  // the resume position before and after
  };
  std::string log;  // as its LOGS.TEV records name it
  std::int64_t removed = 0;
  std::uint32_t old_first_line = 0, new_first_line = 0;
  std::vector<Move> moves;
};

std::string note_path(const Config& cfg) { return stat_file_path(cfg.body, kCutNoteFile); }

std::string encode_note(const CutNote& note) {
  std::string out(kNoteMagic);
  char line[96];
  out += "LOG\t" + note.log + "\n";
  std::snprintf(line, sizeof line, "CUT\t%lld\t%08X\t%08X\n", static_cast<long long>(note.removed),
                static_cast<unsigned>(note.old_first_line), static_cast<unsigned>(note.new_first_line));
  out += line;
  for (const CutNote::Move& m : note.moves) {
    std::snprintf(line, sizeof line, "RECORD\t%d\t%u\t%u\n", m.record, static_cast<unsigned>(m.from),
                  static_cast<unsigned>(m.to));
    out += line;
  }
  std::snprintf(line, sizeof line, "END\t%08X\n", static_cast<unsigned>(Crc32::crc32_block(out.data(), out.size())));
  return out + line;
}

// Splits "NAME\tA\tB..." into its fields.
std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> f;
  for (std::size_t b = 0;;) {
    const std::size_t tab = line.find('\t', b);
    f.emplace_back(line.substr(b, tab == std::string_view::npos ? std::string_view::npos : tab - b));
    if (tab == std::string_view::npos) return f;
    b = tab + 1;
  }
}

bool number_of(const std::string& text, int base, unsigned long long max, unsigned long long& v) {
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoull(text.c_str(), &end, base);
  return errno == 0 && *end == '\0' && text[0] != '-' && text[0] != '+' && v <= max;
}

bool decode_note(std::string_view bytes, CutNote& note) {
  note = CutNote{};
  if (!bytes.starts_with(kNoteMagic)) return false;
  const std::size_t end_at = bytes.rfind("END\t");
  if (end_at == std::string_view::npos || bytes.back() != '\n') return false;
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08X", static_cast<unsigned>(Crc32::crc32_block(bytes.data(), end_at)));
  if (bytes.substr(end_at) != "END\t" + std::string(sum) + "\n") return false;
  bool have_log = false, have_cut = false;
  for (std::size_t b = kNoteMagic.size(); b < end_at;) {
    const std::size_t nl = bytes.find('\n', b);
    const std::vector<std::string> f = fields_of(bytes.substr(b, nl - b));
    b = nl + 1;
    unsigned long long v[3] = {};
    if (f[0] == "LOG" && f.size() == 2 && !f[1].empty() && !have_log) {
      note.log = f[1];
      have_log = true;
    } else if (f[0] == "CUT" && f.size() == 4 && !have_cut && number_of(f[1], 10, INT64_MAX, v[0]) &&
               number_of(f[2], 16, UINT32_MAX, v[1]) && number_of(f[3], 16, UINT32_MAX, v[2])) {
      note.removed = static_cast<std::int64_t>(v[0]);
      note.old_first_line = static_cast<std::uint32_t>(v[1]);
      note.new_first_line = static_cast<std::uint32_t>(v[2]);
      have_cut = true;
    } else if (f[0] == "RECORD" && f.size() == 4 && number_of(f[1], 10, INT32_MAX, v[0]) && v[0] > 0 &&
               number_of(f[2], 10, UINT32_MAX, v[1]) && number_of(f[3], 10, UINT32_MAX, v[2])) {
      note.moves.push_back({static_cast<int>(v[0]), static_cast<std::uint32_t>(v[1]), static_cast<std::uint32_t>(v[2])});
    } else {
      return false;
    }
  }
  return have_log && have_cut;
}

// Written beside itself and renamed into place, so it is whole or absent.
dos::Err write_note(const std::string& path, const CutNote& note) {
  const std::string bytes = encode_note(note);
  const std::string temp = dos::temp_beside(path, ".$$$");
  if (temp.empty()) return dos::Err::invalid;
  dos::File f;
  dos::Err e = dos::Err::ok;
  if (!f.open(temp, dos::Access::write, dos::Share::deny_all, dos::Create::create_truncate) || !f.write(bytes))
    e = f.error() == dos::Err::ok ? dos::Err::io : f.error();
  f.close();
  if (e == dos::Err::ok) e = dos::replace_with_temp(temp, path);
  if (e != dos::Err::ok) dos::remove_file(temp);
  return e;
}

// The sum and the position as a record holds them, in its byte order (the
// sum lies right before the position).
std::array<unsigned char, 8> sum_and_position(std::uint32_t sum, std::uint32_t pos) {
  std::array<unsigned char, 8> b{};
  for (int i = 0; i < 4; ++i) {
    b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(sum >> (8 * i));
    b[static_cast<std::size_t>(4 + i)] = static_cast<unsigned char>(pos >> (8 * i));
  }
  return b;
}

enum class RecordState { other, before, partly, after };

// Where a record stands in a move: as before the cut, moved, or moved over
// its first bytes only (a write of the record cut short leaves the new bytes
// in front and the old ones behind).
RecordState state_of(const TEV_LogDef& rec, const CutNote& note, const CutNote::Move& m) {
  const auto now = sum_and_position(rec.first_line_crc(), rec.resume_position());
  const auto before = sum_and_position(note.old_first_line, m.from);
  const auto after = sum_and_position(note.new_first_line, m.to);
  if (now == after) return RecordState::after;
  if (now == before) return RecordState::before;
  std::size_t t = 0;
  while (t < now.size() && now[t] == after[t]) ++t;
  for (std::size_t i = t; i < now.size(); ++i)
    if (now[i] != before[i]) return RecordState::other;
  return RecordState::partly;
}

// Hands LOGS.TEV, which `cfg` has open, to the disk.
dos::Err sync_logs_tev(Config& cfg) { return dos::sync_to_disk(cfg.config_dir() + record_kind_info(kLogs)->file); }

// Moves the records the note names; LOGS.TEV must be open.  False (after an
// error line) when a record could not be written or the file not synced.
bool move_records(Config& cfg, const CutNote& note, Utility& log) {
  bool ok = true;
  const int count = cfg.count(kLogs);
  std::vector<bool> taken(static_cast<std::size_t>(count) + 1, false);
  const std::string key = StrUtil::upper_ascii(note.log);
  for (const CutNote::Move& m : note.moves) {
    // The record is looked for by its log too, in case the records were
    // renumbered meanwhile.
    for (int k = 0; k < count; ++k) {
      const int n = (m.record - 1 + k) % count + 1;
      if (taken[static_cast<std::size_t>(n)] || !cfg.read_config_record(kLogs, n)) continue;
      TEV_LogDef rec = cfg.log();
      if (rec.deleted() || StrUtil::upper_ascii(rec.file_name()) != key) continue;
      const RecordState state = state_of(rec, note, m);
      if (state == RecordState::other) continue;
      taken[static_cast<std::size_t>(n)] = true;
      if (state == RecordState::after) break;
      rec.set_first_line_crc(note.new_first_line);
      rec.set_resume_position(m.to);
      cfg.log() = rec;
      if (!cfg.write_config_record(kLogs, n)) {
        log.logf(kLogMinimal, "! [ARCHIVES] Unable to write record #%d of '%s'", n, cfg.path().c_str());
        ok = false;
      }
      cut_step("record moved");
      break;
    }
  }
  if (ok) {
    if (const dos::Err e = sync_logs_tev(cfg); e != dos::Err::ok) {
      log.logf(kLogMinimal, "! [ARCHIVES] Unable to write '%s' - (%s)", cfg.path().c_str(), dos::err_text(e));
      ok = false;
    }
  }
  if (ok) cut_step("records on the disk");
  return ok;
}

bool remove_note(const std::string& path, Utility& log) {
  const dos::Err e = dos::remove_file(path);
  if (e != dos::Err::ok && e != dos::Err::not_found) {
    log.logf(kLogMinimal, "! [ARCHIVES] Unable to delete '%s' - (%s)", path.c_str(), dos::err_text(e));
    return false;
  }
  cut_step("note removed");
  return true;
}

// Whether the log reader has a position of `log` still to store (a run
// could not write it to LOGS.TEV): it would be stored over a record the cut
// moved, as if the log had not been cut.
bool reading_not_stored(const Config& cfg, const std::string& log) {
  LogReader::State state;
  return LogReader::read_state(stat_file_path(cfg.body, "READLOGS.TEV"), state) &&
         state.phase == LogReader::State::kStoring && StrUtil::upper_ascii(state.log_name) == StrUtil::upper_ascii(log);
}

}  // namespace

bool finish_log_cut(Config& cfg, Utility& log) {
  const std::string path = note_path(cfg);
  if (!dos::exists(path)) return true;
  std::string bytes;
  {
    dos::File f;
    if (!f.open(path, dos::Access::read, dos::Share::deny_write)) {
      log.logf(kLogMinimal, "! [ARCHIVES] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(f.error()));
      return false;
    }
    char buf[4096];
    for (long n; bytes.size() <= kNoteMax && (n = f.read(buf, sizeof buf)) > 0;)
      bytes.append(buf, static_cast<std::size_t>(n));
  }
  CutNote note;
  if (!decode_note(bytes, note)) {
    log.logf(kLogMinimal, "! [ARCHIVES] '%s' is damaged; dropped", path.c_str());
    return remove_note(path, log);
  }
  // The kept lines were put in place when their copy is gone and the log
  // begins with them.  Otherwise the log is as it was, or was begun anew
  // since: its records are right as they stand.
  const std::string temp = dos::temp_beside(note.log, ".$$$");
  std::uint32_t first = 0, end = 0;
  const bool replaced = !temp.empty() && !dos::exists(temp) && log_end_point(note.log, first, end) &&
                        first == note.new_first_line;
  if (replaced) {
    if (!cfg.open_config_file(kLogs)) {
      log.logf(kLogMinimal, "! [ARCHIVES] Unable to open '%s'", cfg.path().c_str());
      return false;
    }
    const bool moved = move_records(cfg, note, log);
    cfg.close_config_file(kLogs);
    if (!moved) return false;
  }
  if (!remove_note(path, log)) return false;
  // A copy that never got in place goes after the note that names it.
  if (!temp.empty() && dos::exists(temp)) dos::remove_file(temp);
  return true;
}

void DatedArchives::size_limit(const TEV_ArchiveDef& rec) {
  const std::string file = rec.file();
  if (rec.maximum_size() == 0) {
    log_.logf(kLogMinimal, "[ARCHIVES] Warning - no maximum size set for '%s', nothing cut", file.c_str());
    return;
  }
  // The note of an earlier cut that could not be finished is not
  // overwritten.
  if (!finish_log_cut(cfg_, log_)) {
    log_.logf(kLogMinimal, "! [ARCHIVES] '%s' not cut: the last cut of a log is not finished", file.c_str());
    return;
  }
  if (reading_not_stored(cfg_, file)) {
    log_.logf(kLogNormal, "[ARCHIVES] '%s' not cut: the position of its last reading is not stored yet", file.c_str());
    return;
  }
  CutNote note;
  note.log = file;
  std::uint32_t end = 0;
  if (!log_end_point(file, note.old_first_line, end)) return;  // no such file: nothing to do
  const std::string path = note_path(cfg_);
  bool noted = false;

  CutHooks hooks;
  // LOGS.TEV stays open, denying writes to others, from the records taken
  // for the note until they are moved.
  hooks.before_replace = [&](const LogCut& pending) {
    if (!cfg_.open_config_file(kLogs)) {
      log_.logf(kLogMinimal, "! [ARCHIVES] Unable to open '%s', '%s' left as it was", cfg_.path().c_str(),
                file.c_str());
      return false;
    }
    note.removed = pending.removed;
    note.new_first_line = pending.new_first_line;
    const std::string key = StrUtil::upper_ascii(file);
    for (int n = 1; n <= cfg_.count(kLogs); ++n) {
      if (!cfg_.read_config_record(kLogs, n)) continue;
      const TEV_LogDef r = cfg_.log();
      if (r.deleted() || StrUtil::upper_ascii(r.file_name()) != key) continue;
      // A record whose sum is not that of the log as it was would have been
      // read from the start anyway; it is left so.
      if (r.first_line_crc() != note.old_first_line) continue;
      const std::int64_t pos = static_cast<std::int64_t>(r.resume_position()) - note.removed;
      note.moves.push_back({n, r.resume_position(), pos > 0 ? static_cast<std::uint32_t>(pos) : 0});
    }
    if (note.moves.empty()) return true;  // nothing to move
    if (dos::Err e = write_note(path, note); e != dos::Err::ok) {
      log_.logf(kLogMinimal, "! [ARCHIVES] Unable to write '%s' - (%s), '%s' left as it was", path.c_str(),
                dos::err_text(e), file.c_str());
      cfg_.close_config_file(kLogs);
      return false;
    }
    noted = true;
    cut_step("note written");
    return true;
  };
  hooks.not_replaced = [&] {
    if (noted) dos::remove_file(path);
    noted = false;
    cfg_.close_config_file(kLogs);
  };
  LogCut cut;
  const bool cut_ok = cut_log(file, static_cast<std::int64_t>(rec.maximum_size()) * 1024, cut, log_, hooks);
  if (cut_ok && cut.cut)
    log_.logf(kLogNormal, "[ARCHIVES] Cut %lld bytes from the front of '%s'", static_cast<long long>(cut.removed),
              file.c_str());
  // LOGS.TEV is still open since the note was taken.  When the records
  // cannot all be moved the note stays: the next run moves what is left.
  if (cut_ok && cut.cut && noted && move_records(cfg_, note, log_)) remove_note(path, log_);
  cfg_.close_config_file(kLogs);
}
