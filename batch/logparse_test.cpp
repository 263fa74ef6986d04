#include "batch/logparse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/strutil.h"
#include "testing/sandbox.h"

namespace {

using testing_support::Sandbox;

class FixedAreas : public MsgAreaSource {
 public:
  explicit FixedAreas(std::vector<MsgAreaName> a) : areas_(std::move(a)) {}
  const std::vector<MsgAreaName>& msg_area_names() override { return areas_; }

 private:
  std::vector<MsgAreaName> areas_;
};

struct Parsed {
  std::vector<int> events;  // every event but "nothing"
  std::string file, user;
  int speed = 0, area = 0;
};

// Opens LOG.TXT of `box` in `p` as a log of `kind`, read from its start.
bool start_parser(LogParser& p, const Sandbox& box, unsigned kind, MsgAreaSource* areas = nullptr) {
  if (!p.log.open(box.host("LOG.TXT"))) return false;
  p.kind = kind;
  p.areas = areas;
  p.reset_values();
  p.log.start_at(0);
  return true;
}

// Parses `text` (lines joined by "\n", each written with CR LF) as a log of
// `kind` from its start to its end.
Parsed parse_all(const Sandbox& box, unsigned kind, const std::string& text, MsgAreaSource* areas = nullptr) {
  std::string bytes;
  for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  bytes += "\r\n";
  box.write("LOG.TXT", bytes);
  LogParser p;
  EXPECT_TRUE(start_parser(p, box, kind, areas));
  Parsed out;
  for (int guard = 0; !p.end_of_log && guard < 100; ++guard)
    if (int ev = p.parse_log_line()) out.events.push_back(ev);
  out.file = p.file_name;
  out.user = p.user_name;
  StrUtil::trim_right(out.user);
  StrUtil::trim_left(out.user);
  out.speed = p.connect_speed;
  out.area = p.msg_area;
  return out;
}

struct Case {
  unsigned kind;
  const char* text;
  std::vector<int> events;
  const char* file = "";
  const char* user = "";
  int speed = 0;
  int area = 0;
};

// One row per rule of every kind, with the lines that must give nothing.
const Case kCases[] = {
    // RemoteAccess
    {0, "+ 22:05:13 Completed new-user procedure", {6}},
    {0, "+ 22:06:00 DOS shell", {8}},
    {0, "+ 22:07:00 Upload [Zmodem] D:\\FILES\\NEW\\GAME.ZIP", {2}, "GAME.ZIP"},
    {0, "+ 22:07:00 Download [Zmodem] d:\\files\\longfilename.text 1.5 cps", {3}, "LONGFILE.TEX"},
    {0, "+ 22:07:00 Upload [Zmodem]", {}},  // no "] " before the path
    {0, "+ 22:05:13 Sample User on-line at 28800 baud", {7}, "", "Sample User", 28800},
    {0, "+ 22:05:13 User2 Smith on-line at 2400 baud", {7}, "", "Smith", 2400},
    // A name that ends in digits begins behind the time of the line.
    {0, "+ 22:05:13 Darkstar2000 on-line at 2400 baud", {7}, "", "Darkstar2000", 2400},
    {0, "+ 22:05:13 Agent 007 on-line at 9600 baud", {7}, "", "Agent 007", 9600},
    {0, "Agent 007 on-line at 9600 baud", {7}, "", "Agent 007", 9600},  // no time in the line
    {1, "12:00 R2D2 on-line at 14400 baud", {7}, "", "R2D2", 14400},
    {2, "12:00:01 Number 5 online at 2400", {7}, "", "Number 5", 2400},
    {13, "10:00 Caller 99 online at 2400", {7}, "", "Caller 99", 2400},
    {0, "+ 22:05:13 Fast One on-line at 115200 baud", {7}, "", "Fast One", 65535},
    {0, "+ 22:05:13 Sysop on-line at LOCAL", {7}, "", "Sysop", 0},
    {0, "on-line at 2400 baud", {}},  // no name can stand before it
    {0, "! 22:10:00 Lost carrier", {1}},
    {0, "+ 22:08:00 Message posted in area #12", {5}, "", "", 0, 12},
    {0, "+ 22:08:00 Reading message area #7 (General)", {4}, "", "", 0, 7},
    {0, "+ 22:08:00 Reading message area #x", {4}, "", "", 0, 0},  // no number: 0
    {0, "Exit to DOS at 22:30\n\nA\nB\nC\nLost carrier\n! Lost carrier", {8, 1}},
    {0, "Exit to DOS at 22:30\nLost carrier\n! Lost carrier", {8, 1}},
    {0, "Following message has attached files\nFOO.ZIP\n+ End of file attaches\n! Lost carrier", {1}},
    {0, "Following message has attached files\nLost carrier\nEnd of file attaches, Lost carrier", {1}},
    {0, "", {100}},
    {0, "   \t ", {100}},
    {0, "*****************", {100}},
    {0, "------------", {}},
    // QuickBBS
    {1, "Name not in user list", {6}},
    {1, "Command Line: DOOR.BAT", {8}},
    {1, "DOS Exit", {8}},
    {1, "12:00 Download-Z D:\\FILES\\X.ZIP", {3}, "X.ZIP"},
    {1, "12:00 Upload-Z D:\\FILES\\Y.ARJ", {2}, "Y.ARJ"},
    {1, "12:00 Download-", {}},  // nothing two characters after the hyphen
    {1, "12:00 John Smith on-line at 14400 baud", {7}, "", "John Smith", 14400},
    {1, "12:00 Sysop Name on-line at 2400 locally", {7}, "", "Sysop Name", 0},
    {1, "12:00 Sysop Name on-line at 2400 from console", {7}, "", "Sysop Name", 0},
    {1, "Lost carrier", {1}},
    {1, "Lost carrier in external program", {}},
    {1, "ACF Terminate: Carrier Dropped", {1}},
    {1, "Message entered in Msg Area #3", {5}, "", "", 0, 3},
    // SuperBBS
    {2, "Newuser questions completed.", {6}},
    {2, "Cmd line: X.EXE", {8}},
    {2, "Exited at errorlevel 5", {8}},
    {2, "Download-Z C:\\F\\A.LZH", {3}, "A.LZH"},
    {2, "Upload-Z C:\\F\\B.LZH", {2}, "B.LZH"},
    {2, "10:00 Joe Bloggs online at 9600 bps", {7}, "", "Joe Bloggs", 9600},
    {2, "10:00 Joe Bloggs went online", {}},  // no "online at"
    {2, "Carrier lost", {1}},
    {2, "Message entered (Area 12)", {5}, "", "", 0, 12},
    // ProBoard
    {3, "Creating new user", {6}},
    {3, "DOS SHELL", {8}},
    {3, "Entered PEX 'TOP'", {8}},
    {3, "Download-Z: D:\\FILES\\A.ZIP", {3}, "A.ZIP"},
    {3, "Upload-Z: D:\\FILES\\B.ZIP", {2}, "B.ZIP"},
    {3, "Upload-Z (Personal) D:\\FILES\\B.ZIP", {}},
    {3, "Incoming call at 33600 bps\nUser logged in: John Doe ", {7}, "", "John Doe", 33600},
    {3, "User not located : New Guy", {7}, "", "New Guy"},
    {3, "Carrier lost!", {1}},
    {3, "User hung up", {1}},
    {3, "Message entered (Area 4)", {5}, "", "", 0, 4},
    {3, "Message read (area 9)", {4}, "", "", 0, 9},
    {3, "----------------------", {100}},
    // Concord
    {13, "New user", {6}},
    {13, "Start exec DOOR", {8}},
    {13, "Upload C:\\IN\\X.ZIP", {2}, "X.ZIP"},
    {13, "Download C:\\OUT\\Y.ZIP", {3}, "Y.ZIP"},
    {13, "12:00 Ann Lee online at 19200", {7}, "", "Ann Lee", 19200},
    {13, "User offline (No Carrier)", {1}},
    {13, "Message entered #15", {5}, "", "", 0, 15},
    {13, "12:00 -S: C:\\FILES\\Z.ZIP, 1000 bytes\nUser offline (No Carrier)", {3}, "Z.ZIP"},
    // D'Bridge: the line behind a transfer belongs to it
    {7, "-S: C:\\FILES\\A.ZIP, 1 cps\n-S: C:\\FILES\\B.ZIP, 2 cps\n-S: C:\\FILES\\C.ZIP, 3 cps\nend", {3, 3}, "C.ZIP"},
    {7, "-S: C:\\OUT\\0000FFFE.MO1, 1 cps\nx", {}, "0000FFFE.MO1"},
    {7, "-S: C:\\FILES\\A.ZIP", {}},  // no ", " after the name
    // FrontDoor, InterMail, MainDoor
    {5, "  Sent D:\\FILES\\DOC.ZIP; 1234 bytes", {3}, "DOC.ZIP"},
    {5, "  Sent D:\\OUT\\0000FFFE.MO1;", {}, "0000FFFE.MO1"},
    {5, "x; Sent D:\\FILES\\DOC.ZIP", {}},
    {6, "  Sent D:\\FILES\\DOC.ZIP; 1234 bytes", {3}, "DOC.ZIP"},
    {16, "  Sent D:\\FILES\\DOC.ZIP;", {3}, "DOC.ZIP"},
    {16, "  Sent C:\\OUT\\REQUEST.REQ;", {}, "REQUEST.REQ"},
    // BinkleyTerm, Portal of Power, Xenia, McMail
    {8, "+ 10:00 BINK Sent-Z C:\\FILES\\X.ZIP 1234 bytes", {3}, "X.ZIP"},
    {8, "+ 10:00 BINK Sent C:\\OUT\\00010002.PKT", {}, "00010002.PKT"},
    {9, "+ 10:00 POP Sent C:\\FILES\\X.ZIP", {3}, "X.ZIP"},
    {18, "+ 10:00 XEN Sent C:\\FILES\\X.TIC", {}, "X.TIC"},
    {19, "+ 10:00 MCM Sent C:\\FILES\\X.ZIP", {3}, "X.ZIP"},
    {19, "+ 10:00 MCM Sent", {}},
    // Silver Xpress
    {10, "Area 12 packed", {4}, "", "", 0, 12},
    {10, "NEW MSG in AREA 3", {5}, "", "", 0, 3},
    // BlueWave
    {11, "BWRA Bundled 5 messages  [12]", {4}, "", "", 0, 12},
    {11, "BWQB Bundled 5 messages in area General chat", {4}, "", "", 0, 2},
    {11, "BWQB Bundled 0 messages in area General chat", {}},
    {11, "BWQB Bundled 5 messages in area Nowhere", {}},
    {11, "Bundled 7 messages in area 4", {4}, "", "", 0, 4},
    {11, "NEW message in area 6", {5}, "", "", 0, 6},
    // JC-QWK
    {12, "Area 3 packed", {4}, "", "", 0, 3},
    {12, "Message posted in area #8", {5}, "", "", 0, 8},
    // Lora
    {15, "isn't in user list", {6}},
    {15, "External door", {8}},
    {15, "+ 10:00 UL-Z at 00:12 C:\\IN\\FILE.ZIP", {2}, "FILE.ZIP"},
    {15, "+ UL-Z C:\\IN\\UP.ZIP", {2}, "UP.ZIP"},
    {15, "+ UL-Z C:\\IN\\REPLY.REP", {}, "REPLY.REP"},
    {15, "+ Received C:\\IN\\UP.ZIP", {}},  // no "UL-"
    {15, "+ DL-Z C:\\FILES\\GAME.ZIP", {3}, "GAME.ZIP"},
    {15, "+ Sending C:\\FILES\\GAME.ZIP", {}},
    {15, "+ 10:00 Connect 28800\n+ 10:00 LORA  John Doe is calling", {7}, "", "John Doe", 28800},
    {15, "+ 10:00 Connect 2400 Local\n+ 10:00 Sysop Name calling", {7}, "", "Sysop Name", 0},
    {15, "+ 10:00 Connect 9600\n+ 10:00 LORA John calling (2/3)", {}, "", "", 9600},
    {15, "+ 10:00 Connect 9600\nnoise\n! Lost Carrier/calling\nx", {1}, "", "", 9600},
    {15, "Lost Carrier", {1}},
    {15, "Message posted in #5", {5}, "", "", 0, 5},
    {15, "Writing Msg in area 7", {5}, "", "", 0, 7},
    {15, "Message Area #3", {4}, "", "", 0, 3},
    {15, "Message Area: 11", {4}, "", "", 0, 11},
    // Maximus
    {17, "Application for new user", {6}},
    {17, "External program DOOR.EXE", {8}},
    {17, "UL-Z C:\\FILES\\UP.ZIP\nend", {2}, "UP.ZIP"},
    {17, "UL-Z C:\\FILES\\UP.ZIP\nMsg to Sysop in area 2", {5}, "", "", 0, 2},
    {17, "DL-Z C:\\FILES\\DL.ZIP", {3}, "DL.ZIP"},
    {17, "DL-Z C:\\FILES\\MAIL.QWK", {}, "MAIL.QWK"},
    {17, "+ 10:00 MAX Caller at 14400 bps\n+ 10:00 MAX  John Doe calling", {7}, "", "John Doe", 14400},
    {17, "+ 10:00 MAX Caller at 2400 bps Local\n+ 10:00 MAX Sysop calling", {7}, "", "Sysop", 0},
    {17, "+ 10:00 MAX Caller at 2400 bps\n+ 10:00 XYZ Sysop calling", {}, "", "", 2400},
    {17, "+ 10:00 MAX Caller at 2400 bps\n+ 10:00 MAX Caller dropped carrier", {1}, "", "", 2400},
    {17, "Caller dropped carrier", {1}},
    {17, "Msg to All in area 4", {5}, "", "", 0, 4},
    {17, "Msg to All in area local_chat, subject x", {5}, "", "", 0, 3},
    {17, "Msg to All in area nowhere, subject x", {}},
    {17, "Msg.area 9", {4}, "", "", 0, 9},
    {17, "QWK msg to Joe #12", {4}, "", "", 0, 12},
    {17, "QWK msg to Joe", {}},
    // O.L.M.S.
    {20, "Packed 10 msgs from area 5", {4}, "", "", 0, 5},
    {20, "Posted in 7", {5}, "", "", 0, 7},
    // EzyCom
    {21, "Shell : COMMAND.COM", {8}},
    {21, "Upload (Zmodem) C:\\IN\\A.ZIP", {2}, "A.ZIP"},
    {21, "Download [Zmodem] C:\\F\\B.ZIP", {3}, "B.ZIP"},
    {21, "User: John Doe at 28800 baud", {7}, "", "John Doe", 28800},
    {21, "User: John Doe", {7}, "", "John Doe", 0},
    {21, "User:    at 2400 baud", {}, "", "", 2400},
    {21, "Call Terminated by carrier loss", {1}},
    {21, "Call Terminated Normally", {}},
    {21, "Message Posted in General", {5}, "", "", 0, 5},
    {21, "Message Posted in general", {}},
    // Telegard
    {22, "Door DOOR.BAT", {8}},
    {22, "Upload FILE.ZIP (12345 bytes)", {2}, "FILE.ZIP"},
    {22, "Upload FILE.ZIP", {}},
    {22, "Upload error FILE.ZIP x", {}},
    {22, "Download \"GAME.ZIP\" (1234 bytes)", {3}, "GAME.ZIP"},
    {22, "Download totals: 5 files", {}},
    {22, "Download \"", {}},
    {22, "Login John 28800 bps\nNew User\n-- `0AJohn Doe` --", {7}, "", "John Doe", 28800},
    {22, "Login\n-- Jane --", {7}, "", "Jane", 0},
    {22, "Carrier Lost", {1}},
    {22, "Read messages in General", {4}, "", "", 0, 5},
    {22, "Message posted on Tech", {5}, "", "", 0, 4},
    {22, "Message posted on Nowhere", {}},
    // Kinds without a family: only the common rules
    {4, "Lost carrier", {}},
    {14, "Upload [Zmodem] D:\\X.ZIP", {}},
    {23, "", {100}},
};

TEST(LogLines, EveryKindRecognisesItsLines) {
  Sandbox box;
  // Deleted and nameless records never reach the parser (see the reader's
  // tests); the list holds only usable areas.
  FixedAreas areas({{1, "Local"}, {2, "General Chat Talk"}, {3, "Local_Chat"}, {4, "TECH"}, {5, "General"}});
  for (const Case& c : kCases) {
    Parsed p = parse_all(box, c.kind, c.text, &areas);
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ": " << c.text);
    EXPECT_EQ(p.events, c.events);
    EXPECT_EQ(p.file, c.file);
    EXPECT_EQ(p.user, c.user);
    EXPECT_EQ(p.speed, c.speed);
    EXPECT_EQ(p.area, c.area);
  }
}

TEST(LogLines, RuleTextsAreFoundWhereverTheyStand) {
  // The rule texts are searched 16 places at a time: a text must be found
  // at every place of lines of every length, and a near miss nowhere.
  Sandbox box;
  const std::string text = "Lost carrier";
  struct Variant {
    std::string needle;
    int event;
  };
  const Variant variants[] = {{text, kEventCarrierLost}, {"lost carrier", kEventNone}, {"Lost carrieR", kEventNone},
                              {"Lost-carrier", kEventNone}};
  for (const Variant& v : variants)
    for (std::size_t length = text.size(); length <= LogParser::kLineMax; ++length) {
      std::string bytes;
      for (std::size_t at = 0; at + text.size() <= length; ++at)
        bytes += std::string(at, '.') + v.needle + std::string(length - at - text.size(), '.') + "\r\n";
      box.write("LOG.TXT", bytes);
      LogParser p;
      ASSERT_TRUE(start_parser(p, box, kLogRemoteAccess));
      std::size_t lines = 0;
      for (LogEvent ev = p.parse_log_line(); !p.end_of_log; ev = p.parse_log_line(), ++lines)
        ASSERT_EQ(ev, v.event) << v.needle << ", line length " << length << ", at " << lines;
      EXPECT_EQ(lines, length - text.size() + 1);
    }
}

TEST(LogLines, AreaByNameNeverMatchesAnEmptyName) {
  Sandbox box;
  // A nameless record would be "contained" in every line.
  FixedAreas areas({{1, ""}, {2, "Other"}});
  EXPECT_TRUE(parse_all(box, kLogTelegard, "Read messages in General", &areas).events.empty());
  EXPECT_TRUE(parse_all(box, kLogBlueWave, "BWQB Bundled 5 messages in area General", &areas).events.empty());
  // Without a source of areas the by-name rules find nothing.
  EXPECT_TRUE(parse_all(box, kLogEzyCom, "Message Posted in General").events.empty());
}

TEST(LogLines, DamagedLinesGiveNoEventAndNoCrash) {
  Sandbox box;
  const std::string damaged[] = {"Upload [", "Download [x]", "on-line at", "-S:", "-S: ,", "Sent ", " Sent", "UL-",
                           "DL-",      "Connect ",     "User: ",     "ownload \"", "QWK msg to", "Msg to area ",
                           "\x1A\x1A", std::string(300, '\xFF')};
  for (unsigned kind = 0; kind <= 23; ++kind)
    for (const std::string& text : damaged) {
      Parsed p = parse_all(box, kind, text);
      EXPECT_TRUE(p.events.empty() || p.events == std::vector<int>{100}) << kind << ": " << text;
    }
}

TEST(LogLines, FilterKnowsMailAndPackets) {
  LogParser p;
  p.connect_speed = 9600;
  for (const char* name : {"0000FFFE.MO1", "X.TU0", "X.WE", "X.TH", "X.FR", "X.SA", "X.SU9", "A.PKT", "B.REQ",
                           "C.TIC", "D.FLO", "E.REP", "F.QWK", "G.(I)"}) {
    p.file_name = name;
    EXPECT_EQ(p.is_real_transfer(), 0) << name;
  }
  for (const char* name : {"GAME.ZIP", "README", "MO.ZIP"}) {
    p.file_name = name;
    EXPECT_EQ(p.is_real_transfer(), 1) << name;
  }
  // The filter never touches the call's speed.
  EXPECT_EQ(p.connect_speed, 9600);
}

TEST(LogLines, CallerNames) {
  LogParser p;
  const std::pair<const char*, int> cases[] = {
      {"  John Doe \t", 1}, {"atdt555", 0}, {"Joe +++ath", 0}, {"   ", 0}, {"", 0}};
  for (const auto& [name, ok] : cases) {
    p.user_name = name;
    EXPECT_EQ(p.is_caller_name(), ok) << name;
  }
  p.user_name = "  John Doe \t";
  p.is_caller_name();
  EXPECT_EQ(p.user_name, "John Doe");
}

TEST(LogHelpers, NumbersScanLikeDecimalConversions) {
  struct Row {
    const char* text;
    std::size_t pos;
    const char* format;
    bool ok;
    long value;
  };
  const Row rows[] = {
      {"at 28800 baud", 0, "at ", true, 28800}, {"at28800", 0, "at ", true, 28800},
      {"at   -5", 0, "at ", true, -5},          {"at x", 0, "at ", false, 0},
      {"(Area 12)", 0, "(Area ", true, 12},     {"(area 12)", 0, "(Area ", false, 0},
      {"#", 0, "#", false, 0},                  {"x 99999999999999", 2, "", true, 1000000000},
      {"abc", 9, "", false, 0},
  };
  for (const Row& r : rows) {
    long v = 77;
    EXPECT_EQ(logparse::scan_number(r.text, r.pos, r.format, v), r.ok) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
}

TEST(LogHelpers, FileNameOfAPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"D:\\FILES\\NEW\\game.zip", "GAME.ZIP"}, {"  C:/x/Readme", "README"},
      {"C:LONGNAME123.HTML", "LONGNAME.HTM"},  {"D:\\FILES.D\\NOEXT", "NOEXT"},
      {"X.ZIP 12.5 cps", "X.ZIP"},              {"D:\\FILES\\", ""},
      {"", ""},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(logparse::path_file_name(text), name) << text;
}

// ---- texts looked for all at once ----

// What a search for each text on its own gives: the first place of every
// text that occurs.
void expect_as_plain_search(const std::vector<std::string>& texts, const logparse::TextSet& set,
                            const std::string& line) {
  logparse::TextSet::Hits hits;
  set.find(line, hits);
  for (unsigned i = 0; i < texts.size(); ++i) {
    const std::size_t plain = texts[i].size() < 2 ? std::string::npos : line.find(texts[i]);
    ASSERT_EQ(hits.pos(i), plain) << "text \"" << texts[i] << "\" in \"" << line << "\"";
  }
  ASSERT_EQ(hits.found >> texts.size(), 0u) << line;
}

TEST(LogHelpers, TextSetFindsWhatEachSearchFinds) {
  // The RemoteAccess rules (several texts share an anchor or a group), a
  // text twice, overlapping texts, a text of two characters, high
  // characters, and texts too short to look for.
  const std::vector<std::string> texts = {
      "Exit to DOS at", "******", "Following message has", "------", "Completed new-user procedure",
      "DOS shell", "Upload [", "Download [", "on-line at", "Lost carrier", "posted in ",
      "Reading message area ", "DOS shell", "aaab", "abab", "#1", "\xB3\xC4 x\xFF", "Fo", "x", ""};
  const logparse::TextSet set{texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                              texts[7], texts[8], texts[9], texts[10], texts[11], texts[12], texts[13], texts[14],
                              texts[15], texts[16], texts[17], texts[18], texts[19]};
  // Every text, and near misses of it (each character changed in turn,
  // first and last cut off), at every place of lines a little longer than
  // it (it then ends at every place of a 16-character block) and of lines
  // of the longest piece, in a fill of characters of the anchors.
  for (const std::string& t : texts) {
    std::vector<std::string> variants = {t};
    for (std::size_t c = 0; c < t.size(); ++c) {
      std::string miss = t;
      miss[c] = miss[c] == 'Q' ? 'R' : 'Q';
      variants.push_back(miss);
    }
    if (t.size() > 1) {
      variants.push_back(t.substr(1));
      variants.push_back(t.substr(0, t.size() - 1));
    }
    for (const std::string& v : variants)
      for (std::size_t length = v.size(); length <= v.size() + 34 || length == LogParser::kLineMax;
           length = length == v.size() + 34 ? std::max(length + 1, LogParser::kLineMax) : length + 1)
        for (std::size_t at = 0; at + v.size() <= length; ++at) {
          const std::string line = std::string(at, 'D') + v + std::string(length - at - v.size(), 'o');
          expect_as_plain_search(texts, set, line);
          if (testing::Test::HasFatalFailure()) return;
        }
  }
  // Lines of pieces of the texts and of log lines, in a fixed random order:
  // texts next to each other, overlapping, twice, and cut at every place.
  const std::vector<std::string> pieces = {
      "+ 22:05:13 ", "Download [Zmodem] D:\\FILES\\DOS\\X.ZIP", "Exit to DOS", " at ", "DOS", "DO", "Do",
      "---", "***", "Lost ", "carrier", "posted", " in ", "#", "1", "aa", "ab", "b", "\xB3\xC4", " x\xFF",
      "Reading message", " area ", "on-", "line at", "Following ", "message has", "Up", "load [", "Fo"};
  std::uint32_t seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const int count = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 9;
    for (int k = 0; k < count; ++k) line += pieces[((seed = seed * 1103515245u + 12345u) >> 16) % pieces.size()];
    expect_as_plain_search(texts, set, line);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(LogHelpers, TextSetTakesAtMostItsLimitOfTexts) {
  // Texts behind the limit are never found.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < logparse::TextSet::kMaxTexts + 1; ++i) texts.push_back("<" + std::to_string(i) + ">");
  std::initializer_list<std::string_view> all = {
      texts[0],  texts[1],  texts[2],  texts[3],  texts[4],  texts[5],  texts[6],  texts[7],  texts[8],
      texts[9],  texts[10], texts[11], texts[12], texts[13], texts[14], texts[15], texts[16], texts[17],
      texts[18], texts[19], texts[20], texts[21], texts[22], texts[23], texts[24], texts[25], texts[26],
      texts[27], texts[28], texts[29], texts[30], texts[31], texts[32]};
  const logparse::TextSet set(all);
  std::string line;
  for (const std::string& t : texts) line += t;
  logparse::TextSet::Hits hits;
  set.find(line, hits);
  EXPECT_EQ(hits.found, 0xFFFFFFFFu);
  for (unsigned i = 0; i < logparse::TextSet::kMaxTexts; ++i) EXPECT_EQ(hits.pos(i), line.find(texts[i])) << i;
}

// ---- the text of a log below its limit ----

std::vector<std::string> pieces_of(const Sandbox& box, const std::string& bytes, std::int64_t start = 0) {
  box.write("T.LOG", bytes);
  LogText t;
  EXPECT_TRUE(t.open(box.host("T.LOG")));
  t.start_at(start);
  std::vector<std::string> out;
  std::string piece;
  while (t.read_piece(piece, LogParser::kLineMax)) out.push_back(piece);
  return out;
}

TEST(LogText, ReadsOnlyCompleteLines) {
  Sandbox box;
  using V = std::vector<std::string>;
  EXPECT_EQ(pieces_of(box, "one\r\ntwo\nthree"), (V{"one", "two"}));  // "three" is not finished
  EXPECT_EQ(pieces_of(box, "one\r"), V{});                             // a CR without its LF yet
  EXPECT_EQ(pieces_of(box, "a\rb\r\n"), V{"a\rb"});                    // a CR alone stays
  EXPECT_EQ(pieces_of(box, "\x1Aone\r\n\x1A"), V{"one"});              // Ctrl-Z is skipped
  EXPECT_EQ(pieces_of(box, "one\r\ntwo\r\n", 5), V{"two"});
  EXPECT_EQ(pieces_of(box, "", 0), V{});
  // Long lines come in pieces of 98; the line end behind a full piece
  // belongs to it, so no empty line appears.
  EXPECT_EQ(pieces_of(box, std::string(150, 'x') + "\r\n"), (V{std::string(98, 'x'), std::string(52, 'x')}));
  EXPECT_EQ(pieces_of(box, std::string(98, 'y') + "\r\nz\r\n"), (V{std::string(98, 'y'), "z"}));
  EXPECT_EQ(pieces_of(box, std::string(196, 'w') + "\n"), (V{std::string(98, 'w'), std::string(98, 'w')}));
}

// At least `size` bytes of log text that is hard on a reader: lines of 0 to
// 219 characters (so some come in several pieces), LF and CR LF line ends,
// lone CRs and Ctrl-Z bytes, and a last line that is not finished.
std::string odd_log_text(std::uint32_t seed, std::size_t size) {
  std::string text;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  while (text.size() < size) {
    const unsigned len = next() % 3 == 0 ? next() % 220 : next() % 60;
    for (unsigned i = 0; i < len; ++i) {
      const unsigned r = next() % 300;
      text += r == 0 ? '\r' : r == 1 ? '\x1A' : r < 40 ? ' ' : static_cast<char>('a' + r % 26);
    }
    text += next() % 4 == 0 ? "\n" : "\r\n";
  }
  return text + "unfinished";
}

// A piece read and the position behind it.
struct Piece {
  std::string text;
  std::int64_t end;
  bool operator==(const Piece&) const = default;
};

TEST(LogText, PiecesSeenInPlaceAgreeWithPiecesCopied) {
  // Line ends, lone CRs, Ctrl-Z bytes and long lines, falling on block
  // edges (blocks start small wherever reading begins, so every start
  // brings new edges): the pieces seen in place, and the ones they leave to
  // read_piece, are the pieces read_piece gives alone, ending at the same
  // places.
  Sandbox box;
  const std::string text = odd_log_text(12345, 64 * 1024);
  box.write("T.LOG", text);

  std::size_t in_place = 0, total = 0;
  for (std::int64_t start = 0; start < 64 * 1024; start += 1009) {
    std::vector<Piece> copied, mixed;
    LogText a, b;
    ASSERT_TRUE(a.open(box.host("T.LOG")));
    ASSERT_TRUE(b.open(box.host("T.LOG")));
    a.start_at(start);
    b.start_at(start);
    std::string piece;
    while (a.read_piece(piece, LogParser::kLineMax)) copied.push_back({piece, a.tell()});
    for (;;) {
      std::string_view view;
      if (b.read_plain_piece(view, LogParser::kLineMax)) {
        mixed.push_back({std::string(view), b.tell()});
        ++in_place;
      } else if (b.read_piece(piece, LogParser::kLineMax)) {
        mixed.push_back({piece, b.tell()});
      } else {
        break;
      }
    }
    ASSERT_EQ(mixed.size(), copied.size()) << "from " << start;
    for (std::size_t i = 0; i < copied.size(); ++i)
      ASSERT_EQ(mixed[i], copied[i]) << "from " << start << ", piece " << i;
    total += copied.size();
  }
  EXPECT_GT(in_place, total / 2);  // the usual line is seen in place
}

TEST(LogText, ALargeLogReadAheadGivesThePiecesOfShortReadings) {
  // Several megabytes read straight on: the largest blocks are read ahead
  // by a thread of their own.  The pieces and where each ends must be those
  // of readings that begin again every 200 KB, too short for reading ahead;
  // line ends, lone CRs, Ctrl-Z bytes and long lines fall on every kind of
  // block edge on the way.
  Sandbox box;
  const std::string text = odd_log_text(777, 3u << 20);
  box.write("T.LOG", text);

  // As the parser reads: in place where it can, else copied.
  auto read_on = [](LogText& t, std::vector<Piece>& out, std::int64_t stop) {
    std::string piece;
    std::string_view view;
    while (t.tell() < stop) {
      if (t.read_plain_piece(view, LogParser::kLineMax)) out.push_back({std::string(view), t.tell()});
      else if (t.read_piece(piece, LogParser::kLineMax)) out.push_back({piece, t.tell()});
      else return false;
    }
    return true;
  };
  std::vector<Piece> straight, restarted;
  {
    LogText t;
    ASSERT_TRUE(t.open(box.host("T.LOG")));
    read_on(t, straight, std::numeric_limits<std::int64_t>::max());
  }
  for (std::int64_t from = 0;;) {
    LogText t;
    ASSERT_TRUE(t.open(box.host("T.LOG")));
    t.start_at(from);
    if (!read_on(t, restarted, from + 200 * 1024)) break;
    from = t.tell();
  }
  ASSERT_EQ(straight.size(), restarted.size());
  for (std::size_t i = 0; i < straight.size(); ++i) ASSERT_EQ(straight[i], restarted[i]) << "piece " << i;
  EXPECT_EQ(straight.back().end, static_cast<std::int64_t>(text.size() - std::string("unfinished").size()));
}

TEST(LogText, LimitIsTheEndOfTheLastCompleteLine) {
  Sandbox box;
  // Longer than one read block, with a half-written line at the end.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r\n";
  const std::int64_t complete = static_cast<std::int64_t>(text.size());
  box.write("T.LOG", text + std::string(10000, 'h'));
  LogText t;
  ASSERT_TRUE(t.open(box.host("T.LOG")));
  t.start_at(0);
  EXPECT_EQ(t.limit(), complete);
  t.start_at(complete);  // nothing complete behind the start
  EXPECT_EQ(t.limit(), complete);
  std::string piece;
  EXPECT_FALSE(t.read_piece(piece, 98));
}

TEST(LogText, ALineTheWriterFinishesLaterIsNotParsedHalf) {
  Sandbox box;
  // The writer is in the middle of the login line.
  Parsed p = parse_all(box, kLogRemoteAccess, "+ 22:05:13 Sample User on-line at 28800 baud\n+ 22:06 Anoth");
  EXPECT_EQ(p.events, std::vector<int>{7});
  box.write("LOG.TXT", "+ 22:05:13 Sample User on-line at 28");
  LogParser q;
  ASSERT_TRUE(start_parser(q, box, kLogRemoteAccess));
  EXPECT_EQ(q.parse_log_line(), kEventNone);
  EXPECT_TRUE(q.end_of_log);
  EXPECT_EQ(q.connect_speed, 0);
}

TEST(LogText, LinesThatBelongTogetherWaitForEachOther) {
  Sandbox box;
  // The name line of a Lora login is not complete yet: the login is held,
  // whatever the rule would make of what it can see.
  box.write("LOG.TXT", "x\r\n+ 10:00 Connect 28800\r\n+ 10:00 LORA John Doe is call");
  LogParser p;
  ASSERT_TRUE(start_parser(p, box, kLogLora));
  EXPECT_EQ(p.parse_log_line(), kEventNone);
  EXPECT_EQ(p.hold_position, -1);
  EXPECT_EQ(p.parse_log_line(), kEventNone);
  EXPECT_EQ(p.hold_position, 3);  // the start of the Connect line
  EXPECT_TRUE(p.end_of_log);

  // Any line that needs the next one waits for it too, since the call it
  // belongs to goes on in the next run: a Maximus upload whose next line is
  // not there yet is not taken for a file.
  box.write("LOG.TXT", "UL-Z C:\\FILES\\UP.ZIP\r\nMsg to Sys");
  LogParser m;
  ASSERT_TRUE(start_parser(m, box, kLogMaximus));
  EXPECT_EQ(m.parse_log_line(), kEventNone);
  EXPECT_EQ(m.hold_position, 0);
  EXPECT_TRUE(m.end_of_log);
  // Once it is there, it tells a message upload from a file.
  box.write("LOG.TXT", "UL-Z C:\\FILES\\UP.ZIP\r\nMsg to Sysop\r\n");
  LogParser again;
  ASSERT_TRUE(start_parser(again, box, kLogMaximus));
  EXPECT_EQ(again.parse_log_line(), kEventNone);
  EXPECT_EQ(again.hold_position, -1);

  // A RemoteAccess door exit and a list of attached files wait for the
  // lines they skip.
  for (const char* text : {"Exit to DOS at 22:30\r\n\r\nA\r\n", "Following message has attached files\r\nA.ZIP\r\n"}) {
    SCOPED_TRACE(text);
    box.write("LOG.TXT", text);
    LogParser r;
    ASSERT_TRUE(start_parser(r, box, kLogRemoteAccess));
    EXPECT_EQ(r.parse_log_line(), kEventNone);
    EXPECT_EQ(r.hold_position, 0);
  }
}

}  // namespace
