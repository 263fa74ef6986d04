// Hudson and GoldBase writers: the shared, board-numbered bases of the
// QuickBBS family in the message-base directory.
#include <cinttypes>
#include <string>

#include "messages/msgbase_io.h"
#include "messages/msgbase_records.h"
#include "messages/msgs.h"
#include "platform/text_file.h"

namespace msgbase {
namespace {

constexpr int kRetries = 10;
constexpr int kRetrySeconds = 2;

// What tells the two bases apart.
struct QbbsKind {
  bool gold;
  const char* tag;  // "[HMB_POST]" / "[GOLD_POST]"
  const char* ext;  // ".BBS" / ".DAT"
  int boards;
  std::int64_t lock_byte;
  std::size_t info_size, idx_size, hdr_size;
};

constexpr QbbsKind kHudson{false, "[HMB_POST]", ".BBS", kHudsonBoards, kHudsonLockByte,
                           HudsonInfo::kSize, HudsonIdx::kSize, HudsonHdr::kSize};
constexpr QbbsKind kGold{true, "[GOLD_POST]", ".DAT", kGoldBoards, kGoldLockByte,
                         GoldInfo::kSize, GoldIdx::kSize, GoldHdr::kSize};

class QbbsPost {
 public:
  QbbsPost(Msgs& m, PostRequest& r, const QbbsKind& k) : m_(m), r_(r), k_(k), dir_(Msgs::msgbase_path()) {}
  ~QbbsPost() {
    if (locked_) info_.file.unlock(k_.lock_byte, 1);
  }

  bool run();

 private:
  std::string name(const char* base) const { return dir_ + base + k_.ext; }
  bool open_info();
  bool try_info();
  bool open_fail(BaseFile& f) {
    if (k_.gold) m_.util.logf(kLogMinimal, "? %s Unable to open '%s'", k_.tag, f.path.c_str());
    else m_.util.logf(kLogMinimal, "? %s Unable to open '%s' - (%s)", k_.tag, f.path.c_str(), dos::err_text(f.error()));
    return false;
  }
  bool bad_length(const BaseFile& f) {
    m_.util.logf(kLogMinimal, "? %s Bad length of '%s' (%" PRId64 " bytes), message not posted", k_.tag,
                 f.path.c_str(), f.size);
    return false;
  }
  bool full() {
    if (k_.gold) m_.util.write_log("! [GOLD_POST] GoldBase message base is full, aborting.", kLogMinimal);
    else m_.util.write_log("! [HMB_POST] Hudson message base is full, aborting.", kLogMinimal);
    return false;
  }
  bool write_fail(const BaseFile& f) {
    m_.util.logf(kLogMinimal, "? %s Unable to write '%s' - (%s)", k_.tag, f.path.c_str(),
                 dos::err_text(f.file.error()));
    appended_.undo();
    return false;
  }

  Msgs& m_;
  PostRequest& r_;
  const QbbsKind& k_;
  std::string dir_;
  TextSource text_;
  BaseFile info_, idx_, toidx_, hdr_, txt_;
  bool locked_ = false;
  dos::Err why_ = dos::Err::ok;  // why the last open of MSGINFO failed
  AppendLog appended_;
};

// One open of MSGINFO with its lock byte; a held lock counts as a sharing
// failure of the open.
bool QbbsPost::try_info() {
  if (!info_.open(name("MSGINFO"))) {
    why_ = info_.error();
    return false;
  }
  if (m_.share_loaded) {
    if (!info_.file.lock(k_.lock_byte, 1)) {
      why_ = dos::Err::sharing;
      info_.file.close();
      return false;
    }
    locked_ = true;
  }
  return true;
}

bool QbbsPost::open_info() {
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
  if (!open) {
    if (k_.gold) m_.util.logf(kLogMinimal, "? %s Unable to open '%s'", k_.tag, info_.path.c_str());
    else m_.util.logf(kLogMinimal, "? %s Unable to open '%s' - (%s)", k_.tag, info_.path.c_str(), dos::err_text(why_));
  }
  return open;
}

bool QbbsPost::run() {
  const int b = r_.area.msg_board();
  if (b < 1 || b > k_.boards) {
    m_.util.logf(kLogMinimal, "? %s Board %d is outside 1-%d, message not posted", k_.tag, b, k_.boards);
    return false;
  }
  const std::string post_date = m_.now.format_date(0);
  const std::string post_time = m_.now.format_time(23);

  if (!text_.open(r_.text_path)) {
    m_.util.logf(kLogMinimal, "? %s Unable to open '%s' - (%s)", k_.tag, r_.text_path.c_str(),
                 dos::err_text(text_.error()));
    return false;
  }
  if (!open_info()) return false;
  if (!idx_.open(name("MSGIDX"))) return open_fail(idx_);
  if (!toidx_.open(name("MSGTOIDX"))) return open_fail(toidx_);
  if (!hdr_.open(name("MSGHDR"))) return open_fail(hdr_);
  if (!txt_.open(name("MSGTXT"))) return open_fail(txt_);

  // Everything is checked before the first byte is written.
  if (info_.size < static_cast<std::int64_t>(k_.info_size)) return bad_length(info_);
  if (!idx_.whole_records(k_.idx_size)) return bad_length(idx_);
  if (!toidx_.whole_records(HudsonToIdx::kSize)) return bad_length(toidx_);
  if (!hdr_.whole_records(k_.hdr_size)) return bad_length(hdr_);
  if (!txt_.whole_records(TextBlock::kSize)) return bad_length(txt_);
  if (!k_.gold && hdr_.size / static_cast<std::int64_t>(k_.hdr_size) > kHudsonMaxHeaders) return full();

  HudsonInfo hinfo;
  GoldInfo ginfo;
  codec::Record& info = k_.gold ? static_cast<codec::Record&>(ginfo) : hinfo;
  if (!read_at(info_.file, 0, info)) return bad_length(info_);
  const codec::Record original_info = info;

  const std::int64_t first_block = txt_.size / static_cast<std::int64_t>(TextBlock::kSize);
  const std::int64_t text_len = text_.size();
  const std::int64_t blocks_needed = (text_len + 254) / 255;
  std::uint32_t number;
  if (k_.gold) {
    if (ginfo.high_msg() == 0xFFFFFFFFu || first_block > 0xFFFFFFFFll || blocks_needed > 0xFFFF) return full();
    number = ginfo.high_msg() + 1;
  } else {
    if (hinfo.high_msg() == 0xFFFF || first_block > 0xFFFF || blocks_needed > 0xFFFF) return full();
    number = hinfo.high_msg() + 1u;
  }

  // The text, the header and the two index records are appended first; the
  // counters follow once they are all in place.
  appended_.note(txt_);
  appended_.note(hdr_);
  appended_.note(idx_);
  appended_.note(toidx_);
  if (!txt_.file.seek_end()) return write_fail(txt_);
  std::uint16_t blocks = 0;
  for (;;) {
    TextBlock block;
    long got = text_.read(block.data() + TextBlock::Off::text, TextBlock::Width::text);
    if (got < 0) {
      m_.util.logf(kLogMinimal, "? %s Unable to read '%s' - (%s)", k_.tag, r_.text_path.c_str(),
                   dos::err_text(text_.error()));
      appended_.undo();
      return false;
    }
    if (got == 0) break;
    block.set_count(static_cast<std::uint8_t>(got));
    if (blocks == 0xFFFF) {
      appended_.undo();
      return full();
    }
    if (!txt_.file.write(block.data(), block.size())) return write_fail(txt_);
    ++blocks;
  }

  if (k_.gold) {
    GoldHdr h;
    h.set_msg_num(number);
    h.set_start_block(static_cast<std::uint32_t>(first_block));
    h.set_num_blocks(blocks);
    h.set_msg_attr(kQbbsPrivateLocal);
    h.set_board(static_cast<std::uint16_t>(b));
    h.set_post_time(post_time);
    h.set_post_date(post_date);
    h.set_who_to(r_.to);
    h.set_who_from(r_.from);
    h.set_subject(r_.subject);
    if (!write_at(hdr_.file, hdr_.size, h)) return write_fail(hdr_);
    GoldIdx i;
    i.set_msg_num(number);
    i.set_board(static_cast<std::uint16_t>(b));
    if (!write_at(idx_.file, idx_.size, i)) return write_fail(idx_);
  } else {
    HudsonHdr h;
    h.set_msg_num(static_cast<std::uint16_t>(number));
    h.set_start_block(static_cast<std::uint16_t>(first_block));
    h.set_num_blocks(blocks);
    h.set_msg_attr(kQbbsPrivateLocal);
    h.set_board(static_cast<std::uint8_t>(b));
    h.set_post_time(post_time);
    h.set_post_date(post_date);
    h.set_who_to(r_.to);
    h.set_who_from(r_.from);
    h.set_subject(r_.subject);
    if (!write_at(hdr_.file, hdr_.size, h)) return write_fail(hdr_);
    HudsonIdx i;
    i.set_msg_num(static_cast<std::uint16_t>(number));
    i.set_board(static_cast<std::uint8_t>(b));
    if (!write_at(idx_.file, idx_.size, i)) return write_fail(idx_);
  }
  HudsonToIdx to;
  to.set_name(r_.to);
  if (!write_at(toidx_.file, toidx_.size, to)) return write_fail(toidx_);

  if (k_.gold) {
    ginfo.set_high_msg(number);
    ginfo.set_total_active(ginfo.total_active() + 1);
    const std::size_t at = static_cast<std::size_t>(gold_board_offset(b));
    ginfo.set_u16(at, static_cast<std::uint16_t>(ginfo.u16(at) + 1));
  } else {
    hinfo.set_high_msg(static_cast<std::uint16_t>(number));
    hinfo.set_total_active(static_cast<std::uint16_t>(hinfo.total_active() + 1));
    const std::size_t at = static_cast<std::size_t>(hudson_board_offset(b));
    hinfo.set_u16(at, static_cast<std::uint16_t>(hinfo.u16(at) + 1));
  }
  if (!write_at(info_.file, 0, info)) {
    write_at(info_.file, 0, original_info);
    return write_fail(info_);
  }
  return true;
}

}  // namespace

bool hmb_post(Msgs& m, PostRequest r) { return QbbsPost(m, r, kHudson).run(); }
bool gold_post(Msgs& m, PostRequest r) { return QbbsPost(m, r, kGold).run(); }

}  // namespace msgbase
