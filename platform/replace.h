// Putting a rewritten file in place of the old one.
//
// Every whole-file rewrite writes the new bytes to a temporary file and then
// hands it to replace_with_temp(), which keeps the identity of the file it
// replaces:
//   - its mode, owner and group (the owner as far as the process may set it);
//   - a symbolic link stays a link: the file it finally names is replaced
//     (a temporary beside that file is renamed over it);
//   - a file with several hard links is rewritten in place, and only once
//     the temporary is complete, so every name sees the new bytes.
// The temporary is flushed to disk before it is put in place, and the
// directory after, so a crash leaves the old file or the whole new one.
//
// A rewrite of several files that belong together (the header, index and
// text files of one database) goes through replace_all(): the list of
// temporaries and targets is written to a journal file and flushed before
// the first file is replaced, and the journal is removed when the last one
// is in place.  recover_replacements() finishes what a journal left behind
// (a run killed between two renames), or drops it when it was never
// complete (killed while it was written: nothing had been replaced yet).
// Whoever opens such a set of files first recovers its journal, so the set
// is always seen as the old files or the new files, never a mix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

namespace dos {

// The host path of the file that `path` (DOS or host form) finally names:
// symbolic links followed, also when the last one names a file that does
// not exist yet.  The host path of `path` itself when it is no link; empty
// when it cannot be mapped.
std::string real_host_path(std::string_view path);

// A temporary for rewriting `path`: the real file's host path (above) with
// `suffix` appended, so it lies in the same directory as the file it will
// replace.  Empty when the path cannot be mapped.
std::string temp_beside(std::string_view path, std::string_view suffix);

// Puts the complete file `temp` in place of `target` (both DOS or host
// paths) as described above, and removes `temp`.  A missing target is
// created by the rename.  On a failure the target is as it was, except for
// a file with several links that could not be written whole in place; the
// temporary is left for the caller to remove.
Err replace_with_temp(std::string_view temp, std::string_view target);

struct Replacement {
  std::string temp;    // the complete new file
  std::string target;  // the file it replaces
};

// Replaces every target by its temporary, all or nothing, through the
// journal file `journal` (DOS or host path; it must not exist).  When the
// journal cannot be written nothing is replaced and the temporaries stay for
// the caller to remove.  A failure after the journal was written leaves the
// journal in place so that the next recover_replacements() completes the
// set.
Err replace_all(std::string_view journal, const std::vector<Replacement>& set);

// Finishes a set of replacements that `journal` records: every temporary
// that still exists is put in place, then the journal is removed.  A journal
// that was never written whole is removed with the temporaries it lists
// (nothing had been replaced).  Err::ok when there was no journal or it was
// dealt with; otherwise the journal stays.
Err recover_replacements(std::string_view journal);

// Hands the file `path` (DOS or host path; links followed) and the
// directory entry that names it to the disk.  A file system or device that
// takes no sync counts as done.
Err sync_to_disk(std::string_view path);

}  // namespace dos
