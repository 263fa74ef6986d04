// JAM writer: the base header, message header and subfields in .JHR, the
// text in .JDT and the index in .JDX.
#include <cinttypes>
#include <cstring>
#include <string>

#include "core/crc32.h"
#include "messages/msgbase_io.h"
#include "messages/msgbase_records.h"
#include "messages/msgs.h"

namespace msgbase {
namespace {

constexpr const char* kTag = "[POST_JAM]";

class JamPost {
 public:
  JamPost(Msgs& m, PostRequest& r) : m_(m), r_(r) {}
  ~JamPost() {
    // Issued whether or not the byte was locked; its failure is ignored.
    if (jhr_.file.is_open()) jhr_.file.unlock(0, 1);
  }
  bool run();

 private:
  bool open_fail(const std::string& path, dos::Err e) {
    m_.util.logf(kLogMinimal, "? %s Unable to open '%s' - (%s)", kTag, path.c_str(), dos::err_text(e));
    return false;
  }
  bool bad(const BaseFile& f) {
    m_.util.logf(kLogMinimal, "? %s Bad length or signature of '%s' (%" PRId64 " bytes), message not posted", kTag,
                 f.path.c_str(), f.size);
    return false;
  }
  bool write_fail(const BaseFile& f) {
    m_.util.logf(kLogMinimal, "? %s Unable to write '%s' - (%s)", kTag, f.path.c_str(), dos::err_text(f.file.error()));
    appended_.undo();
    return false;
  }

  Msgs& m_;
  PostRequest& r_;
  TextSource text_;
  BaseFile jhr_, jdt_, jdx_;
  AppendLog appended_;
};

void put_subfield(std::string& out, std::uint16_t id, std::string_view data) {
  JamSubfield sf;
  sf.set_lo_id(id);
  sf.set_hi_id(0);
  sf.set_dat_len(static_cast<std::uint32_t>(data.size()));
  out.append(reinterpret_cast<const char*>(sf.data()), sf.size());
  out.append(data);
}

bool JamPost::run() {
  const std::string base = r_.area.msg_path();
  if (!text_.open(r_.text_path)) return open_fail(r_.text_path, text_.error());
  if (!jhr_.open(base + ".JHR")) return open_fail(jhr_.path, jhr_.error());
  if (m_.share_loaded && !jhr_.file.lock(0, 1)) {
    m_.util.logf(kLogMinimal, "? %s Unable to lock '%s' - (%s)", kTag, jhr_.path.c_str(),
                 dos::err_text(jhr_.file.error()));
    return false;
  }
  if (!jdt_.open(base + ".JDT")) return open_fail(jdt_.path, jdt_.error());
  if (!jdx_.open(base + ".JDX")) return open_fail(jdx_.path, jdx_.error());

  JamBaseHeader head;
  if (jhr_.size < static_cast<std::int64_t>(JamBaseHeader::kSize) || !read_at(jhr_.file, 0, head) ||
      std::memcmp(head.data(), kJamSignature, sizeof kJamSignature) != 0)
    return bad(jhr_);
  if (!jdx_.whole_records(JamIndex::kSize)) return bad(jdx_);
  const JamBaseHeader original = head;

  // Text, header with subfields and index record first; the base header
  // last, once the message is whole.
  appended_.note(jdt_);
  appended_.note(jhr_);
  appended_.note(jdx_);
  if (!jdt_.file.seek_end()) return write_fail(jdt_);
  const std::int64_t text_len = text_.copy_to(jdt_.file);
  if (text_len < 0) return write_fail(jdt_);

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
  if (!jhr_.file.seek(jhr_.size) || !jhr_.file.write(out)) return write_fail(jhr_);

  JamIndex idx;
  idx.set_user_crc(Crc32::crc32_lower_raw(r_.to));
  idx.set_hdr_offset(static_cast<std::uint32_t>(jhr_.size));
  if (!write_at(jdx_.file, jdx_.size, idx)) return write_fail(jdx_);

  if (head.mod_counter() == 0xFFFFFFFFu) head.set_mod_counter(0);
  head.set_mod_counter(head.mod_counter() + 1);
  head.set_active_msgs(head.active_msgs() + 1);
  if (!write_at(jhr_.file, 0, head)) {
    write_at(jhr_.file, 0, original);
    return write_fail(jhr_);
  }
  return true;
}

}  // namespace

bool post_jam(Msgs& m, PostRequest r) { return JamPost(m, r).run(); }

}  // namespace msgbase
