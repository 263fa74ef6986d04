// Writes the seed corpus of the harnesses (fuzz/corpus/<harness>/) from the
// fixture builders the tests use: make_corpus DIR.  The log seeds come
// from the log lines of the log-parser tests (fuzz/log_seeds.txt).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bbs_types.h"
#include "core/config.h"
#include "core/utility.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/msgbase_files.h"
#include "messages/msgs.h"
#include "testing/bbs_fixtures.h"
#include "testing/fdb_fixtures.h"
#include "testing/fdb_fixtures_more.h"
#include "testing/msgbase_fixtures.h"
#include "testing/sandbox.h"
#include "testing/user_fixtures.h"
#include "users/userfile.h"

namespace ts = testing_support;
namespace bbs = testing_support::bbs;

namespace {

// Each seed function builds well-formed files with the test fixtures, joins them in the order its
// harness cuts them apart, and hands the bytes to seed(), which writes them below out_dir. Where a
// harness picks a type by its first byte, that byte is a position in the harness's own list and
// not the type's code, so both sides must build the list in the same order. main sets out_dir
// before the first seed is written.
std::filesystem::path out_dir;

// The harness folder is made on demand and a seed of the same name is replaced. Binary mode keeps
// line ends and control bytes exactly as built.
void seed(const std::string& harness, const std::string& name, const std::string& bytes) {
  const std::filesystem::path dir = out_dir / harness;
  std::filesystem::create_directories(dir);
  std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The option byte comes before the first file with no marker between them: three files give the
// byte, file 1, marker, file 2, marker, file 3.
std::string with_option(char option, const std::vector<std::string>& files) {
  return std::string(1, option) + fuzz::join_parts(files);
}

// CONFIG.TEV and the record files as a new configuration writes them, with
// a default record in each record file.
void config_seeds() {
  ts::Sandbox box('C');
  ts::EnvGuard tev("TEV", "C:\\TEV");
  box.mkdir("TEV");
  Config cfg;
  // Without a configuration that was created and loaded there is nothing to build the seeds from,
  // so the program stops here.
  if (!cfg.create_config() || !cfg.load_config()) std::abort();
  cfg.close_config_file(kConfigMain);
  std::vector<int> kinds;
  // A kind number without a record file gives null and is left out. The ascending order kept here
  // is also the order of the parts behind CONFIG.TEV.
  for (int k = 0; k <= 9; ++k)
    if (record_kind_info(k)) kinds.push_back(k);
  for (int k : kinds) {
    // Each record file gets two records and is closed again before its bytes are read back below.
    cfg.open_config_file(k);
    cfg.append_config_record(k, 0);
    cfg.append_config_record(k, 0);
    cfg.close_config_file(k);
  }
  std::vector<std::string> files{box.read("TEV/CONFIG.TEV")};
  for (int k : kinds) files.push_back(box.read(std::string("TEV/") + record_kind_info(k)->file));
  seed("config", "new_configuration", fuzz::join_parts(files));
  // Only CONFIG.TEV, cut inside its body.
  seed("config", "short_body", files[0].substr(0, files[0].size() / 2));
  // A second record of each kind marked deleted is left to the mutations.
}

// Fills every field the entries have in common, so they differ by name and description; a caller
// changes other fields afterwards, as fdb_seeds does with no_description.
ts::RaEntry ra(const std::string& name, const std::string& desc) {
  ts::RaEntry e;
  e.name = name;
  e.size = 12345;
  e.uploader = "Jane Roe";
  e.file_date = ts::dos_date(1997, 1, 2);
  e.upload_date = ts::dos_date(2024, 3, 1);
  e.downloads = 3;
  e.keywords[0] = "GAME";
  e.description = desc;
  return e;
}

void fdb_seeds() {
  {
    // A comment entry carries a description but no name.
    ts::RaEntry comment;
    comment.description = "=== A comment line";
    ts::RaEntry none = ra("NODESC.ZIP", "");
    none.no_description = true;
    const ts::RaFiles f = ts::build_ra({ra("FOO.ZIP", "First line\r\nSecond line"), comment, none,
                                        ra("C++TOOLS.ZIP", "A name that is no 8.3 name")});
    seed("fdb_ra", "three_files", with_option(0, {f.hdr, f.idx, f.txt}));
  }
  {
    ts::ConcordEntry a;
    // The name is a DOS directory field without a dot: FOO padded to eight characters, then the
    // three of ZIP, eleven in all.
    a.name_field = "FOO     ZIP";
    a.size = 999;
    a.date = ts::dos_date(2001, 5, 6);
    a.downloads = 4;
    a.description = "Concord file\r\nwith two lines";
    a.uploader = "John Doe";
    ts::ConcordEntry b = a;
    b.name_field = "BAR     TXT";
    b.description = "";
    const ts::ConcordFiles f = ts::build_concord({a, b});
    seed("fdb_concord", "two_files", with_option(0, {f.hdr, f.txt}));
  }
  // The listing mixes CR LF with one bare LF, and an entry follows the 0x1A byte, which DOS text
  // files use as their end mark.
  seed("fdb_filesbbs", "listing",
       with_option(0x08, {" A comment line\r\n"
                          "FOO.ZIP [ 5] Text\r\n"
                          " | more\r\n"
                          "-and more\r\n"
                          "\x08 Header line\r\n"
                          "\r\n"
                          "bar.txt No counter here\n"
                          "LAST.ZIP [12] End\x1A"
                          "JUNK.ZIP [01] after the end of the text\r\n"}));
  seed("fdb_filesbbs", "cdrom_listing",
       with_option(0x01, {"FOO.ZIP      12345 01-02-97  A CD-ROM file\r\n"
                          "BAR.TXT        10 12-31-99  Another\r\n"
                          "SHORT.ZIP\r\n"}));
  {
    ts::LoraEntry a;
    a.tag = "GAMES";
    a.name = "FOO.ZIP";
    a.path = "C:\\FILES\\FOO.ZIP";
    a.description = "Lora file";
    a.uploader = "Jane Roe";
    a.keywords = "GAME";
    a.size = 1000;
    a.file_date = ts::unix_of(1997, 1, 2);
    a.upload_date = ts::unix_of(2024, 3, 1);
    ts::LoraEntry header;
    header.header_line = true;
    // Copied from the first entry, so only the name is long; the path still ends in FOO.ZIP.
    ts::LoraEntry longname = a;
    longname.name = "A long file name.text";
    seed("fdb_lora", "three_entries", with_option(0, {ts::build_lora({a, header, longname})}));
  }
  {
    ts::EzyEntry a;
    a.name = "FOO.ZIP";
    a.attr = 0x40;
    a.area = 7;
    a.size = 99999;
    a.file_date = ts::dos_date(1997, 1, 2);
    a.upload_date = ts::dos_date(2023, 12, 31);
    a.downloads = 12;
    a.uploader = "Jane Roe";
    a.description = "Line one\rLine two";
    ts::EzyEntry comment;
    comment.area = 7;
    comment.description = "=== Section";
    const ts::EzyFiles f = ts::build_ezycom({a, comment});
    // The value 2 is the number of entries built above. Offset 12 is the seventh 16-bit word, and
    // both entries belong to area 7.
    std::string count(20, '\0');
    ts::put16(count, 12, 2);
    seed("fdb_ezycom", "two_entries", with_option(0, {f.hdr, f.txt, count}));
  }
  {
    ts::TgEntry a;
    a.name = "FOO.ZIP";
    // Seven description lines here against a single one in the second entry; both Telegard formats
    // are built from the same pair.
    a.lines = {"Line one", "Line two", "Line three", "4", "5", "6", "7"};
    a.size = 1234;
    a.upload_date = ts::unix_of(2024, 3, 1);
    a.file_date = ts::unix_of(1997, 1, 2);
    a.downloads = 2;
    a.uploader = "Jane Roe";
    ts::TgEntry b = a;
    b.name = "BAR.TXT";
    b.lines = {"Only line"};
    const ts::Tg302Files f302 = ts::build_tg302({a, b});
    seed("fdb_telegard302", "two_entries", with_option(0, {f302.fb, f302.fbe}));
    const ts::Tg309Files f309 = ts::build_tg309({a, b});
    seed("fdb_telegard309", "two_entries", with_option(0, {f309.fa, f309.fad}));
  }
}

void bbsinfo_seeds() {
  std::vector<int> types;
  // Codes that are no valid type are skipped, so position and code can differ: were the valid
  // codes 1 and 3, code 3 would get selector byte 1 but the name type_3.
  for (int t = 0; t < kBbsTypeLimit; ++t)
    if (valid_bbs_type(t)) types.push_back(t);
  for (std::size_t i = 0; i < types.size(); ++i) {
    const int type = types[i];
    ts::Sandbox box('C');
    box.mkdir("BBS");
    bbs::FileAreaIn f1{"New uploads", "C:\\FILES\\NEW\\", "C:\\LISTS\\NEW.BBS", 10, false, false, 1};
    f1.tag = "NEWUP";
    bbs::FileAreaIn f2{"CD-ROM", "D:\\CD\\", "C:\\LISTS\\CD.BBS", 20, true, true, 2};
    f2.tag = "CDROM";
    f2.acs = "Normal";
    bbs::MsgAreaIn m1{"General", "C:\\MSG\\GENERAL", 10, 1, 1};
    m1.style = "Squish";
    bbs::MsgAreaIn m2{"Netmail", "C:\\MSG\\NET", 0, 0, 2};
    bbs::write_file_areas(box, "BBS", type, {f1, f2});
    bbs::write_msg_areas(box, "BBS", type, {m1, m2});
    std::string file_src = box.read(std::string("BBS/") + bbs::file_source_name(type));
    std::string include;
    // For the two Maximus types the real area file moves to the last part, and a short control
    // file that includes INC.CTL takes its place, so the seed covers the include.
    if (type == kBbsMaximus202 || type == kBbsMaximus301) {
      include = file_src;
      file_src = "% control file\r\nInclude C:\\BBS\\INC.CTL\r\n";
    }
    const std::string config_dat =
        type == kBbsConcord ? bbs::concord_config(static_cast<std::uint16_t>(bbs::file_record_size(type)),
                                                  static_cast<std::uint16_t>(bbs::msg_record_size(type)))
                            : std::string();
    // There are five parts for every type. An empty string holds the place of a file the type does
    // not use, so the parts behind it keep their positions.
    seed("bbsinfo", "type_" + std::to_string(type),
         std::string(1, static_cast<char>(i)) +
             fuzz::join_parts({file_src, type == kBbsEzycom ? box.read("BBS/FILEPATH.EZY") : std::string(),
                               box.read(std::string("BBS/") + bbs::msg_source_name(type)), config_dat, include}));
  }
}

// This seed has no selector byte, as the harness takes its whole input as the template text. The
// last line holds a lone @, an unknown macro and a lower-case name.
void template_seeds() {
  seed("templates", "header",
       "@BBSNAME|                                @\r\n"
       "Area @AREANUM<@: @AREANAME<<<<<<<<<<<<<<<<<<<@ @FILES>>>>@ files, @BYTESK>>>>>>@K\r\n"
       "Top: @TOPFILE@ (@TOPDLS@ downloads) @DATE@ @TIME@ @DAYNAME@ @MONTHNAME@ @YEAR@\r\n"
       "@FILENAME<<<<<<<@ @SIZE>>>>>>@ @DATE@ @DLS>>@ @DESC@\r\n"
       "@FILENAME@ @DESCDL@\r\n"
       "An @ that stays, @UNKNOWN@ and @sysop@\r\n");
}

// One seed per kind of log from fuzz/log_seeds.txt: lines "<kind> <text>",
// where <kind> is the index of the kind among the kinds the harness picks.
void log_seeds(const std::filesystem::path& source) {
  std::ifstream in(source, std::ios::binary);
  std::string line;
  // One slot for each of the 32 kind numbers the log harness tries, so an index among the kinds it
  // keeps fits.
  std::vector<std::string> logs(32);
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const int index = std::atoi(line.substr(0, blank).c_str());
    if (index < 0 || index >= static_cast<int>(logs.size())) continue;
    std::string text = line.substr(blank + 1);
    // "<NL>" in a seed line stands for a line end within one case.
    for (std::size_t at; (at = text.find("<NL>")) != std::string::npos;) text.replace(at, 4, "\r\n");
    // Lines of the same kind add up in file order to one log: "3 foo<NL>bar" appends "foo", CR LF,
    // "bar", CR LF to slot 3.
    logs[static_cast<std::size_t>(index)] += text + "\r\n";
  }
  // A kind without lines gets no seed. The slot number becomes the first byte, which the harness
  // uses as an index into its kinds.
  for (std::size_t i = 0; i < logs.size(); ++i)
    if (!logs[i].empty()) seed("logs", "kind_index_" + std::to_string(i), std::string(1, static_cast<char>(i)) + logs[i]);
}

// The user files of every BBS type that has them, with three users.
void user_seeds() {
  namespace uf = testing_support::userfile;
  // The cities are lower-case, upper-case and empty, since the harness runs the city cleaning over
  // them. The third user bears the sysop name the harness configures.
  uf::UserIn a{"John Smith", "Johnny", "new york", 10, 500, 12, 3, 4, 5, 100, 200, {1970, 5, 6}, {2025, 1, 1}};
  uf::UserIn b{"Agent 007", "", "LONDON", 100, 0, 1, 0, 0, 0, 0, 0, {}, {}};
  uf::UserIn c{"Sam Sysop", "Sysko", "", 255, 0, 999, 10, 20, 30, 400, 500, {1960, 1, 1}, {}, true};
  const std::vector<users::UserFileFormat>& specs = users::user_file_formats();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const auto files = uf::user_files(specs[i].type, {a, b, c});
    auto file = [&](const char* name) {
      // A format without a companion file has a null name here, which gives an empty part like a
      // file the fixture did not build.
      auto it = name ? files.find(name) : files.end();
      return it == files.end() ? std::string() : it->second;
    };
    // The middle part stays even when it is empty, because the harness takes ALIAS.BBS from the
    // third part whatever the type.
    seed("users", "type_" + std::to_string(specs[i].type),
         std::string(1, static_cast<char>(i)) +
             fuzz::join_parts({file(specs[i].main_name), file(specs[i].companion_name), file("ALIAS.BBS")}));
  }
}

// Each message-base type with two messages posted into an empty base.
void msgbase_seeds() {
  for (int t = 0; t < kMsgBaseTypes; ++t) {
    const auto type = static_cast<MsgBaseType>(t);
    // A new environment for each type, so no base file of the type before gets into the seed.
    testing_support::MsgEnv env;
    const fuzz::BaseFiles base = fuzz::base_files(type);
    env.box.mkdir("MSGBASE/NET");
    namespace mb = testing_support::msgbase_files;
    switch (type) {
      case kMsgHudson: mb::put(env.box, "MSGBASE", mb::empty_hudson()); break;
      case kMsgGoldBase: mb::put(env.box, "MSGBASE", mb::empty_gold()); break;
      case kMsgJam: mb::put(env.box, "MSGBASE", mb::empty_jam("JAM/A")); break;
      case kMsgSquish: mb::put(env.box, "MSGBASE", mb::empty_squish("SQ/A")); break;
      case kMsgEzycom: mb::put(env.box, "MSGBASE", mb::empty_ezycom(1)); break;
      // This type starts from the bare NET folder, with no base files to lay down.
      case kMsgStarMsg: break;
    }
    TEV_MsgAreaDef area;
    area.set_msg_base_type(type);
    // Board 1 agrees with the Ezycom files built for area 1 above and with the second byte of the
    // seed.
    area.set_msg_board(1);
    area.set_msg_path(base.msg_path);
    Msgs msgs;
    // Waits during posting return at once.
    msgs.sleep = [](int) {};
    PostRequest r;
    r.area = area;
    r.to = "John Smith";
    r.from = "Sysop";
    r.subject = "Welcome";
    r.text_path = env.text("TEXT.TXT", "Hello @SYSOP@,\r\nsecond line\r\n");
    msgs.post_msg(r, nullptr);
    r.subject = "Second";
    msgs.post_msg(r, nullptr);
    std::vector<std::string> files;
    // Read in the order of base_files(), the same list by which the harness writes the parts back
    // to their places.
    for (const std::string& f : base.files) files.push_back(env.box.read(f));
    // Two selector bytes come first: the base type, then the board, where 1 % 4 stays 1 in the
    // harness.
    seed("msgbase", "type_" + std::to_string(t), std::string(1, static_cast<char>(t)) + std::string(1, '\1') +
                                                   fuzz::join_parts(files));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR (the fuzz/ folder of the sources)\n");
    return 2;
  }
  const std::filesystem::path src = argv[1];
  // Must be set before any of the calls below, as seed() builds its paths from it.
  out_dir = src / "corpus";
  config_seeds();
  fdb_seeds();
  bbsinfo_seeds();
  template_seeds();
  // The log lines are read from the given folder itself, not from the corpus below it. If the file
  // cannot be opened, no log seeds are written and the other seeds still are.
  log_seeds(src / "log_seeds.txt");
  user_seeds();
  msgbase_seeds();
  return 0;
}
