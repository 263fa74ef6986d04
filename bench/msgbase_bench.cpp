// What a posted message costs in a large base, and what a count reads.
//
//   msgbase_bench [posts] [base]      (default 10000 and 100000)
//
// For each of the six message-base types, `posts` messages are appended one
// after another into an empty base, and the same number into a base that
// already holds `base` messages (Hudson holds at most 32,765 headers and
// *.MSG numbers end at 65,535: those bases are filled to what is left for
// the posts).  Then msg_info counts the messages of 1,000 areas of each type
// whose counter lies in a file, and the bytes it read are taken from
// /proc/self/io.
//
// Goals: a message into the full base costs at most 1.5 times one into the
// empty base (best of two runs each); a count reads at most 8 bytes.  The
// exit code is 1 when a goal is missed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/bbs_types.h"
#include "core/config.h"
#include "core/utility.h"
#include "messages/msgs.h"
#include "platform/dos_path.h"
#include "testing/msgbase_fixtures.h"
#include "testing/sandbox.h"

namespace {

namespace mb = testing_support::msgbase_files;
using testing_support::Sandbox;

struct TypeCase {
  MsgBaseType type;
  const char* name;
  long capacity;  // messages a base can hold
};

const TypeCase kTypes[] = {
    {kMsgHudson, "Hudson", 32765}, {kMsgJam, "JAM", 1L << 30},         {kMsgGoldBase, "GoldBase", 1L << 30},
    {kMsgSquish, "Squish", 1L << 30}, {kMsgStarMsg, "*.MSG", 65535},   {kMsgEzycom, "Ezycom", 65535},
};

const std::string kText =
    "Hello Sysop,\r\n\r\nthis is one of the messages of the benchmark, a few lines long as the\r\n"
    "reports of a run usually are.\r\n\r\n--- TEV\r\n";

void fresh_base(const Sandbox& box) {
  std::error_code ec;
  std::filesystem::remove_all(box.host("MB"), ec);
  box.mkdir("MB/NET");
  mb::put(box, "MB", mb::empty_hudson());
  mb::put(box, "MB", mb::empty_gold());
  mb::put(box, "MB", mb::empty_jam("BASE"));
  mb::put(box, "MB", mb::empty_squish("BASE"));
  mb::put(box, "MB", mb::empty_ezycom(1));
}

PostRequest request(MsgBaseType type, const std::string& text_path) {
  PostRequest r;
  r.area.set_msg_base_type(type);
  r.area.set_msg_board(1);
  if (type == kMsgJam || type == kMsgSquish) r.area.set_msg_path("C:\\MB\\BASE");
  if (type == kMsgStarMsg) r.area.set_msg_path("C:\\MB\\NET\\");
  r.to = "Sysop";
  r.from = "TEV";
  r.subject = "Benchmark";
  r.text_path = text_path;
  return r;
}

// Seconds for `n` posts.
double time_posts(Msgs& m, const PostRequest& r, long n) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i)
    if (!msgbase::writer_for(r.area.msg_base_type())(m, r)) {
      std::fprintf(stderr, "post %ld failed\n", i);
      std::exit(2);
    }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long read_bytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long posts = argc > 1 ? std::atol(argv[1]) : 10000;
  const long base = argc > 2 ? std::atol(argv[2]) : 100000;
  Sandbox box('C');
  box.mkdir("TEV");
  Config cfg;
  cfg.body.set_system_path("C:\\TEV\\");
  cfg.body.set_work_path("C:\\TEV\\");
  cfg.body.set_msgbase_path("C:\\MB\\");
  cfg.body.set_log_file("C:\\TEV\\TEV.LOG");
  set_run_config(&cfg);
  set_run_log_enabled(true);
  box.write("TEV/TEXT.TXT", kText);

  bool ok = true;
  std::printf("%-10s %14s %14s %8s\n", "type", "empty us/msg", "full us/msg", "ratio");
  for (const TypeCase& t : kTypes) {
    const long prefill = std::min(base, t.capacity - posts);
    const PostRequest r = request(t.type, "C:\\TEV\\TEXT.TXT");
    double empty = 1e9, full = 1e9;
    for (int run = 0; run < 2; ++run) {
      fresh_base(box);
      Msgs m;
      empty = std::min(empty, time_posts(m, r, posts) / static_cast<double>(posts));
      fresh_base(box);
      Msgs filler;
      time_posts(filler, r, prefill);
      Msgs timed;  // a new object: nothing remembered from the filling
      full = std::min(full, time_posts(timed, r, posts) / static_cast<double>(posts));
    }
    const double ratio = full / empty;
    std::printf("%-10s %14.2f %14.2f %8.2f   (base of %ld)\n", t.name, empty * 1e6, full * 1e6, ratio, prefill);
    if (ratio > 1.5) ok = false;
  }

  // Counts of 1,000 areas of each type whose count is one number in a file.
  fresh_base(box);
  mb::put(box, "MB", mb::empty_ezycom(1000));
  Msgs m;
  std::printf("\n%-10s %14s %14s\n", "type", "us/count", "bytes/count");
  for (const TypeCase& t : kTypes) {
    if (t.type == kMsgStarMsg) continue;  // a directory listing, no file read
    std::vector<TEV_MsgAreaDef> areas(1000);
    for (int i = 0; i < 1000; ++i) {
      areas[i].set_msg_base_type(t.type);
      areas[i].set_msg_board(static_cast<std::int16_t>(t.type == kMsgHudson ? i % 200 + 1 : i % 500 + 1));
      if (t.type == kMsgEzycom) areas[i].set_msg_board(static_cast<std::int16_t>(i + 1));
      areas[i].set_msg_path("C:\\MB\\BASE");
    }
    const long before = read_bytes();
    const auto start = std::chrono::steady_clock::now();
    for (const TEV_MsgAreaDef& a : areas)
      if (m.msg_info(a) < 0) ok = false;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double bytes = static_cast<double>(read_bytes() - before) / 1000.0;
    std::printf("%-10s %14.2f %14.1f\n", t.name, secs * 1e6 / 1000.0, bytes);
    if (bytes > 8) ok = false;
  }
  set_run_config(nullptr);
  std::printf("\n%s\n", ok ? "all goals met" : "a goal was missed");
  return ok ? 0 : 1;
}
