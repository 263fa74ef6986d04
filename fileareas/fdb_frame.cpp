// The file-database frame shared by every storage type: dispatch, opening
// with backups and creation of missing files, rewriting beside the old
// files, the read loop's bookkeeping and the uploader replacement.
#include "fileareas/fdb_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#include "core/config.h"
#include "core/fileutil.h"
#include "platform/dos_path.h"
#include "platform/replace.h"
#include "platform/text_file.h"

namespace fdb {

namespace {


void upper_ascii(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads until n bytes or the end of the file.
std::size_t read_full(dos::File& f, void* buf, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(buf);
  std::size_t got = 0;
  while (got < n) {
    long r = f.read(p + got, n - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// A name of REPLACE.CTL or an uploader as they are compared: upper-cased,
// without the blanks and tabs around it.
std::string replace_key(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  std::string out(s);
  upper_ascii(out);
  return out;
}

// REPLACE.CTL: uploaders listed there (and empty ones) become the sysop.
// The file names one uploader per line, and an uploader is replaced only by
// a line that names it whole (the uploaders "Ed" and "E" are not
// "Ed Smith").
void replace_uploaders(FileArea& fa) {
  const TEV_Config& body = config_body();
  std::string text;
  if (!dos::read_text_file(body.system_path() + "REPLACE.CTL", text)) return;
  if (!body.replace_uploader()) return;
  std::unordered_set<std::string> names;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string key = replace_key(std::string_view(text).substr(at, end - at));
    if (!key.empty()) names.insert(std::move(key));
    at = end + 1;
  }
  const std::string sysop = body.alias_system() ? body.sysop_alias() : body.sysop_name();
  for (FileEntry* e = fa.head; e; e = e->next) {
    const std::string up = replace_key(e->uploader);
    if (up.empty() || names.count(up)) e->uploader = sysop;
  }
}

}  // namespace

FdbFile& slot(FileArea& fa, Slot s) {
  switch (s) {
    case Slot::filesbbs:
      return fa.filesbbs_file;
    case Slot::main:
      return fa.main_file;
    case Slot::index:
      return fa.index_file;
    case Slot::text:
      break;
  }
  return fa.text_file;
}

const StorageOps* storage_ops(int type) {
  switch (type) {
    case kFdbRemoteAccess:
      return &kRemoteAccessOps;
    case kFdbConcord:
      return &kConcordOps;
    case kFdbFilesBbs:
      return &kFilesBbsOps;
    case kFdbLora:
      return &kLoraOps;
    case kFdbEzycom:
      return &kEzycomOps;
    case kFdbTelegard302:
      return &kTelegard302Ops;
    case kFdbTelegard309:
      return &kTelegard309Ops;
    default:
      return nullptr;
  }
}

const TEV_Config& config_body() {
  static const TEV_Config kEmpty;
  const Config* cfg = run_config();
  return cfg ? cfg->body : kEmpty;
}

int database_number(const FileArea& fa) {
  return config_body().bbs_type() == kBbsRemoteAccess252 ? fa.area.bbs_area() : fa.area_number;
}

std::string temp_name(std::string_view path) { return std::string(path) + ".$$$"; }

std::string journal_name(std::string_view path) { return std::string(path) + ".$$J"; }

bool open_file(FdbFile& f, std::string_view path, bool rewrite) {
  f.path = std::string(path);
  f.temp_path.clear();
  f.failed = false;
  f.error = dos::Err::ok;
  if (!rewrite) {
    if (f.file.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) return true;
    f.error = f.file.error();
    return false;
  }
  // Rewriting: the old file must be one that could be opened for writing
  // (not read-only, not locked against writers), as it would be replaced in
  // place.
  if (dos::exists(path)) {
    int attrs = dos::get_attributes(path);
    if (attrs >= 0 && (attrs & (dos::attr_readonly | dos::attr_directory))) {
      f.error = dos::Err::access;
      return false;
    }
    dos::File probe;
    if (!probe.open(path, dos::Access::write, dos::Share::deny_none, dos::Create::open_existing)) {
      f.error = probe.error();
      return false;
    }
  }
  // Beside the file a symbolic link names, so that it can be renamed over
  // that file.
  std::string temp = dos::temp_beside(path, ".$$$");
  if (temp.empty()) temp = temp_name(path);
  if (!f.file.open(temp, dos::Access::read_write, dos::Share::deny_none, dos::Create::create_truncate)) {
    f.error = f.file.error();
    return false;
  }
  f.temp_path = temp;
  return true;
}

void close_file(FileArea& fa, FdbFile& f, bool discard) {
  if (!f.is_open()) {
    f.drop_buffer();
    f.temp_path.clear();
    f.failed = false;
    return;
  }
  if (!f.temp_path.empty() && !discard) f.flush();
  f.drop_buffer();
  f.file.close();
  if (!f.temp_path.empty()) {
    if (f.failed) fa.util.logf(kLogMinimal, "? [WRITE_AREA] Error writing '%s', file left as it was", f.path.c_str());
    if (discard || f.failed) {
      dos::remove_file(f.temp_path);
    } else if (dos::Err err = dos::replace_with_temp(f.temp_path, f.path); err != dos::Err::ok) {
      fa.util.logf(kLogMinimal, "? [WRITE_AREA] Error replacing '%s' - (%s)", f.path.c_str(), dos::err_text(err));
      dos::remove_file(f.temp_path);
    }
  }
  f.temp_path.clear();
  f.failed = false;
}

void close_database(FileArea& fa) {
  FdbFile* const all[] = {&fa.filesbbs_file, &fa.main_file, &fa.index_file, &fa.text_file};
  // A rewrite is put in place only when every file of it was written whole.
  bool failed = false;
  std::vector<FdbFile*> rewritten;
  for (FdbFile* f : all) {
    if (!f->is_open() || f->temp_path.empty()) continue;
    rewritten.push_back(f);
    if (!f->flush()) failed = true;
  }
  if (failed || rewritten.size() < 2) {
    for (FdbFile* f : all) close_file(fa, *f, failed);
    return;
  }
  // Several files that belong together: all of them are replaced, or none.
  std::vector<dos::Replacement> set;
  for (FdbFile* f : all) {
    if (!f->is_open() || f->temp_path.empty()) {
      close_file(fa, *f);
      continue;
    }
    f->drop_buffer();
    f->file.close();
    set.push_back({f->temp_path, f->path});
  }
  const std::string journal = journal_name(rewritten.front()->path);
  if (dos::Err err = dos::replace_all(journal, set); err != dos::Err::ok) {
    if (dos::exists(journal)) {
      // Some files may be in place already: the journal stays, and the next
      // open of the area completes the rewrite.
      fa.util.logf(kLogMinimal, "? [WRITE_AREA] Error replacing '%s' - (%s), completed when next opened",
                   rewritten.front()->path.c_str(), dos::err_text(err));
    } else {
      fa.util.logf(kLogMinimal, "? [WRITE_AREA] Error replacing '%s' - (%s), files left as they were",
                   rewritten.front()->path.c_str(), dos::err_text(err));
      for (const dos::Replacement& r : set) dos::remove_file(r.temp);
    }
  }
  for (FdbFile* f : rewritten) {
    f->temp_path.clear();
    f->failed = false;
  }
}

bool recover_database(FileArea& fa, const std::vector<DbFile>& files) {
  for (const DbFile& d : files) {
    if (d.slot != Slot::main) continue;
    const dos::Err err = dos::recover_replacements(journal_name(d.path));
    if (err == dos::Err::ok) return true;
    fa.util.logf(kLogMinimal, "? [OPEN_AREA] Unable to complete the rewrite of '%s' - (%s)", d.path.c_str(),
                 dos::err_text(err));
    return false;
  }
  return true;
}

bool open_files(FileArea& fa, const std::vector<DbFile>& files, OpenMode mode) {
  const bool create_missing = config_body().create_missing_lists() != 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const DbFile& d = files[i];
    FdbFile& f = slot(fa, d.slot);
    if (!d.backup.empty()) {
      if (mode.backup_first) FileUtil::copyfile(d.path, d.backup, &fa.util);
      if (mode.restore_first) FileUtil::copyfile(d.backup, d.path, &fa.util);
    }
    if (open_file(f, d.path, mode.rewrite)) continue;
    // Only a file that is missing is created; one that exists but could not
    // be opened is never emptied.
    if (!mode.rewrite && create_missing && f.error == dos::Err::not_found) {
      if (f.file.open(d.path, dos::Access::read_write, dos::Share::deny_none, dos::Create::create_new))
        fa.util.logf(kLogMinimal, "[OPEN_AREA] Note - Creating '%s' for area #%d", d.path.c_str(), fa.area_number);
      else
        f.error = f.file.error();
    }
    if (f.is_open()) continue;
    for (std::size_t j = 0; j < i; ++j) close_file(fa, slot(fa, files[j].slot), true);
    fa.util.logf(kLogMinimal, "? [OPEN_AREA] Error opening '%s' - (%s)", d.path.c_str(), dos::err_text(f.error));
    return false;
  }
  return true;
}

bool take_name(FileArea&, FileEntry& e, std::string_view name) {
  // The BBS listed the file under this name, so it is kept whatever it is;
  // the tasks that build a path or a command from it check it first.
  e.name = std::string(name);
  upper_ascii(e.name);
  return true;
}

void finish_entry(FileEntry& e) {
  if (!e.name.empty()) return;
  e.flags |= kEntryComment;
  if (e.description.find(kHeaderMark) != std::string::npos) e.flags |= kEntryHeader;
}

void set_dos_date(DateTime& d, std::uint16_t date, std::uint16_t time) {
  d = DateTime();
  int day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  int sec2 = time & 31, minute = (time >> 5) & 63, hour = time >> 11;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return;
  if (sec2 > 29 || minute > 59 || hour > 23) return;
  d.set_dos_time(date, time);
}

void dos_words(const DateTime& d, std::uint16_t& date, std::uint16_t& time) {
  date = time = 0;
  if (d.year() < 1980 || d.year() > 2107 || d.month() < 1 || d.month() > 12 || d.day() < 1 || d.hour() < 0 ||
      d.minute() < 0 || d.second() < 0)
    return;
  d.to_dos_time(date, time);
}

std::size_t read_at(dos::File& f, std::int64_t offset, void* buf, std::size_t n) {
  if (offset < 0 || !f.seek(offset)) return 0;
  return read_full(f, buf, n);
}

std::string text_to_nul(const void* buf, std::size_t n) {
  const char* p = static_cast<const char*>(buf);
  std::size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(p, len);
}

void damaged(FileArea& fa, const FdbFile& f, std::string_view what) {
  fa.read_damaged = true;
  fa.util.logf(kLogMinimal, "? [READ_AREA] Damaged file '%s' in area #%d: %.*s", f.path.c_str(), fa.area_number,
               static_cast<int>(what.size()), what.data());
}

std::string_view desc_text(const FileEntry& e) { return std::string_view(e.description.c_str()); }

namespace {
constexpr std::size_t kReadWindow = 64 * 1024;
}  // namespace

Reader::Reader(dos::File& f) : file_(f), size_(f.size()), window_(kReadWindow) {}

bool Reader::fill(std::int64_t offset) {
  win_at_ = offset;
  win_len_ = 0;
  if (offset < 0 || size_ < 0 || offset >= size_ || !file_.seek(offset)) return false;
  win_len_ = read_full(file_, window_.data(), window_.size());
  return win_len_ > 0;
}

std::size_t Reader::read_at(std::int64_t offset, void* buf, std::size_t n) {
  if (offset < 0) return 0;
  auto* out = static_cast<char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    const std::int64_t at = offset + static_cast<std::int64_t>(got);
    if (at < win_at_ || at >= win_at_ + static_cast<std::int64_t>(win_len_)) {
      // A long read past the window goes straight to the file.
      if (n - got >= window_.size()) {
        if (!file_.seek(at)) break;
        const std::size_t r = read_full(file_, out + got, n - got);
        got += r;
        break;
      }
      if (!fill(at)) break;
    }
    const std::size_t in = static_cast<std::size_t>(at - win_at_);
    const std::size_t k = std::min(n - got, win_len_ - in);
    std::memcpy(out + got, window_.data() + in, k);
    got += k;
  }
  return got;
}

std::size_t Reader::read(void* buf, std::size_t n) {
  const std::size_t got = read_at(pos_, buf, n);
  pos_ += static_cast<std::int64_t>(got);
  return got;
}

std::size_t Reader::read_record(codec::Record& r) {
  r.clear();
  return read(r.data(), r.size());
}

std::string Reader::text_at(std::int64_t offset, std::size_t n) {
  if (offset < 0 || size_ < 0 || offset >= size_) return {};
  n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), size_ - offset));
  if (n <= window_.size()) {
    // The text is taken from the window when the window holds it whole: up
    // to its NUL, or all n bytes.  Texts that follow one another (the usual
    // database) are then found in one window after another, however large
    // the cap `n` is; otherwise the window moves to the text.
    const auto in_window = [&](std::string& out) {
      if (offset < win_at_ || offset >= win_at_ + static_cast<std::int64_t>(win_len_)) return false;
      const std::size_t in = static_cast<std::size_t>(offset - win_at_);
      const std::size_t avail = std::min(n, win_len_ - in);
      const char* p = window_.data() + in;
      const void* nul = std::memchr(p, 0, avail);
      if (!nul && avail < n) return false;
      out.assign(p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : avail);
      return true;
    };
    std::string out;
    if (in_window(out)) return out;
    if (!fill(offset)) return {};
    // A short read leaves what the window got.
    const std::size_t avail = std::min(n, win_len_);
    const void* nul = std::memchr(window_.data(), 0, avail);
    return std::string(window_.data(), nul ? static_cast<const char*>(nul) - window_.data() : avail);
  }
  std::string out(n, '\0');
  out.resize(read_at(offset, out.data(), n));
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::size_t kept_length(std::span<const KeptSpan> spans) {
  std::size_t n = 0;
  for (const KeptSpan& k : spans) n += k.length;
  return n;
}

void keep_bytes(FileEntry& e, int type, const codec::Record& r, std::span<const KeptSpan> spans) {
  if (e.kept_type != type) {
    e.kept_bytes.clear();
    e.kept_type = static_cast<std::int16_t>(type);
  }
  for (const KeptSpan& k : spans) {
    if (!codec::fits(r.size(), k.offset, k.length)) {
      e.kept_bytes.append(k.length, '\0');
      continue;
    }
    e.kept_bytes.append(reinterpret_cast<const char*>(r.data() + k.offset), k.length);
  }
}

void finish_kept(FileEntry& e) {
  static constexpr char kZeros[64] = {};
  bool zero = true;
  for (std::size_t at = 0; zero && at < e.kept_bytes.size(); at += sizeof kZeros)
    zero = std::memcmp(e.kept_bytes.data() + at, kZeros, std::min(sizeof kZeros, e.kept_bytes.size() - at)) == 0;
  if (zero) {
    std::string().swap(e.kept_bytes);
    e.kept_type = -1;
    return;
  }
  e.kept_bytes.shrink_to_fit();
}

void restore_bytes(const FileEntry& e, int type, codec::Record& r, std::span<const KeptSpan> spans,
                   std::size_t from) {
  if (e.kept_type != type || e.is_header()) return;
  std::size_t at = from;
  for (const KeptSpan& k : spans) {
    if (at >= e.kept_bytes.size()) return;
    const std::size_t n = std::min<std::size_t>(k.length, e.kept_bytes.size() - at);
    if (codec::fits(r.size(), k.offset, n)) std::memcpy(r.data() + k.offset, e.kept_bytes.data() + at, n);
    at += k.length;
  }
}

// Reads exactly one record; used by the fixed-record types.
std::size_t read_record(dos::File& f, codec::Record& r) {
  r.clear();
  return read_full(f, r.data(), r.size());
}

}  // namespace fdb

void FileArea::drop_open_files() {
  for (FdbFile* f : {&filesbbs_file, &main_file, &index_file, &text_file}) fdb::close_file(*this, *f, true);
}

bool FileArea::open_area(OpenMode mode) {
  drop_open_files();
  if (mode.rewrite) mode.backup_first = mode.restore_first = false;
  const fdb::StorageOps* ops = fdb::storage_ops(area.storage_type());
  if (!ops || (!ops->open && !ops->files)) {
    util.logf(kLogMinimal, "? Unknown storage type for area #%d", area_number);
    return false;
  }
  if (ops->open) return ops->open(*this, mode);
  const std::vector<fdb::DbFile> files = ops->files(*this);
  // A rewrite that a killed run left half done is finished first, so the
  // database is read (or backed up, or rewritten) whole.
  if (!fdb::recover_database(*this, files)) return false;
  return fdb::open_files(*this, files, mode);
}

fdb::ReadResult FileArea::read_area() {
  // A list left over from an earlier use is released, never kept half-linked.
  free_entries();
  const fdb::StorageOps* ops = fdb::storage_ops(area.storage_type());
  if (!ops || !ops->read) return fdb::kReadComplete;
  fdb::ReadResult r;
  read_damaged = false;
  try {
    r = ops->read(*this);
  } catch (const std::bad_alloc&) {
    r = fdb::kReadNoMemory;
  }
  // Whatever the reader made of a damaged database, it is not written over.
  if (r == fdb::kReadComplete && read_damaged) r = fdb::kReadDamaged;
  if (r == fdb::kReadNoMemory) {
    free_entries();
    return r;
  }
  // Every reader takes its names upper-cased (take_name).
  tail = last_read;
  return r;
}

void FileArea::write_area() {
  const fdb::StorageOps* ops = fdb::storage_ops(area.storage_type());
  fdb::replace_uploaders(*this);
  if (ops && ops->write) ops->write(*this);
}
