// OLD and NODESC: moving files of the loaded area into another area, or
// deleting old ones.
#include "fileareas/moves.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/strutil.h"
#include "fileareas/archive_tasks.h"
#include "fileareas/fdb_frame.h"
#include "fileareas/listing_tasks.h"
#include "platform/dos_path.h"
#include "platform/text_file.h"

std::string description_break(int storage_type) {
  return archive_tasks::diz_line_break(storage_type, fdb::config_body().multiline_desc() != 0);
}

std::string convert_line_breaks(std::string_view text, int storage_type) {
  const std::string br = description_break(storage_type);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += br;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

using area_tasks::upper_ascii;

constexpr std::uint16_t kTelegardAttr = 12;

// Puts the loaded area's record back into the configuration's current
// FILEAREA record when the task ends.
class RecordGuard {
 public:
  explicit RecordGuard(const FileArea& fa) : n_(fa.area_number) {}
  ~RecordGuard() {
    if (Config* cfg = run_config()) cfg->read_config_record(kFileAreas, n_);
  }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;

 private:
  int n_;
};

// True when both paths name the same file on the host (a hard link too).
bool same_file(std::string_view a, std::string_view b) {
  dos::Resolved ra = dos::resolve(a), rb = dos::resolve(b);
  if (ra.err != dos::Err::ok || rb.err != dos::Err::ok) return false;
  struct stat sa, sb;
  if (::stat(ra.host.c_str(), &sa) != 0 || ::stat(rb.host.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Closes every database file of an area without putting a rewrite in place.
void discard_open_files(FileArea& fa) {
  for (FdbFile* f : {&fa.filesbbs_file, &fa.main_file, &fa.index_file, &fa.text_file})
    fdb::close_file(fa, *f, true);
}

// One move task: the loaded area, its destination and the entries moved.
class Move {
 public:
  Move(FileArea& fa, const char* tag, int dest_number) : fa_(fa), tag_(tag), dest_number_(dest_number) {}
  ~Move() {
    for (FileEntry* e : moved_) delete e;
  }
  Move(const Move&) = delete;
  Move& operator=(const Move&) = delete;

  void refuse(const char* what) { fa_.util.logf(kLogMinimal, "! [%s] %s", tag_, what); }

  // False, with an error line, for a name no path may be built from.
  bool safe_name(const FileEntry& e) {
    if (!unsafe_file_name(e.name)) return true;
    fa_.util.logf(kLogMinimal, "! [%s] Invalid file name '%s', skipping entry", tag_, printable_name(e.name).c_str());
    return false;
  }

  // Reads the destination's record and checks it.  False after an error
  // line.
  bool check_destination() {
    Config* cfg = run_config();
    if (!cfg || !cfg->read_config_record(kFileAreas, dest_number_) || cfg->file_area().deleted() ||
        cfg->file_area().area_name().empty() || cfg->file_area().download_path().empty()) {
      fa_.util.logf(kLogMinimal, "! [%s] Area to move to (#%d) is not an active file area", tag_, dest_number_);
      return false;
    }
    dest_.area = cfg->file_area();
    dest_.area_number = static_cast<std::int16_t>(dest_number_);
    dest_dir_ = dest_.area.download_path();
    if (upper_ascii(dest_dir_).find(".CTL") != std::string::npos) {
      refuse("Area to move to cannot be a multiple directory area");
      return false;
    }
    StrUtil::add_backslash(dest_dir_);
    return true;
  }

  // Opens and reads the destination's database and makes sure it can be
  // rewritten, all before a file is touched.  False after an error line.
  bool load_destination() {
    bool ok = dest_.open_area(kOpenRead);
    if (ok) {
      ok = dest_.read_area() == fdb::kReadComplete;
      dest_.close_area();
    }
    if (ok) {
      ok = dest_.open_area(kOpenRewrite);
      discard_open_files(dest_);
    }
    if (!ok) {
      refuse("Unable to update file listing in destination area");
      dest_.free_entries();
    }
    return ok;
  }

  // Moves the file of one entry into the destination directory and keeps a
  // copy of the entry for the destination's list.  True when the entry is
  // to leave the source (the caller flags it removed).
  bool move(FileEntry& e, const std::string& source) {
    FileEntry* copy = new (std::nothrow) FileEntry(e);
    if (!copy) {
      refuse("Unable to allocate temporary array");
      return false;
    }
    copy->next = copy->prev = nullptr;
    adapt_to_destination(*copy);

    const std::string target = dest_dir_ + e.name;
    const bool file_moves = !same_file(source, target);
    if (file_moves) {
      if (dos::exists(target)) {
        fa_.util.logf(kLogMinimal, "! [%s] '%s' already exists, '%s' not moved", tag_, target.c_str(),
                      source.c_str());
        delete copy;
        return false;
      }
      if (!FileUtil::copyfile(source, target, &fa_.util)) {
        delete copy;
        return false;
      }
      dos::Err err = dos::remove_file(source);
      if (err != dos::Err::ok) {
        fa_.util.logf(kLogMinimal, "! [%s] Unable to delete '%s' - (%s), not moved", tag_, source.c_str(),
                      dos::err_text(err));
        dos::remove_file(target);
        delete copy;
        return false;
      }
    }
    moved_.push_back(copy);
    taken_.push_back({&e, source, target, file_moves});
    return true;
  }

  // Adds the moved entries to the destination's database.  When it cannot
  // be written, every file goes back where it was and its entry stays in
  // the source's list.
  void update_destination() {
    if (moved_.empty()) return;
    for (std::size_t i = 0; i + 1 < moved_.size(); ++i) moved_[i]->next = moved_[i + 1];
    dest_.append_entries(moved_.front());
    moved_.clear();
    bool written = false;
    if (dest_.open_area(kOpenRewrite)) {
      dest_.write_area();
      dest_.close_area();
      written = dest_.rewritten;
    }
    dest_.free_entries();
    if (!written) {
      refuse("Unable to update file listing in destination area");
      put_back();
    }
    taken_.clear();
  }

  int dest_number() const { return dest_number_; }

 private:
  // The description takes the destination's line breaks; the words of the
  // BBS's own record mean something else in a database of another type.
  void adapt_to_destination(FileEntry& e) const {
    const int from = fa_.area.storage_type(), to = dest_.area.storage_type();
    if (from == to) return;
    e.description = convert_line_breaks(e.description, to);
    e.bbs_attr = (to == kFdbTelegard302 || to == kFdbTelegard309) ? kTelegardAttr : 0;
    e.bbs_word = 0;
    e.index_values = {};
    e.carry_a = e.carry_c = e.carry_d = 0;
    e.carry_b = 0;
    e.desc_offset = 0;
  }

  // An entry taken out of the source and where its file went.
  struct Taken {
    FileEntry* entry;
    std::string source, target;
    bool file_moved;  // false when source and target are one file
  };

  // The moved files go back to their directories and their entries stay.
  void put_back() {
    for (Taken& t : taken_) {
      bool back = true;
      if (t.file_moved) {
        back = FileUtil::copyfile(t.target, t.source, &fa_.util);
        if (back) dos::remove_file(t.target);
      }
      // The entry stays in the source either way: its description is not
      // lost, and a file that could not go back is named in the log.
      t.entry->flags &= static_cast<std::uint16_t>(~kEntryRemoved);
      if (back)
        fa_.util.logf(kLogMinimal, "! [%s] '%s' not moved, kept in area #%d", tag_, t.source.c_str(),
                      fa_.area_number);
      else
        fa_.util.logf(kLogMinimal, "! [%s] Unable to move '%s' back, it is in '%s'", tag_, t.source.c_str(),
                      t.target.c_str());
    }
  }

  FileArea& fa_;
  const char* tag_;
  int dest_number_;
  FileArea dest_;
  std::string dest_dir_;
  std::vector<FileEntry*> moved_;
  std::vector<Taken> taken_;
};

// The age in days that OLD measures, or nullopt when the date is unknown.
std::optional<std::int32_t> entry_age(const FileArea& fa, const FileEntry& e) {
  const int type = fa.area.storage_type();
  const bool by_upload =
      fa.area.use_upload_date() && (type == kFdbRemoteAccess || type == kFdbLora || type == kFdbEzycom);
  const DateTime& d = by_upload ? e.upload_date : e.file_date;
  if (d.year() < 0 || d.month() < 1 || d.day() < 1) return std::nullopt;
  return d.age_in_days();
}

bool has_no_description(const std::string& desc) {
  if (desc.find_first_not_of("\r\n") == std::string::npos) return true;
  const std::string missing = fdb::config_body().missing_desc_text();
  return !missing.empty() && desc.find(missing) != std::string::npos;
}

}  // namespace

void move_old_files(FileArea& fa) {
  RecordGuard restore(fa);
  const bool moving = (fa.area.area_flags() & TEV_FileAreaDef::kFlagOldMoves) != 0;
  const int days_old = fa.area.days_old();
  Move mv(fa, "OLD", fa.area.old_dest_area());

  if (moving && mv.dest_number() < 1) return mv.refuse("Area to move to must be greater than 0");
  if (days_old < 1) return mv.refuse("Days Old must be greater than 0");
  if (moving && mv.dest_number() == fa.area_number) return mv.refuse("Area to move to cannot be current area");
  if (fa.area.area_flags() & TEV_FileAreaDef::kFlagCdrom) return mv.refuse("This option not for use on CD areas");
  if (moving && (!mv.check_destination() || !mv.load_destination())) return;

  std::string locked;
  const bool have_locked = dos::read_text_file(fdb::config_body().system_path() + "LOCKED.CTL", locked);
  locked = upper_ascii(locked);

  for (FileEntry* e = fa.head; e; e = e->next) {
    if (have_locked && !e->name.empty() && locked.find(upper_ascii(e->name)) != std::string::npos)
      e->flags |= kEntryLocked;
    if (e->name.empty() || e->is_locked() || e->is_removed()) continue;
    auto age = entry_age(fa, *e);
    if (!age || *age <= days_old) continue;
    if (!mv.safe_name(*e)) continue;
    auto dir = fa.area_file_dir(e->name);
    if (!dir) continue;
    const std::string source = *dir + e->name;

    if (moving) {
      if (!mv.move(*e, source)) continue;
      fa.util.logf(kLogNormal, "[OLD] '%s' is %d days old, moved to area #%d", e->name.c_str(), *age,
                   mv.dest_number());
    } else {
      dos::Err err = dos::remove_file(source);
      if (err != dos::Err::ok && err != dos::Err::not_found) {
        fa.util.logf(kLogMinimal, "! [OLD] Unable to delete '%s' - (%s)", source.c_str(), dos::err_text(err));
        continue;
      }
      fa.util.logf(kLogNormal, "[OLD] '%s' is %d days old, deleted", e->name.c_str(), *age);
    }
    e->flags |= kEntryRemoved;
  }
  mv.update_destination();
}

void move_nodesc_files(FileArea& fa) {
  RecordGuard restore(fa);
  Move mv(fa, "NODESC", fa.area.nodesc_dest_area());

  if (fa.area.area_flags() & TEV_FileAreaDef::kFlagCdrom) return mv.refuse("This option not for use on CD areas");
  if (mv.dest_number() < 1) return mv.refuse("Area to move to must be greater than 0");
  if (mv.dest_number() == fa.area_number) return mv.refuse("Area to move to cannot be current area");
  if (!mv.check_destination() || !mv.load_destination()) return;

  for (FileEntry* e = fa.head; e; e = e->next) {
    if (e->name.empty() || e->is_locked() || e->is_removed()) continue;
    if (!has_no_description(e->description)) continue;
    if (!mv.safe_name(*e)) continue;
    auto dir = fa.area_file_dir(e->name);
    if (!dir) continue;
    if (!mv.move(*e, *dir + e->name)) continue;
    fa.util.logf(kLogNormal, "[NODESC] '%s' has no description or 'Missing Desc', moved to area #%d",
                 e->name.c_str(), mv.dest_number());
    e->flags |= kEntryRemoved;
  }
  mv.update_destination();
}
