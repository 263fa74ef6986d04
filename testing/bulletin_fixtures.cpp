/*
 * Builds, as byte strings, the binary records and template texts that the bulletins read. Each
 * record starts as a zero-filled string of its full size and the put helpers overwrite fields at
 * fixed offsets, so gaps stay zero. Lists of records are joined without header or separator.
 * sample_bulletins returns template files together with BulletinIn values, which bulletin_records
 * turns into bytes.
 */
#include "testing/bulletin_fixtures.h"

#include <algorithm>
#include <cstring>

namespace testing_support::bulletin {

namespace {

// Low byte first: 321 becomes 41 01 in hex. The string is not grown, so it must already reach off
// + 1; higher bits are dropped.
void put16(std::string& b, std::size_t off, int v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t off, std::int64_t v) {
  for (int i = 0; i < 4; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// NUL-terminated in `width` bytes (cut to width-1).
void put_z(std::string& b, std::size_t off, std::size_t width, const std::string& s) {
  // The terminator is not written: it is the zero already in the record, so a field must be filled
  // on fresh bytes.
  const std::size_t n = std::min(s.size(), width - 1);
  std::memcpy(&b[off], s.data(), n);
}

// Day of the week, 1 Sunday .. 7 Saturday, and day of the year.
int weekday(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year. For 1 January 2000 the sum 1999 + 499 - 19 + 4 + 0 + 1 = 2484 leaves 6, so the
  // result is 7, Saturday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7 + 1;
}
int day_of_year(int y, int m, int d) {
  static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // The table holds a common year, so a leap year adds one from March on: 1 March 2000 gives 59 +
  // 1 + 1 = 61, 1 March 1900 gives 60.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return before[m - 1] + d + (leap && m > 2 ? 1 : 0);
}

// The 18-byte date layout: second, minute, hour, day, month, year, weekday,
// day of year (int16 each), then the separators.
void put_date(std::string& b, std::size_t off, const Ymd& d) {
  // An unset date keeps even its separator bytes zero. In a set date the time fields stay zero,
  // which is midnight.
  if (d.y == 0) return;
  put16(b, off + 6, d.d);
  put16(b, off + 8, d.m);
  put16(b, off + 10, d.y);
  put16(b, off + 12, weekday(d.y, d.m, d.d));
  put16(b, off + 14, day_of_year(d.y, d.m, d.d));
  b[off + 16] = '-';
  b[off + 17] = ':';
}

}  // namespace

std::string user_index(const std::vector<IndexUserIn>& users) {
  std::string out;
  for (const IndexUserIn& u : users) {
    // Three texts of 51 bytes, two dates of 18 and six 32-bit counts: 153 + 36 + 24 = 213. The
    // fields are packed, so a changed width moves every offset after it.
    std::string r(213, '\0');
    put_z(r, 0, 51, u.name);
    put_z(r, 51, 51, u.alias);
    put_z(r, 102, 51, u.city);
    put_date(r, 153, u.birth);
    put_date(r, 171, u.subscription);
    put32(r, 189, u.calls);
    put32(r, 193, u.posts);
    put32(r, 197, u.uploads);
    put32(r, 201, u.downloads);
    put32(r, 205, u.upload_kb);
    put32(r, 209, u.download_kb);
    out += r;
  }
  return out;
}

std::string bulletin_records(const std::vector<BulletinIn>& recs) {
  std::string out;
  for (const BulletinIn& b : recs) {
    std::string r(321, '\0');
    put16(r, 0, b.type);
    put16(r, 4, b.max_entries);
    put_z(r, 24, 41, b.output);
    r[65] = static_cast<char>(b.format);
    put16(r, 67, b.enabled ? 1 : 0);
    put16(r, 69, b.deleted ? 1 : 0);
    put_z(r, 71, 9, b.data);
    put_z(r, 80, 41, b.tpl);
    put_z(r, 121, 41, b.html_tpl);
    // One bit per area number, lowest bit first: area 10 sets bit 2 of byte 1. The set holds
    // numbers 0 to 8191, and callers must stay in that range; repeated numbers change nothing.
    std::string set(1024, '\0');
    for (int n : b.areas) set[static_cast<std::size_t>(n >> 3)] |= static_cast<char>(1 << (n & 7));
    // The set directly follows its own record, so one bulletin takes 321 + 1024 = 1345 bytes.
    out += r + set;
  }
  return out;
}

// The speed is passed before the source but stored after it. Only its low 16 bits are kept, so
// 115200 is stored as 49664.
std::string xfer_record(const std::string& user, const std::string& file, int kind, int speed, int source) {
  std::string r(55, '\0');
  put_z(r, 0, 36, user);
  put_z(r, 36, 13, file);
  put16(r, 49, kind);
  put16(r, 51, source);
  put16(r, 53, speed);
  return r;
}

std::string call_record(const std::string& user, int speed) {
  std::string r(38, '\0');
  put_z(r, 0, 36, user);
  put16(r, 36, speed);
  return r;
}

std::string msgb_record(int kind, int area) {
  std::string r(4, '\0');
  put16(r, 0, kind);
  put16(r, 2, area);
  return r;
}

// Bytes 122 and 123, behind the name, stay zero. The path field fills the record to its end, 130 +
// 329 = 459, and holds up to 328 characters.
std::string msg_area_record(const std::string& name, int base_type, int board, const std::string& path,
                            bool deleted) {
  std::string r(459, '\0');
  put_z(r, 0, 122, name);
  put16(r, 124, base_type);
  put16(r, 126, board);
  put16(r, 128, deleted ? 1 : 0);
  put_z(r, 130, 329, path);
  return r;
}

namespace {

// An empty list gives no bytes, while a list of one empty string gives a blank line.
std::string lines(std::initializer_list<const char*> l) {
  std::string out;
  for (const char* s : l) out += std::string(s) + "\r\n";
  return out;
}

// A template of the three sections.
std::string sections(std::initializer_list<const char*> head, std::initializer_list<const char*> text,
                     std::initializer_list<const char*> foot) {
  return "; Bulletin template: the lines outside the sections are not written.\r\n"
         "<HEADER_BEGIN>\r\n" + lines(head) + "<HEADER_END>\r\n<TEXT_BEGIN>\r\n" + lines(text) +
         "<TEXT_END>\r\n<FOOTER_BEGIN>\r\n" + lines(foot) + "<FOOTER_END>\r\n";
}

// The header section opens the table and the footer section closes it, so `row` must be a complete
// table row that can stand between them.
std::string html_page(const char* title, const char* columns, const char* row, const char* footer) {
  return "<HEADER_BEGIN>\r\n<!DOCTYPE html>\r\n"
         "<html><head><meta charset=\"windows-1252\"><title>" + std::string(title) + "</title></head>\r\n"
         "<body><h1>" + title + "</h1>\r\n<table border=\"1\">\r\n" + columns +
         "\r\n<HEADER_END>\r\n<TEXT_BEGIN>\r\n" + row + "\r\n<TEXT_END>\r\n<FOOTER_BEGIN>\r\n</table>\r\n<p>" +
         footer + "</p>\r\n</body></html>\r\n<FOOTER_END>\r\n";
}

}  // namespace

SampleBulletins sample_bulletins(const std::string& tpl_dir, const std::string& out_dir,
                                 const std::vector<int>& file_areas, const std::vector<int>& msg_areas) {
  constexpr std::uint8_t kAsc = 0x02, kAns = 0x04, kAvt = 0x08, kHtm = 0x10;
  SampleBulletins s;
  // Adds one bulletin: its record and the template files under the very paths the record names.
  // TOPUL yields the output TOPUL and the templates TOPUL.TPL and TOPUL.HTP. Directories are
  // joined by plain concatenation, hence their trailing backslash.
  auto add = [&](int type, const char* name, std::uint8_t formats, std::string tpl, std::string html = {},
                 const char* data = "", std::vector<int> areas = {}) {
    BulletinIn b;
    b.type = type;
    b.max_entries = 10;
    b.output = out_dir + name;
    b.format = formats;
    b.tpl = tpl_dir + name + ".TPL";
    s.files.emplace_back(b.tpl, std::move(tpl));
    // Without an HTML text html_tpl stays empty and no file is added, so a bulletin with kHtm in
    // its formats has to pass one.
    if (!html.empty()) {
      b.html_tpl = tpl_dir + name + ".HTP";
      s.files.emplace_back(b.html_tpl, std::move(html));
    }
    b.data = data;
    b.areas = std::move(areas);
    s.records.push_back(std::move(b));
  };
  add(0, "TOPUL", kAsc | kAns | kAvt | kHtm,
      sections({"@CLS@@1F@ Top uploaders of @BBSNAME@                                @DATE@ @07@",
                "@0E@ Rank  User                    Files        KB Share of all uploads@07@"},
               {"@0F@@RANK>@. @0B@@USERNAME<<<<<<<<<<<<<@ @0A@@ULS>>>>@ @ULSK>>>>>@ @0C@@GRAPH@@07@"},
               {"@0E@ @TOTALULS@ files (@TOTALULSK@k) from @SYSOP@'s users, @AVGULS@ per user@07@"}),
      html_page("Top uploaders of @BBSNAME@",
                "<tr><th>Rank</th><th>User</th><th>City</th><th>Files</th><th>KB</th></tr>",
                "<tr><td>@RANK@</td><td>@USERNAME@</td><td>@USER_CITY@</td><td>@ULS@</td><td>@ULSK@</td></tr>",
                "@TOTALULS@ files from all users on @DATE@."));
  add(70, "USERLIST", kAsc | kHtm,
      sections({"Users of @BBSNAME@ on @DATE@", "",
                "     # Name                    City                  Calls  Uploads  Downloads"},
               {"@RANK>>@ @USERNAME<<<<<<<<<<<<<<<@ @USER_CITY<<<<<<<<<@ @CALLS>>>@ @ULS>>>>>@ @DLS>>>>>>>@"},
               {"", "@RANK@ users"}),
      html_page("Users of @BBSNAME@",
                "<tr><th>#</th><th>Name</th><th>City</th><th>Calls</th><th>Uploads</th><th>Downloads</th></tr>",
                "<tr><td>@RANK@</td><td>@USERNAME@</td><td>@USER_CITY@</td><td>@CALLS@</td><td>@ULS@</td>"
                "<td>@DLS@</td></tr>",
                "@RANK@ users."));
  add(71, "CALLERS", kAsc | kAns,
      sections({"@CLS@@1F@ Today's callers on @BBSNAME@ @07@"},
               {"@0B@@USERNAME<<<<<<<<<<<<<<<<<<<<<<<@ @0A@@BPS>>>>>>@ bps@07@  @USER_CITY@"}, {""}));
  add(50, "TODAYDL", kAsc,
      sections({"Files downloaded today", ""}, {"@USERNAME<<<<<<<<<<<<<<<<<<<<<<<@ @FILENAME<<<<<<<<<<<@ @BPS>>>>>>@ bps"},
               {"", "@NUMXFER@ downloads between @LOWBPS@ and @HIGHBPS@ bps"}));
  add(20, "TOPFILES", kAsc | kHtm,
      sections({"The most downloaded files", "", " Rank  File             Downloads        Bytes  Area"},
               {"@RANK>@. @FILENAME<<<<<<<<@ @FDLS>>>>>@ @FILESIZE>>>>@  @AREANAME@"},
               {"", "@TOTALFILES@ files, @TOTALFDLS@ downloads in all, @AVGFDLS@ per file"}),
      html_page("The most downloaded files on @BBSNAME@",
                "<tr><th>Rank</th><th>File</th><th>Downloads</th><th>Area</th></tr>",
                "<tr><td>@RANK@</td><td>@FILENAME@</td><td>@FDLS@</td><td>@AREANAME@</td></tr>",
                "@TOTALFILES@ files, @TOTALFDLS@ downloads."),
      "", file_areas);
  add(21, "FAREAS", kAsc,  // output names are 8.3 names the BBS can open
      sections({"File areas of @BBSNAME@", "", "       # Area                               Files         KB  Downloads"},
               {"@AREANUM>@ @AREANAME<<<<<<<<<<<<<<<<<<<<<@ @AREAFILES>@ @AREASIZEK>@ @AREADLS>>>@"},
               {"", "@TOTALFILES@ files, @TOTALFSIZEK@k, @TOTALFDLS@ downloads in all"}),
      {}, "", file_areas);
  add(30, "MSGAREAS", kAsc,
      sections({"Message areas of @BBSNAME@", "", "       # Area                           Messages      Read    Posted"},
               {"@AREANUM>@ @AREANAME<<<<<<<<<<<<<<<<<<<<<@ @MSGS>>>>>@ @READS>>>>@ @POSTS>>>>@"},
               {"", "@TOTALMSGS@ messages, @TOTALREADS@ areas read and @TOTALPOSTS@ posted in all"}),
      {}, "MSGOVR", msg_areas);
  add(40, "DOORS", kAsc,
      sections({"The most popular doors", ""}, {"@RANK>@. @DOORNAME<<<<<<<<<<<<<<<<<<@ @ACCESS>>>>@  @GRAPH@"},
               {"", "@TOTALACCESS@ uses in all"}),
      {}, "DOORS");
  // Added separately because the lambda stores only templates. The base name equals the data name
  // of the DOORS record, so the two should change together.
  s.files.emplace_back(tpl_dir + "DOORS.CTL",
                       lines({"; The doors of the door bulletin: a key (an underscore stands for a blank),",
                              "; then the name the bulletin shows.", "Exit_to_DOS The DOS shell",
                              "LORD Legend of the Red Dragon", "TW2002 Trade Wars 2002"}));
  return s;
}

}  // namespace testing_support::bulletin
