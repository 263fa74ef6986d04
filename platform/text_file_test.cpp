/*
 * Runs the text readers and writers, and the atomic rewrite, against real files in a sandbox that
 * stands in for drive C:. A test plants raw bytes with Sandbox::write(), goes through the DOS
 * path, and compares either the translated text or the bytes that Sandbox::read() finds on disk.
 * File positions are checked as well, because tell() counts raw bytes, not translated characters.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/sandbox.h"

using testing_support::Sandbox;

namespace {

TEST(TextReader, LinesEndAtCrLfOrLfAndTextAtCtrlZ) {
  Sandbox sb('C');
  // The literal is split after \x1A because a hex escape takes every hex digit that follows and
  // would swallow the "af" of "after".
  sb.write("T.TXT", "one\r\ntwo\nthree\r\r\nfour\x1A" "after");
  dos::TextReader r;
  ASSERT_TRUE(r.open("C:\\t.txt"));
  std::string line;
  std::vector<std::string> got;
  std::vector<std::int64_t> pos;
  while (r.read_line(line)) {
    got.push_back(line);
    pos.push_back(r.tell());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three\r", "four"}));  // a lone CR stays
  // Raw offsets: "one" CR LF takes 5 bytes, "two" LF 4 more, "three" CR CR LF 8 more, and "four"
  // ends at 21.
  EXPECT_EQ(pos, (std::vector<std::int64_t>{5, 9, 17, 21}));
  EXPECT_EQ(r.tell(), 21);  // on the Ctrl-Z

  ASSERT_TRUE(r.seek(5));
  ASSERT_TRUE(r.read_line(line));
  EXPECT_EQ(line, "two");
  // read_all() goes on where read_line() stopped. Of CR CR LF only the second CR belongs to the
  // line end, so the first one stays in the text.
  EXPECT_EQ(r.read_all(), "three\r\nfour");

  std::string all;
  ASSERT_TRUE(dos::read_text_file("C:\\T.TXT", all));
  EXPECT_EQ(all, "one\ntwo\nthree\r\nfour");
  std::vector<std::string> lines;
  ASSERT_TRUE(dos::read_lines("C:\\T.TXT", lines));
  EXPECT_EQ(lines, got);
  EXPECT_FALSE(dos::read_text_file("C:\\NONE.TXT", all));
  EXPECT_FALSE(r.open("C:\\NONE.TXT"));
  EXPECT_EQ(r.error(), dos::Err::not_found);

  sb.write("EMPTY.TXT", "");
  ASSERT_TRUE(r.open("C:\\EMPTY.TXT"));
  EXPECT_FALSE(r.read_line(line));
  sb.write("NOEOL.TXT", "last");
  // read_line() returns false only when its first character is missing, so a last line without a
  // line end still counts.
  ASSERT_TRUE(dos::read_lines("C:\\NOEOL.TXT", lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"last"}));
}

TEST(TextReader, PiecesLikeFgets) {
  Sandbox sb('C');
  sb.write("P.TXT", "abcdefg\r\nxy\nabc\r\nz");
  dos::TextReader r;
  ASSERT_TRUE(r.open("C:\\P.TXT"));
  std::vector<std::string> pieces;
  std::string p;
  while (r.read_piece(p, 4)) pieces.push_back(p);
  // With max 4 a piece holds at most three characters. The second "abc" fills its piece exactly,
  // so its line end comes back alone as "\n".
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "g\n", "xy\n", "abc", "\n", "z"}));
  ASSERT_TRUE(r.seek(0));
  // max 1 leaves no room for a character: the answer is false although the file has unread text.
  EXPECT_FALSE(r.read_piece(p, 1));
}

TEST(TextReader, CrLfAcrossTheBuffer) {
  Sandbox sb('C');
  // The CR of the first line end is the last byte of the first buffer fill.
  std::string first(8191, 'a');
  sb.write("B.TXT", first + "\r\nb\r\n");
  dos::TextReader r;
  ASSERT_TRUE(r.open("C:\\B.TXT"));
  std::string line;
  ASSERT_TRUE(r.read_line(line));
  EXPECT_EQ(line, first);
  // 8191 letters, CR and LF. The LF is the first byte of the second fill, so get_char() has to
  // refill in the middle of a line end.
  EXPECT_EQ(r.tell(), 8193);
  ASSERT_TRUE(r.read_line(line));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(r.read_line(line));
}

TEST(TextWriter, WritesCrLfAndAppendsBeforeCtrlZ) {
  Sandbox sb('C');
  dos::TextWriter w;
  ASSERT_TRUE(w.open("C:\\Out.Txt", false));
  EXPECT_TRUE(w.write_line("a"));
  EXPECT_TRUE(w.write("b\nc"));
  EXPECT_TRUE(w.close());
  EXPECT_EQ(sb.read("Out.Txt"), "a\r\nb\r\nc");

  sb.write("LOG.TXT", "x\r\n\x1A");
  ASSERT_TRUE(w.open("C:\\LOG.TXT", true));
  EXPECT_TRUE(w.write_line("new"));
  EXPECT_TRUE(w.close());
  // The closing Ctrl-Z is cut off before the new line is added; without that, readers would stop
  // ahead of "new".
  EXPECT_EQ(sb.read("LOG.TXT"), "x\r\nnew\r\n");
  ASSERT_TRUE(w.open("C:\\LOG.TXT", true));
  EXPECT_TRUE(w.write_line("more"));
  EXPECT_TRUE(w.close());
  EXPECT_EQ(sb.read("LOG.TXT"), "x\r\nnew\r\nmore\r\n");

  ASSERT_TRUE(w.open("C:\\OUT.TXT", false));  // truncates
  EXPECT_TRUE(w.close());
  EXPECT_EQ(sb.read("Out.Txt"), "");

  EXPECT_FALSE(w.open("C:\\NODIR\\X.TXT", false));
  EXPECT_EQ(w.error(), dos::Err::path_not_found);
  // After the failed open there is no file, so write() fails and close() reports failure too.
  EXPECT_FALSE(w.write("x"));
  EXPECT_FALSE(w.close());
}

TEST(TextFile, AtomicRewrite) {
  Sandbox sb('C');
  sb.write("Dir/files.bbs", "old\r\n");
  dos::File held;  // a reader that had the old file open keeps it whole
  ASSERT_TRUE(held.open("C:\\DIR\\FILES.BBS", dos::Access::read));

  ASSERT_TRUE(dos::write_text_file_atomic("C:\\DIR\\FILES.BBS", "new 1\nnew 2\n"));
  EXPECT_EQ(sb.read("Dir/files.bbs"), "new 1\r\nnew 2\r\n");  // the existing name is kept
  EXPECT_FALSE(sb.exists("Dir/files.$$T"));
  EXPECT_FALSE(sb.exists("Dir/FILES.BBS"));
  char buf[8] = {};
  // The open handle still reads the five old bytes after the replacement; the zeroed rest of buf
  // ends the string for the next check.
  EXPECT_EQ(held.read(buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "old\r\n");

  ASSERT_TRUE(dos::write_text_file_atomic("C:\\DIR\\NEW.LST", "x"));
  EXPECT_EQ(sb.read("Dir/NEW.LST"), "x");
  EXPECT_FALSE(dos::write_text_file_atomic("C:\\NODIR\\A.TXT", "x"));
  EXPECT_FALSE(sb.exists("NODIR"));

  // A temporary left over by a crashed run is simply replaced.
  sb.write("Dir/NEW.$$T", "stale");
  ASSERT_TRUE(dos::write_text_file_atomic("C:\\DIR\\NEW.LST", "y"));
  EXPECT_EQ(sb.read("Dir/NEW.LST"), "y");
  EXPECT_FALSE(sb.exists("Dir/NEW.$$T"));

  // A listing that is a symbolic link stays one: the file it names is
  // rewritten, with its mode.
  sb.write("Real/list.txt", "old\r\n");
  ASSERT_EQ(::chmod(sb.host("Real/list.txt").c_str(), 0600), 0);
  // A relative link target is resolved from the directory of the link, hence the step up out of
  // Dir.
  std::filesystem::create_symlink("../Real/list.txt", sb.host("Dir/LINKED.LST"));
  ASSERT_TRUE(dos::write_text_file_atomic("C:\\DIR\\LINKED.LST", "new\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(sb.host("Dir/LINKED.LST")));
  EXPECT_EQ(sb.read("Real/list.txt"), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(sb.host("Real/list.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The temporary is made beside the file the link names, so that is where a leftover would be.
  EXPECT_FALSE(sb.exists("Real/list.$$T"));
}

}  // namespace
