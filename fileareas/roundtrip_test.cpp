// Every storage type reads what it wrote as it read it the first time:
// writing the list just read and reading again gives the same list, and a
// second rewrite writes the same bytes as the first.  The fixtures hold what
// real databases hold and earlier versions changed on a rewrite: names that
// are no 8.3 names, descriptions beyond 2048 bytes, long uploaders, line
// ends of CR CR LF and listings joined with copy /b.
#include <gtest/gtest.h>

#include <functional>

#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "testing/fdb_fixtures_more.h"

using namespace testing_support;

namespace {

// What an entry is, as far as a rewrite must keep it.
std::vector<std::string> snapshot(const FileArea& fa) {
  std::vector<std::string> out;
  for (const FileEntry* e = fa.head; e; e = e->next) {
    // Works on a copy, so cutting the padding does not change the loaded entry.
    std::string name = e->name;
    while (!name.empty() && name.back() == ' ') name.pop_back();  // padded by some writers
    // The description counts by its length, so a text cut at 2048 bytes would show as a
    // difference.
    out.push_back(name + "|" + std::to_string(e->flags) + "|" + e->uploader + "|" + std::to_string(e->size) + "|" +
                  std::to_string(e->downloads) + "|" + std::to_string(e->description.size()));
  }
  return out;
}

std::string long_description(const char* brk) {
  std::string d;
  // The 70 lines come to 2930 characters with a one-character break and 3000 with CR LF, both
  // beyond 2048.
  for (int i = 0; i < 70; ++i) d += "Line " + std::to_string(i) + " of a long description of the file" + brk;
  return d;
}

struct Case {
  const char* what;
  std::int16_t type;
  // Writes the database files and sets what the type needs in the area and the configuration. It
  // runs before the first load.
  std::function<void(FdbEnv&, FileArea&)> set_up;
  std::vector<const char*> files;  // sandbox paths of the database
};

// GoogleTest finds this function by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class RoundTripTest : public FdbAreaTest, public ::testing::WithParamInterface<Case> {};

// The list is read, saved, read and saved again. The second list must equal the first, and the
// second set of files the first set. The fixture's own bytes are not compared, so the first save
// may still write the same entries in another form.
TEST_P(RoundTripTest, WritingWhatWasReadChangesNothing) {
  const Case& c = GetParam();
  fa.area.set_area_name("Round trip");
  fa.area.set_storage_type(c.type);
  // The set-ups below rely on this number in file names such as FDB1.HDR, $$$1.FDB and
  // FLH00001.BBS.
  fa.area_number = 1;
  c.set_up(env, fa);

  ASSERT_EQ(load(), 0);
  const std::vector<std::string> first = snapshot(fa);
  // Two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(first.empty());
  save();
  auto bytes = [&] {
    std::vector<std::string> b;
    for (const char* f : c.files) b.push_back(env.box.read(f));
    return b;
  };
  const std::vector<std::string> written = bytes();

  // Empties the list, so the second snapshot holds what was read back and nothing from the first
  // load.
  fa.free_entries();
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(snapshot(fa), first);
  save();
  EXPECT_EQ(bytes(), written);
  EXPECT_TRUE(env.errors().empty()) << ::testing::PrintToString(env.errors());
}

void ra_set_up(FdbEnv& env, FileArea&) {
  RaEntry a;
  // The plus signs are not allowed in an 8.3 name, though the length would fit.
  a.name = "C++TOOLS.ZIP";
  a.uploader = "John Doe";
  a.size = 1234;
  a.description = long_description("\r\n");
  RaEntry comment;
  comment.description = "--- Section ---";
  RaEntry b;
  b.name = "README.TXT";
  b.description = "Short\r\n";
  RaFiles f = build_ra({a, comment, b});
  env.box.write("FDB/HDR/FDB1.HDR", f.hdr);
  env.box.write("FDB/IDX/FDB1.IDX", f.idx);
  env.box.write("FDB/TXT/FDB1.TXT", f.txt);
}

void concord_set_up(FdbEnv& env, FileArea& fa) {
  fa.area.set_list_file("AREA1");
  ConcordEntry a;
  // Eight characters for the name and three for the extension, padded with blanks and without a
  // dot.
  a.name_field = "FOO     ZIP";
  a.description = std::string(3000, 'c');
  a.uploader = std::string(60, 'u');
  a.size = 99;
  ConcordEntry b;
  b.name_field = "BAR     TXT";
  b.description = "Short";
  b.uploader = "Jane";
  ConcordFiles f = build_concord({a, b});
  env.box.write("FDB/AREA1.HDR", f.hdr);
  env.box.write("FDB/AREA1.TXT", f.txt);
}

void filesbbs_set_up(FdbEnv& env, FileArea& fa) {
  env.box.mkdir("FILES");
  fa.area.set_download_path("C:\\FILES\\");
  fa.area.set_list_file("C:\\FILES\\FILES.BBS");
  TEV_Config& b = env.cfg.body;
  // With these settings "[03]" is a download counter of two digits, and a '+' in column 2, as in "
  // +and more", marks a continuation line.
  b.set_dl_counter_width(2);
  b.set_counter_open('[');
  b.set_counter_close(']');
  b.set_continuation_chars("+-!|");
  b.set_continuation_column(2);
  // The lines mix CR CR LF, CR LF and bare CRs within the text. An end-of-file character (0x1A)
  // stands directly before NEXT.ZIP, as copy /b leaves it when joining two listings.
  env.box.write("FILES/FILES.BBS",
                " Comment line\r\n"
                "FOO.ZIP\r\r\n"
                "BAR.ZIP [03] A description\r\r\n"
                " +and more\r\r\n"
                "ABC.ZIP [01] a line with a\rCR inside\r\n"
                "  a comment with a\rbare CR\r\n"
                "END.ZIP [02] end of part one\x1A"
                "NEXT.ZIP [04] part two\r\n"
                "\x1A");
}

void lora_set_up(FdbEnv& env, FileArea& fa) {
  // The same tag stands in both entries, tying them to this area.
  fa.area.set_lora_tag("GAMES");
  fa.area.set_download_path("C:\\FILES\\");
  LoraEntry a;
  a.tag = "GAMES";
  a.name = "A LONG FILE NAME.TAR.GZ";
  a.path = "C:\\FILES\\A LONG FILE NAME.TAR.GZ";
  a.description = long_description("\n");
  a.uploader = std::string(50, 'L');
  a.size = 7;
  // Starts as a copy, so tag and size carry over; name, path and texts have to be replaced.
  LoraEntry b = a;
  b.name = "SHORT.ZIP";
  b.path = "C:\\FILES\\SHORT.ZIP";
  b.description = "One\n";
  b.uploader = "Jane";
  env.box.write("FDB/$$$1.FDB", build_lora({a, b}));
}

void ezycom_set_up(FdbEnv& env, FileArea&) {
  env.box.mkdir("FDB/AREA1");
  env.cfg.set_count(kFileAreas, 1);
  // The reader's surroundings need this file, but it is not among those compared.
  env.box.write("FDB/FLCOUNT.BBS", std::string(2, '\0'));
  EzyEntry a;
  a.name = "C++TOOLS.ZIP";
  a.description = long_description("\r");
  a.description.pop_back();  // stored without its last line end
  a.uploader = "John Doe";
  EzyEntry b;
  b.name = "BAR.TXT";
  b.description = "Short";
  EzyFiles f = build_ezycom({a, b});
  env.box.write("FDB/AREA1/FLH00001.BBS", f.hdr);
  env.box.write("FDB/AREA1/FLT00001.BBS", f.txt);
}

TgEntry tg_entry(const char* name, int lines) {
  TgEntry e;
  e.name = tg_padded(name);
  // The longest text used has 20 lines of at most 26 characters. That stays below the 26 lines of
  // 45 characters that Tgfdb allows, so nothing is wrapped or dropped.
  for (int i = 0; i < lines; ++i) e.lines.push_back("Line " + std::to_string(i) + " of the description");
  e.uploader = "John Doe";
  e.size = 5;
  return e;
}

void tg302_set_up(FdbEnv& env, FileArea& fa) {
  env.box.mkdir("TG");
  // The path has no extension; the database consists of GAMES.FB and GAMES.FBE beside each other.
  fa.area.set_list_file("C:\\TG\\GAMES");
  Tg302Files f = build_tg302({tg_entry("FOO.ZIP", 12), tg_entry("BAR.ZIP", 1)});
  env.box.write("TG/GAMES.FB", f.fb);
  env.box.write("TG/GAMES.FBE", f.fbe);
}

void tg309_set_up(FdbEnv& env, FileArea& fa) {
  env.box.mkdir("TG");
  fa.area.set_list_file("C:\\TG\\GAMES");
  Tg309Files f = build_tg309({tg_entry("FOO.ZIP", 20), tg_entry("BAR.ZIP", 1)});
  env.box.write("TG/GAMES.FA", f.fa);
  env.box.write("TG/GAMES.FAD", f.fad);
}

// Each row's paths must be the ones its set-up writes. The last argument turns `what` into the
// test's name, so it has to be unique and free of dots and blanks.
INSTANTIATE_TEST_SUITE_P(
    EveryStorageType, RoundTripTest,
    ::testing::Values(
        Case{"RemoteAccess", kFdbRemoteAccess, ra_set_up, {"FDB/HDR/FDB1.HDR", "FDB/IDX/FDB1.IDX", "FDB/TXT/FDB1.TXT"}},
        Case{"Concord", kFdbConcord, concord_set_up, {"FDB/AREA1.HDR", "FDB/AREA1.TXT"}},
        Case{"FilesBbs", kFdbFilesBbs, filesbbs_set_up, {"FILES/FILES.BBS"}},
        Case{"Lora", kFdbLora, lora_set_up, {"FDB/$$$1.FDB"}},
        Case{"Ezycom", kFdbEzycom, ezycom_set_up, {"FDB/AREA1/FLH00001.BBS", "FDB/AREA1/FLT00001.BBS"}},
        Case{"Telegard302", kFdbTelegard302, tg302_set_up, {"TG/GAMES.FB", "TG/GAMES.FBE"}},
        Case{"Telegard309", kFdbTelegard309, tg309_set_up, {"TG/GAMES.FA", "TG/GAMES.FAD"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

}  // namespace
