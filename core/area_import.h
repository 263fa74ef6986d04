// Merging the BBS's areas into FILEAREA.TEV and MSGAREA.TEV.
#pragma once

class Config;

// Reads every file area of the BBS and merges it into FILEAREA.TEV: the
// n-th area goes into the n-th live record (deleted records are passed
// over), where only what the BBS defines is replaced (name, download path,
// list, level, flag bits 0x01 and 0x02, storage type, BBS area number and
// the LoraBBS tag); areas beyond the live records are appended from the
// template record 0.  Live records beyond the last area are marked deleted
// (the count stays).  Each area starts from the template, so nothing carries
// over from the area before.  Puts the source's date and time into the
// header in memory; saving it is the caller's.
//
// Returns 1 after a merge, 0 (with an error line, nothing changed, the stored
// date kept) when the source cannot be opened or read whole, FILEAREA.TEV
// cannot be opened, or the source holds no area while FILEAREA.TEV holds
// some.  A write that fails part-way returns 0 with the date kept.
// FILEAREA.TEV is closed at the end and the current-record buffer is used.
int update_file_areas(Config& cfg);

// The same for MSGAREA.TEV, from zeroed records; replaced are the name, path,
// level, base type and board.  The message-area count then ends at the last
// record in use.
int update_msg_areas(Config& cfg);

// Area-change actions of the configuration.
enum AreaChangeAction : int { kAreaChangeAbort = 0, kAreaChangeWarn = 1, kAreaChangeImport = 2 };
