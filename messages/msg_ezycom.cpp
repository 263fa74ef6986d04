// Ezycom writer: the header and text files of the area, MSGCOUNT.BBS and
// the addressee index MSGFAST.BBS in the message-base directory.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "messages/msgbase_io.h"
#include "messages/msgbase_records.h"
#include "messages/msgs.h"

namespace msgbase {

namespace {

constexpr const char* kTag = "[POST_EZY]";

std::string area_file(const std::string& msgbase, int b, const char* kind) {
  char name[64];
  std::snprintf(name, sizeof name, "AREA%u\\%s%05d.BBS", static_cast<unsigned>((b - 1) / 100 + 1), kind, b);
  return msgbase + name;
}

class EzyPost : Writer {
 public:
  EzyPost(Msgs& m, PostRequest& r) : Writer(m, r, kTag), dir_(Msgs::msgbase_path()) {}
  bool run();

 private:
  bool cut_torn_post(int b, std::int64_t counted);
  bool count_may_leave_out_deleted(std::int64_t counted);

  std::string dir_;
  BaseFile mh_, mt_, count_, fast_;
  ByteLock lock_;
};

// A post appends the text, the header and the MSGFAST record, then counts
// the message in MSGCOUNT.BBS.  One killed on the way leaves a header past
// the area's count (or a part of one) and, behind it, the last MSGFAST
// record naming that header: both are cut off.  The text is left; no header
// names it any more.
bool EzyPost::cut_torn_post(int b, std::int64_t counted) {
  const std::int64_t hs = EzyHeader::kSize;
  Tail header_tail = tail_after(mh_.size, counted, hs);
  EzyHeader h;
  if (header_tail == Tail::record &&
      (!read_at(mh_.file, counted * hs, h) ||
       static_cast<std::int64_t>(h.start_position()) + h.message_length() > mt_.size ||
       count_may_leave_out_deleted(counted)))
    header_tail = Tail::other;
  Tail fast_tail = Tail::none;
  EzyFast fast;
  if (header_tail == Tail::record && fast_.whole_records(EzyFast::kSize) && fast_.size > 0 &&
      read_at(fast_.file, fast_.size - EzyFast::kSize, fast) && fast.area() == b && fast.msg_num() == counted + 1)
    fast_tail = Tail::record;
  if (!torn_post({header_tail, fast_tail})) return true;
  const std::int64_t fast_end = fast_.size - (fast_tail == Tail::record ? static_cast<std::int64_t>(EzyFast::kSize) : 0);
  return cut_back({{&fast_, fast_end}, {&mh_, counted * hs}});
}

// A whole header one past the count is what a post killed before its
// count leaves, if the count is of every header.  Should a base count only
// the messages not deleted, a base with one deleted message shows the same
// picture with a real message at its end.  When the headers not deleted are
// exactly as many as the count, the last header is therefore left alone
// (at worst the count stays one behind).  A header that cannot be read
// counts as not deleted.
bool EzyPost::count_may_leave_out_deleted(std::int64_t counted) {
  const std::int64_t hs = EzyHeader::kSize;
  const std::int64_t headers = mh_.size / hs;
  constexpr std::int64_t kChunk = 352;  // headers read at a time
  std::vector<unsigned char> buf(static_cast<std::size_t>(kChunk * hs));
  std::int64_t live = 0;
  for (std::int64_t first = 0; first < headers; first += kChunk) {
    const std::int64_t n = std::min(kChunk, headers - first);
    const std::size_t bytes = static_cast<std::size_t>(n * hs);
    if (!mh_.file.seek(first * hs) || mh_.file.read(buf.data(), bytes) != static_cast<long>(bytes)) return true;
    for (std::int64_t i = 0; i < n; ++i)
      if ((buf[static_cast<std::size_t>(i * hs + EzyHeader::Off::msg_attr)] & kEzyDeleted) == 0) ++live;
  }
  return live == counted;
}

bool EzyPost::run() {
  const int b = r_.area.msg_board();
  if (b < 1) {
    m_.util.logf(kLogMinimal, "? %s Area number %d is below 1, message not posted", kTag, b);
    return false;
  }
  std::uint16_t date = 0, time = 0;
  m_.now.to_dos_time(date, time);

  if (!text_.open(r_.text_path)) return open_failed(r_.text_path, text_.error());
  const std::int64_t text_len = text_.size();
  if (!mh_.open(ezy_header_path(dir_, b))) return open_failed(mh_.path, mh_.error());
  if (m_.share_loaded && !lock_first_byte(mh_, lock_, true)) return false;
  if (!mt_.open(ezy_text_path(dir_, b))) return open_failed(mt_.path, mt_.error());
  if (!count_.open(dir_ + "MSGCOUNT.BBS")) return open_failed(count_.path, count_.error());
  if (!fast_.open(dir_ + "MSGFAST.BBS")) return open_failed(fast_.path, fast_.error());

  const std::int64_t count_at = ezy_count_offset(b);
  CountWord count;
  if (count_.size < count_at + static_cast<std::int64_t>(CountWord::kSize) || !read_at(count_.file, count_at, count))
    return bad_length(count_);
  if (!cut_torn_post(b, count.count())) return false;
  if (!mh_.whole_records(EzyHeader::kSize)) return bad_length(mh_);
  if (!fast_.whole_records(EzyFast::kSize)) return bad_length(fast_);
  // The new message's number within the area: its place in the header file.
  const std::int64_t number = mh_.size / static_cast<std::int64_t>(EzyHeader::kSize) + 1;
  if (number > 0xFFFF || mt_.size + text_len + 1 > 0xFFFFFFFFll) {
    m_.util.logf(kLogMinimal, "! %s Message base of area %d is full, aborting.", kTag, b);
    return false;
  }

  EzyHeader h;
  h.set_start_position(static_cast<std::uint32_t>(mt_.size));
  h.set_message_length(static_cast<std::uint32_t>(text_len + 1));
  h.set_msg_attr(kEzyPrivateLocal);
  h.set_posted(static_cast<std::uint32_t>(time) | (static_cast<std::uint32_t>(date) << 16));
  h.set_who_to(r_.to);
  h.set_who_from(r_.from);
  h.set_subject(r_.subject);

  // The index holds the sum of the addressee upper-cased (the sum folds the
  // case itself); the header keeps the name as given.
  EzyFast fast;
  fast.set_to_crc(Crc32::crc32_upper_raw(r_.to));
  fast.set_area(static_cast<std::uint16_t>(b));
  fast.set_msg_num(static_cast<std::uint16_t>(number));

  // In order: the text, the header, the index record, then the count.
  appended_.note(mt_);
  appended_.note(mh_);
  appended_.note(fast_);
  const char zero = 0;
  if (!mt_.file.seek_end() || text_.copy_to(mt_.file) != text_len || !mt_.file.write(&zero, 1))
    return write_failed(mt_);
  if (!write_at(mh_.file, mh_.size, h)) return write_failed(mh_);
  // MSGFAST.BBS is shared by every area, and the lock is only on this
  // area's headers: a post in another area may have added to it since it
  // was opened.  The record goes behind whatever it holds now.
  if (const std::int64_t now = fast_.file.size(); now > fast_.size && now % EzyFast::kSize == 0) fast_.size = now;
  if (!write_at(fast_.file, fast_.size, fast)) return write_failed(fast_);
  const CountWord original = count;
  count.set_count(static_cast<std::uint16_t>(count.count() + 1));
  if (!write_at(count_.file, count_at, count)) {
    write_at(count_.file, count_at, original);
    return write_failed(count_);
  }
  return true;
}

}  // namespace

std::string ezy_header_path(const std::string& msgbase, int b) { return area_file(msgbase, b, "MH"); }
std::string ezy_text_path(const std::string& msgbase, int b) { return area_file(msgbase, b, "MT"); }

bool post_ezy(Msgs& m, PostRequest r) { return EzyPost(m, r).run(); }

}  // namespace msgbase
