// Split of the LoraBBS 2.99 file base into area files and the merge back.
#include "fileareas/lora_split.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/config.h"
#include "core/crc32.h"
#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/replace.h"

namespace lora {

std::string area_file_path(int n) {
  return fdb::config_body().filebase_path() + "$$$" + std::to_string(n) + ".FDB";
}

std::string journal_path() { return fdb::config_body().filebase_path() + "FILEBASE.J$$"; }

}  // namespace lora

namespace {

constexpr int kKeepFile = 0;  // area files of tags no area carries

// Keeps FILEAREA.TEV open for the time of a call; closes it again only when
// it was opened here.
class AreaFileGuard {
 public:
  AreaFileGuard() : cfg_(run_config()) {
    if (cfg_ && !cfg_->is_open(kFileAreas)) opened_ = cfg_->open_config_file(kFileAreas) == 1;
  }
  ~AreaFileGuard() {
    if (opened_) cfg_->close_config_file(kFileAreas);
  }
  AreaFileGuard(const AreaFileGuard&) = delete;
  AreaFileGuard& operator=(const AreaFileGuard&) = delete;

  int count() const { return cfg_ && cfg_->is_open(kFileAreas) ? cfg_->count(kFileAreas) : 0; }
  // Record n into the configuration's buffer; nullptr for a deleted record
  // or one that cannot be read.
  const TEV_FileAreaDef* live_area(int n) const {
    if (!cfg_ || cfg_->read_config_record(kFileAreas, n) != 1) return nullptr;
    const TEV_FileAreaDef& d = cfg_->file_area();
    return d.deleted() ? nullptr : &d;
  }

 private:
  Config* cfg_;
  bool opened_ = false;
};

// Reads until n bytes or the end of the file; the count read, -1 on an error.
long read_block(dos::File& f, void* buf, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(buf);
  std::size_t got = 0;
  while (got < n) {
    long r = f.read(p + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

// One entry of a LoraBBS file base: the record and its two texts.
struct Entry {
  std::string desc, uploader;
};

enum class EntryRead { ok, end, damaged };

// Reads the next entry into `rec` and `e`.
EntryRead read_entry(dos::File& f, codec::Record& rec, Entry& e) {
  rec.clear();
  long got = read_block(f, rec.data(), rec.size());
  if (got == 0) return EntryRead::end;
  if (got != static_cast<long>(rec.size())) return EntryRead::damaged;
  e.desc.assign(rec.u16(lora::kDescLengthAt), '\0');
  e.uploader.assign(rec.u16(lora::kUploaderLengthAt), '\0');
  if (read_block(f, e.desc.data(), e.desc.size()) != static_cast<long>(e.desc.size())) return EntryRead::damaged;
  if (read_block(f, e.uploader.data(), e.uploader.size()) != static_cast<long>(e.uploader.size()))
    return EntryRead::damaged;
  return EntryRead::ok;
}

bool write_entry(dos::File& f, const codec::Record& rec, const Entry& e) {
  return f.write(rec.data(), rec.size()) && f.write(e.desc) && f.write(e.uploader);
}

// The split's area files: made anew when an area's first entry comes, and
// appended to when its tag comes back after other tags.
class AreaFiles {
 public:
  explicit AreaFiles(int count) : made_(static_cast<std::size_t>(count) + 1, false) {}

  // Makes area file n the current one.  False with the reason in error().
  bool select(int n) {
    file_.close();
    path_ = lora::area_file_path(n);
    const bool again = made_[static_cast<std::size_t>(n)];
    if (!file_.open(path_, dos::Access::read_write, dos::Share::deny_all,
                    again ? dos::Create::open_existing : dos::Create::create_truncate) ||
        (again && !file_.seek_end())) {
      error_ = file_.is_open() ? dos::Err::io : file_.error();
      file_.close();
      return false;
    }
    made_[static_cast<std::size_t>(n)] = true;
    return true;
  }
  bool made(int n) const { return made_[static_cast<std::size_t>(n)]; }
  // Removes every area file made here (a split that was refused part-way
  // must not leave them behind).
  void remove_made() {
    file_.close();
    for (std::size_t n = 0; n < made_.size(); ++n)
      if (made_[n]) dos::remove_file(lora::area_file_path(static_cast<int>(n)));
    made_.assign(made_.size(), false);
  }
  dos::File& file() { return file_; }
  const std::string& path() const { return path_; }
  dos::Err error() const { return error_; }
  void close() { file_.close(); }

 private:
  std::vector<bool> made_;
  dos::File file_;
  std::string path_;
  dos::Err error_ = dos::Err::ok;
};

// Makes an empty area file for every area that has none yet.
bool make_empty_area_files(FileArea& fa, const AreaFileGuard& areas, AreaFiles& files) {
  for (int n = 1; n <= areas.count(); ++n) {
    if (files.made(n) || !areas.live_area(n)) continue;
    if (!files.select(n)) {
      fa.util.logf(kLogMinimal, "? [SPLIT_FDB] Unable to create '%s' - (%s)", files.path().c_str(),
                   dos::err_text(files.error()));
      return false;
    }
  }
  files.close();
  return true;
}

}  // namespace

std::int32_t find_lora_area(std::string_view tag) {
  Config* cfg = run_config();
  if (!cfg || tag.empty() || !cfg->is_open(kFileAreas)) return 0;
  const int count = cfg->count(kFileAreas);
  for (int n = 1; n <= count; ++n) {
    if (cfg->read_config_record(kFileAreas, n) != 1) continue;
    const TEV_FileAreaDef& d = cfg->file_area();
    if (!d.deleted() && d.lora_tag() == tag) return n;
  }
  return 0;
}

bool split_fdb(FileArea& fa) {
  AreaFileGuard areas;
  const TEV_Config& body = fdb::config_body();
  const std::string dat = body.filebase_path() + "FILEBASE.DAT";
  // A merge that a killed run left half done is finished first.
  const std::string journal = lora::journal_path();
  if (dos::Err err = dos::recover_replacements(journal); err != dos::Err::ok) {
    fa.util.logf(kLogNormal, "? [SPLIT_FDB] Unable to complete the rewrite of '%s' - (%s)", dat.c_str(),
                 dos::err_text(err));
    return false;
  }
  AreaFiles files(areas.count());
  auto refuse = [&files] {
    files.remove_made();
    return false;
  };
  // A keep file left by an earlier run must not be joined again.
  dos::remove_file(lora::area_file_path(kKeepFile));

  dos::File in;
  if (!in.open(dat, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) {
    // Only a file base that does not exist is started empty; one that
    // exists but cannot be read must not be replaced by an empty one.
    if (in.error() == dos::Err::not_found && body.create_missing_lists()) {
      if (!make_empty_area_files(fa, areas, files)) return refuse();
      fa.util.write_log("[SPLIT_FDB] Note - Lora filebase does not exist, one is being created", kLogMinimal);
      return true;
    }
    fa.util.logf(kLogNormal, "? [SPLIT_FDB] Unable to open '%s' - (%s)", dat.c_str(), dos::err_text(in.error()));
    return false;
  }

  codec::Record rec(lora::kRecordSize);
  Entry e;
  std::string tag;
  bool first = true;
  for (;;) {
    EntryRead r = read_entry(in, rec, e);
    if (r == EntryRead::end) break;
    if (r == EntryRead::damaged) {
      fa.util.logf(kLogMinimal, "? [SPLIT_FDB] Damaged file '%s', the file base is left as it is", dat.c_str());
      return refuse();
    }
    std::string t = rec.str(lora::kTagAt, lora::kTagWidth);
    // A record without tag and name is a header line of the last run (the
    // area files store them as zero records): the header task makes them
    // anew, so keeping them would pile them up in the file base.
    if (t.empty() && rec.str(lora::kNameAt, lora::kNameWidth).empty()) continue;
    if (first || t != tag) {
      first = false;
      tag = t;
      int n = find_lora_area(tag);
      if (!files.select(n)) {
        fa.util.logf(kLogMinimal, "? [SPLIT_FDB] Unable to create '%s' - (%s)", files.path().c_str(),
                     dos::err_text(files.error()));
        return refuse();
      }
    }
    if (!write_entry(files.file(), rec, e)) {
      fa.util.logf(kLogMinimal, "? [SPLIT_FDB] Error writing '%s' - (%s)", files.path().c_str(),
                   dos::err_text(files.file().error()));
      return refuse();
    }
  }
  in.close();
  files.close();
  return make_empty_area_files(fa, areas, files) ? true : refuse();
}

bool merge_fdb(FileArea& fa) {
  AreaFileGuard areas;
  const std::string base = fdb::config_body().filebase_path();
  const std::string dat = base + "FILEBASE.DAT", idx = base + "FILEBASE.IDX";
  const std::string new_dat = base + "FILEBASE.D$$", new_idx = base + "FILEBASE.I$$";

  dos::File out_dat, out_idx;
  auto abandon = [&] {
    out_dat.close();
    out_idx.close();
    dos::remove_file(new_dat);
    dos::remove_file(new_idx);
    return false;
  };
  for (auto [f, path] : {std::pair{&out_dat, &new_dat}, std::pair{&out_idx, &new_idx}}) {
    if (!f->open(*path, dos::Access::read_write, dos::Share::deny_none, dos::Create::create_truncate)) {
      fa.util.logf(kLogNormal, "? [MERGE_FDB] Unable to create '%s' - (%s)", path->c_str(),
                   dos::err_text(f->error()));
      return abandon();
    }
  }

  codec::Record rec(lora::kRecordSize);
  codec::Record index(lora::kIndexSize);
  Entry e;
  std::int32_t offset = 0;
  std::vector<std::string> joined;
  // The areas in order, then the entries of tags that no area carries.
  std::vector<int> order;
  for (int n = 1; n <= areas.count(); ++n) order.push_back(n);
  order.push_back(kKeepFile);

  for (int n : order) {
    std::uint32_t area_crc = 0;
    if (n != kKeepFile) {
      const TEV_FileAreaDef* d = areas.live_area(n);
      if (!d) continue;
      area_crc = d->lora_tag_crc();
    }
    const std::string path = lora::area_file_path(n);
    dos::File in;
    if (!in.open(path, dos::Access::read, dos::Share::deny_all, dos::Create::open_existing)) {
      if (in.error() == dos::Err::not_found) continue;
      // Joining without it would drop the area's entries from the file base.
      fa.util.logf(kLogNormal, "? [MERGE_FDB] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(in.error()));
      return abandon();
    }
    for (;;) {
      EntryRead r = read_entry(in, rec, e);
      if (r == EntryRead::end) break;
      if (r == EntryRead::damaged) {
        fa.util.logf(kLogNormal, "? [MERGE_FDB] Damaged file '%s', the file base is left as it was", path.c_str());
        return abandon();
      }
      index.clear();
      index.set_u32(lora::kIndexCrcAt, n == kKeepFile
                                           ? Crc32::crc32_upper_raw(rec.str(lora::kTagAt, lora::kTagWidth))
                                           : area_crc);
      index.set_str(lora::kIndexNameAt, lora::kIndexNameWidth, rec.str(lora::kNameAt, lora::kNameWidth));
      index.set_u32(lora::kIndexDateAt, rec.u32(lora::kUploadDateAt));
      index.set_u32(lora::kIndexOffsetAt, static_cast<std::uint32_t>(offset));
      index.set_u16(lora::kIndexAttrAt, rec.u16(lora::kAttrAt));
      const bool dat_ok = write_entry(out_dat, rec, e);
      if (!dat_ok || !out_idx.write(index.data(), index.size())) {
        fa.util.logf(kLogNormal, "? [MERGE_FDB] Error writing '%s' - (%s)", (dat_ok ? new_idx : new_dat).c_str(),
                     dos::err_text(dat_ok ? out_idx.error() : out_dat.error()));
        return abandon();
      }
      offset += static_cast<std::int32_t>(lora::kRecordSize + e.desc.size() + e.uploader.size());
    }
    joined.push_back(path);
  }
  out_dat.close();
  out_idx.close();

  // FILEBASE.DAT and FILEBASE.IDX are replaced together or not at all.
  const std::string journal = lora::journal_path();
  if (dos::Err err = dos::replace_all(journal, {{new_dat, dat}, {new_idx, idx}}); err != dos::Err::ok) {
    if (!dos::exists(journal)) {
      fa.util.logf(kLogNormal, "? [MERGE_FDB] Unable to replace '%s' - (%s)", dat.c_str(), dos::err_text(err));
      return abandon();
    }
    // Part of it is in place: the next split completes it.  The area files
    // stay until then.
    fa.util.logf(kLogNormal, "? [MERGE_FDB] Unable to replace '%s' - (%s), completed by the next run", dat.c_str(),
                 dos::err_text(err));
    return false;
  }
  // FILEBASE.DAT now holds every entry: the area files have served.
  for (const std::string& p : joined) dos::remove_file(p);
  return true;
}
