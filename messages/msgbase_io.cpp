#include "messages/msgbase_io.h"

namespace msgbase {

bool BaseFile::open(std::string_view p) {
  path.assign(p);
  if (!file.open(p, dos::Access::read_write, dos::Share::deny_none, dos::Create::open_existing)) return false;
  size = file.size();
  return size >= 0;
}

bool read_at(dos::File& f, std::int64_t pos, codec::Record& rec) {
  return f.seek(pos) && f.read_exact(rec.data(), rec.size());
}

bool write_at(dos::File& f, std::int64_t pos, const codec::Record& rec) {
  return f.seek(pos) && f.write(rec.data(), rec.size());
}

void AppendLog::undo() {
  for (BaseFile* f : files_)
    if (f->file.is_open() && f->size >= 0) f->file.truncate(f->size);
}

bool TextSource::open(std::string_view path) {
  return file_.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing);
}

std::int64_t TextSource::copy_to(dos::File& out) {
  char buf[256];
  std::int64_t total = 0;
  for (;;) {
    long got = file_.read(buf, sizeof buf);
    if (got < 0) return -1;
    if (got == 0) return total;
    if (!out.write(buf, static_cast<std::size_t>(got))) return -1;
    total += got;
  }
}

}  // namespace msgbase
