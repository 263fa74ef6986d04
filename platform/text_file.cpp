// DOS text files: CR LF on write; CR LF or LF, up to Ctrl-Z, on read.
#include "platform/text_file.h"

#include "platform/replace.h"

#include <unistd.h>

#include <cstdio>

namespace dos {

namespace {

constexpr std::size_t kBufSize = 8192;
constexpr int kCtrlZ = 0x1A;

std::string to_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// ---- TextReader ----

bool TextReader::open(std::string_view path, Share share) {
  close();
  return file_.open(path, Access::read, share, Create::open_existing);
}

void TextReader::close() {
  file_.close();
  buf_.clear();
  pos_ = 0;
  buf_start_ = 0;
  eof_ = false;
  failed_ = false;
}

bool TextReader::fill() {
  if (eof_ || !file_.is_open()) return false;
  buf_start_ += static_cast<std::int64_t>(buf_.size());
  buf_.resize(kBufSize);
  pos_ = 0;
  long n = file_.read(buf_.data(), buf_.size());
  if (n <= 0) {
    buf_.clear();
    eof_ = true;
    failed_ = n < 0;
    return false;
  }
  buf_.resize(static_cast<std::size_t>(n));
  return true;
}

// The next raw byte, or -1 at the end of the file or at a Ctrl-Z (which is
// never consumed, so tell() stays on it).
int TextReader::peek_char() {
  if (pos_ >= buf_.size() && !fill()) return -1;
  int c = static_cast<unsigned char>(buf_[pos_]);
  return c == kCtrlZ ? -1 : c;
}

// The next character of the text: CR LF comes back as '\n'; a CR on its own
// stays.
int TextReader::get_char() {
  int c = peek_char();
  if (c < 0) return c;
  ++pos_;
  if (c == '\r' && peek_char() == '\n') {
    ++pos_;
    return '\n';
  }
  return c;
}

bool TextReader::read_line(std::string& line) {
  line.clear();
  int c = get_char();
  if (c < 0) return false;
  while (c >= 0 && c != '\n') {
    line += static_cast<char>(c);
    c = get_char();
  }
  return true;
}

bool TextReader::read_piece(std::string& piece, std::size_t max) {
  piece.clear();
  if (max < 2) return false;
  while (piece.size() < max - 1) {
    int c = get_char();
    if (c < 0) break;
    piece += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !piece.empty();
}

std::string TextReader::read_all() {
  std::string out;
  for (int c = get_char(); c >= 0; c = get_char()) out += static_cast<char>(c);
  return out;
}

std::int64_t TextReader::tell() const { return buf_start_ + static_cast<std::int64_t>(pos_); }

bool TextReader::seek(std::int64_t pos) {
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  if (!file_.seek(pos)) return false;
  buf_start_ = pos;
  return true;
}

// ---- TextWriter ----

bool TextWriter::open(std::string_view path, bool append, Share share) {
  file_.close();
  ok_ = file_.open(path, Access::write, share, append ? Create::open_or_create : Create::create_truncate);
  if (ok_ && append) {
    // Text appended behind a closing Ctrl-Z would be invisible to readers:
    // drop it first, as DOS C libraries do.  (Files opened for writing are
    // readable descriptors here.)
    std::int64_t size = file_.size();
    char last = 0;
    if (size > 0 && ::pread(file_.fd(), &last, 1, static_cast<off_t>(size - 1)) == 1 && last == kCtrlZ)
      ok_ = file_.truncate(size - 1);
    ok_ = ok_ && file_.seek_end();
  }
  return ok_;
}

bool TextWriter::close() {
  bool was_ok = ok_ && file_.is_open();
  file_.close();
  ok_ = true;
  return was_ok;
}

bool TextWriter::write(std::string_view text) {
  if (!file_.is_open()) return ok_ = false;
  if (!file_.write(to_crlf(text))) ok_ = false;
  return ok_;
}

// ---- whole files ----

bool read_text_file(std::string_view path, std::string& out) {
  TextReader r;
  if (!r.open(path)) return false;
  out = r.read_all();
  return true;
}

bool read_lines(std::string_view path, std::vector<std::string>& lines) {
  TextReader r;
  if (!r.open(path)) return false;
  lines.clear();
  std::string line;
  while (r.read_line(line)) lines.push_back(line);
  return true;
}

// The new text goes to "<name>.$$T" beside the file (beside the file a
// symbolic link names), is flushed to disk and then put in place of the
// target keeping its identity (platform/replace.h), so a reader sees either
// the old or the whole new file.
bool write_text_file_atomic(std::string_view path, std::string_view text) {
  const std::string real = real_host_path(path);
  if (real.empty()) return false;
  std::size_t slash = real.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::string temp = dir + stem + ".$$T";
  if (temp == real) temp = dir + stem + ".$$U";

  File f;
  if (!f.open(temp, Access::write, Share::deny_all, Create::create_truncate)) return false;
  bool ok = f.write(to_crlf(text)) && ::fdatasync(f.fd()) == 0;
  f.close();
  if (ok && replace_with_temp(temp, path) == Err::ok) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace dos
