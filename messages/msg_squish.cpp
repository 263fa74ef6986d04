// Squish writer: a new frame with its XMSG and text at the end of .SQD,
// linked behind the last frame, and its record in .SQI.
#include <algorithm>
#include <cstring>
#include <string>

#include "messages/msgbase_io.h"
#include "messages/msgbase_records.h"
#include "messages/msgs.h"

namespace msgbase {

std::uint32_t squish_hash(std::string_view to) {
  std::uint32_t h = 0;
  for (char c : to) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') u = static_cast<unsigned char>(u - 'A' + 'a');
    h = (h << 4) + u;
    std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h = h | (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

namespace {

class SqPost : Writer {
 public:
  SqPost(Msgs& m, PostRequest& r) : Writer(m, r, "[SQ_POST]") {}
  bool run();

 private:
  bool bad(const BaseFile& f, const char* what) {
    m_.util.logf(kLogMinimal, "? %s Damaged base '%s' (%s), message not posted", tag_, f.path.c_str(), what);
    return false;
  }

  bool cut_torn_post(const SqBase& head);

  BaseFile sqd_, sqi_;
  ByteLock lock_;
};

// A post appends the frame (header, XMSG, text) at the end of the base,
// writes its index record behind the counted ones, links the last frame to
// it and then writes the base header.  One killed on the way leaves the
// frame (or a part of it) behind the end the base header names, an index
// record past the message count pointing there (or a part of it) and the
// last frame's link to it (or the first bytes of that link): the link goes
// back to 0 and the rest is cut off.
bool SqPost::cut_torn_post(const SqBase& head) {
  const std::int64_t end = head.end_frame();
  if (end < static_cast<std::int64_t>(SqBase::kSize) || end >= sqd_.size) return true;
  const std::int64_t extra = sqd_.size - end;
  const std::size_t got = static_cast<std::size_t>(std::min<std::int64_t>(extra, SqFrame::kSize));
  SqFrame frame, id;
  id.set_id(kSqFrameId);
  if (!sqd_.file.seek(end) || !sqd_.file.read_exact(frame.data(), got) ||
      std::memcmp(frame.data(), id.data(), std::min<std::size_t>(got, SqFrame::Width::id)) != 0)
    return true;
  const bool has_first = head.begin_frame() != 0;
  Tail frame_tail = Tail::partial;
  if (got == SqFrame::kSize) {
    const std::int64_t whole = SqFrame::kSize + static_cast<std::int64_t>(frame.frame_length());
    if (whole < extra || frame.prev_frame() != (has_first ? head.last_frame() : 0)) return true;
    if (whole == extra) frame_tail = Tail::record;
  }
  const std::int64_t counted = static_cast<std::int64_t>(head.num_msg()) * SqIndex::kSize;
  Tail index_tail = tail_after(sqi_.size, head.num_msg(), SqIndex::kSize);
  SqIndex idx;
  if (index_tail == Tail::record && (!read_at(sqi_.file, counted, idx) || idx.ofs() != end)) index_tail = Tail::other;
  Tail link_tail = Tail::none;
  SqFrame last;
  if (has_first) {
    const std::int64_t at = head.last_frame();
    if (at < static_cast<std::int64_t>(SqBase::kSize) || at + static_cast<std::int64_t>(SqFrame::kSize) > end ||
        !read_at(sqd_.file, at, last) || last.id() != kSqFrameId)
      return true;
    // A link written in part holds the low bytes of the new frame's place.
    const std::uint32_t next = last.next_frame(), to = static_cast<std::uint32_t>(end);
    if (next == to) link_tail = Tail::record;
    else if (next != 0 && (next == (to & 0xFFu) || next == (to & 0xFFFFu) || next == (to & 0xFFFFFFu)))
      link_tail = Tail::partial;
    else if (next != 0) return true;
  }
  if (!torn_post({frame_tail, index_tail, link_tail})) return true;
  const char* link = nullptr;
  if (link_tail != Tail::none) {
    last.set_next_frame(0);
    if (!write_at(sqd_.file, head.last_frame(), last)) return write_failed(sqd_);
    link = "the link of the last frame";
  }
  return cut_back({{&sqi_, counted}, {&sqd_, end}}, link);
}

bool SqPost::run() {
  const std::string base = r_.area.msg_path();
  if (!text_.open(r_.text_path)) return open_failed(r_.text_path);
  const std::int64_t text_len = text_.size();
  if (!sqd_.open(base + ".SQD")) return open_failed(sqd_.path);
  if (m_.share_loaded && !lock_first_byte(sqd_, lock_, false)) return false;
  if (!sqi_.open(base + ".SQI")) return open_failed(sqi_.path);

  SqBase head;
  if (sqd_.size < static_cast<std::int64_t>(SqBase::kSize) || !read_at(sqd_.file, 0, head))
    return bad(sqd_, "short header");
  if (head.len() != SqBase::kSize) return bad(sqd_, "wrong header length");
  if (!cut_torn_post(head)) return false;
  if (!sqi_.whole_records(SqIndex::kSize)) return bad(sqi_, "partial index record");
  // The new record goes at the place of the message count: inside the
  // index or right behind it, never past a gap.
  if (static_cast<std::int64_t>(head.num_msg()) * static_cast<std::int64_t>(SqIndex::kSize) > sqi_.size)
    return bad(sqi_, "message count past the index");
  const std::int64_t frame_pos = sqd_.size;
  const std::int64_t end = frame_pos + SqFrame::kSize + SqXmsg::kSize + text_len;  // of .SQD after the post
  if (end > 0xFFFFFFFFll) return bad(sqd_, "base too large");

  // The last frame, which the new one is linked behind, must be a frame.
  const bool has_first = head.begin_frame() != 0;
  SqFrame last;
  if (has_first) {
    const std::int64_t at = head.last_frame();
    if (at < static_cast<std::int64_t>(SqBase::kSize) || at + static_cast<std::int64_t>(SqFrame::kSize) > sqd_.size ||
        !read_at(sqd_.file, at, last) || last.id() != kSqFrameId)
      return bad(sqd_, "last frame");
  }
  const SqBase original = head;
  const SqFrame original_last = last;

  const std::uint32_t uid = head.uid();
  const std::uint32_t count = head.num_msg() + 1;
  const std::uint32_t length = static_cast<std::uint32_t>(text_len + SqXmsg::kSize);

  SqFrame frame;
  frame.set_id(kSqFrameId);
  frame.set_next_frame(0);
  frame.set_prev_frame(has_first ? head.last_frame() : 0);
  frame.set_frame_length(length);
  frame.set_msg_length(length);
  frame.set_clen(0);
  frame.set_frame_type(0);

  std::uint16_t date = 0, time = 0;
  m_.now.to_dos_time(date, time);
  DateTime stamp;  // the date text shows the moment of the post
  stamp.set_now();
  SqXmsg x;
  x.set_attr(kSqPrivate | kSqLocal | kSqUidValid);
  x.set_from(r_.from);
  x.set_to(r_.to);
  x.set_subject(r_.subject);
  x.set_date_written(date);
  x.set_time_written(time);
  x.set_date_arrived(date);
  x.set_time_arrived(time);
  x.set_umsgid(uid);
  x.set_ftsc_date(stamp.ctime_text().substr(0, SqXmsg::Width::ftsc_date));

  // Frame, XMSG, text and index record are appended; the links and the
  // base header are written in place once they all are.
  appended_.note(sqd_);
  appended_.note(sqi_);
  if (!write_at(sqd_.file, frame_pos, frame) || !sqd_.file.write(x.data(), x.size())) return write_failed(sqd_);
  const std::int64_t copied = text_.copy_to(sqd_.file);
  if (copied != text_len) return write_failed(sqd_);

  SqIndex idx;
  idx.set_ofs(static_cast<std::uint32_t>(frame_pos));
  idx.set_umsgid(uid);
  idx.set_hash(squish_hash(r_.to));
  // The record goes at the place of the message's number; when the index
  // already holds a record there it is put back on a failure.
  const std::int64_t idx_pos = static_cast<std::int64_t>(count - 1) * SqIndex::kSize;
  SqIndex replaced;
  const bool overwrites = idx_pos < sqi_.size && read_at(sqi_.file, idx_pos, replaced);
  if (!write_at(sqi_.file, idx_pos, idx)) return write_failed(sqi_);
  auto put_back = [&] {
    if (overwrites) write_at(sqi_.file, idx_pos, replaced);
  };

  if (has_first) {
    last.set_next_frame(static_cast<std::uint32_t>(frame_pos));
    if (!write_at(sqd_.file, head.last_frame(), last)) {
      write_at(sqd_.file, head.last_frame(), original_last);
      put_back();
      return write_failed(sqd_);
    }
  } else {
    // An empty chain of messages: the new frame is the first one (free
    // frames may lie before it).
    head.set_begin_frame(static_cast<std::uint32_t>(frame_pos));
  }
  head.set_last_frame(static_cast<std::uint32_t>(frame_pos));
  head.set_num_msg(count);
  head.set_high_msg(head.high_msg() + 1);
  head.set_uid(uid + 1);
  head.set_end_frame(static_cast<std::uint32_t>(end));
  if (!write_at(sqd_.file, 0, head)) {
    write_at(sqd_.file, 0, original);
    if (has_first) write_at(sqd_.file, original.last_frame(), original_last);
    put_back();
    return write_failed(sqd_);
  }
  return true;
}

}  // namespace

bool sq_post(Msgs& m, PostRequest r) { return SqPost(m, r).run(); }

}  // namespace msgbase
