// JAM writer: the base header, message header and subfields in .JHR, the
// text in .JDT and the index in .JDX.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/crc32.h"
#include "messages/msgbase_io.h"
#include "messages/msgbase_records.h"
#include "messages/msgs.h"

namespace msgbase {
namespace {

constexpr const char* kBadHeader = "Bad length or signature";

class JamPost : Writer {
 public:
  JamPost(Msgs& m, PostRequest& r) : Writer(m, r, "[POST_JAM]") {}
  bool run();

 private:
  bool cut_torn_post(const JamBaseHeader& head);

  BaseFile jhr_, jdt_, jdx_;
  ByteLock lock_;
};

void put_subfield(std::string& out, std::uint16_t id, std::string_view data) {
  JamSubfield sf;
  sf.set_lo_id(id);
  sf.set_hi_id(0);
  sf.set_dat_len(static_cast<std::uint32_t>(data.size()));
  out.append(reinterpret_cast<const char*>(sf.data()), sf.size());
  out.append(data);
}

// A post appends the text, the header with its subfields and the index
// record, then counts the message in the base header.  One killed before
// the index record leaves the header (or a part of it) behind the last
// header the index names, numbered as the next message: it is cut off.
// The text it names is left; no header names it any more.
bool JamPost::cut_torn_post(const JamBaseHeader& head) {
  if (!jdx_.whole_records(JamIndex::kSize)) return true;
  const std::int64_t indexed = jdx_.size / JamIndex::kSize;
  std::int64_t end = JamBaseHeader::kSize;  // of the last header the index names
  JamMsgHeader h;
  if (indexed > 0) {
    JamIndex last;
    if (!read_at(jdx_.file, (indexed - 1) * JamIndex::kSize, last)) return true;
    const std::int64_t at = last.hdr_offset();
    if (at < end || at + static_cast<std::int64_t>(JamMsgHeader::kSize) > jhr_.size || !read_at(jhr_.file, at, h) ||
        std::memcmp(h.data(), kJamSignature, sizeof kJamSignature) != 0)
      return true;
    end = at + static_cast<std::int64_t>(JamMsgHeader::kSize + h.subfield_len());
  }
  if (end >= jhr_.size) return true;
  const std::int64_t extra = jhr_.size - end;
  const std::size_t got = static_cast<std::size_t>(std::min<std::int64_t>(extra, JamMsgHeader::kSize));
  JamMsgHeader torn;
  if (!jhr_.file.seek(end) || !jhr_.file.read_exact(torn.data(), got) ||
      std::memcmp(torn.data(), kJamSignature, std::min(got, sizeof kJamSignature)) != 0)
    return true;
  if (got >= JamMsgHeader::Off::msg_num + JamMsgHeader::Width::msg_num &&
      torn.msg_num() != static_cast<std::uint32_t>(indexed + head.base_msg_num()))
    return true;
  if (got == JamMsgHeader::kSize &&
      (static_cast<std::int64_t>(JamMsgHeader::kSize + torn.subfield_len()) < extra ||
       static_cast<std::int64_t>(torn.txt_offset()) + torn.txt_len() > jdt_.size))
    return true;
  return cut_back({{&jhr_, end}});
}

bool JamPost::run() {
  const std::string base = r_.area.msg_path();
  if (!text_.open(r_.text_path)) return open_failed(r_.text_path, text_.error());
  if (!jhr_.open(base + ".JHR")) return open_failed(jhr_.path, jhr_.error());
  if (m_.share_loaded && !lock_first_byte(jhr_, lock_, true)) return false;
  if (!jdt_.open(base + ".JDT")) return open_failed(jdt_.path, jdt_.error());
  if (!jdx_.open(base + ".JDX")) return open_failed(jdx_.path, jdx_.error());

  JamBaseHeader head;
  if (jhr_.size < static_cast<std::int64_t>(JamBaseHeader::kSize) || !read_at(jhr_.file, 0, head) ||
      std::memcmp(head.data(), kJamSignature, sizeof kJamSignature) != 0)
    return bad_length(jhr_, kBadHeader);
  if (!cut_torn_post(head)) return false;
  if (!jdx_.whole_records(JamIndex::kSize)) return bad_length(jdx_, kBadHeader);
  // Offsets and lengths are 32-bit: neither file may grow past 4 GiB.
  const std::int64_t header_len =
      JamMsgHeader::kSize + 3 * JamSubfield::kSize + r_.to.size() + r_.from.size() + r_.subject.size();
  if (jdt_.size + text_.size() > 0xFFFFFFFFll || jhr_.size + header_len > 0xFFFFFFFFll) {
    m_.util.logf(kLogMinimal, "! %s Message base '%s' is full, aborting.", tag_, base.c_str());
    return false;
  }
  const JamBaseHeader original = head;

  // Text, header with subfields and index record first; the base header
  // last, once the message is whole.
  appended_.note(jdt_);
  appended_.note(jhr_);
  appended_.note(jdx_);
  if (!jdt_.file.seek_end()) return write_failed(jdt_);
  const std::int64_t text_len = text_.copy_to(jdt_.file);
  if (text_len < 0) return write_failed(jdt_);

  const std::uint32_t number = static_cast<std::uint32_t>(jdx_.size / JamIndex::kSize) + head.base_msg_num();
  JamMsgHeader h;
  h.set_signature(std::string_view(kJamSignature, sizeof kJamSignature));
  h.set_revision(1);
  h.set_subfield_len(static_cast<std::uint32_t>(r_.to.size() + r_.from.size() + r_.subject.size() + 3 * JamSubfield::kSize));
  h.set_date_written(static_cast<std::uint32_t>(m_.now.unix_time()));
  h.set_msg_num(number);
  h.set_attribute(kJamLocal | kJamPrivate);
  h.set_txt_offset(static_cast<std::uint32_t>(jdt_.size));
  h.set_txt_len(static_cast<std::uint32_t>(text_len));
  h.set_password_crc(0xFFFFFFFFu);
  std::string out(reinterpret_cast<const char*>(h.data()), h.size());
  put_subfield(out, kJamReceiverName, r_.to);
  put_subfield(out, kJamSenderName, r_.from);
  put_subfield(out, kJamSubject, r_.subject);
  if (!jhr_.file.seek(jhr_.size) || !jhr_.file.write(out)) return write_failed(jhr_);

  JamIndex idx;
  idx.set_user_crc(Crc32::crc32_lower_raw(r_.to));
  idx.set_hdr_offset(static_cast<std::uint32_t>(jhr_.size));
  if (!write_at(jdx_.file, jdx_.size, idx)) return write_failed(jdx_);

  if (head.mod_counter() == 0xFFFFFFFFu) head.set_mod_counter(0);
  head.set_mod_counter(head.mod_counter() + 1);
  head.set_active_msgs(head.active_msgs() + 1);
  if (!write_at(jhr_.file, 0, head)) {
    write_at(jhr_.file, 0, original);
    return write_failed(jhr_);
  }
  return true;
}

}  // namespace

bool post_jam(Msgs& m, PostRequest r) { return JamPost(m, r).run(); }

}  // namespace msgbase
