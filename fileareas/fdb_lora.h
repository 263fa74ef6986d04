// LoraBBS area files: what a failed open means for the run.
#pragma once

namespace fdb {

// While the area files split out of FILEBASE.DAT are the working copy of
// the file base, an area file that cannot be opened ends the run with exit
// code 1 (RunAbort), so that the merge never joins an incomplete set back.
// On by default.  Once the merge has joined the area files back (they are
// gone then), the run turns it off: a later reader of a LoraBBS area (the
// file bulletins) then gets the error line and a failed open like any other
// storage type.
void set_lora_open_fatal(bool on);
bool lora_open_fatal();

}  // namespace fdb
