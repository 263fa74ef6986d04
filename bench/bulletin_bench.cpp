// What a user-list bulletin costs beside reading the user index.
//
//   bulletin_bench [users]      (default 50000)
//
// Writes a user index TMPUSERS.TEV of `users` users and one user-list
// bulletin record that writes all four outputs (ASCII, ANSI, Avatar, HTML)
// from templates with colour fields and aligned columns.  Then it times
// reading the index (the file read whole and every record decoded into its
// names, dates and counters, as any reader of it must) and the whole
// bulletin run over it, in the same process.  The exit code is 1 when the
// bulletin costs more than kMaxRatio times the reading.
//
// The scratch files lie on a RAM file system (/dev/shm, unless TMPDIR names
// another place), so the figures are the program's own work: on a disk, the
// flush that puts every rewritten file safely in place (fsync of the file
// and its directory) comes on top and depends on the disk alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_random.h"
#include "bulletins/bulletin.h"
#include "core/config.h"
#include "platform/dos_file.h"
#include "testing/bulletin_fixtures.h"
#include "testing/fdb_fixtures.h"
#include "testing/sandbox.h"

namespace {

using testing_support::FdbEnv;
using namespace testing_support::bulletin;

constexpr double kMaxRatio = 3.0;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double best_of(int runs, const std::function<void()>& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

std::string word(BenchRandom& r, int min, int max) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  std::string w(1, static_cast<char>('A' + r.below(26)));
  const int len = min + r.below(max - min + 1);
  for (int i = 1; i < len; ++i) w += kLetters[r.below(26)];
  return w;
}

const char* const kTemplate =
    "<HEADER_BEGIN>\r\n"
    "@CLS@@1F@ Users of @BBSNAME@ on @DATE@ @07@\r\n"
    "@0E@     # Name                            City                  Calls  Uploads Downloads   UL:DL\r\n"
    "<HEADER_END>\r\n"
    "<TEXT_BEGIN>\r\n"
    "@0F@@RANK>>>>@ @0B@@USERNAME<<<<<<<<<<<<<<<<<<<<<<<@ @03@@USER_CITY<<<<<<<<<<<<<<@ @0A@@CALLS>>>@ "
    "@ULS>>>>>@ @DLS>>>>>@ @ULDL>>>>>@\r\n"
    "<TEXT_END>\r\n"
    "<FOOTER_BEGIN>\r\n"
    "@07@ @RANK@ users\r\n"
    "<FOOTER_END>\r\n";

const char* const kHtmlTemplate =
    "<HEADER_BEGIN>\r\n"
    "<!DOCTYPE html><html><head><title>Users of @BBSNAME@</title></head><body><table>\r\n"
    "<tr><th>#</th><th>Name</th><th>City</th><th>Calls</th><th>Uploads</th><th>Downloads</th></tr>\r\n"
    "<HEADER_END>\r\n"
    "<TEXT_BEGIN>\r\n"
    "<tr><td>@RANK@</td><td>@USERNAME@</td><td>@USER_CITY@</td><td>@CALLS@</td><td>@ULS@</td><td>@DLS@</td></tr>\r\n"
    "<TEXT_END>\r\n"
    "<FOOTER_BEGIN>\r\n"
    "</table><p>@RANK@ users</p></body></html>\r\n"
    "<FOOTER_END>\r\n";

}  // namespace

int main(int argc, char** argv) {
  const int users = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
  if (!std::getenv("TMPDIR") && dos::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  FdbEnv env;
  testing_support::EnvGuard tev("TEV", "C:\\CFG");
  env.box.mkdir("CFG");
  env.box.mkdir("OUT");
  env.cfg.body.set_bbs_name("Bench BBS");
  env.cfg.body.set_sysop_name("The Sysop");

  BenchRandom r(20240305);
  std::vector<IndexUserIn> list;
  list.reserve(static_cast<std::size_t>(users));
  for (int i = 0; i < users; ++i) {
    IndexUserIn u;
    u.name = word(r, 3, 9) + " " + word(r, 4, 12);
    u.alias = i % 3 ? u.name : word(r, 4, 10);
    u.city = word(r, 4, 14) + ", " + word(r, 2, 2);
    u.calls = r.below(5000);
    u.posts = r.below(2000);
    u.uploads = r.below(300);
    u.downloads = r.below(3000);
    u.upload_kb = u.uploads * 200;
    u.download_kb = u.downloads * 300;
    u.birth = {1950 + r.below(50), 1 + r.below(12), 1 + r.below(28)};
    u.subscription = {2024 + r.below(3), 1 + r.below(12), 1 + r.below(28)};
    list.push_back(std::move(u));
  }
  env.box.write("TEV/TMPUSERS.TEV", user_index(list));
  env.box.write("TEV/LIST.TPL", kTemplate);
  env.box.write("TEV/LIST.HTP", kHtmlTemplate);
  BulletinIn b;
  b.type = kBulletinUserList;
  b.output = "C:\\OUT\\USERS";
  b.format = TEV_BulletinDef::kAscii | TEV_BulletinDef::kAnsi | TEV_BulletinDef::kAvatar | TEV_BulletinDef::kHtml;
  b.tpl = "C:\\TEV\\LIST.TPL";
  b.html_tpl = "C:\\TEV\\LIST.HTP";
  env.box.write("CFG/BULLETIN.TEV", bulletin_records({b}));

  const std::string index_path = "C:\\TEV\\TMPUSERS.TEV";
  std::size_t decoded = 0;
  const double read = best_of(5, [&] {
    std::string bytes;
    dos::File f;
    if (!f.open(index_path, dos::Access::read)) std::abort();
    bytes.resize(static_cast<std::size_t>(f.size()));
    if (!f.read_exact(bytes.data(), bytes.size())) std::abort();
    decoded = decode_user_index(bytes).size();
  });
  if (decoded != static_cast<std::size_t>(users)) std::abort();

  DateTime today;
  today.set_now();
  CommandLine cmd;
  // The bulletin in one output, then in all four.
  auto time_bulletin = [&](std::uint8_t formats, std::int64_t& written) {
    b.format = formats;
    env.box.write("CFG/BULLETIN.TEV", bulletin_records({b}));
    const double t = best_of(3, [&] { Bulletin(env.cfg, today).process_bulletins(cmd); });
    written = 0;
    const struct {
      std::uint8_t bit;
      const char* name;
    } outputs[] = {{TEV_BulletinDef::kAscii, "C:\\OUT\\USERS.ASC"},
                   {TEV_BulletinDef::kAnsi, "C:\\OUT\\USERS.ANS"},
                   {TEV_BulletinDef::kAvatar, "C:\\OUT\\USERS.AVT"},
                   {TEV_BulletinDef::kHtml, "C:\\OUT\\USERS.HTM"}};
    for (const auto& o : outputs)
      if (formats & o.bit) written += std::max<std::int64_t>(dos::file_size(o.name), 0);
    return t;
  };
  std::int64_t one_written = 0, all_written = 0;
  const double one = time_bulletin(TEV_BulletinDef::kAscii, one_written);
  const double all = time_bulletin(b.format | TEV_BulletinDef::kAscii | TEV_BulletinDef::kAnsi |
                                       TEV_BulletinDef::kAvatar | TEV_BulletinDef::kHtml,
                                   all_written);
  if (one_written <= 0 || all_written <= one_written || env.errors().size()) {
    std::fprintf(stderr, "the bulletin was not written\n");
    for (const std::string& e : env.errors()) std::fprintf(stderr, "%s\n", e.c_str());
    return 2;
  }

  const double ratio = one / read;
  std::printf("user list of %d users (TMPUSERS.TEV %.1f MB), files in %s\n", users, users * 213.0 / 1e6,
              std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::printf("  reading the index             %8.2f ms\n", read * 1e3);
  std::printf("  user-list bulletin, ASCII     %8.2f ms  %5.1f MB  (%.2f times the reading; goal at most %.1f)\n",
              one * 1e3, static_cast<double>(one_written) / 1e6, ratio, kMaxRatio);
  std::printf("  the same in all four outputs  %8.2f ms  %5.1f MB  (%.2f times the reading)\n", all * 1e3,
              static_cast<double>(all_written) / 1e6, all / read);
  return ratio <= kMaxRatio ? 0 : 1;
}
