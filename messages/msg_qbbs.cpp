// Hudson and GoldBase writers: the shared, board-numbered bases of the
// QuickBBS family in the message-base directory.  GoldBase is Hudson with
// the extension .DAT, wider numbers and a lock byte inside MSGINFO.
#include <limits>
#include <string>

#include "messages/msgbase_io.h"
#include "messages/msgbase_records.h"
#include "messages/msgs.h"
#include "platform/text_file.h"

namespace msgbase {
namespace {

constexpr int kRetries = 10;
constexpr int kRetrySeconds = 2;

struct HudsonKind {
  using Info = HudsonInfo;
  using Idx = HudsonIdx;
  using Hdr = HudsonHdr;
  using Number = std::uint16_t;  // message numbers and active counts
  using Block = std::uint16_t;   // the first text block of a header
  using Board = std::uint8_t;
  static constexpr const char* tag = "[HMB_POST]";
  static constexpr const char* ext = ".BBS";
  static constexpr int boards = kHudsonBoards;
  static constexpr std::int64_t lock_byte = kHudsonLockByte;
  static constexpr bool open_reasons = true;  // the error text behind a failed open
  static constexpr std::int64_t max_headers = kHudsonMaxHeaders;
  static constexpr const char* full_line = "! [HMB_POST] Hudson message base is full, aborting.";
};

struct GoldKind {
  using Info = GoldInfo;
  using Idx = GoldIdx;
  using Hdr = GoldHdr;
  using Number = std::uint32_t;
  using Block = std::uint32_t;
  using Board = std::uint16_t;
  static constexpr const char* tag = "[GOLD_POST]";
  static constexpr const char* ext = ".DAT";
  static constexpr int boards = kGoldBoards;
  static constexpr std::int64_t lock_byte = kGoldLockByte;
  static constexpr bool open_reasons = false;
  static constexpr std::int64_t max_headers = 0;  // no limit of its own
  static constexpr const char* full_line = "! [GOLD_POST] GoldBase message base is full, aborting.";
};

template <class K>
class QbbsPost : Writer {
 public:
  QbbsPost(Msgs& m, PostRequest& r) : Writer(m, r, K::tag), dir_(Msgs::msgbase_path()) {}
  bool run();

 private:
  using Number = typename K::Number;

  std::string name(const char* base) const { return dir_ + base + K::ext; }
  bool base_open_failed(const std::string& path, dos::Err why) {
    return K::open_reasons ? open_failed(path, why) : open_failed(path);
  }
  bool full() {
    m_.util.write_log(K::full_line, kLogMinimal);
    return false;
  }
  bool try_info();
  bool open_info();
  bool cut_torn_post();

  std::string dir_;
  BaseFile info_, idx_, toidx_, hdr_, txt_;
  ByteLock lock_;
  dos::Err why_ = dos::Err::ok;  // why the last open of MSGINFO failed
};

// One open of MSGINFO with its lock byte; a held lock counts as a sharing
// failure of the open.
template <class K>
bool QbbsPost<K>::try_info() {
  if (!info_.open(name("MSGINFO"))) {
    why_ = info_.error();
    return false;
  }
  if (m_.share_loaded && !lock_.take(info_.file, K::lock_byte)) {
    why_ = dos::Err::sharing;
    info_.file.close();
    return false;
  }
  return true;
}

template <class K>
bool QbbsPost<K>::open_info() {
  if (try_info()) return true;
  // Ask the BBS to let go of the base, and wait for it while the failure is
  // one of sharing (never for a missing file).
  const std::string signal = dir_ + "MBUNLOCK.NOW";
  dos::TextWriter w;
  if (w.open(signal, false)) w.close();
  bool open = false;
  for (int tries = 0; m_.share_loaded && tries < kRetries && why_ == dos::Err::sharing; ++tries) {
    if (m_.sleep) m_.sleep(kRetrySeconds);
    if ((open = try_info())) break;
  }
  dos::remove_file(signal);
  if (!open) base_open_failed(info_.path, why_);
  return open;
}

// A post appends the text, the header, the MSGIDX and MSGTOIDX records and
// then counts the message in MSGINFO.  One killed on the way leaves a header
// and index records numbered one past the highest number of MSGINFO (or a
// part of the last one it wrote) behind the records of the counted
// messages: they are cut off, so the files correspond record for record
// again.  Whole text blocks no header names are left (no reader sees
// them); a part of one is cut off, so the blocks stay whole.
template <class K>
bool QbbsPost<K>::cut_torn_post() {
  typename K::Info info;
  if (info_.size < static_cast<std::int64_t>(K::Info::kSize) || !read_at(info_.file, 0, info)) return true;
  const std::uint64_t pending = static_cast<std::uint64_t>(info.high_msg()) + 1;
  const std::int64_t hs = K::Hdr::kSize, is = K::Idx::kSize, ts = HudsonToIdx::kSize;
  std::int64_t n = hdr_.size / hs;
  typename K::Hdr last;
  bool pending_header = false;
  if (n > 0 && hdr_.size % hs == 0 && read_at(hdr_.file, (n - 1) * hs, last) && last.msg_num() == pending &&
      static_cast<std::int64_t>(last.start_block()) + last.num_blocks() <=
          txt_.size / static_cast<std::int64_t>(TextBlock::kSize)) {
    pending_header = true;
    --n;
  }
  const Tail hdr_tail = tail_after(hdr_.size, n, hs);
  Tail idx_tail = tail_after(idx_.size, n, is);
  typename K::Idx idx;
  if (idx_tail == Tail::record &&
      (!pending_header || !read_at(idx_.file, n * is, idx) || idx.msg_num() != pending || idx.board() != last.board()))
    idx_tail = Tail::other;
  Tail to_tail = tail_after(toidx_.size, n, ts);
  HudsonToIdx to;
  if (to_tail == Tail::record && (!pending_header || !read_at(toidx_.file, n * ts, to) || to.name() != last.who_to()))
    to_tail = Tail::other;
  if (torn_post({hdr_tail, idx_tail, to_tail}))
    return cut_back({{&toidx_, n * ts}, {&idx_, n * is}, {&hdr_, n * hs}});
  // Killed inside the text: a part of a block that no header names.
  const std::int64_t blocks = txt_.size / static_cast<std::int64_t>(TextBlock::kSize);
  if (txt_.size % static_cast<std::int64_t>(TextBlock::kSize) == 0 || hdr_tail != Tail::none ||
      idx_tail != Tail::none || to_tail != Tail::none)
    return true;
  if (n > 0 && (!read_at(hdr_.file, (n - 1) * hs, last) ||
                static_cast<std::int64_t>(last.start_block()) + last.num_blocks() > blocks))
    return true;
  return cut_back({{&txt_, blocks * static_cast<std::int64_t>(TextBlock::kSize)}});
}

template <class K>
bool QbbsPost<K>::run() {
  const int b = r_.area.msg_board();
  if (b < 1 || b > K::boards) {
    m_.util.logf(kLogMinimal, "? %s Board %d is outside 1-%d, message not posted", tag_, b, K::boards);
    return false;
  }
  const std::string post_date = m_.now.format_date(0);
  const std::string post_time = m_.now.format_time(23);

  if (!text_.open(r_.text_path)) return open_failed(r_.text_path, text_.error());
  if (!open_info()) return false;
  if (!idx_.open(name("MSGIDX"))) return base_open_failed(idx_.path, idx_.error());
  if (!toidx_.open(name("MSGTOIDX"))) return base_open_failed(toidx_.path, toidx_.error());
  if (!hdr_.open(name("MSGHDR"))) return base_open_failed(hdr_.path, hdr_.error());
  if (!txt_.open(name("MSGTXT"))) return base_open_failed(txt_.path, txt_.error());
  if (!cut_torn_post()) return false;

  // Everything is checked before the first byte is written.
  if (info_.size < static_cast<std::int64_t>(K::Info::kSize)) return bad_length(info_);
  if (!idx_.whole_records(K::Idx::kSize)) return bad_length(idx_);
  if (!toidx_.whole_records(HudsonToIdx::kSize)) return bad_length(toidx_);
  if (!hdr_.whole_records(K::Hdr::kSize)) return bad_length(hdr_);
  if (!txt_.whole_records(TextBlock::kSize)) return bad_length(txt_);
  if (K::max_headers > 0 && hdr_.size / static_cast<std::int64_t>(K::Hdr::kSize) > K::max_headers) return full();

  typename K::Info info;
  if (!read_at(info_.file, 0, info)) return bad_length(info_);
  const typename K::Info original_info = info;

  const std::int64_t first_block = txt_.size / static_cast<std::int64_t>(TextBlock::kSize);
  const std::int64_t blocks_needed = (text_.size() + 254) / 255;
  if (info.high_msg() == std::numeric_limits<Number>::max() ||
      first_block > static_cast<std::int64_t>(std::numeric_limits<typename K::Block>::max()) ||
      blocks_needed > 0xFFFF)
    return full();
  const Number number = static_cast<Number>(info.high_msg() + 1);

  // The text, the header and the two index records are appended first; the
  // counters follow once they are all in place.
  appended_.note(txt_);
  appended_.note(hdr_);
  appended_.note(idx_);
  appended_.note(toidx_);
  if (!txt_.file.seek_end()) return write_failed(txt_);
  // At most the blocks counted above, so the count fits its 16-bit field.
  std::uint16_t blocks = 0;
  while (blocks < blocks_needed) {
    TextBlock block;
    long got = text_.read(block.data() + TextBlock::Off::text, TextBlock::Width::text);
    if (got < 0) {
      m_.util.logf(kLogMinimal, "? %s Unable to read '%s' - (%s)", tag_, r_.text_path.c_str(),
                   dos::err_text(text_.error()));
      appended_.undo();
      return false;
    }
    if (got == 0) break;
    block.set_count(static_cast<std::uint8_t>(got));
    if (!txt_.file.write(block.data(), block.size())) return write_failed(txt_);
    ++blocks;
  }

  typename K::Hdr h;
  h.set_msg_num(number);
  h.set_start_block(static_cast<typename K::Block>(first_block));
  h.set_num_blocks(blocks);
  h.set_msg_attr(kQbbsPrivateLocal);
  h.set_board(static_cast<typename K::Board>(b));
  h.set_post_time(post_time);
  h.set_post_date(post_date);
  h.set_who_to(r_.to);
  h.set_who_from(r_.from);
  h.set_subject(r_.subject);
  if (!write_at(hdr_.file, hdr_.size, h)) return write_failed(hdr_);
  typename K::Idx i;
  i.set_msg_num(number);
  i.set_board(static_cast<typename K::Board>(b));
  if (!write_at(idx_.file, idx_.size, i)) return write_failed(idx_);
  HudsonToIdx to;
  to.set_name(r_.to);
  if (!write_at(toidx_.file, toidx_.size, to)) return write_failed(toidx_);

  info.set_high_msg(number);
  info.set_total_active(static_cast<Number>(info.total_active() + 1));
  const std::size_t at = K::Info::Off::active + 2 * static_cast<std::size_t>(b - 1);
  info.set_u16(at, static_cast<std::uint16_t>(info.u16(at) + 1));
  if (!write_at(info_.file, 0, info)) {
    write_at(info_.file, 0, original_info);
    return write_failed(info_);
  }
  return true;
}

}  // namespace

bool hmb_post(Msgs& m, PostRequest r) { return QbbsPost<HudsonKind>(m, r).run(); }
bool gold_post(Msgs& m, PostRequest r) { return QbbsPost<GoldKind>(m, r).run(); }

}  // namespace msgbase
