// The allfiles and newfiles lists of LISTS.TEV and the OKFILE list.
//
// A list is built over one run in three passes: pass 0 starts the temporary
// file ALL<n>.$$$ in the work directory with the list's main header, pass 1
// (once per processed area) appends the area's block, pass 2 appends the main
// footer, copies the temporary file to the list's text name and archives it.
// The running totals of a list live in its LISTS.TEV record between the
// passes.  LISTS.TEV must be open (the main flow holds it open for the
// file-area work).
#pragma once

#include <string_view>

#include "core/utility.h"
#include "fileareas/filearea.h"

namespace dos {
class TextWriter;
}

// One pass (0, 1 or 2) over every list; pass 1 works on the loaded area of
// `fa`, whose totals area_totals() has filled.
void allnew(FileArea& fa, int pass);

// Expands the lines of a template file into `out` with the header macros of
// the loaded area.  An empty path does nothing; a missing file is an error
// line.
void copy_text_into_list(FileArea& fa, dos::TextWriter& out, std::string_view path);

// The mailer's list of requestable directories: every area in use whose
// download level is at most the number in the last OKFILE word of the
// command line.  FILEAREA.TEV must be open.
void okfile(FileArea& fa, const CommandLine& cmd);
