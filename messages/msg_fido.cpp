// *.MSG writer: one FidoNet stored message per file, numbered after the
// highest decimal name of the area's directory.
#include <sys/stat.h>

#include <string>

#include "core/strutil.h"
#include "messages/msgbase_io.h"
#include "messages/msgbase_records.h"
#include "messages/msgs.h"
#include "platform/dos_find.h"
#include "platform/dos_path.h"

namespace msgbase {
namespace {

constexpr const char* kTag = "[MSG_POST]";
constexpr std::uint32_t kHighestNumber = 65535;

// The number of a message file's name: its leading decimal digits (a name
// that does not begin with one counts 0), held at one more than the
// highest number a message may take.
std::uint32_t name_number(const std::string& name) {
  std::uint32_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > kHighestNumber) return kHighestNumber + 1;
  }
  return n;
}

// The change stamp of a directory; false when it cannot be read.
bool dir_stamp(const std::string& dir, Msgs::StarMsgDir& out) {
  const dos::Resolved r = dos::resolve(dir);
  struct stat st {};
  if (r.err != dos::Err::ok || ::stat(r.host.c_str(), &st) != 0) return false;
  out.seconds = st.st_mtim.tv_sec;
  out.nanoseconds = st.st_mtim.tv_nsec;
  out.inode = static_cast<std::int64_t>(st.st_ino);
  return true;
}

bool same_stamp(const Msgs::StarMsgDir& a, const Msgs::StarMsgDir& b) {
  return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds && a.inode == b.inode;
}

// True when "<number>.MSG" exists in the host directory in any spelling of
// its extension (the digits have no case).
bool taken_in_any_case(const std::string& host_dir, std::uint32_t number) {
  const std::string stem = host_dir + "/" + std::to_string(number) + ".";
  for (int variant = 0; variant < 8; ++variant) {
    std::string name = stem;
    name += (variant & 1) ? 'm' : 'M';
    name += (variant & 2) ? 's' : 'S';
    name += (variant & 4) ? 'g' : 'G';
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) return true;
  }
  return false;
}

std::uint32_t highest_number(const std::string& dir) {
  std::uint32_t highest = 0;
  dos::Finder find;
  dos::FindData fd;
  for (bool more = find.first(dir + "*.MSG", 0, fd); more; more = find.next(fd))
    if (std::uint32_t n = name_number(fd.name); n > highest) highest = n;
  return highest;
}

}  // namespace

bool msg_post(Msgs& m, PostRequest r) {
  TextSource text;
  if (!text.open(r.text_path)) {
    m.util.logf(kLogMinimal, "? %s Unable to open '%s'", kTag, r.text_path.c_str());
    return false;
  }
  std::string dir = r.area.msg_path();
  StrUtil::add_backslash(dir);

  // The highest number: from the last post into the directory while the
  // directory is unchanged since, else from its listing.
  Msgs::StarMsgDir now;
  const bool stamped = dir_stamp(dir, now);
  auto known = m.star_msg_dirs.find(dir);
  bool listed = !(stamped && known != m.star_msg_dirs.end() && same_stamp(known->second, now));
  std::uint32_t highest = listed ? highest_number(dir) : known->second.highest;
  m.star_msg_dirs.erase(dir);

  // Created exclusively: an existing message (of any spelling) is never
  // overwritten.  A number taken meanwhile sends us back to the listing.
  // The new file is created by its host name in the directory found once,
  // so a large directory is not searched for the name's spelling; the
  // spellings of the extension are tested instead.
  const dos::Resolved host = dos::resolve(dir);
  std::string host_dir = host.err == dos::Err::ok ? host.host : std::string();
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
  std::string path;
  dos::File out;
  for (;;) {
    if (highest >= kHighestNumber) {
      m.util.logf(kLogMinimal, "! %s No message number left above %u in '%s'", kTag, highest, dir.c_str());
      return false;
    }
    const std::uint32_t number = highest + 1;
    path = dir + std::to_string(number) + ".MSG";
    const bool taken = !host_dir.empty() && taken_in_any_case(host_dir, number);
    const std::string target = host_dir.empty() ? path : host_dir + "/" + std::to_string(number) + ".MSG";
    if (!taken && out.open(target, dos::Access::read_write, dos::Share::deny_none, dos::Create::create_new)) break;
    if (listed || !(taken || out.error() == dos::Err::exists)) {
      m.util.logf(kLogMinimal, "! %s Unable to create '%s'", kTag, path.c_str());
      return false;
    }
    listed = true;
    highest = highest_number(dir);
  }
  FidoMsgHeader h;
  h.set_from(r.from);
  h.set_to(r.to);
  h.set_subject(r.subject);
  h.set_date(m.now.format_date(14));
  h.set_attr(kFidoPrivateLocal);
  const char zero = 0;
  if (!out.write(h.data(), h.size()) || text.copy_to(out) < 0 || !out.write(&zero, 1)) {
    m.util.logf(kLogMinimal, "? %s Unable to write '%s' - (%s)", kTag, path.c_str(), dos::err_text(out.error()));
    const std::string created = out.host_path();
    out.close();
    dos::remove_file(created);
    return false;
  }
  out.close();
  Msgs::StarMsgDir after;
  if (dir_stamp(dir, after)) {
    after.highest = highest + 1;
    m.star_msg_dirs[dir] = after;
  }
  return true;
}

}  // namespace msgbase
