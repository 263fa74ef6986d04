/*
 * Builds the bytes of LoraBBS, Ezycom and Telegard file databases from entry structs, and supplies
 * the padded names and Unix times they need. As with the other builders, a zeroed record is filled
 * at fixed offsets and appended, and positions of texts are read from the size of the output so
 * far. Some entry fields replace a stored length or offset without changing the text that is
 * written, which gives damaged files on purpose.
 */
#include "testing/fdb_fixtures_more.h"

namespace testing_support {

// The closing NUL is not written but left over from the zeroed record, so the field must still be
// zero when this is called. `width` must be at least 1.
void put_cstr(std::string& b, std::size_t off, std::size_t width, std::string_view s) {
  if (b.size() < off + width) b.resize(off + width, '\0');
  std::size_t n = std::min(s.size(), width - 1);
  for (std::size_t i = 0; i < n; ++i) b[off + i] = s[i];
}

std::string build_lora(const std::vector<LoraEntry>& entries) {
  std::string out;
  for (const LoraEntry& e : entries) {
    std::string r(268, '\0');
    if (!e.header_line) {
      put32(r, 0, e.mark);
      put_cstr(r, 4, 32, e.tag);
      put_cstr(r, 36, 32, e.name);
      put_cstr(r, 68, 128, e.path);
      // An override changes only the stored number; the whole description still follows the
      // record. These two lengths are all that separates description, uploader and next record, as
      // no NULs are stored.
      put16(r, 196, static_cast<std::uint16_t>(e.desc_len >= 0 ? e.desc_len : static_cast<int>(e.description.size())));
      put16(r, 198,
            static_cast<std::uint16_t>(e.uploader_len >= 0 ? e.uploader_len : static_cast<int>(e.uploader.size())));
      put_cstr(r, 200, 32, e.keywords);
      put32(r, 232, static_cast<std::uint32_t>(e.size));
      put32(r, 236, e.downloads);
      put32(r, 240, static_cast<std::uint32_t>(e.file_date));
      put32(r, 244, static_cast<std::uint32_t>(e.upload_date));
      put32(r, 248, e.word);
      put32(r, 252, static_cast<std::uint32_t>(e.carry_a));
      put16(r, 256, e.carry_b);
      put32(r, 258, static_cast<std::uint32_t>(e.carry_c));
      put32(r, 262, static_cast<std::uint32_t>(e.carry_d));
      put16(r, 266, e.attr);
    }
    out += r;
    if (!e.header_line) out += e.description + e.uploader;
  }
  return out;
}

EzyFiles build_ezycom(const std::vector<EzyEntry>& entries) {
  EzyFiles f;
  for (const EzyEntry& e : entries) {
    std::string h(128, '\0');
    std::int32_t offset = e.no_description ? -1 : static_cast<std::int32_t>(f.txt.size());
    // An explicit offset wins even over the -1 of an entry without description. The text is still
    // appended at its real place, so offsets of later entries stay right.
    if (e.offset != -2) offset = e.offset;
    put32(h, 0, static_cast<std::uint32_t>(offset));
    put16(h, 4, static_cast<std::uint16_t>(e.no_description ? 0 : e.description.size() + 1));
    h[6] = static_cast<char>(e.attr);
    if (!e.name.empty()) put_pascal(h, 7, e.name);
    put16(h, 20, e.area);
    put32(h, 22, static_cast<std::uint32_t>(e.size));
    put16(h, 26, e.file_date);
    put16(h, 28, e.upload_date);
    put16(h, 30, e.downloads);
    put16(h, 32, e.last_dl_date);
    if (!e.uploader.empty()) put_pascal(h, 35, e.uploader);
    h.resize(128);
    f.hdr += h;
    if (!e.no_description) f.txt += e.description + std::string(1, '\0');
  }
  return f;
}

// Splits at the first dot and pads or cuts to 8 + 4 characters. A name without a dot gets "." as
// extension, so "README" becomes "README  .   ". With the length byte the 12 characters fill the
// 13-byte name field.
std::string tg_padded(std::string_view name) {
  if (name.empty()) return {};
  std::size_t dot = name.find('.');
  std::string stem(name.substr(0, dot));
  std::string ext = dot == std::string_view::npos ? "." : std::string(name.substr(dot));
  stem.resize(8, ' ');
  ext.resize(4, ' ');
  return stem + ext;
}

Tg302Files build_tg302(const std::vector<TgEntry>& entries) {
  Tg302Files f;
  for (const TgEntry& e : entries) {
    std::string r(145, '\0');
    const std::string padded = tg_padded(e.name);
    if (!padded.empty()) put_pascal(r, 0, padded);
    if (!e.lines.empty()) put_pascal(r, 13, e.lines[0]);
    std::int32_t first = -1;
    if (e.lines.size() > 1) {
      first = static_cast<std::int32_t>(f.fbe.size() / 257);
      for (std::size_t i = 1; i < e.lines.size(); i += 5) {
        std::string x(257, '\0');
        if (!padded.empty()) put_pascal(x, 0, padded);
        for (std::size_t k = 0; k < 5 && i + k < e.lines.size(); ++k) put_pascal(x, 13 + 46 * k, e.lines[i + k]);
        bool last = i + 5 >= e.lines.size();
        // `x` is not appended yet, so size / 257 is its own index and one more is that of its
        // successor. The last record of a chain holds 0xFFFFFFFF.
        put32(x, 243, last ? 0xFFFFFFFFu : static_cast<std::uint32_t>(f.fbe.size() / 257 + 1));
        x.resize(257);
        f.fbe += x;
      }
    }
    put32(r, 59, static_cast<std::uint32_t>(first));
    put32(r, 63, static_cast<std::uint32_t>(e.size));
    put32(r, 67, static_cast<std::uint32_t>(e.upload_date));
    put32(r, 71, static_cast<std::uint32_t>(e.file_date));
    put32(r, 75, static_cast<std::uint32_t>(e.last_dl_date));
    r[79] = static_cast<char>(e.attr);
    put16(r, 80, e.word);
    put16(r, 82, e.downloads);
    if (!e.uploader.empty()) put_pascal(r, 84, e.uploader);
    put32(r, 121, static_cast<std::uint32_t>(e.carry_a));
    r.resize(145);
    f.fb += r;
  }
  return f;
}

Tg309Files build_tg309(const std::vector<TgEntry>& entries) {
  Tg309Files f;
  for (const TgEntry& e : entries) {
    std::string r(93, '\0');
    const std::string padded = tg_padded(e.name);
    if (!padded.empty()) put_pascal(r, 0, padded);
    std::string text;
    for (const std::string& l : e.lines) text += l + "\r";
    // The offset points at the copy of the name field, but the length counts only the text. Lines
    // "AB" and "C" give length 5 and a block of 18 bytes, so the next offset is 18 higher.
    put32(r, 13, static_cast<std::uint32_t>(f.fad.size()));
    put16(r, 17, static_cast<std::uint16_t>(text.size()));
    put32(r, 19, static_cast<std::uint32_t>(e.size));
    put32(r, 23, static_cast<std::uint32_t>(e.upload_date));
    put32(r, 27, static_cast<std::uint32_t>(e.file_date));
    put32(r, 31, static_cast<std::uint32_t>(e.last_dl_date));
    r[35] = static_cast<char>(e.attr);
    put16(r, 36, e.word);
    put16(r, 38, e.downloads);
    if (!e.uploader.empty()) put_pascal(r, 40, e.uploader);
    put32(r, 77, static_cast<std::uint32_t>(e.carry_a));
    r.resize(93);
    f.fa += r;
    f.fad += r.substr(0, 13) + text;
  }
  return f;
}

// Counts years from March, so that a leap day falls at the end of its year and month lengths
// follow one formula. For 5 March 2024 era is 5, yoe 24, doy 4 and doe 8770, which gives day 19787
// and 1709596800 seconds. The result must fit 32 signed bits, which end in January 2038.
std::int32_t unix_of(int y, int m, int d, int hh, int mm, int ss) {
  // Days from civil (H. Hinnant's algorithm).
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = static_cast<long long>(era) * 146097 + static_cast<long long>(doe) - 719468;
  return static_cast<std::int32_t>(days * 86400 + hh * 3600 + mm * 60 + ss);
}

}  // namespace testing_support
