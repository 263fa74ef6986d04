// Semaphore files: the names listed in SEMAPHOR.CTL of the system directory
// exist from the start of the tasks to their end, so other programs can see
// that TEV is at work.
#pragma once

#include <string>
#include <string_view>

class Utility;

// One line of SEMAPHOR.CTL as a file name: cut at its first LF and its first
// CR, trimmed of blanks and tabs on both sides, one trailing backslash
// dropped.
std::string clean_semaphore_line(std::string_view line);

// Creates the semaphore files ("[STARTUP]") or removes them ("[SHUTDOWN]").
// Nothing happens when SEMAPHOR.CTL is missing.  Only the semaphores that
// startup() created are removed: a file that already existed keeps its
// contents and stays.  A name of one of the system's own files (CONFIG.TEV,
// the record, statistics and control files) is refused with an error line.
// A semaphore that cannot be created or removed gives an error line; a
// semaphore already gone at the end is not an error.
void startup(Utility& log);
void shutdown(Utility& log);
