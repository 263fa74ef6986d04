/*
 * Cuts user texts to the node's width and copies users between a UserNode and its index record.
 * Texts and counters go through accessors laid out by the header's field table. The two dates are
 * raw 18-byte fields, so they pass through a pair of helpers that check the bounds before touching
 * the bytes.
 */
#include "core/usernode.h"

std::string clamp_node_text(std::string_view s) {
  std::size_t n = s.find('\0');
  // With no NUL the whole view counts, so 60 plain bytes give n = 60, which the next test lowers
  // to 50.
  if (n == std::string_view::npos) n = s.size();
  if (n > UserNode::kTextMax) n = UserNode::kTextMax;
  return std::string(s.substr(0, n));
}

namespace {

DateTime date_at(const codec::Record& r, std::size_t off) {
  DateTime d;
  // When the field would not fit in the record, the default-constructed date is returned.
  if (codec::fits(r.size(), off, DateTime::kSize)) d.from_bytes(r.data() + off);
  return d;
}

void put_date(codec::Record& r, std::size_t off, const DateTime& d) {
  if (codec::fits(r.size(), off, DateTime::kSize)) d.to_bytes(r.data() + off);
}

}  // namespace

DateTime TEV_TmpUsers::birth_date() const { return date_at(*this, Off::birth_date_bytes); }
void TEV_TmpUsers::set_birth_date(const DateTime& d) { put_date(*this, Off::birth_date_bytes, d); }
DateTime TEV_TmpUsers::subscription_date() const { return date_at(*this, Off::subscription_date_bytes); }
void TEV_TmpUsers::set_subscription_date(const DateTime& d) { put_date(*this, Off::subscription_date_bytes, d); }

TEV_TmpUsers TEV_TmpUsers::from_node(const UserNode& u) {
  TEV_TmpUsers r;
  r.set_name(u.name);
  r.set_alias(u.alias);
  r.set_city(u.city);
  r.set_birth_date(u.birth_date);
  r.set_subscription_date(u.subscription_date);
  r.set_calls(u.calls);
  r.set_posts(u.posts);
  r.set_uploads(u.uploads);
  r.set_downloads(u.downloads);
  r.set_upload_kb(u.upload_kb);
  r.set_download_kb(u.download_kb);
  return r;
}

UserNode TEV_TmpUsers::to_node() const {
  UserNode u;
  u.name = name();
  u.alias = alias();
  u.city = city();
  u.birth_date = birth_date();
  u.subscription_date = subscription_date();
  u.calls = calls();
  u.posts = posts();
  u.uploads = uploads();
  u.downloads = downloads();
  u.upload_kb = upload_kb();
  u.download_kb = download_kb();
  return u;
}
