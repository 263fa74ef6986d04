// Posts killed at any moment.  A child process posts into a base of each
// type and is killed with SIGKILL: at random moments, and (where the
// system calls can be traced) right after each of its writes or in the
// middle of one, cut where the kernel may cut a write.  Readers written
// here from the published formats, each the way a mail reader finds the
// messages (in file order, through each index, through the counters), must
// then see the old messages and the new one either whole or not at all;
// the next post must work, and leave a base whose counters and indexes
// agree (the strict readers of the fixtures).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/bbs_types.h"
#include "messages/msgs.h"
#include "testing/msgbase_fixtures.h"

namespace {

using namespace testing_support;
namespace mb = testing_support::msgbase_files;
using mb::lower;
using mb::r16;
using mb::r32;
using mb::r8;
using mb::upper;

struct Msg {
  std::string to, from, subject, text;
  bool operator==(const Msg& o) const {
    return to == o.to && from == o.from && subject == o.subject && text == o.text;
  }
};
using MsgList = std::vector<Msg>;

// One way of finding the messages of a base, and what it found.
struct View {
  explicit View(std::string n) : name(std::move(n)) {}
  std::string name;
  MsgList msgs;
  std::string error;  // what a reader could not read
};
struct Seen {
  std::vector<View> views;
  std::uint32_t count = 0;  // the base's own message count of the area
};

std::string pas(const std::string& b, std::size_t off, std::size_t cap) {
  const std::size_t n = std::min<std::size_t>(r8(b, off), cap);
  return off + 1 + n <= b.size() ? b.substr(off + 1, n) : std::string();
}
std::string zstr(const std::string& b, std::size_t off, std::size_t width) {
  if (off >= b.size()) return {};
  const std::string f = b.substr(off, width);
  return f.substr(0, f.find('\0'));
}

constexpr int kHudsonBoard = 3, kGoldBoard = 450, kEzyArea = 1;

// --- readers of the published formats ------------------------------------------

// Hudson / GoldBase: MSGHDR read in order, and through MSGIDX and MSGTOIDX
// (record i of each names header i); the board's count in MSGINFO.
Seen see_qbbs(const Sandbox& box, bool gold) {
  const std::string ext = gold ? ".DAT" : ".BBS";
  const std::string info = box.read("MSGBASE/MSGINFO" + ext), hdr = box.read("MSGBASE/MSGHDR" + ext),
                    idx = box.read("MSGBASE/MSGIDX" + ext), toidx = box.read("MSGBASE/MSGTOIDX" + ext),
                    txt = box.read("MSGBASE/MSGTXT" + ext);
  const std::size_t hs = gold ? 198 : 187, is = gold ? 6 : 3;
  const int board = gold ? kGoldBoard : kHudsonBoard;
  Seen s;
  s.count = r16(info, (gold ? 12 : 6) + 2 * (board - 1));
  const std::size_t headers = hdr.size() / hs;
  auto number = [&](const std::string& b, std::size_t at) { return gold ? r32(b, at) : r16(b, at); };
  auto message = [&](std::size_t i, View& v) {
    const std::size_t h = i * hs;
    const std::uint32_t start = gold ? r32(hdr, h + 14) : r16(hdr, h + 8);
    const std::uint16_t blocks = r16(hdr, h + (gold ? 18 : 10));
    Msg m{pas(hdr, h + (gold ? 53 : 42), 35), pas(hdr, h + (gold ? 89 : 78), 35), pas(hdr, h + (gold ? 125 : 114), 72),
          ""};
    for (std::uint32_t k = start; k < start + blocks; ++k) {
      const std::size_t at = static_cast<std::size_t>(k) * 256;
      if (at + 256 > txt.size() || r8(txt, at) == 0) {
        v.error = "header " + std::to_string(i) + " names a text block MSGTXT lacks";
        return;
      }
      m.text += txt.substr(at + 1, r8(txt, at));
    }
    v.msgs.push_back(m);
  };
  View in_order{"MSGHDR in order"}, by_idx{"through MSGIDX"}, by_to{"through MSGTOIDX"};
  for (std::size_t i = 0; i < headers && in_order.error.empty(); ++i) message(i, in_order);
  for (std::size_t i = 0; i < idx.size() / is && by_idx.error.empty(); ++i) {
    if (i >= headers || number(idx, i * is) != number(hdr, i * hs)) by_idx.error = "MSGIDX record without its header";
    else message(i, by_idx);
  }
  for (std::size_t i = 0; i < toidx.size() / 36 && by_to.error.empty(); ++i) {
    if (i >= headers || pas(toidx, i * 36, 35) != pas(hdr, i * hs + (gold ? 53 : 42), 35))
      by_to.error = "MSGTOIDX record without its header";
    else message(i, by_to);
  }
  s.views = {in_order, by_idx, by_to};
  return s;
}

// JAM: through .JDX (the headers it names, numbered by their place), and
// the headers of .JHR in order (a header cut short at the end is where a
// reader's read ends); the base header's active count.
Seen see_jam(const Sandbox& box) {
  const std::string jhr = box.read("MSGBASE/JAM/GENERAL.JHR"), jdt = box.read("MSGBASE/JAM/GENERAL.JDT"),
                    jdx = box.read("MSGBASE/JAM/GENERAL.JDX");
  Seen s;
  s.count = r32(jhr, 12);
  const std::uint32_t base_number = r32(jhr, 20);
  auto message = [&](std::size_t at, View& v) {
    if (at + 76 > jhr.size() || jhr.compare(at, 4, std::string("JAM\0", 4)) != 0) {
      v.error = "no header at " + std::to_string(at);
      return;
    }
    const std::size_t end = at + 76 + r32(jhr, at + 8);
    if (end > jhr.size()) {
      v.error = "subfields outside JHR";
      return;
    }
    Msg m;
    for (std::size_t p = at + 76; p + 8 <= end;) {
      const std::uint32_t n = r32(jhr, p + 4);
      if (p + 8 + static_cast<std::uint64_t>(n) > end) {
        v.error = "subfield outside its header";
        return;
      }
      const std::string data = jhr.substr(p + 8, n);
      switch (r16(jhr, p)) {
        case 2: m.from = data; break;
        case 3: m.to = data; break;
        case 6: m.subject = data; break;
        default: break;
      }
      p += 8 + n;
    }
    const std::uint64_t off = r32(jhr, at + 60), len = r32(jhr, at + 64);
    if (off + len > jdt.size()) {
      v.error = "text outside JDT";
      return;
    }
    m.text = jdt.substr(off, len);
    v.msgs.push_back(m);
  };
  View by_index{"through JDX"}, in_order{"JHR in order"};
  for (std::size_t i = 0; i < jdx.size() / 8 && by_index.error.empty(); ++i) {
    const std::size_t at = r32(jdx, i * 8 + 4);
    if (r32(jhr, at + 48) != base_number + i) by_index.error = "message number";
    else message(at, by_index);
    if (by_index.error.empty() && r32(jdx, i * 8) != mb::ref_crc32_raw(lower(by_index.msgs.back().to)))
      by_index.error = "index CRC";
  }
  for (std::size_t at = 1024; at + 76 <= jhr.size() && in_order.error.empty();) {
    const std::size_t end = at + 76 + r32(jhr, at + 8);
    if (jhr.compare(at, 4, std::string("JAM\0", 4)) == 0 && end > jhr.size()) break;  // the read ends
    message(at, in_order);
    at = end;
  }
  s.views = {by_index, in_order};
  return s;
}

// Squish: the frame chain from the first frame, the index records the
// message count covers, and every index record of .SQI.
Seen see_squish(const Sandbox& box) {
  const std::string sqd = box.read("MSGBASE/SQUISH/GENERAL.SQD"), sqi = box.read("MSGBASE/SQUISH/GENERAL.SQI");
  Seen s;
  s.count = r32(sqd, 4);
  auto message = [&](std::uint64_t at, View& v) {
    if (at < 256 || at + 28 > sqd.size() || r32(sqd, at) != 0xAFAE4453u) {
      v.error = "no frame at " + std::to_string(at);
      return;
    }
    const std::uint32_t len = r32(sqd, at + 16), clen = r32(sqd, at + 20);
    if (len < 238 + static_cast<std::uint64_t>(clen) || at + 28 + len > sqd.size()) {
      v.error = "frame outside SQD";
      return;
    }
    const std::size_t x = at + 28;
    v.msgs.push_back(
        Msg{zstr(sqd, x + 40, 36), zstr(sqd, x + 4, 36), zstr(sqd, x + 76, 72), sqd.substr(x + 238 + clen, len - 238 - clen)});
  };
  View chain{"frame chain"}, counted{"index records counted"}, all{"every index record"};
  std::uint32_t prev = 0;
  for (std::uint32_t at = r32(sqd, 104); at != 0 && chain.error.empty(); at = r32(sqd, at + 4)) {
    if (chain.msgs.size() > sqd.size() / 266) chain.error = "frame chain loops";
    else if (at + 28 <= sqd.size() && r32(sqd, at + 8) != prev) chain.error = "previous-frame link";
    else message(at, chain);
    prev = at;
  }
  for (std::size_t i = 0; i < s.count && counted.error.empty(); ++i) {
    if ((i + 1) * 12 > sqi.size()) counted.error = "SQI shorter than the count";
    else message(r32(sqi, i * 12), counted);
  }
  for (std::size_t i = 0; i < sqi.size() / 12 && all.error.empty(); ++i) {
    message(r32(sqi, i * 12), all);
    if (all.error.empty() && r32(sqi, i * 12 + 8) != mb::ref_squish_hash(all.msgs.back().to)) all.error = "index hash";
  }
  s.views = {chain, counted, all};
  return s;
}

// Whether the file system of `dir` makes files without a name, so a post
// killed before its message has a number leaves no file at all.
bool unnamed_files(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// *.MSG: every file of the directory named <number>.MSG, in number order.
// Elsewhere there is none, and no reader takes the temporary ".$$$" file of
// a killed post where the file system has no files without a name.
Seen see_fido(const Sandbox& box) {
  std::vector<std::pair<unsigned long, std::string>> files;
  View v("*.MSG files");
  const std::string dir = box.host("MSGBASE/NETMAIL");
  const bool unnamed = unnamed_files(dir);
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && upper(name.substr(name.size() - 4)) == ".MSG")
      files.push_back({std::strtoul(name.c_str(), nullptr, 10), name});
    else if (unnamed || name.size() < 4 || name.substr(name.size() - 4) != ".$$$")
      v.error = "a file that is no message: " + name;
  }
  std::sort(files.begin(), files.end());
  for (const auto& [n, name] : files) {
    const std::string b = box.read("MSGBASE/NETMAIL/" + name);
    if (b.size() < 191 || b.back() != '\0') {
      v.error = name + " is not a whole message";
      break;
    }
    v.msgs.push_back(Msg{zstr(b, 36, 36), zstr(b, 0, 36), zstr(b, 72, 72), b.substr(190, b.size() - 191)});
  }
  Seen s;
  s.count = static_cast<std::uint32_t>(files.size());
  s.views = {v};
  return s;
}

// Ezycom: the headers in order, the headers MSGCOUNT.BBS counts, and the
// headers MSGFAST.BBS names for the area.
Seen see_ezycom(const Sandbox& box) {
  const std::string mh = box.read("MSGBASE/AREA1/MH00001.BBS"), mt = box.read("MSGBASE/AREA1/MT00001.BBS"),
                    count = box.read("MSGBASE/MSGCOUNT.BBS"), fast = box.read("MSGBASE/MSGFAST.BBS");
  Seen s;
  s.count = r16(count, 2 * (kEzyArea - 1));
  const std::size_t headers = mh.size() / 186;
  auto message = [&](std::size_t i, View& v) {
    const std::size_t h = i * 186;
    const std::uint64_t start = r32(mh, h + 4), len = r32(mh, h + 8);
    if (len == 0 || start + len > mt.size() || mt[start + len - 1] != '\0') {
      v.error = "text outside MT or without its zero byte";
      return;
    }
    v.msgs.push_back(Msg{pas(mh, h + 41, 35), pas(mh, h + 77, 35), pas(mh, h + 113, 72), mt.substr(start, len - 1)});
  };
  View in_order{"MH in order"}, counted{"headers counted"}, by_fast{"through MSGFAST"};
  for (std::size_t i = 0; i < headers && in_order.error.empty(); ++i) message(i, in_order);
  for (std::size_t i = 0; i < s.count && counted.error.empty(); ++i) {
    if (i >= headers) counted.error = "MSGCOUNT counts a header MH lacks";
    else message(i, counted);
  }
  for (std::size_t i = 0; i < fast.size() / 8 && by_fast.error.empty(); ++i) {
    if (r16(fast, i * 8 + 4) != kEzyArea) continue;
    const std::uint16_t n = r16(fast, i * 8 + 6);
    if (n < 1 || n > headers) by_fast.error = "MSGFAST names a header MH lacks";
    else message(n - 1, by_fast);
    if (by_fast.error.empty() && r32(fast, i * 8) != mb::ref_crc32_raw(upper(by_fast.msgs.back().to)))
      by_fast.error = "MSGFAST CRC";
  }
  s.views = {in_order, counted, by_fast};
  return s;
}

Seen see(const Sandbox& box, int type) {
  switch (type) {
    case kMsgHudson: return see_qbbs(box, false);
    case kMsgGoldBase: return see_qbbs(box, true);
    case kMsgJam: return see_jam(box);
    case kMsgSquish: return see_squish(box);
    case kMsgStarMsg: return see_fido(box);
    default: return see_ezycom(box);
  }
}

// The strict readers of the fixtures: every counter and index agrees.
mb::Base strict(const Sandbox& box, int type) {
  switch (type) {
    case kMsgHudson: return mb::read_hudson(box, "MSGBASE");
    case kMsgGoldBase: return mb::read_gold(box, "MSGBASE");
    case kMsgJam: return mb::read_jam(box, "MSGBASE/JAM/GENERAL");
    case kMsgSquish: return mb::read_squish(box, "MSGBASE/SQUISH/GENERAL");
    case kMsgStarMsg: return mb::read_fido_dir(box, "MSGBASE/NETMAIL");
    default: return mb::read_ezycom(box, "MSGBASE", kEzyArea);
  }
}

const char* type_name(int type) {
  static const char* names[] = {"Hudson", "JAM", "GoldBase", "Squish", "*.MSG", "Ezycom"};
  return names[type];
}

// The exit code of a child that cannot be traced.
constexpr int kUntraceable = 5;

int setting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// A child of a sanitized build forks slowly: fewer rounds by default.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kScale = 2;
#else
constexpr int kScale = 1;
#endif
#else
constexpr int kScale = 1;
#endif

// --- the fixture -------------------------------------------------------------------

class PostKills : public ::testing::Test {
 protected:
  PostKills() { m.sleep = [](int) {}; }

  // An empty base of `type` with two messages in it.
  void fresh(int type) {
    std::filesystem::remove_all(env.box.host("MSGBASE"));
    mb::put(env.box, "MSGBASE", mb::empty_hudson());
    mb::put(env.box, "MSGBASE", mb::empty_gold());
    mb::put(env.box, "MSGBASE", mb::empty_jam("JAM/GENERAL"));
    mb::put(env.box, "MSGBASE", mb::empty_squish("SQUISH/GENERAL"));
    mb::put(env.box, "MSGBASE", mb::empty_ezycom(kEzyArea));
    env.box.mkdir("MSGBASE/NETMAIL");
    messages.clear();
    lag = 0;
    for (int i = 0; i < 2; ++i) {
      const Msg p = message(type, 100 + i, 300);
      ASSERT_TRUE(post(type, p));
      messages.push_back(p);
    }
  }
  // Message `n`: names and a text of `size` bytes that no other one has.
  static Msg message(int type, int n, std::size_t size) {
    const std::string tag = std::to_string(n);
    std::string text = "Message " + tag + "\r\n";
    while (text.size() < size) text += static_cast<char>('a' + (text.size() * 7 + n) % 26);
    std::string to = "User " + tag;
    if (type == kMsgEzycom) to = upper(to);  // Ezycom posts upper-case the addressee
    return Msg{to, "TEV " + tag, "Subject " + tag, text};
  }
  PostRequest request(int type, const Msg& p) {
    PostRequest r;
    r.area.set_msg_base_type(static_cast<std::int16_t>(type));
    r.area.set_msg_board(static_cast<std::int16_t>(
        type == kMsgHudson ? kHudsonBoard : type == kMsgGoldBase ? kGoldBoard : type == kMsgEzycom ? kEzyArea : 1));
    if (type == kMsgJam) r.area.set_msg_path("C:\\MSGBASE\\JAM\\GENERAL");
    if (type == kMsgSquish) r.area.set_msg_path("C:\\MSGBASE\\SQUISH\\GENERAL");
    if (type == kMsgStarMsg) r.area.set_msg_path("C:\\MSGBASE\\NETMAIL\\");
    r.to = p.to;
    r.from = p.from;
    r.subject = p.subject;
    r.text_path = env.text("TEXT" + std::to_string(++texts) + ".TXT", p.text);
    return r;
  }
  bool post(int type, const Msg& p) { return msgbase::writer_for(type)(m, request(type, p)); }

  // What a kill left, while the base holds `messages` and `added` was being
  // posted: every reader finds the old messages and the new one whole or
  // not at all; once the count has it, every reader has it.  True when the
  // message is there to stay (counted, or for JAM found through the index).
  // A view may also still show what an earlier killed post left (`prior`:
  // the views before this post), which this post cuts back.
  bool expect_old_or_whole(int type, const Msg& added, const Seen& prior, const std::string& when) {
    SCOPED_TRACE(when);
    const std::uint32_t count_before = prior.count;
    const Seen s = see(env.box, type);
    MsgList with = messages;
    with.push_back(added);
    bool everywhere = true, kept = false;
    for (std::size_t i = 0; i < s.views.size(); ++i) {
      const View& v = s.views[i];
      EXPECT_EQ(v.error, "") << v.name;
      const bool has = v.msgs == with;
      EXPECT_TRUE(has || v.msgs == messages || v.msgs == prior.views.at(i).msgs)
          << v.name << ": " << v.msgs.size() << " messages, " << messages.size() << " before";
      everywhere = everywhere && has;
      if (type == kMsgJam && v.name == "through JDX") kept = has;
    }
    EXPECT_TRUE(s.count == count_before || s.count == count_before + 1) << s.count << " counted, " << count_before
                                                                        << " before";
    if (s.count == count_before + 1) {
      EXPECT_TRUE(everywhere) << "counted before every reader finds it";
      kept = true;
    }
    // JAM counts the message in its base header after the index has it: a
    // kill between the two leaves the count one behind for good.
    if (type == kMsgJam && kept && s.count == count_before) ++lag;
    return kept;
  }
  // Every counter and index agrees, and the base holds `messages`.
  void expect_consistent(int type, const std::string& when) {
    SCOPED_TRACE(when);
    const mb::Base b = strict(env.box, type);
    if (type == kMsgJam && lag > 0 && b.problem == "active count") EXPECT_EQ(b.active + lag, b.messages.size());
    else EXPECT_EQ(b.problem, "");
    MsgList got;
    for (const mb::Message& x : b.messages) got.push_back(Msg{x.to, x.from, x.subject, x.text});
    EXPECT_TRUE(got == messages) << got.size() << " messages, " << messages.size() << " expected";
  }
  // After a kill: the next post works and the base is consistent.
  void next_post(int type, int n, const std::string& when) {
    const Msg p = message(type, n, 120);
    ASSERT_TRUE(post(type, p)) << when << ": " << (env.errors().empty() ? "" : env.errors().back());
    messages.push_back(p);
    expect_consistent(type, when + ", after the next post");
  }
  // The lines of the run log that tell of a post cut back.
  int repairs() const {
    int n = 0;
    for (const std::string& l : env.log()) n += l.find("Unfinished message of an interrupted post") != std::string::npos;
    return n;
  }

  // Posts `p` in a child process; `stop` is given the child's pid once the
  // child is about to post and returns when the child is to be reaped.
  // The child's wait status.
  template <class Stop>
  int post_in_child(int type, const Msg& p, Stop stop, rlim_t file_limit = RLIM_INFINITY, bool traced = false) {
    const PostRequest r = request(type, p);
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      if (file_limit != RLIM_INFINITY) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{};
        getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = file_limit;
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(4);
      }
      if (traced) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kUntraceable);
        raise(SIGSTOP);
      }
      const char go = 1;
      if (write(ready[1], &go, 1) != 1) _exit(3);
      const bool ok = msgbase::writer_for(type)(m, r);
      _exit(ok ? 0 : 1);
    }
    close(ready[1]);
    if (child < 0) return -1;
    stop(child, ready[0]);
    close(ready[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  MsgEnv env;
  Msgs m;
  MsgList messages;  // what the base holds
  std::size_t lag = 0;
  int texts = 0;
};

// Random moments within the time a post takes.  A post that ended before
// its kill shows the bound was longer than a post: the bound becomes the
// time that post took, so the kills that follow still land.  Every third
// post after a kill meets a full disk first (a file-size limit somewhere
// below the base's largest file); it may fail, and leaves a consistent base
// either way.
TEST_F(PostKills, KilledAtRandomMomentsEveryBaseStaysWhole) {
  const int rounds = setting("TEV_POST_KILL_ROUNDS", 12 / kScale);
  const unsigned seed = static_cast<unsigned>(setting("TEV_POST_KILL_SEED", 20240305));
  std::mt19937 rng(seed);
  const std::size_t sizes[] = {40, 900, 30000};
  for (int type : {kMsgHudson, kMsgJam, kMsgGoldBase, kMsgSquish, kMsgStarMsg, kMsgEzycom}) {
    SCOPED_TRACE(type_name(type));
    fresh(type);
    const int repairs_before = repairs();
    // The time of one whole post, from the moment the child begins it.
    long bound_us = 0;
    {
      const Msg p = message(type, 1, 900);
      const int status = post_in_child(type, p, [&](pid_t child, int fd) {
        char c;
        (void)!read(fd, &c, 1);
        const auto t0 = std::chrono::steady_clock::now();
        int st = 0;
        while (waitpid(child, &st, WNOHANG) == 0) {
        }
        bound_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        // Reaped here; the wait that follows finds no child.
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
      });
      (void)status;
      messages.push_back(p);
    }
    bound_us = bound_us * 3 / 2 + 20;
    int killed = 0, posts = 0;
    for (int k = 0; k < rounds; ++k) {
      const std::string when = "round " + std::to_string(k) + ", seed " + std::to_string(seed);
      // One post killed; every other round a second one, which finds what
      // the first left and may be killed while it cuts it back.
      for (int again = 0; again < (k % 2 ? 2 : 1); ++again) {
        const Msg p = message(type, 1000 + 10 * k + again, sizes[(k + again) % 3]);
        const Seen before = see(env.box, type);
        const long delay = static_cast<long>(rng() % static_cast<unsigned>(bound_us + 1));
        long took = 0;
        const int status = post_in_child(type, p, [&](pid_t child, int fd) {
          char c;
          (void)!read(fd, &c, 1);
          const auto t0 = std::chrono::steady_clock::now();
          const auto at = t0 + std::chrono::microseconds(delay);
          while (std::chrono::steady_clock::now() < at) {
          }
          kill(child, SIGKILL);
          took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        });
        ++posts;
        if (WIFSIGNALED(status)) ++killed;
        else bound_us = std::max(1L, std::min(bound_us, took));
        if (expect_old_or_whole(type, p, before, when + (again ? ", the second post" : ""))) messages.push_back(p);
      }
      if (k % 3 == 2) {
        // A full disk: no file may grow past a size below the largest.
        std::size_t largest = 0;
        for (const auto& [name, bytes] : mb::snapshot(env.box, "MSGBASE")) largest = std::max(largest, bytes.size());
        const rlim_t limit = static_cast<rlim_t>(rng() % (largest + 1));
        const Msg q = message(type, 5000 + k, 700);
        const int full = post_in_child(type, q, [](pid_t, int fd) {
          char c;
          (void)!read(fd, &c, 1);
        }, limit);
        ASSERT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) <= 1) << when;
        if (WEXITSTATUS(full) == 0) messages.push_back(q);
        expect_consistent(type, when + ", after a post on a full disk");
      }
      next_post(type, 2000 + k, when);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(killed, 0);
    std::printf("%s: %d of %d posts killed, %d unfinished posts cut back\n", type_name(type), killed, posts,
                repairs() - repairs_before);
  }
}

// What a killed post leaves is cut before the next post appends, with one
// line; what only looks like it (a record another program wrote, more than
// one post leaves) is left as it is.
TEST_F(PostKills, OnlyWhatAnInterruptedPostLeavesIsCut) {
  using mb::w16;
  using mb::w32;
  auto append = [&](const std::string& rel, const std::string& bytes) { env.box.write(rel, env.box.read(rel) + bytes); };
  auto last = [&](const std::string& rel, std::size_t size) {
    const std::string b = env.box.read(rel);
    return b.substr(b.size() - size);
  };
  auto patch32 = [&](const std::string& rel, std::size_t off, std::uint32_t v) {
    std::string b = env.box.read(rel);
    w32(b, off, v);
    env.box.write(rel, b);
  };
  struct Case {
    const char* name;
    int type;
    std::function<void()> leave;  // what lies in the base before the post
    const char* file;             // the file that holds it
    bool cut;
  };
  const std::string hdr = "MSGBASE/MSGHDR.BBS", idx = "MSGBASE/MSGIDX.BBS", jhr = "MSGBASE/JAM/GENERAL.JHR",
                    sqd = "MSGBASE/SQUISH/GENERAL.SQD", sqi = "MSGBASE/SQUISH/GENERAL.SQI",
                    mh = "MSGBASE/AREA1/MH00001.BBS";
  // A header like the last one, numbered `n`.
  auto hudson_header = [&](std::uint16_t n) {
    std::string h = last(hdr, 187);
    w16(h, 0, n);
    return h;
  };
  // A frame like the last one behind the end of the Squish base, with its
  // index record, and the last frame's link to it written whole or only
  // its first byte.
  auto squish_frame_past_the_end = [&](bool whole_link) {
    const std::string b = env.box.read(sqd);
    const std::uint32_t end = r32(b, 120), prev = r32(b, 108);
    std::string f = b.substr(prev, 28 + 238 + 10);
    w32(f, 4, 0);
    w32(f, 8, prev);
    w32(f, 12, 248);
    w32(f, 16, 248);
    append(sqd, f);
    std::string x(12, '\0');
    w32(x, 0, end);
    append(sqi, x);
    patch32(sqd, prev + 4, whole_link ? end : end & 0xFFu);
  };
  const std::vector<Case> cases = {
      {"Hudson header numbered as the next message", kMsgHudson, [&] { append(hdr, hudson_header(3)); }, "MSGHDR.BBS",
       true},
      {"Hudson header and index record of the next message", kMsgHudson,
       [&] {
         append(hdr, hudson_header(3));
         append(idx, std::string("\x03\x00\x03", 3));
       },
       "MSGHDR.BBS", true},
      {"Hudson part of a header", kMsgHudson, [&] { append(hdr, hudson_header(3).substr(0, 100)); }, "MSGHDR.BBS",
       true},
      {"Hudson part of a text block", kMsgHudson, [&] { append("MSGBASE/MSGTXT.BBS", std::string(77, 'x')); },
       "MSGTXT.BBS", true},
      {"Hudson header numbered past the next message", kMsgHudson, [&] { append(hdr, hudson_header(9)); },
       "MSGHDR.BBS", false},
      {"Hudson index record of another message behind the next header", kMsgHudson,
       [&] {
         append(hdr, hudson_header(3));
         append(idx, std::string("\x07\x00\x03", 3));
       },
       "MSGHDR.BBS", false},
      {"JAM header of the next message without its index record", kMsgJam,
       [&] {
         std::string h = env.box.read(jhr).substr(1024, 76 + r32(env.box.read(jhr), 1024 + 8));
         w32(h, 48, 3);
         append(jhr, h);
       },
       "JAM/GENERAL.JHR", true},
      {"JAM header of message 1 written again at the end", kMsgJam,
       [&] {
         std::string h = env.box.read(jhr).substr(1024, 76 + r32(env.box.read(jhr), 1024 + 8));
         append(jhr, h);
         std::string x = env.box.read("MSGBASE/JAM/GENERAL.JDX");
         w32(x, 4, static_cast<std::uint32_t>(env.box.read(jhr).size() - h.size()));
         env.box.write("MSGBASE/JAM/GENERAL.JDX", x);
         append(jhr, h.substr(0, 60));  // and an old one cut short behind it
       },
       "JAM/GENERAL.JHR", false},
      {"Squish frame behind the end of the base, linked", kMsgSquish, [&] { squish_frame_past_the_end(true); },
       "SQUISH/GENERAL.SQD", true},
      {"Squish frame behind the end of the base, the first bytes of its link written", kMsgSquish,
       [&] { squish_frame_past_the_end(false); }, "SQUISH/GENERAL.SQD", true},
      {"Squish bytes behind the end of the base that are no frame", kMsgSquish, [&] { append(sqd, "not a frame"); },
       "SQUISH/GENERAL.SQD", false},
      {"Ezycom header past the count", kMsgEzycom, [&] { append(mh, last(mh, 186)); }, "AREA1/MH00001.BBS", true},
      {"Ezycom two headers past the count", kMsgEzycom, [&] { append(mh, last(mh, 186) + last(mh, 186)); },
       "AREA1/MH00001.BBS", false},
      // As many headers not deleted as the count: the count may be one of
      // those alone, and the last header a real message.
      {"Ezycom header past a count that a deleted message would explain", kMsgEzycom,
       [&] {
         std::string b = env.box.read(mh);
         b[30] = static_cast<char>(b[30] | 0x01);  // the first message deleted
         env.box.write(mh, b);
         append(mh, last(mh, 186));
       },
       "AREA1/MH00001.BBS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.type);
    const std::string file = "MSGBASE/" + std::string(c.file);
    const std::size_t end = env.box.read(file).size();
    c.leave();
    const std::string left = env.box.read(file).substr(end);
    const int repairs_before = repairs();
    const Msg p = message(c.type, 77, 150);
    ASSERT_TRUE(post(c.type, p)) << (env.errors().empty() ? "" : env.errors().back());
    const std::string after = env.box.read(file);
    EXPECT_EQ(repairs() - repairs_before, c.cut ? 1 : 0);
    if (c.cut) {
      messages.push_back(p);
      expect_consistent(c.type, "after the post");
    } else {
      EXPECT_TRUE(after.size() >= end + left.size() && after.compare(end, left.size(), left) == 0)
          << "what was there is kept";
    }
  }
  const auto log = env.log();
  const auto line = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.find("[HMB_POST] Unfinished message") != std::string::npos;
  });
  ASSERT_NE(line, log.end());
  EXPECT_EQ(*line, "[HMB_POST] Unfinished message of an interrupted post removed: 'C:\\MSGBASE\\MSGHDR.BBS' to 374 bytes");
}

// --- kills at chosen writes (system calls traced) -------------------------------------

#if defined(__x86_64__)
// One system call of the posting child that changes a file or a directory.
struct Change {
  long nr = 0;
  std::int64_t pos = -1, len = 0;  // of a write: where it goes and how long it is
  // The first page boundary inside a write, where the kernel may stop it
  // when a kill arrives; -1 when it lies within one page.
  std::int64_t cut() const {
    if (pos < 0 || len < 2) return -1;
    const std::int64_t boundary = (pos / 4096 + 1) * 4096;
    return boundary < pos + len ? boundary - pos : -1;
  }
};

std::int64_t file_pos(pid_t child, long fd) {
  std::ifstream in("/proc/" + std::to_string(child) + "/fdinfo/" + std::to_string(fd));
  std::string key;
  std::int64_t v = -1;
  while (in >> key)
    if (key == "pos:" && (in >> v)) return v;
  return -1;
}

// Whether the call changes a file or a directory, and for a write where.
bool change_of(pid_t child, const user_regs_struct& r, Change& c) {
  c.nr = static_cast<long>(r.orig_rax);
  switch (c.nr) {
    case SYS_write:
      c.pos = file_pos(child, static_cast<long>(r.rdi));
      c.len = static_cast<std::int64_t>(r.rdx);
      return true;
    case SYS_pwrite64:
      c.pos = static_cast<std::int64_t>(r.r10);
      c.len = static_cast<std::int64_t>(r.rdx);
      return true;
    case SYS_openat: return (r.rdx & O_CREAT) != 0 && (r.rdx & O_TMPFILE) != O_TMPFILE;
    case SYS_writev:
    case SYS_pwritev:
    case SYS_ftruncate:
    case SYS_truncate:
    case SYS_link:
    case SYS_linkat:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlink:
    case SYS_unlinkat: return true;
    default: return false;
  }
}

// Follows the traced child from its first stop: every change it makes is
// noted; at change number `kill_at` (from 1) the child is killed once the
// call returns, and with `cut` that call (a write) is cut at its page
// boundary first.  The first write, the child's word that it begins, is
// not counted.  True when the child was killed.
bool follow(pid_t child, std::vector<Change>& changes, int kill_at, bool cut) {
  int status = 0;
  // A child that exits at once (it cannot be traced) is left to the caller.
  siginfo_t first{};
  if (waitid(P_PID, static_cast<id_t>(child), &first, WEXITED | WSTOPPED | WNOWAIT) != 0 ||
      first.si_code == CLD_EXITED || first.si_code == CLD_KILLED || first.si_code == CLD_DUMPED)
    return false;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool entry = true, started = false, target = false;
  int signal_to_pass = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_to_pass))) != 0)
      return false;
    signal_to_pass = 0;
    if (waitpid(child, &status, 0) != child) return false;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      // Reaped here: the caller's wait must not wait again.
      return false;
    }
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal_to_pass = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, child, nullptr, &regs);
    if (entry) {
      Change c;
      if (change_of(child, regs, c)) {
        if (!started && c.nr == SYS_write) {
          started = true;
        } else if (started) {
          changes.push_back(c);
          if (static_cast<int>(changes.size()) == kill_at) {
            target = true;
            if (cut && c.cut() > 0) {
              regs.rdx = static_cast<unsigned long long>(c.cut());
              ptrace(PTRACE_SETREGS, child, nullptr, &regs);
            }
          }
        }
      }
    } else if (target) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return true;
    }
    entry = !entry;
  }
}
#endif

// A kill right after each write of a post, and in the middle of each write
// that the kernel could cut (one that crosses a page boundary of its file),
// as the base grows post by post so that its files end at every place of
// a page.
TEST_F(PostKills, KilledAtEachWriteEveryBaseStaysWhole) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "system calls are traced on x86-64 only";
#else
  const int growth = setting("TEV_POST_KILL_GROWTH", 24 / kScale);
  for (int type : {kMsgHudson, kMsgJam, kMsgGoldBase, kMsgSquish, kMsgStarMsg, kMsgEzycom}) {
    SCOPED_TRACE(type_name(type));
    fresh(type);
    const int repairs_before = repairs();
    int kills = 0, cuts = 0;
    for (int step = 0; step < growth; ++step) {
      // A post followed to its end shows its changes.
      const Msg p = message(type, 3000 + step, 200 + 61 * (step % 9));
      // Only a file that ends near a page boundary can see a write cut.
      bool near = step < 2;
      for (const auto& e : std::filesystem::recursive_directory_iterator(env.box.host("MSGBASE")))
        if (e.is_regular_file() && e.file_size() % 4096 > 4096 - 800) near = true;
      if (!near) {
        ASSERT_TRUE(post(type, p));
        messages.push_back(p);
        continue;
      }
      std::vector<Change> changes;
      const auto saved = mb::snapshot(env.box, "MSGBASE");
      const std::size_t saved_lag = lag;
      const MsgList saved_messages = messages;
      const auto restore = [&] {
        std::filesystem::remove_all(env.box.host("MSGBASE"));
        for (const auto& [name, bytes] : saved) env.box.write("MSGBASE/" + name, bytes);
        env.box.mkdir("MSGBASE/NETMAIL");
        messages = saved_messages;
        lag = saved_lag;
      };
      const int status = post_in_child(type, p, [&](pid_t child, int) { follow(child, changes, -1, false); },
                                       RLIM_INFINITY, true);
      if (WIFEXITED(status) && WEXITSTATUS(status) == kUntraceable) GTEST_SKIP() << "system calls cannot be traced here";
      ASSERT_FALSE(changes.empty()) << "the post could not be traced";
      // Every change of the first two steps; later only those a kill can cut.
      for (int k = 1; k <= static_cast<int>(changes.size()); ++k) {
        for (bool cut : {false, true}) {
          if (cut ? changes[k - 1].cut() <= 0 : step >= 2) continue;
          const std::string when = "step " + std::to_string(step) + ", change " + std::to_string(k) + " of " +
                                   std::to_string(changes.size()) + (cut ? ", cut" : "");
          restore();
          const Seen before = see(env.box, type);
          std::vector<Change> seen;
          bool killed = false;
          post_in_child(type, p, [&](pid_t child, int) { killed = follow(child, seen, k, cut); }, RLIM_INFINITY, true);
          ASSERT_TRUE(killed) << when;
          ++(cut ? cuts : kills);
          if (expect_old_or_whole(type, p, before, when)) messages.push_back(p);
          if (step == 0 && !cut) {
            // The next post killed at each of its first changes, those that
            // cut back what this kill left among them.
            const auto torn = mb::snapshot(env.box, "MSGBASE");
            const MsgList torn_messages = messages;
            const std::size_t torn_lag = lag;
            const Seen torn_seen = see(env.box, type);
            const Msg q = message(type, 6000 + k, 150);
            std::vector<Change> next;
            post_in_child(type, q, [&](pid_t child, int) { follow(child, next, -1, false); }, RLIM_INFINITY, true);
            int last_cut = 0;
            for (std::size_t j = 0; j < next.size(); ++j)
              if (next[j].nr == SYS_ftruncate) last_cut = static_cast<int>(j) + 1;
            for (int j = 1; last_cut > 0 && j <= std::min<int>(last_cut + 1, static_cast<int>(next.size())); ++j) {
              const std::string again = when + ", next post killed at change " + std::to_string(j);
              std::filesystem::remove_all(env.box.host("MSGBASE"));
              for (const auto& [name, bytes] : torn) env.box.write("MSGBASE/" + name, bytes);
              env.box.mkdir("MSGBASE/NETMAIL");
              messages = torn_messages;
              lag = torn_lag;
              bool second = false;
              post_in_child(type, q, [&](pid_t child, int) {
                std::vector<Change> ignored;
                second = follow(child, ignored, j, false);
              }, RLIM_INFINITY, true);
              ASSERT_TRUE(second) << again;
              ++kills;
              if (expect_old_or_whole(type, q, torn_seen, again)) messages.push_back(q);
              next_post(type, 7000 + j, again);
              if (HasFatalFailure()) return;
            }
            std::filesystem::remove_all(env.box.host("MSGBASE"));
            for (const auto& [name, bytes] : torn) env.box.write("MSGBASE/" + name, bytes);
            env.box.mkdir("MSGBASE/NETMAIL");
            messages = torn_messages;
            lag = torn_lag;
          }
          next_post(type, 4000 + k, when);
          if (HasFatalFailure()) return;
        }
      }
      restore();
      ASSERT_TRUE(post(type, p));
      messages.push_back(p);
    }
    std::printf("%s: %d kills after a write, %d inside one, %d unfinished posts cut back\n", type_name(type), kills,
                cuts, repairs() - repairs_before);
  }
#endif
}

}  // namespace
