// A configuration with file areas for the tests of the per-area tasks: the
// FdbEnv drive with C:\CFG as configuration directory, FILEAREA.TEV and
// LISTS.TEV written from records, RemoteAccess databases per area and
// helpers to load an area into a FileArea.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "fileareas/filearea.h"
#include "testing/fdb_fixtures.h"

namespace testing_support {

class AreaEnv : public FdbEnv {
 public:
  AreaEnv();
  ~AreaEnv();

  // A RemoteAccess area record with its files in C:\<dir>\.
  static TEV_FileAreaDef ra_area(const std::string& name, const std::string& dir);

  // Writes FILEAREA.TEV (a zero template, then the records as areas 1..n)
  // and opens it.
  void write_areas(const std::vector<TEV_FileAreaDef>& areas);

  // One record of LISTS.TEV: enabled or not, deleted or not, and the areas
  // of its area set.
  struct ListRec {
    bool enabled = true;
    bool deleted = false;
    std::vector<int> areas;
  };
  void write_lists(const std::vector<ListRec>& lists);

  // The RemoteAccess database of area n.
  void put_ra(int n, const std::vector<RaEntry>& entries);
  std::string hdr_of(int n) const;
  // The inode of area n's header file (it changes when the file is rewritten).
  ino_t hdr_inode(int n) const;

 private:
  EnvGuard tev_;
};

// Loads area n's record and database into a FileArea.
bool load_area(FileArea& fa, int n);

// Loads the database of area n of the given record (FILEAREA.TEV not read).
bool load_area(FileArea& fa, int n, const TEV_FileAreaDef& rec);

// The names of the list (comment and header lines as "-"), removed ones
// left out unless asked for.
std::string names(const FileArea& fa, bool with_removed = false);

// Checks both links of every entry and the tail.
void expect_linked(const FileArea& fa);

// An RA entry with a name, a file date and a description.
RaEntry ra_file(const std::string& name, std::uint16_t date = dos_date(2024, 1, 1),
                const std::string& desc = "Some file\r\n");
RaEntry ra_comment(const std::string& text);

}  // namespace testing_support
