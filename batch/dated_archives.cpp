#include "batch/dated_archives.h"

#include <cstdio>

#include "batch/logreader.h"
#include "core/config.h"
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

bool cut_log(std::string_view path, std::int64_t keep, LogCut& result, Utility& log,
             const std::function<void()>& copied_round) {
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
  {
    std::string block(64 * 1024, '\0');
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
  bool ok = true;
  std::int64_t copied = start;
  std::string block(64 * 1024, '\0');
  // Lines the BBS appends while the copy is made are copied too; the copy
  // ends when the log stops growing.
  for (int round = 0; ok && round < 100; ++round) {
    const std::int64_t now = in.size();
    if (now < copied) {
      log.logf(kLogMinimal, "! [ARCHIVES] '%s' became shorter while it was cut, left as it was", name.c_str());
      ok = false;
      break;
    }
    if (now == copied) break;
    if (!in.seek(copied)) ok = false;
    while (ok && copied < now) {
      const long n = in.read(block.data(), static_cast<std::size_t>(std::min<std::int64_t>(
                                                  static_cast<std::int64_t>(block.size()), now - copied)));
      if (n <= 0) {
        ok = false;
        break;
      }
      if (!out.write(block.data(), static_cast<std::size_t>(n))) {
        log.logf(kLogMinimal, "! [ARCHIVES] Unable to write '%s' - (%s), '%s' left as it was", temp.c_str(),
                 dos::err_text(out.error()), name.c_str());
        ok = false;
        break;
      }
      copied += n;
    }
    if (ok && copied_round) copied_round();
  }
  const bool closed = ok && out.flush();
  out.close();
  in.close();
  if (!closed) {
    dos::remove_file(temp);
    return false;
  }
  if (dos::Err e = dos::replace_with_temp(temp, path); e != dos::Err::ok) {
    log.logf(kLogMinimal, "! [ARCHIVES] Unable to replace '%s' - (%s)", name.c_str(), dos::err_text(e));
    dos::remove_file(temp);
    return false;
  }
  result.cut = true;
  result.removed = start;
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

void DatedArchives::size_limit(const TEV_ArchiveDef& rec) {
  const std::string file = rec.file();
  if (rec.maximum_size() == 0) {
    log_.logf(kLogMinimal, "[ARCHIVES] Warning - no maximum size set for '%s', nothing cut", file.c_str());
    return;
  }
  std::uint32_t old_first = 0, old_end = 0;
  if (!log_end_point(file, old_first, old_end)) return;  // no such file: nothing to do
  LogCut cut;
  if (!cut_log(file, static_cast<std::int64_t>(rec.maximum_size()) * 1024, cut, log_) || !cut.cut) return;
  log_.logf(kLogNormal, "[ARCHIVES] Cut %lld bytes from the front of '%s'", static_cast<long long>(cut.removed),
            file.c_str());
  adjust_log_records(file, old_first, cut);
}

void DatedArchives::adjust_log_records(const std::string& path, std::uint32_t old_first_line, const LogCut& cut) {
  std::uint32_t first = 0, end = 0;
  if (!log_end_point(path, first, end)) return;
  if (!cfg_.open_config_file(kLogs)) {
    log_.logf(kLogMinimal, "! [ARCHIVES] Unable to open '%s'", cfg_.path().c_str());
    return;
  }
  const std::string key = StrUtil::upper_ascii(path);
  for (int n = 1; n <= cfg_.count(kLogs); ++n) {
    if (!cfg_.read_config_record(kLogs, n)) continue;
    TEV_LogDef rec = cfg_.log();
    if (rec.deleted() || StrUtil::upper_ascii(rec.file_name()) != key) continue;
    // A record whose sum is not that of the log as it was would have been
    // read from the start anyway; it is left so.
    if (rec.first_line_crc() != old_first_line) continue;
    const std::int64_t pos = static_cast<std::int64_t>(rec.resume_position()) - cut.removed;
    rec.set_first_line_crc(first);
    rec.set_resume_position(pos > 0 ? static_cast<std::uint32_t>(pos) : 0);
    cfg_.log() = rec;
    if (!cfg_.write_config_record(kLogs, n))
      log_.logf(kLogMinimal, "! [ARCHIVES] Unable to write record #%d of '%s'", n, cfg_.path().c_str());
  }
  cfg_.close_config_file(kLogs);
}
