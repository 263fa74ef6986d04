// The template class of the bulletins.
//
// A bulletin is written from a template file with three sections, each
// between two marker lines of its own:
//
//   <HEADER_BEGIN> ... <HEADER_END>   written once, before the rows
//   <TEXT_BEGIN>   ... <TEXT_END>     written once for every data row
//   <FOOTER_BEGIN> ... <FOOTER_END>   written once, after the rows
//
// A marker stands alone on its line (compared without regard to case);
// text outside the sections is ignored.  Every line of a section is written
// in up to four formats at once, each into its own file: plain ASCII
// (.ASC), ANSI (.ANS), Avatar (.AVT) and HTML (.HTM).  The first three come
// from the bulletin's template, the HTML file from a second template with
// the same sections.
//
// Besides the common and header macros the class answers the bulletin
// macros from its current row (BulletinRow), @CLS@ and the colour fields:
// a field of exactly two characters XY is a colour, X the background and Y
// the foreground as hexadecimal digits of the PC text screen.  ANSI gets an
// escape sequence, Avatar its attribute command (22, 1, attribute), ASCII
// and HTML nothing.  In the HTML file every value is escaped (& < > ").
//
// The templates are read once per bulletin (a file that cannot be opened is
// logged once) and their lines compiled for each output: what does not
// change from row to row (text, colours, the common and header macros) is
// expanded once, the row's fields once per row.
//
// Output files are written as bytes: only the line end becomes CR LF.  Each
// is written beside its target and renamed into place by close_outputs(),
// so a caller's terminal never sees half a bulletin, and a failed write
// keeps the old one.
//
// Calling order for one bulletin:
//   set_bulletin(&def); clear_row(); (totals of the header)
//   open_outputs(); process_template(kHeaderSection);
//   for every row { fill row; process_template(kTextSection); }
//   process_template(kFooterSection); close_outputs();
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "core/records.h"
#include "platform/dos_file.h"
#include "templates/headers.h"

// The bulletin types (the type word of a BULLETIN.TEV record).
enum BulletinType : std::int16_t {
  kBulletinTopUploads = 0,       // users by uploads
  kBulletinTopUploadKb = 1,      // by upload kilobytes
  kBulletinTopDownloads = 2,     // by downloads
  kBulletinTopDownloadKb = 3,    // by download kilobytes
  kBulletinTopUlDlRatio = 4,     // by uploads per download
  kBulletinTopUlDlKbRatio = 5,   // by upload kilobytes per download kilobyte
  kBulletinTopPosters = 6,       // by posts
  kBulletinTopCallers = 7,       // by calls
  kBulletinTopPostCallRatio = 8, // by posts per call
  kBulletinTopFiles = 20,        // most downloaded files of the selected areas
  kBulletinFileAreas = 21,       // the selected file areas
  kBulletinMsgAreas = 30,        // the selected message areas
  kBulletinDoors = 40,           // doors by uses
  kBulletinDailyDownloads = 50,  // today's downloads
  kBulletinDailyUploads = 60,    // today's uploads
  kBulletinUserList = 70,        // every user
  kBulletinTodaysCalls = 71,     // today's calls
  kBulletinBirthdays = 72,       // users whose birthday is today
  kBulletinSubscriptions = 73,   // users whose subscription date is today
};

// The option word that selects a bulletin type on the command line; empty
// for a code that is no bulletin type.
std::string_view bulletin_option_word(int type);
// Whether `type` is one of the nineteen bulletin types.
bool is_bulletin_type(int type);

// The values of one data row.  What each field holds in each bulletin type
// is the bulletin driver's business; a field a type does not fill is 0 or
// empty.
struct BulletinRow {
  std::int32_t rank = 0;
  std::int32_t area_number = 0;
  std::int32_t low_bps = 0;
  std::int32_t high_bps = 0;
  std::int32_t bps = 0;
  std::string user_name;
  std::string user_alias;
  std::string file_name;
  std::string door_name;
  std::string area_name;
  std::string user_city;
  std::string graph;
  DateTime birth_date;         // all fields 0 in a cleared row
  DateTime subscription_date;

  // Files.
  double file_size = 0, file_size_k = 0, fdls = 0;
  double total_files = 0, total_fsize = 0, total_fsize_k = 0, total_fdls = 0, avg_fdls = 0;
  double area_files = 0, area_size = 0, area_size_k = 0, area_dls = 0;
  // The message-base overview.
  double msg_posts = 0, msg_reads = 0, msg_count = 0;
  double msg_total_posts = 0, msg_total_reads = 0, msg_total_count = 0;
  // Doors.
  double access = 0, total_access = 0, avg_access = 0;
  // Users.
  double uls = 0, ulsk = 0, dls = 0, dlsk = 0, posts = 0, calls = 0;
  double uldl = 0, uldlk = 0, postcall = 0;
  double total_uls = 0, total_ulsk = 0, total_dls = 0, total_dlsk = 0, total_posts = 0, total_calls = 0;
  double total_uldl = 0, total_uldlk = 0, total_postcall = 0;
  double avg_uls = 0, avg_ulsk = 0, avg_dls = 0, avg_dlsk = 0, avg_posts = 0, avg_calls = 0;
  double avg_uldl = 0, avg_uldlk = 0, avg_postcall = 0;
  // Daily transfers.
  double num_xfer = 0;
};

// The output formats, in the order of their files.
enum BulletinMode : int { kModeAscii = 0, kModeAnsi = 1, kModeAvatar = 2, kModeHtml = 3 };

enum BulletinSection : int { kHeaderSection = 0, kTextSection = 1, kFooterSection = 2 };

class TEV_Bulletins : public TEV_Headers {
 public:
  static constexpr int kFormats = 4;

  // No area record or totals (the header macros show 0 and empty texts);
  // the row's dates are now, the output mode ASCII.
  TEV_Bulletins();
  ~TEV_Bulletins() override;
  TEV_Bulletins(const TEV_Bulletins&) = delete;
  TEV_Bulletins& operator=(const TEV_Bulletins&) = delete;

  // Output mode ASCII; takes a copy of the bulletin's record when one is
  // given.  The templates are read anew for the new bulletin.
  void set_bulletin(const TEV_BulletinDef* definition);
  // Every field of the row zero or empty, both dates all zero.
  void clear_row();
  // Opens, beside their targets, the output files of the formats that the
  // record's format byte asks for.  A file that cannot be created leaves its
  // format out.
  void open_outputs();
  // Writes one section (kHeaderSection, kTextSection, kFooterSection) to the
  // open outputs.
  void process_template(int section);
  // Puts every open output in place of its bulletin file (a failed write
  // keeps the old file, with an error line) and marks all four absent.
  void close_outputs();

  // The bulletin macros, @CLS@ and the colours first, then the common and
  // header macros.
  void lookup(std::string_view name, std::string& value) override;
  // HTML escapes every value.
  void place_value(std::string& value) override;

  // The text expand_macros() gives for `line` in output mode `mode`, from
  // the line compiled as process_template() compiles the lines of a
  // template: the fields that do not depend on the row are expanded once,
  // the row's fields are looked up once per row.
  void expand_compiled(std::string_view line, int mode, std::string& out);

  bool output_open(int mode) const { return mode >= 0 && mode < kFormats && outputs_[mode].file.is_open(); }
  // The name of the file written for `mode`: the output filename with
  // ".ASC", ".ANS", ".AVT" or ".HTM".
  std::string output_name(int mode) const;

  int output_mode = kModeAscii;
  TEV_BulletinDef definition;
  BulletinRow row;

 private:
  struct Output {
    std::string target;  // the bulletin file
    std::string temp;    // the file written beside it
    dos::File file;
    std::string pending;
    bool failed = false;
    dos::Err err = dos::Err::ok;
  };
  // One piece of a compiled line: text that is the same on every row
  // (literal text, colours, common and header macros, already aligned and
  // escaped), or a field of the row.
  struct Piece {
    std::string text;
    int macro = -1;   // the row field, -1 for text
    int width = 0;
    char align = 0;   // '<', '>', '|' or 0
  };
  using CompiledLine = std::vector<Piece>;
  // The sections of one template file, read and compiled once per
  // bulletin: for each section its lines, compiled for each output mode the
  // file serves.
  struct TemplateText {
    bool loaded = false;
    bool readable = false;
    std::array<std::vector<std::string>, 3> sections;
    std::array<std::array<std::vector<CompiledLine>, kFormats>, 3> compiled;
  };

  // The template's lines of `section` compiled for `modes`; null when the
  // template cannot be read (logged once per bulletin).
  const std::array<std::vector<CompiledLine>, kFormats>* section_lines(TemplateText& t, const std::string& path,
                                                                        int section, int first_mode, int last_mode);
  CompiledLine compile(std::string_view line, int mode);
  // Appends the line's text for the current output mode to `out`.
  void emit(const CompiledLine& line, std::string& out);
  const std::string& row_value(int macro);
  void row_lookup(int macro, std::string& value);
  // Ends the line just emitted into the output's buffer.
  void end_line(Output& o);
  void flush(Output& o);

  std::array<Output, kFormats> outputs_;
  TemplateText main_template_;
  TemplateText html_template_;
  std::string piece_;
  // Values of the row's fields, each looked up once per row.
  std::vector<std::string> row_values_;
  std::vector<unsigned> row_value_stamp_;
  unsigned row_stamp_ = 1;
};
