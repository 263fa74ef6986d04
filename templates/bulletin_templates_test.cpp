// The bulletin templates: sections, the colour and screen fields in each of
// the four outputs byte for byte, the row macros, HTML escaping, and the
// outputs put in place only when complete.
#include "templates/bulletin_templates.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/fdb_fixtures.h"

namespace {

using namespace std::string_literals;
using testing_support::FdbEnv;

// Google Test builds a new fixture for every test, so the files, the log and the bulletin object
// of one test do not reach the next. Inside a test the one object is used for several bulletins in
// turn.
class BulletinTemplates : public ::testing::Test {
 protected:
  // The directory has to be there before open_outputs(), because the files are created beside
  // their targets; the test with C:\NODIR relies on the opposite.
  BulletinTemplates() { env.box.mkdir("OUT"); }

  // A record writing C:\OUT\BULL in the given formats from C:\TEV\B.TPL and
  // C:\TEV\B.HTP.
  TEV_BulletinDef def(std::uint8_t formats, std::int16_t type = kBulletinTopUploads) {
    // The output filename carries no extension: the class adds .ASC, .ANS, .AVT or .HTM for each
    // format in the mask. Both template names are set whatever the mask, so a test decides by the
    // files it writes which template can be opened.
    TEV_BulletinDef d;
    d.set_type(type);
    d.set_output_filename("C:\\OUT\\BULL");
    d.set_format(formats);
    d.set_template_file("C:\\TEV\\B.TPL");
    d.set_html_template_file("C:\\TEV\\B.HTP");
    d.set_enabled(1);
    return d;
  }
  static constexpr std::uint8_t kAll =
      TEV_BulletinDef::kAscii | TEV_BulletinDef::kAnsi | TEV_BulletinDef::kAvatar | TEV_BulletinDef::kHtml;

  // Header, one text section per row (each row set by `fill`), footer.
  void run(const TEV_BulletinDef& d, int rows, void (*fill)(BulletinRow&, int) = nullptr) {
    // The order matters: clear_row() wipes the values of an earlier run, and the header is written
    // before `fill` is first called. A header that shows totals therefore sees zeros here, and a
    // test that needs them makes the calls itself.
    t.set_bulletin(&d);
    t.clear_row();
    t.open_outputs();
    t.process_template(kHeaderSection);
    for (int i = 0; i < rows; ++i) {
      if (fill) fill(t.row, i);
      t.process_template(kTextSection);
    }
    t.process_template(kFooterSection);
    t.close_outputs();
  }
  std::string out(const char* ext) { return env.box.exists("OUT/BULL"s + ext) ? env.box.read("OUT/BULL"s + ext) : "<none>"; }

  FdbEnv env;
  TEV_Bulletins t;
};

TEST_F(BulletinTemplates, ColourAndScreenFieldsInEachOutput) {
  // The PC screen counts blue as 1 and red as 4, ANSI the other way round, so the digits are not
  // simply copied. In @4E@ the background 4 (red) becomes 41; the foreground E is 8 + 6, bright
  // plus yellow, giving 1 and 33. In @07@ the reset 0 already brings back the normal foreground,
  // so no 37 is expected.
  struct Case {
    const char* field;
    // Kept as std::string because the Avatar command for @00@ ends in a zero byte, which a plain C
    // string would lose in the comparison.
    std::string asc, ans, avt;
  } cases[] = {
      {"@1F@", "", "\x1b[1;37;44m", "\x16\x01\x1f"},
      {"@07@", "", "\x1b[0;40m", "\x16\x01\x07"},
      {"@1f@", "", "\x1b[1;37;44m", "\x16\x01\x1f"},
      {"@4E@", "", "\x1b[1;33;41m", "\x16\x01\x4e"},
      // A dark foreground after a bright one must not stay bright.
      {"@04@", "", "\x1b[0;31;40m", "\x16\x01\x04"},
      {"@70@", "", "\x1b[0;30;47m", "\x16\x01\x70"},
      // Bright backgrounds take their low three bits in ANSI.
      {"@9F@", "", "\x1b[1;37;44m", "\x16\x01\x9f"},
      {"@F0@", "", "\x1b[0;30;47m", "\x16\x01\xf0"},
      // Attribute bytes that look like a line end or a string end go out as
      // themselves.
      {"@0A@", "", "\x1b[1;32;40m", "\x16\x01\x0a"},
      {"@00@", "", "\x1b[0;30;40m", "\x16\x01\x00"s},
      {"@0D@", "", "\x1b[1;35;40m", "\x16\x01\x0d"},
      {"@CLS@", "", "\x1b[2J", "\x0c"},
      {"@cls@", "", "\x1b[2J", "\x0c"},
      // Any two characters are a colour; digits that are none give nothing.
      {"@ID@", "", "", ""},
      {"@G1@", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The brackets show that a field with no output leaves nothing behind, not even a blank. They
    // also come out of the HTML file as they are, since literal template text is not escaped, just
    // the values put into it.
    const std::string line = "<"s + c.field + ">";
    env.box.write("TEV/B.TPL", "<HEADER_BEGIN>\r\n" + line + "\r\n<HEADER_END>\r\n");
    env.box.write("TEV/B.HTP", "<HEADER_BEGIN>\r\n" + line + "\r\n<HEADER_END>\r\n");
    // No rows are needed because the field stands in the header. Both templates were rewritten
    // just before, and set_bulletin() makes the object read them anew.
    run(def(kAll), 0);
    EXPECT_EQ(out(".ASC"), "<" + c.asc + ">\r\n");
    EXPECT_EQ(out(".ANS"), "<" + c.ans + ">\r\n");
    EXPECT_EQ(out(".AVT"), "<" + c.avt + ">\r\n");
    EXPECT_EQ(out(".HTM"), "<>\r\n");
  }
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(BulletinTemplates, WordsBetweenColoursInAsciiAndAnsi) {
  env.box.write("TEV/B.TPL", "<HEADER_BEGIN>\r\n@1F@Top users@07@\r\n<HEADER_END>\r\n");
  run(def(TEV_BulletinDef::kAscii | TEV_BulletinDef::kAnsi), 0);
  EXPECT_EQ(out(".ANS"), "\x1b[1;37;44mTop users\x1b[0;40m\r\n");
  EXPECT_EQ(out(".ASC"), "Top users\r\n");
  EXPECT_EQ(out(".AVT"), "<none>");
  EXPECT_EQ(out(".HTM"), "<none>");
}

TEST_F(BulletinTemplates, SectionsAndRows) {
  // The lower-case <text_begin> still opens its section, while the <TEXT_END> with a blank before
  // it is no marker and is written as text on every row. A field is as wide as its name plus its
  // alignment characters, without the @ signs: USERNAME and twelve < make 20, ULS and five > make
  // 8. Bob is thus followed by 17 blanks of padding, the separating blank and 7 more before the 7.
  env.box.write("TEV/B.TPL",
                "ignored before\r\n"
                "<HEADER_BEGIN>\r\n"
                "Top @TOTALULS@\r\n"
                "<HEADER_END>\r\n"
                "ignored between\r\n"
                "<text_begin>\r\n"
                "@RANK@. @USERNAME<<<<<<<<<<<<@ @ULS>>>>>@\r\n"
                " <TEXT_END>\r\n"
                "<TEXT_END>\r\n"
                "<FOOTER_BEGIN>\r\n"
                "End@CLS@\r\n"
                "<FOOTER_END>\r\n");
  auto fill = [](BulletinRow& r, int i) {
    r.rank = i + 1;
    r.user_name = i == 0 ? "Anne Upload" : "Bob";
    r.uls = i == 0 ? 1234 : 7;
    r.total_uls = 1241;
  };
  TEV_BulletinDef d = def(TEV_BulletinDef::kAscii);
  t.set_bulletin(&d);
  t.clear_row();
  // Set ahead of the header section, which prints @TOTALULS@ before any row has been filled. This
  // is why the test does not go through run().
  t.row.total_uls = 1241;
  t.open_outputs();
  t.process_template(kHeaderSection);
  for (int i = 0; i < 2; ++i) {
    fill(t.row, i);
    t.process_template(kTextSection);
  }
  t.process_template(kFooterSection);
  t.close_outputs();
  EXPECT_EQ(out(".ASC"),
            "Top 1,241\r\n"
            "1. Anne Upload             1,234\r\n"
            " <TEXT_END>\r\n"
            "2. Bob                         7\r\n"
            " <TEXT_END>\r\n"
            "End\r\n");
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(BulletinTemplates, WithoutFooterMarkersThereIsNoFooter) {
  // The text section has no end marker either: it runs to the end of the file and is still written
  // for both rows.
  env.box.write("TEV/B.TPL", "<HEADER_BEGIN>\r\nHead\r\n<HEADER_END>\r\n<TEXT_BEGIN>\r\nRow\r\n");
  run(def(TEV_BulletinDef::kAscii), 2);
  EXPECT_EQ(out(".ASC"), "Head\r\nRow\r\nRow\r\n");
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(BulletinTemplates, RowMacros) {
  // Ratios show five decimals, while counts are rounded to whole numbers with thousands
  // separators: 1600 / 1024 is 1.5625 and prints as 2. Where two fields could answer one name they
  // get different values, so 3 or 9 tells which of them was used. A null `fill` leaves the row as
  // clear_row() made it.
  struct Case {
    const char* field;
    std::int16_t type;
    void (*fill)(BulletinRow&);
    const char* expected;
  } cases[] = {
      {"@ULDL@", kBulletinTopUploads, [](BulletinRow& r) { r.uldl = 1.0 / 3; }, "0.33333"},
      {"@ULDL@", kBulletinTopUploads, [](BulletinRow& r) { r.uldl = 12; }, "12.00000"},
      {"@AVGULDL@", kBulletinTopUploads, [](BulletinRow& r) { r.avg_uldl = 0.5; }, "0.50000"},
      {"@TOTALFSIZEK@", kBulletinTopFiles, [](BulletinRow& r) { r.total_fsize_k = 1600 / 1024.0; }, "2"},
      {"@FILESIZE@", kBulletinTopFiles, [](BulletinRow& r) { r.file_size = 2400000; }, "2,400,000"},
      {"@USER_BDATE@", kBulletinUserList, [](BulletinRow& r) { r.birth_date.set_fields(1970, 2, 28, 0, 0, 0); },
       "02-28-1970"},
      // A cleared row shows no date.
      {"@USER_SUBDATE@", kBulletinUserList, nullptr, "00"},
      {"@RANK@", kBulletinUserList, [](BulletinRow& r) { r.rank = 40000; }, "40,000"},
      // The message-base group answers only in the message-base overview.
      {"@POSTS@", kBulletinMsgAreas, [](BulletinRow& r) { r.msg_posts = 3; r.posts = 9; }, "3"},
      {"@POSTS@", kBulletinTopPosters, [](BulletinRow& r) { r.msg_posts = 3; r.posts = 9; }, "9"},
      {"@TOTALPOSTS@", kBulletinTopPosters, [](BulletinRow& r) { r.msg_total_posts = 3; r.total_posts = 9; }, "9"},
      {"@READS@", kBulletinMsgAreas, [](BulletinRow& r) { r.msg_reads = 1500; }, "1,500"},
      {"@READS@", kBulletinTopPosters, [](BulletinRow& r) { r.msg_reads = 1500; }, "[UNDEFINED]"},
      {"@TOTALMSGS@", kBulletinDoors, nullptr, "[UNDEFINED]"},
      // Header names show the empty header part; common names are there.
      {"@TOPFILE@|@BYTES@", kBulletinTopFiles, nullptr, "|0"},
      {"@SYSOP@", kBulletinTopFiles, nullptr, "Jane Sysop"},
      {"@NOSUCH@", kBulletinTopFiles, nullptr, "[UNDEFINED]"},
  };
  env.cfg.body.set_sysop_name("Jane Sysop");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " type " + std::to_string(c.type));
    env.box.write("TEV/B.TPL", "<TEXT_BEGIN>\r\n"s + c.field + "\r\n<TEXT_END>\r\n");
    TEV_BulletinDef d = def(TEV_BulletinDef::kAscii, c.type);
    t.set_bulletin(&d);
    // Clearing comes before filling, since the object still holds the values of the previous case.
    t.clear_row();
    if (c.fill) c.fill(t.row);
    t.open_outputs();
    t.process_template(kTextSection);
    t.close_outputs();
    EXPECT_EQ(out(".ASC"), std::string(c.expected) + "\r\n");
  }
}

TEST_F(BulletinTemplates, HtmlEscapesValuesAfterTheirWidth) {
  env.box.write("TEV/B.TPL", "<TEXT_BEGIN>\r\n[@USERNAME<<<<<<<<<<@][@USER_CITY>>>@]\r\n<TEXT_END>\r\n");
  env.box.write("TEV/B.HTP", "<TEXT_BEGIN>\r\n<td>@USERNAME<<<<<<<<<<@</td><td>@USER_CITY>>>@</td>\r\n<TEXT_END>\r\n");
  TEV_BulletinDef d = def(TEV_BulletinDef::kAscii | TEV_BulletinDef::kHtml);
  t.set_bulletin(&d);
  t.clear_row();
  // These are 8 characters, so a width of 18 adds 10 blanks in both files, although the escaped
  // form is much longer.
  t.row.user_name = "A&B <i>\"";
  // The 27 characters do not fit into 12. A right-aligned field keeps the end of its value, so the
  // cut falls just after the < of the last word and leaves "Shelbyville>".
  t.row.user_city = "Springfield & <Shelbyville>";
  t.open_outputs();
  t.process_template(kTextSection);
  t.close_outputs();
  // Widths 18 and 12 count the characters of the value, not of its escapes;
  // a value cut to its width is cut before it is escaped.
  EXPECT_EQ(out(".ASC"), "[A&B <i>\"          ][Shelbyville>]\r\n");
  EXPECT_EQ(out(".HTM"), "<td>A&amp;B &lt;i&gt;&quot;          </td><td>Shelbyville&gt;</td>\r\n");
}

TEST_F(BulletinTemplates, LongLinesExpandWhole) {
  const std::string name(300, 'n');
  // Without alignment characters a field has no width, so all 300 characters of the name must
  // appear. The bar after it proves that the text behind a long value is kept as well.
  env.box.write("TEV/B.TPL", "<TEXT_BEGIN>\r\n" + std::string(260, '-') + "@USERNAME@|\r\n<TEXT_END>\r\n");
  TEV_BulletinDef d = def(TEV_BulletinDef::kAscii);
  t.set_bulletin(&d);
  t.clear_row();
  t.row.user_name = name;
  t.open_outputs();
  t.process_template(kTextSection);
  t.close_outputs();
  EXPECT_EQ(out(".ASC"), std::string(260, '-') + name + "|\r\n");
}

TEST_F(BulletinTemplates, MissingTemplatesAreLoggedOncePerBulletin) {
  // `main_template` says whether B.TPL exists; B.HTP is absent in both cases. In the first, both
  // files are gone and both formats are asked for, yet one line is expected, naming B.TPL.
  struct Case {
    const char* what;
    bool main_template;
    std::uint8_t formats;
    const char* missing;
  } cases[] = {
      {"template", false, TEV_BulletinDef::kAscii | TEV_BulletinDef::kHtml, "C:\\TEV\\B.TPL"},
      {"HTML template", true, TEV_BulletinDef::kHtml, "C:\\TEV\\B.HTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied so that the count below covers this case alone.
    env.box.write("TEV/TEV.L$G", "");
    std::remove(env.box.host("TEV/B.TPL").c_str());
    std::remove(env.box.host("TEV/B.HTP").c_str());
    if (c.main_template) env.box.write("TEV/B.TPL", "<TEXT_BEGIN>\r\nrow\r\n<TEXT_END>\r\n");
    // Five rows with header and footer make seven calls of process_template(), which must still
    // leave a single error line.
    run(def(c.formats), 5);
    const auto errors = env.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "! [MACRO_OBJ] Unable to open '"s + c.missing + "' - (No such file or directory)");
    // An unreadable template does not stop the output: the file was created by open_outputs() and
    // is put in place with nothing in it.
    EXPECT_EQ(out(".HTM"), "");
  }
  // A second bulletin tries again.
  run(def(TEV_BulletinDef::kHtml), 1);
  EXPECT_EQ(env.errors().size(), 2u);
}

TEST_F(BulletinTemplates, InvalidSection) {
  env.box.write("TEV/B.TPL", "<TEXT_BEGIN>\r\nrow\r\n<TEXT_END>\r\n");
  TEV_BulletinDef d = def(TEV_BulletinDef::kAscii);
  t.set_bulletin(&d);
  t.open_outputs();
  // Sections run from 0 to 2, so 3 is the first invalid number. The call logs an error and writes
  // nothing, but the output stays open and is put in place empty.
  t.process_template(3);
  t.close_outputs();
  EXPECT_EQ(out(".ASC"), "");
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0], "! [MACROS_OBJ] Invalid mode to process_template() method");
}

TEST_F(BulletinTemplates, OutputsArePutInPlaceOnlyWhole) {
  env.box.write("TEV/B.TPL", "<TEXT_BEGIN>\r\n" + std::string(200, 'x') + "\r\n<TEXT_END>\r\n");
  env.box.write("OUT/BULL.ASC", "old bulletin\r\n");

  // Half written: the old file is all a caller can see.
  TEV_BulletinDef d = def(TEV_BulletinDef::kAscii);
  t.set_bulletin(&d);
  t.open_outputs();
  t.process_template(kTextSection);
  EXPECT_EQ(out(".ASC"), "old bulletin\r\n");

  // A full disk while writing keeps the old file, with an error line.
  for (int i = 0; i < 400; ++i) t.process_template(kTextSection);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with an
  // error instead, which is the failure close_outputs() has to handle.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Lowering just the soft limit allows the process to raise it again afterwards without
  // privileges.
  small.rlim_cur = 32 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // No assertion may stand between here and the restoring call: a failed ASSERT returns from the
  // test at once and would leave the limit on the whole process.
  t.close_outputs();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(out(".ASC"), "old bulletin\r\n");
  ASSERT_EQ(env.errors().size(), 1u);
  // rfind() with position 0 tests for a prefix, so the system's reason after the file name is left
  // open.
  EXPECT_EQ(env.errors()[0].rfind("! [BULLETIN] Unable to write 'C:\\OUT\\BULL.ASC'", 0), 0u) << env.errors()[0];

  // Complete: the new file, and nothing left beside it.
  run(def(TEV_BulletinDef::kAscii), 1);
  EXPECT_EQ(out(".ASC"), std::string(200, 'x') + "\r\n");
  std::vector<std::string> left;
  // The whole directory is listed, so a temporary file left by the failed attempt or by this one
  // would show up.
  for (const auto& e : std::filesystem::directory_iterator(env.box.host("OUT"))) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"BULL.ASC"});
}

TEST_F(BulletinTemplates, AnOutputThatCannotBeCreatedIsLeftOut) {
  env.box.write("TEV/B.TPL", "<TEXT_BEGIN>\r\nrow\r\n<TEXT_END>\r\n");
  TEV_BulletinDef d = def(TEV_BulletinDef::kAscii | TEV_BulletinDef::kAnsi);
  // A directory that does not exist makes both creations fail. Unlike a failed write this is
  // silent: the run goes through, no directory is made and no error is logged.
  d.set_output_filename("C:\\NODIR\\BULL");
  run(d, 1);
  EXPECT_FALSE(env.box.exists("NODIR"));
  EXPECT_TRUE(env.errors().empty());
}

}  // namespace

namespace {

// Lines compiled once per bulletin give what the macro engine gives, in
// every output mode.
TEST_F(BulletinTemplates, CompiledLinesMatchTheEngine) {
  // The brackets make the sysop name need escaping too. It is the same on every row, so it tests
  // the text expanded at compile time, as the user name does for the row's fields.
  env.cfg.body.set_sysop_name("Jane <Sysop>");
  // Besides ordinary fields the list holds broken ones: a single @, a name without its end, an
  // empty name, alignment without a name and a zero byte within a name. The compiler must split
  // such lines just where the engine does.
  const std::string lines[] = {
      "plain text",
      "a lone @ sign",
      "ends with @",
      "@DATE without its end",
      "@@",
      "@<<<<@",
      "@sysop@|@USERNAME<<<<@|@ULS>>>@|@USER_CITY||||||||@|@RANK@",
      "a@b c@d@e",
      "@1F@x@CLS@y@07@",
      "@SIZE>>x@ @uldl@ @TOTALPOSTS@ @READS@",
      std::string("nul @US\0ER@ inside", 19),
      "@USERNAME>@ @GRAPH<<@",
  };
  TEV_BulletinDef d = def(kAll);
  t.set_bulletin(&d);
  t.clear_row();
  t.row.user_name = "Anne <&> Upload";
  t.row.user_city = "  Avon  ";
  t.row.uls = 1234567;
  t.row.uldl = 2.0 / 3;
  t.row.rank = 3;
  t.row.graph = "\xDF\xDF";
  for (const std::string& line : lines) {
    for (int mode = kModeAscii; mode <= kModeHtml; ++mode) {
      SCOPED_TRACE(line + " mode " + std::to_string(mode));
      // expand_macros() takes its mode from this member, while expand_compiled() is given it as an
      // argument; both must be the same for the comparison to mean anything.
      t.output_mode = mode;
      std::string engine, compiled;
      t.expand_macros(line, engine);
      t.expand_compiled(line, mode, compiled);
      EXPECT_EQ(compiled, engine);
    }
  }
}

TEST_F(BulletinTemplates, RatiosAsPrintfShowsThem) {
  // The values cover signed zeros, numbers near the rounding edge of the fifth decimal and very
  // large ones. Negative values that round to nothing keep their sign, as in "-0.00000".
  const double values[] = {0.0, -0.0, 1.0 / 3, 2.0 / 3, 0.5, 12, 0.000005, 0.0000049, 0.000015, 123456.789,
                           99999.999995, 1e-7, -0.25, -1e-9, 1e10, 4294967296.5, 1e15, 3.4e38, 1.0 / 7, 5.55555};
  TEV_BulletinDef d = def(kAll);
  t.set_bulletin(&d);
  for (double v : values) {
    SCOPED_TRACE(v);
    t.row.uldl = v;
    std::string value;
    t.lookup("ULDL", value);
    char expected[512];
    // The value passes through float first, which shows in the digits: 123456.789 becomes
    // 123456.7890625 and prints as 123456.78906, where a double would give 123456.78900.
    std::snprintf(expected, sizeof expected, "%.05f", static_cast<double>(static_cast<float>(v)));
    EXPECT_EQ(value, expected);
  }
}

}  // namespace
