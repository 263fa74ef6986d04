// Message counts of every base type, the posting entry (veto, template
// expansion, dispatch, the temporary file) and the reports to the sysop.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/bbs_types.h"
#include "core/config.h"
#include "core/usernode.h"
#include "messages/msgs.h"
#include "messages/reporter.h"
#include "testing/msgbase_fixtures.h"

namespace {

using namespace testing_support;
namespace mb = testing_support::msgbase_files;

using mb::w16;
using mb::w32;

// Takes plain ints and casts them, so tests can ask for boards such as 0 or -3 and for types that
// do not exist. The path stays empty for Hudson, GoldBase and Ezycom, whose files these tests find
// under MSGBASE by board number alone.
TEV_MsgAreaDef area(int type, int board, const std::string& path = "") {
  TEV_MsgAreaDef a;
  a.set_msg_base_type(static_cast<std::int16_t>(type));
  a.set_msg_board(static_cast<std::int16_t>(board));
  a.set_msg_path(path);
  return a;
}

class Counts : public ::testing::Test {
 protected:
  MsgEnv env;
  Msgs m;
};

TEST_F(Counts, EveryTypeReadsItsCounter) {
  // Board b has a 16-bit counter at 6 + 2 * (b - 1), so board 200 sits at 404 and the file ends
  // right behind it at 406.
  std::string hudson(406, '\0');
  w16(hudson, 6, 11);    // board 1
  w16(hudson, 404, 12);  // board 200
  // GoldBase counters start at 12 instead: board 500 sits at 12 + 2 * 499 = 1010, the last two
  // bytes of the 1012.
  std::string gold(1012, '\0');
  w16(gold, 12, 21);     // board 1
  w16(gold, 1010, 22);   // board 500
  // Only the bytes of the first fixture file, the header file, are used, so the base name "X" has
  // no effect. The message count patched in is the 32-bit value at offset 12; Squish keeps its own
  // at offset 4.
  std::string jam = mb::empty_jam("X")[0].second;
  w32(jam, 12, 31);
  std::string sq = mb::empty_squish("X")[0].second;
  w32(sq, 4, 41);
  // Ten 16-bit counters. Area 10 is the last one, at offset 18; area 11 would start at 20, the end
  // of the file, and must therefore count 0.
  std::string ezy(20, '\0');
  w16(ezy, 2 * 9, 51);   // area 10
  env.box.write("MSGBASE/MSGINFO.BBS", hudson);
  env.box.write("MSGBASE/MSGINFO.DAT", gold);
  env.box.write("MSGBASE/JAM/A.JHR", jam);
  mb::put(env.box, "MSGBASE", mb::empty_jam("JAM/EMPTY"));
  env.box.write("MSGBASE/SQ/A.SQD", sq);
  env.box.write("MSGBASE/MSGCOUNT.BBS", ezy);
  // README.MSG counts although its name is no number, and NOTE.TXT does not, which gives the 3
  // expected below.
  for (const char* n : {"1.MSG", "2.MSG", "README.MSG", "NOTE.TXT"}) env.box.write(std::string("NET/") + n, "x");

  struct Case {
    const char* name;
    TEV_MsgAreaDef a;
    std::int32_t count;
    bool error;
  };
  // The two kinds of nothing are kept apart: 0 without an error line for an area that holds no
  // messages, -1 with one for an area that cannot be read. The unknown type must stay last,
  // because the check after the loop looks at the newest error line.
  const std::vector<Case> cases = {
      {"Hudson board 1", area(kMsgHudson, 1), 11, false},
      {"Hudson board 200", area(kMsgHudson, 200), 12, false},
      {"Hudson board 2 (none)", area(kMsgHudson, 2), 0, false},
      {"Hudson board 0", area(kMsgHudson, 0), -1, true},
      {"Hudson board 201", area(kMsgHudson, 201), -1, true},
      {"GoldBase board 1", area(kMsgGoldBase, 1), 21, false},
      {"GoldBase board 500", area(kMsgGoldBase, 500), 22, false},
      {"GoldBase board 501", area(kMsgGoldBase, 501), -1, true},
      {"JAM", area(kMsgJam, 1, "C:\\MSGBASE\\JAM\\A"), 31, false},
      {"JAM without messages", area(kMsgJam, 1, "C:\\MSGBASE\\JAM\\EMPTY"), 0, false},
      {"JAM missing", area(kMsgJam, 1, "C:\\MSGBASE\\JAM\\NONE"), -1, true},
      {"Squish", area(kMsgSquish, 1, "C:\\MSGBASE\\SQ\\A"), 41, false},
      {"Squish missing", area(kMsgSquish, 1, "C:\\MSGBASE\\SQ\\NONE"), -1, true},
      {"*.MSG", area(kMsgStarMsg, 1, "C:\\NET\\"), 3, false},
      {"*.MSG without backslash", area(kMsgStarMsg, 1, "C:\\NET"), 3, false},
      {"*.MSG missing directory", area(kMsgStarMsg, 1, "C:\\NOWHERE\\"), 0, false},
      {"Ezycom area 10", area(kMsgEzycom, 10), 51, false},
      {"Ezycom area beyond the file", area(kMsgEzycom, 11), 0, false},
      {"Ezycom area 0", area(kMsgEzycom, 0), -1, true},
      {"unknown type", area(6, 1), -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error lines pile up over the cases, so each case is judged by growth: exactly one new
    // line on failure, none on success.
    const std::size_t before = env.errors().size();
    EXPECT_EQ(m.msg_info(c.a), c.count);
    EXPECT_EQ(env.errors().size(), before + (c.error ? 1 : 0));
  }
  EXPECT_EQ(env.errors().back(), "? [MSG_INFO] Unsupported message base type - Area #1");
  // A missing Hudson file.
  std::filesystem::remove(env.box.host("MSGBASE/MSGINFO.BBS"));
  EXPECT_EQ(m.msg_info(area(kMsgHudson, 1)), -1);
  EXPECT_EQ(env.errors().back(),
            "? [HMB_INFO] Unable to open 'C:\\MSGBASE\\MSGINFO.BBS' - (No such file or directory)");
  // A short Hudson file: a defined answer, nothing read beyond it.
  env.box.write("MSGBASE/MSGINFO.BBS", std::string(100, '\1'));
  // The counter of board 200 lies at 404, far behind the 100 bytes present. The fill is not zero,
  // so a counter taken from inside the file would show up as 257.
  EXPECT_EQ(m.msg_info(area(kMsgHudson, 200)), 0);
}

// A count file too short for the counter asked for: 0, no error, and
// nothing read beyond its end.
TEST_F(Counts, ShortFilesCountZero) {
  struct Case {
    const char* name;
    const char* file;
    std::size_t size;
    TEV_MsgAreaDef a;
  };
  // Each size ends the file at or inside the wanted counter. Hudson board 3 starts at 10, GoldBase
  // board 500 at 1010 and the JAM count at 12, each exactly the file's end; Squish has two of its
  // four bytes and Ezycom one of its two.
  const Case cases[] = {
      {"Hudson board 3 of a 10-byte MSGINFO", "MSGBASE/MSGINFO.BBS", 10, area(kMsgHudson, 3)},
      {"GoldBase board 500 of a cut MSGINFO", "MSGBASE/MSGINFO.DAT", 1010, area(kMsgGoldBase, 500)},
      {"JAM header of 12 bytes", "MSGBASE/JAM/A.JHR", 12, area(kMsgJam, 1, "C:\\MSGBASE\\JAM\\A")},
      {"Squish header of 6 bytes", "MSGBASE/SQ/A.SQD", 6, area(kMsgSquish, 1, "C:\\MSGBASE\\SQ\\A")},
      {"Ezycom MSGCOUNT of one byte", "MSGBASE/MSGCOUNT.BBS", 1, area(kMsgEzycom, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fill of 0x7F makes half a counter visible: if the bytes present were used, the result
    // would not be 0.
    env.box.write(c.file, std::string(c.size, '\x7F'));
    EXPECT_EQ(m.msg_info(c.a), 0);
  }
  EXPECT_TRUE(env.errors().empty());
}

// The 32-bit counters are unsigned: a count past the signed range is the
// largest count, never the -1 of a failure.
TEST_F(Counts, HugeCountsStayCounts) {
  std::string jam = mb::empty_jam("X")[0].second;
  // Read as a signed number this would be -16, and the Squish value below the lowest 32-bit
  // number. Both must come back as 2147483647, so that a caller testing for a negative result does
  // not take a full base for a failure.
  w32(jam, 12, 0xFFFFFFF0u);
  std::string sq = mb::empty_squish("X")[0].second;
  w32(sq, 4, 0x80000000u);
  env.box.write("MSGBASE/JAM/A.JHR", jam);
  env.box.write("MSGBASE/SQ/A.SQD", sq);
  EXPECT_EQ(m.msg_info(area(kMsgJam, 1, "C:\\MSGBASE\\JAM\\A")), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(m.msg_info(area(kMsgSquish, 1, "C:\\MSGBASE\\SQ\\A")), std::numeric_limits<std::int32_t>::max());
}

TEST_F(Counts, SquishCountDeniesNothing) {
  mb::put(env.box, "MSGBASE", mb::empty_squish("SQ/A"));
  // Stays open until the test ends, so the count is taken while another handle holds the file for
  // writing. A reader that asked for write access, or denied writing to others, would clash with
  // it and return -1 instead of 0.
  dos::File writer;  // the BBS writing the base, denying writes to others
  ASSERT_TRUE(writer.open(env.box.host("MSGBASE/SQ/A.SQD"), dos::Access::read_write, dos::Share::deny_write));
  EXPECT_EQ(m.msg_info(area(kMsgSquish, 1, "C:\\MSGBASE\\SQ\\A")), 0);
}

// --- posting -----------------------------------------------------------------

class Posting : public ::testing::Test {
 protected:
  Posting() {
    env.box.mkdir("NET");
    // Waits that go through this hook cost the tests no time.
    m.sleep = [](int) {};
  }
  // A valid request to the *.MSG area, which tests then change in one point. Every call writes the
  // same TEMPLATE.TXT, so post one request before building another with a different text.
  PostRequest request(const std::string& text, const std::string& to = "Sysop") {
    PostRequest r;
    r.area = area(kMsgStarMsg, 1, "C:\\NET\\");
    r.to = to;
    r.from = "TEV";
    r.subject = "Subject";
    r.text_path = env.text("TEMPLATE.TXT", text);
    return r;
  }
  // Reads the directory afresh on each call. Messages add up within a test, so loops compare
  // against a running count.
  mb::Base posted() const { return mb::read_fido_dir(env.box, "NET"); }

  MsgEnv env;
  Msgs m;
};

TEST_F(Posting, TemplateLinesAreExpandedWithCrLf) {
  // The three lines end in a bare LF, in CR LF and in nothing; all three must arrive with CR LF.
  PostRequest r = request("Hello @SYSOP@,\nto @USER_NAME@ of @USER_CITY@\r\nlast line");
  const PostRequest copy = r;
  UserNode u;
  u.name = "John Smith";
  u.city = "Oslo";
  ASSERT_TRUE(m.post_msg(r, &u));
  const mb::Base b = posted();
  ASSERT_EQ(b.messages.size(), 1u);
  EXPECT_EQ(b.messages[0].text, "Hello Sysop,\r\nto John Smith of Oslo\r\nlast line\r\n");
  // The caller's request is left alone; the temporary file is gone.
  EXPECT_EQ(r.text_path, copy.text_path);
  EXPECT_EQ(r.to, copy.to);
  EXPECT_FALSE(env.box.exists("WORK/TMPPOST.TXT"));
  EXPECT_TRUE(env.box.exists("WORK/TEMPLATE.TXT"));
}

TEST_F(Posting, LongLinesArriveInPiecesOf148) {
  ASSERT_TRUE(m.post_msg(request(std::string(200, 'a') + "\n"), nullptr));
  // 200 characters become pieces of 148 and 52, each closed by its own CR LF.
  EXPECT_EQ(posted().messages.at(0).text, std::string(148, 'a') + "\r\n" + std::string(52, 'a') + "\r\n");
}

TEST_F(Posting, NamesAreTrimmedAndCut) {
  PostRequest r = request("x\n", "  \tJohn Smith \t");
  r.subject = std::string(50, 's');
  ASSERT_TRUE(m.post_msg(r, nullptr));
  EXPECT_EQ(posted().messages.at(0).to, "John Smith");
  EXPECT_EQ(posted().messages.at(0).subject, std::string(35, 's'));
}

// Each name field of a request holds at most 35 characters, after the
// blanks and tabs around it are trimmed.
TEST_F(Posting, EveryNameFieldIsCutTo35) {
  struct Case {
    const char* field;
    // Pairs the request's field with the stored one, so a single loop body can set the first and
    // check the second.
    std::string PostRequest::*member;
    std::string mb::Message::*stored;
  };
  const Case cases[] = {
      {"to", &PostRequest::to, &mb::Message::to},
      {"from", &PostRequest::from, &mb::Message::from},
      {"subject", &PostRequest::subject, &mb::Message::subject},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    PostRequest r = request("x\n");
    // Shows that trimming comes before cutting. After the trim, y is character 35 and z is
    // character 36, so 34 n's and the y remain. Cutting first would spend two of the 35 places on
    // the tab and the blank and lose the y.
    r.*c.member = "\t " + std::string(34, 'n') + "yz" + std::string(20, 'q') + " ";
    ASSERT_TRUE(m.post_msg(r, nullptr));
    const mb::Base b = posted();
    ASSERT_EQ(b.messages.size(), ++n);
    EXPECT_EQ(b.messages.back().*c.stored, std::string(34, 'n') + "y");
  }
}

TEST_F(Posting, NopostVetoesAddresseesListedAnywhere) {
  env.box.write("TEV/NOPOST.CTL", "Someone\r\nJOHN SMITH\r\n");
  struct Case {
    const char* to;
    bool vetoed;
  };
  // A match needs only part of a listed line, in any case, with the blanks around the name
  // ignored. The empty addressee is the edge case: an empty string is contained in every line, yet
  // it must not be vetoed.
  const Case cases[] = {{"John Smith", true}, {"john", true}, {"SMITH", true}, {" smith ", true},
                        {"Jane Doe", false},  {"", false}};
  int files = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // A veto also returns true, so the result cannot tell the cases apart; only the number of
    // stored messages does.
    EXPECT_TRUE(m.post_msg(request("x\n", c.to), nullptr));
    if (!c.vetoed) ++files;
    EXPECT_EQ(posted().messages.size(), static_cast<std::size_t>(files));
    EXPECT_FALSE(env.box.exists("WORK/TMPPOST.TXT"));
  }
  bool seen = false;
  // The log quotes the addressee as the request spelled it, not as the control file does.
  for (const std::string& l : env.log()) seen |= l == "[POST_MSG] 'john' found in NOPOST.CTL, message not posted";
  EXPECT_TRUE(seen);
}

TEST_F(Posting, RefusalsLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    // Breaks one thing in an otherwise valid request. The request is rebuilt for each case, so no
    // change carries over to the next.
    std::function<void(PostRequest&)> change;
    const char* line;
  };
  // Each case must end with its own line as the newest error. On Linux /proc/self/mem can be
  // opened, but reading at offset 0 meets an unmapped address, which gives the input/output error.
  const std::vector<Case> cases = {
      {"area number 0", [](PostRequest& r) { r.area.set_msg_board(0); },
       "! [POST_MSG] Unable to post message - specified message area number must be greater than zero"},
      {"area number -3", [](PostRequest& r) { r.area.set_msg_board(-3); },
       "! [POST_MSG] Unable to post message - specified message area number must be greater than zero"},
      {"missing template", [](PostRequest& r) { r.text_path = "C:\\WORK\\NONE.TXT"; },
       "! [POST_MSG] Unable to open msg file 'C:\\WORK\\NONE.TXT'"},
      // Opened, but its first read fails.
      {"unreadable template", [](PostRequest& r) { r.text_path = "/proc/self/mem"; },
       "! [POST_MSG] Unable to read msg file '/proc/self/mem' - (Input/output error)"},
      {"unknown type", [](PostRequest& r) { r.area.set_msg_base_type(9); },
       "? [POST_MSG] Unrecognized message base type - Area #1"},
      {"writer failure", [](PostRequest& r) { r.area.set_msg_base_type(kMsgJam); r.area.set_msg_path("C:\\X\\Y"); },
       "? [POST_JAM] Unable to open 'C:\\X\\Y.JHR' - (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostRequest r = request("x\n");
    c.change(r);
    EXPECT_FALSE(m.post_msg(r, nullptr));
    EXPECT_EQ(env.errors().back(), c.line);
    EXPECT_FALSE(env.box.exists("WORK/TMPPOST.TXT"));
  }
  EXPECT_TRUE(posted().messages.empty());
  // No work directory: the temporary file cannot be made.
  env.cfg.body.set_work_path("C:\\NOWORK\\");
  EXPECT_FALSE(m.post_msg(request("x\n"), nullptr));
  EXPECT_EQ(env.errors().back(), "! [POST_MSG] Unable to create temp msg file 'C:\\NOWORK\\TMPPOST.TXT'");
}

// A disk that fills up while the template is expanded: the post fails with
// its line, nothing reaches the base and the temporary file goes.
TEST_F(Posting, AFullDiskDuringTheExpansionFailsThePost) {
  // Built before the fork, because the template itself is 8102 bytes and could not be written
  // under the child's limit. Expanded, it would take 102 bytes for the first line and 8110 for the
  // 55 pieces of the second, well past 4000.
  const PostRequest r = request(std::string(100, 'x') + "\n" + std::string(8000, 'y') + "\n");
  const std::size_t errors = env.errors().size();
  // The size limit and the ignored signal apply to a whole process, so they are set in a child and
  // the test runner keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process. Ignored, it lets the write past the limit fail with
    // an error, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = 4000;  // the run log stays below it
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
    // The code is turned round: 0 means the post failed as wanted, 1 that it went through, 2 that
    // the limit could not be set. Leaving with _exit skips destructors, so the fixture is torn
    // down only in the parent.
    _exit(m.post_msg(r, nullptr) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto err = env.errors();
  // The child's memory is gone, so its error line can reach the parent only through the log on
  // disk.
  ASSERT_EQ(err.size(), errors + 1);
  EXPECT_EQ(err.back(), "! [POST_MSG] Unable to write temp msg file 'C:\\WORK\\TMPPOST.TXT'");
  EXPECT_FALSE(env.box.exists("WORK/TMPPOST.TXT"));
  EXPECT_TRUE(posted().messages.empty());
}

TEST_F(Posting, EachTypeIsDispatchedToItsWriter) {
  mb::put(env.box, "MSGBASE", mb::empty_hudson());
  mb::put(env.box, "MSGBASE", mb::empty_gold());
  mb::put(env.box, "MSGBASE", mb::empty_jam("JAM/A"));
  mb::put(env.box, "MSGBASE", mb::empty_squish("SQ/A"));
  mb::put(env.box, "MSGBASE", mb::empty_ezycom(3));
  const std::vector<TEV_MsgAreaDef> areas = {
      area(kMsgHudson, 2), area(kMsgJam, 1, "C:\\MSGBASE\\JAM\\A"), area(kMsgGoldBase, 2),
      area(kMsgSquish, 1, "C:\\MSGBASE\\SQ\\A"), area(kMsgStarMsg, 1, "C:\\NET\\"), area(kMsgEzycom, 3)};
  // All bases start empty, so a count of 1 read through the same area record shows that the
  // message landed in the base the type names. The format readers below then check the text
  // itself.
  for (const TEV_MsgAreaDef& a : areas) {
    PostRequest r = request("Line\n");
    r.area = a;
    ASSERT_TRUE(m.post_msg(r, nullptr)) << a.msg_base_type();
    EXPECT_EQ(m.msg_info(a), 1) << a.msg_base_type();
  }
  EXPECT_EQ(mb::read_hudson(env.box, "MSGBASE").messages.at(0).text, "Line\r\n");
  EXPECT_EQ(mb::read_gold(env.box, "MSGBASE").messages.at(0).text, "Line\r\n");
  EXPECT_EQ(mb::read_jam(env.box, "MSGBASE/JAM/A").messages.at(0).text, "Line\r\n");
  EXPECT_EQ(mb::read_squish(env.box, "MSGBASE/SQ/A").messages.at(0).text, "Line\r\n");
  EXPECT_EQ(mb::read_ezycom(env.box, "MSGBASE", 3).messages.at(0).text, "Line\r\n");
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(Posting, APostWithoutUserShowsNoEarlierUser) {
  UserNode u;
  u.name = "John Smith";
  ASSERT_TRUE(m.post_msg(request("[@USER_NAME@]\n"), &u));
  // Same Msgs object as the post before. Without a user the macro must expand to nothing, not to
  // the name left from the first post.
  ASSERT_TRUE(m.post_msg(request("[@USER_NAME@]\n"), nullptr));
  const mb::Base b = posted();
  ASSERT_EQ(b.messages.size(), 2u);
  EXPECT_EQ(b.messages[0].text, "[John Smith]\r\n");
  EXPECT_EQ(b.messages[1].text, "[]\r\n");
}

// --- reports to the sysop ------------------------------------------------------

class Reports : public ::testing::Test {
 protected:
  Reports() : tev("TEV", "C:\\TEV") {
    env.box.mkdir("NET");
    // Both switches are on because the end-of-run test expects one message for the log and a
    // second for the errors.
    env.cfg.body.set_post_run_log(1);
    env.cfg.body.set_post_errors(1);
  }
  // MSGAREA.TEV with the given records.
  void areas(const std::vector<TEV_MsgAreaDef>& recs) {
    std::string file;
    // Records are joined without a gap or a header, so an area's number is its place in the list,
    // counted from 1.
    for (const TEV_MsgAreaDef& r : recs) file.append(reinterpret_cast<const char*>(r.data()), r.size());
    env.box.write("TEV/MSGAREA.TEV", file);
  }
  mb::Base posted() const { return mb::read_fido_dir(env.box, "NET"); }

  MsgEnv env;
  EnvGuard tev;
  MsgsReporter reporter;
};

TEST_F(Reports, OwnAreaMustBeARecordInUse) {
  TEV_MsgAreaDef deleted = area(kMsgStarMsg, 2, "C:\\NET\\");
  // A deleted record keeps its place: the valid range stays 1-2, and area 2 is refused as deleted,
  // not as undefined.
  deleted.set_msg_deleted(1);
  areas({area(kMsgStarMsg, 1, "C:\\NET\\"), deleted});
  struct Case {
    int own;
    bool posted;
    const char* line;
  };
  // The good area comes first, so the refusals after it must leave the count at 1. A null line
  // means that no error text is checked.
  const Case cases[] = {
      {1, true, nullptr},
      {0, false, "! [POST_MSG] Unable to post message - message area #0 is not defined (1-2)"},
      {3, false, "! [POST_MSG] Unable to post message - message area #3 is not defined (1-2)"},
      {2, false, "! [POST_MSG] Unable to post message - message area #2 is deleted"},
  };
  std::size_t files = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    env.cfg.body.set_own_msg_area(static_cast<std::int16_t>(c.own));
    // Written anew each round, so no case depends on what the one before did with the file.
    env.text("REPORT.TXT", "Report\n");
    reporter.post_report("Possible virus found!", "C:\\WORK\\REPORT.TXT");
    if (c.posted) ++files;
    ASSERT_EQ(posted().messages.size(), files);
    if (c.line) {
      EXPECT_EQ(env.errors().back(), c.line);
    }
  }
  const mb::Message msg = posted().messages.at(0);
  // Only the subject and the text file were passed in; the reporter itself supplies addressee and
  // sender.
  EXPECT_EQ(msg.to, "Sysop");
  EXPECT_EQ(msg.from, "TEV");
  EXPECT_EQ(msg.subject, "Possible virus found!");
  EXPECT_EQ(msg.text, "Report\r\n");
}

TEST_F(Reports, EndOfRunPostsTheLogAndTheErrors) {
  areas({area(kMsgStarMsg, 1, "C:\\NET\\")});
  env.cfg.body.set_own_msg_area(1);
  // The reporter is registered through a global pointer. It must be reset before the test ends,
  // since the object belongs to the fixture and the pointer would otherwise outlive it.
  set_sysop_reporter(&reporter);
  Utility u;
  u.write_log("A normal line", kLogMinimal);
  // The leading "!" marks an error: this line must appear in the log message and in the error
  // message, the plain line only in the first.
  u.write_log("! An error line", kLogMinimal);
  u.run_completed();
  set_sysop_reporter(nullptr);
  const mb::Base b = posted();
  ASSERT_EQ(b.messages.size(), 2u);
  EXPECT_EQ(b.messages[0].subject, "Run completed");
  // The log is searched for the line, as it holds other text as well. The error message is
  // compared whole, which proves that the normal line stayed out of it and relies on the test
  // environment's fixed clock.
  EXPECT_NE(b.messages[0].text.find("A normal line\r\n"), std::string::npos);
  EXPECT_NE(b.messages[0].text.find("! An error line\r\n"), std::string::npos);
  EXPECT_EQ(b.messages[1].subject, "Errors from last run");
  EXPECT_EQ(b.messages[1].text, "03-05-24 13:45:31  ! An error line\r\n");
  EXPECT_FALSE(env.box.exists("TEV/ERRORS.TEV"));
  EXPECT_FALSE(env.box.exists("TEV/TEV.L$G"));
  EXPECT_FALSE(env.box.exists("WORK/TMPPOST.TXT"));
}

}  // namespace
