// The template classes of the file areas.
//
// TEV_Headers expands the texts about one file area as a whole: the header
// and footer texts of the allfiles and newfiles lists, area header files and
// archive comments.  It answers the common macros first and then the area
// macros: AREANAME, AREANUM, FILES, BYTES, BYTESK, DLS, TOTALFILES,
// TOTALBYTES, TOTALBYTESK, TOTALDLS, TOPFILE, TOPDLS, TOPSIZE, TOPSIZEK.
//
// TEV_Allfiles expands one file line of a list and answers only FILENAME,
// DATE, DLS, SIZE, SIZEK, DESC and DESCDL (no common macros).  DESC and
// DESCDL give a block of lines that continues the template line at its
// column, each further line indented to that column, and end in "\n".
//
// Use:
//   TEV_Headers h(&fa.area, &totals);   // one object per header, footer
//   h.expand_macros(line, out);         // or comment, made when needed
//
//   TEV_Allfiles a;                      // one object per pass of a list
//   for each entry { a.set_file(to_file_line(*entry)); a.expand_macros(tpl, out); }
//
// The values come in through plain structs that the file-area code fills
// (to_header_totals() and to_file_line() copy the members of the same
// names from its totals and entries).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/datetime.h"
#include "core/records.h"
#include "templates/macros.h"

// Totals of one area as the header macros show them.
struct HeaderTotals {
  double area_bytes = 0;
  double area_files = 0;
  double area_downloads = 0;
  double total_bytes = 0;      // of the whole list so far
  double total_files = 0;
  double total_downloads = 0;
  double top_downloads = 0;    // the area's most downloaded file
  double top_size = 0;
  std::int32_t area_number = 0;
  std::string top_name;        // "[None]" when nothing was downloaded
};

// Copies the members of the same names from an area's totals.
template <class Totals>
HeaderTotals to_header_totals(const Totals& t) {
  HeaderTotals h;
  h.area_bytes = t.area_bytes;
  h.area_files = t.area_files;
  h.area_downloads = t.area_downloads;
  h.total_bytes = t.total_bytes;
  h.total_files = t.total_files;
  h.total_downloads = t.total_downloads;
  h.top_downloads = t.top_downloads;
  h.top_size = t.top_size;
  h.area_number = t.area_number;
  h.top_name = t.top_name;
  return h;
}

// The fields of one file entry that a file line shows.
struct FileLineContext {
  std::string name;
  // Lines end in CR, LF or CR LF; a leading "/tb" is not shown.
  std::string description;
  std::int32_t size = 0;  // bytes
  std::uint16_t downloads = 0;
  DateTime file_date;
};

// Copies the members of the same names from a file entry.
template <class Entry>
FileLineContext to_file_line(const Entry& e) {
  FileLineContext f;
  f.name = e.name;
  f.description = e.description;
  f.size = e.size;
  f.downloads = e.downloads;
  f.file_date = e.file_date;
  return f;
}

class TEV_Headers : public Macros {
 public:
  // Area record and totals empty (zero numbers, empty texts).
  TEV_Headers() = default;
  // Copies the area record and the totals, each only when given.
  TEV_Headers(const TEV_FileAreaDef* area_record, const HeaderTotals* area_totals);

  void lookup(std::string_view name, std::string& value) override;

  HeaderTotals totals;
  TEV_FileAreaDef area;
};

class TEV_Allfiles : public Macros {
 public:
  TEV_Allfiles() = default;

  // Takes the entry of the next file line and sets the output column to 0.
  void set_file(const FileLineContext& file_entry);

  void lookup(std::string_view name, std::string& value) override;

  // The value of DESC (`with_times` false) or DESCDL (true): the
  // description laid out from the current output column.
  void format_description(std::string& value, bool with_times);

  FileLineContext entry;
};
