// DOS text files.
//
// Writes turn "\n" into CR LF.  Reads take CR LF or LF, drop the CR and stop
// at Ctrl-Z (0x1A).  Bytes are never re-encoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

namespace dos {

class TextReader {
 public:
  bool open(std::string_view path, Share share = Share::deny_none);
  void close();
  bool is_open() const { return file_.is_open(); }
  Err error() const { return file_.error(); }
  // True once a read failed (the reads then answer as at the end of the
  // file).
  bool failed() const { return failed_; }

  // One whole line without its line end; false at end of file.
  bool read_line(std::string& line);
  // C fgets semantics over the translated text: up to max-1 characters,
  // stopping after a '\n', which is kept.  false at end of file.  Used where a
  // long line is read in fixed-size pieces.
  bool read_piece(std::string& piece, std::size_t max);
  // The rest of the file as text (CRs of CR LF dropped, stops at Ctrl-Z).
  std::string read_all();

  // Byte position in the file of the next unread byte (for resumable reads).
  std::int64_t tell() const;
  bool seek(std::int64_t pos);
  File& file() { return file_; }

 private:
  bool fill();
  int peek_char();
  int get_char();

  File file_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::int64_t buf_start_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

class TextWriter {
 public:
  // append: add to the end of an existing file (created when missing);
  // otherwise the file is created or truncated.
  bool open(std::string_view path, bool append, Share share = Share::deny_none);
  bool close();  // false when a write or the close failed
  bool is_open() const { return file_.is_open(); }
  Err error() const { return file_.error(); }

  // Writes the text with every "\n" written as CR LF.
  bool write(std::string_view text);
  bool write_line(std::string_view text) { return write(text) && write("\n"); }
  bool ok() const { return ok_; }

 private:
  File file_;
  bool ok_ = true;
};

// Reads a whole text file; false when it cannot be opened.
bool read_text_file(std::string_view path, std::string& out);
// Reads a whole text file into lines.
bool read_lines(std::string_view path, std::vector<std::string>& lines);
// Writes a whole file beside the target and renames it into place.
bool write_text_file_atomic(std::string_view path, std::string_view text);

}  // namespace dos
