// Writing the configuration back at the editor's exit: CONFIG.TEV and the
// compaction of the record files.  Every file is written whole beside the
// original and renamed over it, so it holds either its old or its new bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Config;

namespace ed {

// Replaces the file at a DOS or host path with `bytes` through the scratch
// file `scratch_name` in the same directory, keeping the file's mode and
// owner.  False with `error` set when anything fails; the old file is then
// untouched and the scratch file removed.
bool replace_file(std::string_view path, std::string_view scratch_name, std::string_view bytes, std::string& error);

// Writes header and body from memory over the start of CONFIG.TEV (bytes
// behind the body are kept).
bool save_config_file(Config& cfg, std::string& error);

// Drops the records marked deleted from every record file that holds one
// (the template record of FILEAREA.TEV always stays; a cut record at the end
// goes); files without a deleted record are not touched.  The record files
// are closed.  Every failure is added to `errors`.
bool compact_record_files(Config& cfg, std::vector<std::string>& errors);

}  // namespace ed
