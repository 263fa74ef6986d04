// Recognition of the lines of BBS, mailer and offline-reader logs.
#include "batch/logparse.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "core/strutil.h"
#include "platform/dos_path.h"

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::size_t kBlockSize = 8192;        // read backwards for the limit
constexpr std::size_t kFirstBlock = 4096;       // read where reading jumps to
constexpr std::size_t kLargestBlock = 256 * 1024;
constexpr char kCtrlZ = 0x1A;

// Bytes of `s` before the first LF, CR or Ctrl-Z (all of `n` when none).
[[gnu::always_inline]] inline std::size_t plain_run(const char* s, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), z = _mm_set1_epi8(kCtrlZ);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, z));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i)
    if (s[i] == '\n' || s[i] == '\r' || s[i] == kCtrlZ) return i;
  return n;
}

#if defined(__SSE2__)
// Which of the 16 bytes at `s` are one of `a` and `b`, bit i for byte i.
inline unsigned either_of(const char* s, char a, char b) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b)))));
}
#endif

// Bytes of `s` before the first blank or tab (all of `n` when none).
std::size_t first_blank(const char* s, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16)
    // 16 at a time; the last 16 end with the text.
    for (std::size_t i = 0;; i += 16) {
      const std::size_t q = i + 16 <= n ? i : n - 16;
      if (const unsigned mask = either_of(s + q, ' ', '\t') >> (i - q))
        return i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (q + 16 >= n) return n;
    }
#endif
  for (std::size_t i = 0; i < n; ++i)
    if (s[i] == ' ' || s[i] == '\t') return i;
  return n;
}

// Where the name of the path of `n` bytes at `s` begins (behind its last
// \, / or :), and its last dot behind that (npos when none).
void name_and_dot(const char* s, std::size_t n, std::size_t& start, std::size_t& dot) {
  start = 0;
  dot = npos;
#if defined(__SSE2__)
  if (n >= 16) {
    // 16 at a time from the end; the first 16 begin with the text.
    for (std::size_t stop = n; stop > 0;) {
      const std::size_t q = stop >= 16 ? stop - 16 : 0;
      const unsigned below = stop - q == 16 ? 0xFFFFu : (1u << (stop - q)) - 1;
      const unsigned seps = (either_of(s + q, '\\', '/') | either_of(s + q, ':', ':')) & below;
      unsigned dots = either_of(s + q, '.', '.') & below;
      if (seps != 0) {
        const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(seps));
        dots &= ~((2u << last) - 1);
        start = q + last + 1;
      }
      if (dot == npos && dots != 0) dot = q + 31u - static_cast<unsigned>(__builtin_clz(dots));
      if (seps != 0) return;
      stop = q;
    }
    return;
  }
#endif
  for (std::size_t k = n; k-- > 0;) {
    const char c = s[k];
    if (c == '\\' || c == '/' || c == ':') {
      start = k + 1;
      return;
    }
    if (c == '.' && dot == npos) dot = k;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// Position of the `k` characters at `t` in the `n` at `h`, at or after
// `from`, as std::string_view::find gives it.  Every rule searches its lines
// for a few texts, so this is the reader's innermost loop: 16 places are
// tested at once for the first and the last character before any
// comparison.  It is inlined where the text is a literal, which turns its
// length and characters into constants.
[[gnu::always_inline]] inline std::size_t search(const char* h, std::size_t n, const char* t, std::size_t k,
                                                 std::size_t from) {
  if (from > n || k > n - from) return npos;
  if (k == 0) return from;
  if (k == 1) {
    const void* c = std::memchr(h + from, t[0], n - from);
    return c ? static_cast<std::size_t>(static_cast<const char*>(c) - h) : npos;
  }
  const std::size_t end = n - k + 1;  // places where the text can begin
#if defined(__SSE2__)
  if (n - from >= 16) {
    const __m128i first = _mm_set1_epi8(t[0]);
    const __m128i last = _mm_set1_epi8(t[k - 1]);
    for (std::size_t i = from; i < end; i += 16) {
      unsigned mask;
      if (i + 16 <= end) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + k - 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
        mask = static_cast<unsigned>(_mm_movemask_epi8(both));
      } else {
        // Fewer than 16 places are left: their first characters are
        // tested from a load that ends inside the text searched.
        const std::size_t q = i + 16 <= n ? i : n - 16;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + q));
        mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, first))) >> (i - q);
        mask &= (1u << (end - i)) - 1;
      }
      for (; mask != 0; mask &= mask - 1) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (h[at + k - 1] == t[k - 1] && std::memcmp(h + at + 1, t + 1, k > 2 ? k - 2 : 0) == 0) return at;
      }
    }
    return npos;
  }
#endif
  for (std::size_t i = from; i < end; ++i)
    if (h[i] == t[0] && h[i + k - 1] == t[k - 1] && std::memcmp(h + i + 1, t + 1, k > 2 ? k - 2 : 0) == 0) return i;
  return npos;
}

// Position of `t` in `s` at or after `from` (npos when `from` is beyond).
std::size_t find_text(std::string_view s, std::string_view t, std::size_t from = 0) {
  return search(s.data(), s.size(), t.data(), t.size(), from);
}
template <std::size_t N>
[[gnu::always_inline]] inline std::size_t find_text(std::string_view s, const char (&t)[N], std::size_t from = 0) {
  return search(s.data(), s.size(), t, N - 1, from);
}
std::size_t find_text(std::string_view s, char c, std::size_t from = 0) { return s.find(c, from); }

bool has(std::string_view s, std::string_view t) { return find_text(s, t) != npos; }
template <std::size_t N>
[[gnu::always_inline]] inline bool has(std::string_view s, const char (&t)[N]) {
  return find_text(s, t) != npos;
}

template <std::size_t N>
[[gnu::always_inline]] inline std::size_t find_from(std::string_view s, const char (&t)[N], std::size_t from) {
  return find_text(s, t, from);
}

std::string trimmed(std::string_view s) {
  std::string out(s);
  StrUtil::trim_right(out);
  StrUtil::trim_left(out);
  return out;
}

std::string left_trimmed(std::string_view s) {
  std::string out(s);
  StrUtil::trim_left(out);
  return out;
}

std::uint16_t clamp_speed(long v) {
  return static_cast<std::uint16_t>(std::clamp<long>(v, 0, std::numeric_limits<std::uint16_t>::max()));
}
std::int16_t clamp_area(long v) {
  return static_cast<std::int16_t>(std::clamp<long>(v, 0, std::numeric_limits<std::int16_t>::max()));
}

void replace_all(std::string& s, char from, char to) { std::replace(s.begin(), s.end(), from, to); }

// The first usable area whose name, as `fold` makes it, passes `match`.
template <class Fold, class Match>
int find_area(MsgAreaSource* areas, Fold fold, Match match) {
  if (!areas) return 0;
  for (const MsgAreaName& a : areas->msg_area_names()) {
    if (a.name.empty()) continue;
    if (match(fold(a.name))) return a.number;
  }
  return 0;
}

}  // namespace

LogFamily log_family(unsigned kind) {
  switch (kind) {
    case kLogRemoteAccess:
    case kLogQuickBbs:
    case kLogSuperBbs:
    case kLogProBoard:
    case kLogConcord:
    case kLogLora:
    case kLogMaximus:
    case kLogEzyCom:
    case kLogTelegard:
      return kFamilyBbs;
    case kLogFrontDoor:
    case kLogInterMail:
    case kLogDBridge:
    case kLogBinkleyTerm:
    case kLogPortalOfPower:
    case kLogMainDoor:
    case kLogXenia:
    case kLogMcMail:
      return kFamilyMailer;
    case kLogSilverXpress:
    case kLogBlueWave:
    case kLogJcQwk:
    case kLogOlms:
      return kFamilyReader;
    default:
      return kFamilyNone;
  }
}

// ---- helpers ----

namespace logparse {

bool scan_number(std::string_view text, std::size_t pos, std::string_view format, long& value) {
  value = 0;
  if (pos > text.size()) return false;
  std::size_t p = pos;
  for (char f : format) {
    if (f == ' ') {
      while (p < text.size() && is_blank(text[p])) ++p;
    } else {
      if (p >= text.size() || text[p] != f) return false;
      ++p;
    }
  }
  while (p < text.size() && is_blank(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  if (p >= text.size() || !is_digit(text[p])) return false;
  constexpr long kCap = 1000000000L;
  long v = 0;
  for (; p < text.size() && is_digit(text[p]); ++p) v = std::min(v * 10 + (text[p] - '0'), kCap);
  value = negative ? -v : v;
  return true;
}

std::string path_file_name(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  const std::string_view path = text.substr(i, LogParser::kPathLookMax);
  // A DOS name holds no blank: what follows the first one is not the path.
  const std::size_t end = first_blank(path.data(), path.size());
  // The name begins behind the last \, / or :, near the end: looked for
  // from there, with its last dot on the way.
  std::size_t start, dot;
  name_and_dot(path.data(), end, start, dot);
  if (dot != npos) dot -= start;
  const std::string_view rest = path.substr(start, end - start);
  std::string_view name = dot == npos ? rest : rest.substr(0, dot);
  std::string_view ext = dot == npos ? std::string_view() : rest.substr(dot);
  char out[12];
  std::size_t n = 0;
  for (char c : name.substr(0, 8)) out[n++] = upper(c);
  for (char c : ext.substr(0, 4)) out[n++] = upper(c);
  return std::string(out, n);
}

}  // namespace logparse

// ---- TextSet ----

namespace {

// How often a character turns up in log lines, roughly: blanks, small
// letters of English words and the digits and colons of the times are
// common; capitals and signs are rare.
int commonness(unsigned char c) {
  if (c == ' ') return 10;
  if ((c >= '0' && c <= '9') || c == ':') return 7;
  if (c >= 'a' && c <= 'z') {
    if (std::strchr("etaoinsr", c)) return 8;
    if (std::strchr("hldcum", c)) return 6;
    return 4;
  }
  if (c >= 'A' && c <= 'Z') return 3;
  return 2;
}

// Whether the `n` bytes at `a` and `b` are the same; inline, for the short
// texts of the rules.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

namespace logparse {

TextSet::TextSet(std::initializer_list<std::string_view> texts) {
  std::vector<std::uint16_t> pairs;  // the distinct anchors, in order
  std::vector<std::size_t> pair_groups;
  // How common the pairs are that group `g` lets in, with the pair of `c1`
  // and `c2` added when they are not -1.
  const auto group_weight = [this](std::size_t g, int c1, int c2) {
    const unsigned bit = 1u << g;
    const auto side = [&](Nibble low, Nibble high, int c) {
      double sum = 0;
      for (int x = 0; x < 256; ++x) {
        const bool low_in = (nibbles_[low][x & 15] & bit) != 0 || (c >= 0 && (c & 15) == (x & 15));
        const bool high_in = (nibbles_[high][x >> 4] & bit) != 0 || (c >= 0 && (c >> 4) == (x >> 4));
        if (low_in && high_in) sum += static_cast<double>(1u << commonness(static_cast<unsigned char>(x)));
      }
      return sum;
    };
    return side(kFirstLow, kFirstHigh, c1) * side(kSecondLow, kSecondHigh, c2);
  };
  for (std::string_view t : texts) {
    if (texts_.size() == kMaxTexts) break;
    Text x;
    x.text = std::string(t);
    if (t.size() < 2) {
      // In no group: never found.
      texts_.push_back(std::move(x));
      continue;
    }
    // The rarest pair, the earliest of equals.
    int best = 1 << 30;
    for (std::size_t o = 0; o + 1 < t.size(); ++o) {
      const int score =
          commonness(static_cast<unsigned char>(t[o])) * 16 + commonness(static_cast<unsigned char>(t[o + 1]));
      if (score < best) {
        best = score;
        x.anchor = o;
      }
    }
    const unsigned char c1 = static_cast<unsigned char>(t[x.anchor]);
    const unsigned char c2 = static_cast<unsigned char>(t[x.anchor + 1]);
    const std::uint16_t pair = static_cast<std::uint16_t>(c1 | c2 << 8);
    std::size_t group = 0;
    if (auto same = std::find(pairs.begin(), pairs.end(), pair); same != pairs.end()) {
      group = pair_groups[static_cast<std::size_t>(same - pairs.begin())];
    } else {
      // The group the pair lets the fewest other pairs into, by their
      // commonness: a group takes every pair whose first character has the
      // halves of one of its first characters, likewise for the second.
      double least = 0;
      for (std::size_t g = 0; g < kGroups; ++g) {
        const double added = group_weight(g, c1, c2) - group_weight(g, -1, -1);
        if (g == 0 || added < least) {
          least = added;
          group = g;
        }
      }
      pairs.push_back(pair);
      pair_groups.push_back(group);
    }
    const unsigned char bit = static_cast<unsigned char>(1u << group);
    nibbles_[kFirstLow][c1 & 15] |= bit;
    nibbles_[kFirstHigh][c1 >> 4] |= bit;
    nibbles_[kSecondLow][c2 & 15] |= bit;
    nibbles_[kSecondHigh][c2 >> 4] |= bit;
    texts_.push_back(std::move(x));
  }
  // The texts by anchor, now that texts_ has its final place.
  for (const std::uint16_t pair : pairs) {
    std::size_t k = slot_of(pair);
    while (anchor_slots_[k].count != 0) k = (k + 1) % kAnchorSlots;
    Anchor& a = anchor_slots_[k];
    a.pair = pair;
    a.first = static_cast<unsigned char>(members_.size());
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      const Text& x = texts_[i];
      if (x.text.size() < 2 ||
          static_cast<std::uint16_t>(static_cast<unsigned char>(x.text[x.anchor]) |
                                     static_cast<unsigned char>(x.text[x.anchor + 1]) << 8) != pair)
        continue;
      members_.push_back(Member{static_cast<unsigned char>(i), x.anchor, x.text.size(), x.text.data()});
      ++a.count;
    }
  }
}

inline unsigned TextSet::groups_at(const char* s, std::size_t p) const {
  const unsigned char a = static_cast<unsigned char>(s[p]), b = static_cast<unsigned char>(s[p + 1]);
  return nibbles_[kFirstLow][a & 15] & nibbles_[kFirstHigh][a >> 4] & nibbles_[kSecondLow][b & 15] &
         nibbles_[kSecondHigh][b >> 4];
}

[[gnu::always_inline]] inline void TextSet::check(const char* s, std::size_t n, std::size_t p, Hits& hits) const {
  // The groups' tables let in other pairs too: the pair itself decides.
  const std::uint16_t pair =
      static_cast<std::uint16_t>(static_cast<unsigned char>(s[p]) | static_cast<unsigned char>(s[p + 1]) << 8);
  for (std::size_t k = slot_of(pair);; k = (k + 1) % kAnchorSlots) {
    const Anchor& a = anchor_slots_[k];
    if (a.count == 0) return;  // no anchor
    if (a.pair != pair) continue;
    for (const Member *t = members_.data() + a.first, *end = t + a.count; t != end; ++t) {
      if ((hits.found >> t->index & 1u) != 0 || p < t->anchor) continue;
      const std::size_t at = p - t->anchor;
      if (t->size > n - at || !same_bytes(s + at, t->text, t->size)) continue;
      // Places are tried from left to right: this is the first.
      hits.found |= std::uint32_t{1} << t->index;
      hits.at[t->index] = at;
    }
    return;
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TEV_TEXTSET_SHUFFLE 1
// Every place that a pair can begin at, 16 at a time; the last places are
// classified from a block that ends with the line.  Needs n > 16.
__attribute__((target("ssse3"))) void TextSet::find_blocks(const char* s, std::size_t n, Hits& hits) const {
  const auto table = [this](Nibble k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(nibbles_[k])); };
  const __m128i first_low = table(kFirstLow), first_high = table(kFirstHigh);
  const __m128i second_low = table(kSecondLow), second_high = table(kSecondHigh);
  const __m128i low_half = _mm_set1_epi8(15);
  const std::size_t places = n - 1;
  for (std::size_t p = 0;; p += 16) {
    const std::size_t q = p + 16 <= places ? p : places - 16;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q + 1));
    const __m128i g1 = _mm_and_si128(_mm_shuffle_epi8(first_low, _mm_and_si128(a, low_half)),
                                     _mm_shuffle_epi8(first_high, _mm_and_si128(_mm_srli_epi16(a, 4), low_half)));
    const __m128i g2 = _mm_and_si128(_mm_shuffle_epi8(second_low, _mm_and_si128(b, low_half)),
                                     _mm_shuffle_epi8(second_high, _mm_and_si128(_mm_srli_epi16(b, 4), low_half)));
    const __m128i g = _mm_and_si128(g1, g2);
    unsigned mask = 0xFFFFu & ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(g, _mm_setzero_si128())));
    for (mask >>= p - q; mask != 0; mask &= mask - 1)
      check(s, n, p + static_cast<std::size_t>(__builtin_ctz(mask)), hits);
    if (q + 16 >= places) return;
  }
}

// The places of a block, 64 at a time: which bytes end a plain run and
// which begin a pair that may be an anchor.
__attribute__((target("avx2"))) void TextSet::mark_wide(const char* s, std::size_t n, std::uint64_t* ends,
                                                        std::uint64_t* anchors) const {
  // Each table in both halves: a shuffle looks up within its half.
  __m256i tables[4];
  for (int k = 0; k < 4; ++k)
    tables[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(nibbles_[k])));
  const __m256i low_half = _mm256_set1_epi8(15), zero = _mm256_setzero_si256();
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'), z = _mm256_set1_epi8(kCtrlZ);
  for (std::size_t i = 0, w = 0; i < n; i += 64, ++w) {
    std::uint64_t end_bits = 0, anchor_bits = 0;
    for (std::size_t h = 0; h < 64; h += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + h));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + h + 1));
      const __m256i end =
          _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(a, cr)), _mm256_cmpeq_epi8(a, z));
      const __m256i g1 = _mm256_and_si256(
          _mm256_shuffle_epi8(tables[kFirstLow], _mm256_and_si256(a, low_half)),
          _mm256_shuffle_epi8(tables[kFirstHigh], _mm256_and_si256(_mm256_srli_epi16(a, 4), low_half)));
      const __m256i g2 = _mm256_and_si256(
          _mm256_shuffle_epi8(tables[kSecondLow], _mm256_and_si256(b, low_half)),
          _mm256_shuffle_epi8(tables[kSecondHigh], _mm256_and_si256(_mm256_srli_epi16(b, 4), low_half)));
      const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(g1, g2), zero);
      end_bits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(end))} << h;
      anchor_bits |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(none))} << h;
    }
    ends[w] = end_bits;
    anchors[w] = anchor_bits;
  }
}

// The same 16 at a time.
__attribute__((target("ssse3"))) void TextSet::mark_narrow(const char* s, std::size_t n, std::uint64_t* ends,
                                                           std::uint64_t* anchors) const {
  const auto table = [this](Nibble k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(nibbles_[k])); };
  const __m128i first_low = table(kFirstLow), first_high = table(kFirstHigh);
  const __m128i second_low = table(kSecondLow), second_high = table(kSecondHigh);
  const __m128i low_half = _mm_set1_epi8(15), zero = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), z = _mm_set1_epi8(kCtrlZ);
  for (std::size_t i = 0, w = 0; i < n; i += 64, ++w) {
    std::uint64_t end_bits = 0, anchor_bits = 0;
    for (std::size_t h = 0; h < 64; h += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + h));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + h + 1));
      const __m128i end = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, lf), _mm_cmpeq_epi8(a, cr)), _mm_cmpeq_epi8(a, z));
      const __m128i g1 = _mm_and_si128(_mm_shuffle_epi8(first_low, _mm_and_si128(a, low_half)),
                                       _mm_shuffle_epi8(first_high, _mm_and_si128(_mm_srli_epi16(a, 4), low_half)));
      const __m128i g2 = _mm_and_si128(_mm_shuffle_epi8(second_low, _mm_and_si128(b, low_half)),
                                       _mm_shuffle_epi8(second_high, _mm_and_si128(_mm_srli_epi16(b, 4), low_half)));
      const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(g1, g2), zero);
      end_bits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(end))} << h;
      anchor_bits |= std::uint64_t{~static_cast<unsigned>(_mm_movemask_epi8(none)) & 0xFFFFu} << h;
    }
    ends[w] = end_bits;
    anchors[w] = anchor_bits;
  }
}

// 2 with 32 bytes at a time, 1 with 16, 0 with none.
static int shuffle_width() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3") ? 1 : 0;
}
const int kShuffleWidth = shuffle_width();
#endif

void TextSet::find(std::string_view line, Hits& hits) const {
  hits.found = 0;
  const char* const s = line.data();
  const std::size_t n = line.size();
#if defined(TEV_TEXTSET_SHUFFLE)
  if (n > 16 && kShuffleWidth >= 1) {
    find_blocks(s, n, hits);
    return;
  }
#endif
  for (std::size_t p = 0; p + 1 < n; ++p)
    if (groups_at(s, p) != 0) check(s, n, p, hits);
}

void TextSet::mark_block(const char* s, std::size_t n, std::uint64_t* ends, std::uint64_t* anchors) const {
#if defined(TEV_TEXTSET_SHUFFLE)
  if (kShuffleWidth == 2) return mark_wide(s, n, ends, anchors);
  if (kShuffleWidth == 1) return mark_narrow(s, n, ends, anchors);
#endif
  for (std::size_t w = 0; w * 64 < n; ++w) {
    std::uint64_t end_bits = 0, anchor_bits = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      const char c = s[w * 64 + i];
      if (c == '\n' || c == '\r' || c == kCtrlZ) end_bits |= std::uint64_t{1} << i;
      if (groups_at(s, w * 64 + i) != 0) anchor_bits |= std::uint64_t{1} << i;
    }
    ends[w] = end_bits;
    anchors[w] = anchor_bits;
  }
}

void TextSet::find_at(std::string_view line, const std::uint64_t (&places)[2], Hits& hits) const {
  hits.found = 0;
  const char* const s = line.data();
  const std::size_t n = line.size();
  for (std::size_t w = 0; w < 2; ++w)
    for (std::uint64_t m = places[w]; m != 0; m &= m - 1) {
      check(s, n, w * 64 + static_cast<std::size_t>(__builtin_ctzll(m)), hits);
    }
}

}  // namespace logparse

// ---- LogText ----

// ---- reading ahead ----

namespace {
// No texts: a block is marked for its plain runs alone.
const logparse::TextSet kNoTexts{};
}  // namespace

// The next block, read by a thread of its own.  The main thread asks for a
// block only while the thread is idle, and takes the block (swaps it with
// its own buffers) only once the thread is idle again.
struct LogText::ReadAhead {
  std::thread thread;
  bool no_thread = false;  // it could not be started
  std::mutex mutex;
  std::condition_variable wake;   // a request, or the end
  std::condition_variable ready;  // the request is done
  bool asked = false, busy = false, quit = false;
  // The request and what came of it (bytes read, or -1).
  int fd = -1;
  std::int64_t at = -1;
  std::size_t want = 0;
  const logparse::TextSet* texts = nullptr;
  long got = -1;
  std::unique_ptr<char[]> buf;
  std::size_t cap = 0;
  std::vector<std::uint64_t> ends, anchors;

  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
  }

  void ask(int file, std::int64_t from, std::size_t size, const logparse::TextSet* marks) {
    if (no_thread) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      fd = file;
      at = from;
      want = size;
      texts = marks;
      got = -1;
      asked = true;
    }
    if (!thread.joinable()) {
      try {
        thread = std::thread(&ReadAhead::run, this);
      } catch (const std::system_error&) {
        // Then every block is read when it is needed.
        no_thread = true;
        asked = false;
        return;
      }
    }
    wake.notify_one();
  }

  // Waits until the thread is idle; true when it read the `size` bytes
  // (or what the file had of them) at `from`.  The request is used up.
  bool wait_for(std::int64_t from, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [this] { return !asked && !busy; });
    const bool same = at == from && want == size && got > 0;
    at = -1;
    return same;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return asked || quit; });
      if (quit) return;
      asked = false;
      busy = true;
      const int file = fd;
      const std::int64_t from = at;
      const std::size_t size = want;
      const logparse::TextSet* marks = texts;
      lock.unlock();
      // The buffers are the thread's while it is busy.
      long n = -1;
      try {
        if (cap < size) {
          cap = 0;
          buf = std::make_unique<char[]>(size + kReadPad);
          ends.assign(size / 64 + 4, 0);
          anchors.assign(size / 64 + 4, 0);
          cap = size;
        }
        do n = static_cast<long>(::pread(file, buf.get(), size, from));
        while (n < 0 && errno == EINTR);
      } catch (const std::bad_alloc&) {
        // The block is read when it is needed.
      }
      if (n > 0) (marks ? *marks : kNoTexts).mark_block(buf.get(), static_cast<std::size_t>(n), ends.data(), anchors.data());
      lock.lock();
      got = n;
      busy = false;
      ready.notify_all();
    }
  }
};

LogText::LogText() = default;
LogText::~LogText() = default;

void LogText::drop_read_ahead() {
  if (ahead_) ahead_->wait_for(-1, 0);
}

// Reading goes straight on with the largest blocks: the next block is read
// meanwhile, of the size read_block will ask for there.
void LogText::read_next_ahead() {
  if (block_ != kLargestBlock) return;
  const std::int64_t next = buf_start_ + static_cast<std::int64_t>(buf_len_);
  if (next >= limit_ || !file_.is_open()) return;
  if (!ahead_) ahead_ = std::make_unique<ReadAhead>();
  ahead_->ask(file_.fd(), next,
              static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(kLargestBlock), limit_ - next)),
              anchor_texts_);
}

bool LogText::open(std::string_view path) {
  close();
  if (!file_.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) return false;
  length_ = std::max<std::int64_t>(file_.size(), 0);
  limit_ = length_;
  return true;
}

void LogText::close() {
  // The thread is done with the file before it is closed.
  drop_read_ahead();
  file_.close();
  length_ = limit_ = pos_ = 0;
  drop_buffer();
}

std::int64_t LogText::find_last_lf(std::int64_t from, std::int64_t to) {
  std::vector<char> block(kBlockSize);
  std::int64_t end = to;
  while (end > from) {
    std::int64_t begin = std::max(from, end - static_cast<std::int64_t>(kBlockSize));
    std::size_t n = static_cast<std::size_t>(end - begin);
    if (!file_.seek(begin) || !file_.read_exact(block.data(), n)) return -1;
    for (std::size_t i = n; i-- > 0;)
      if (block[i] == '\n') return begin + static_cast<std::int64_t>(i);
    end = begin;
  }
  return -1;
}

void LogText::rewind() {
  limit_ = length_;
  pos_ = 0;
}

void LogText::start_at(std::int64_t start) {
  drop_read_ahead();
  if (start < 0) start = 0;
  std::int64_t lf = start < length_ ? find_last_lf(start, length_) : -1;
  limit_ = lf >= 0 ? lf + 1 : start;
  pos_ = start;
  drop_buffer();
}

bool LogText::read_block(std::int64_t at) {
  if (at < 0 || at >= limit_ || !file_.is_open()) return false;
  const std::int64_t end = buf_start_ + static_cast<std::int64_t>(buf_len_);
  block_ = buf_len_ > 0 && at == end ? std::min(block_ * 2, kLargestBlock) : kFirstBlock;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block_), limit_ - at));
  buf_start_ = at;
  if (ahead_ && ahead_->wait_for(at, want)) {
    // The block read ahead is taken over with its marks; its buffers go
    // to the thread for the next one.
    std::swap(buf_, ahead_->buf);
    std::swap(buf_cap_, ahead_->cap);
    ends_.swap(ahead_->ends);
    anchors_.swap(ahead_->anchors);
    buf_len_ = static_cast<std::size_t>(ahead_->got);
    if (ahead_->texts != anchor_texts_) mark_block();
  } else {
    if (buf_cap_ < want) {
      buf_ = std::make_unique<char[]>(want + kReadPad);
      buf_cap_ = want;
      ends_.assign(want / 64 + 4, 0);
      anchors_.assign(want / 64 + 4, 0);
    }
    long n = file_.seek(at) ? file_.read(buf_.get(), want) : -1;
    buf_len_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (buf_len_ == 0) return false;
    mark_block();
  }
  read_next_ahead();
  return true;
}

void LogText::mark_block() {
  (anchor_texts_ ? *anchor_texts_ : kNoTexts).mark_block(buf_.get(), buf_len_, ends_.data(), anchors_.data());
}

void LogText::mark_anchors_of(const logparse::TextSet* texts) {
  if (texts == anchor_texts_) return;
  anchor_texts_ = texts;
  if (buf_len_ > 0) mark_block();
}

inline std::size_t LogText::plain_length(std::size_t off, std::size_t max) const {
  const std::uint64_t* const w = ends_.data() + off / 64;
  const std::size_t shift = off % 64;
  // The first two words without a branch, for the usual line: no mark in
  // the first counts as 64, which is not less than any place in the second.
  const std::size_t in_first = static_cast<std::size_t>(std::countr_zero(w[0] >> shift));
  const std::size_t in_second = 64 - shift + static_cast<std::size_t>(std::countr_zero(w[1]));
  std::size_t run = std::min(in_first, in_second);
  if (run >= 128 - shift)
    for (std::size_t k = 2; run < max && w[k - 1] == 0; ++k)
      run = k * 64 - shift + static_cast<std::size_t>(std::countr_zero(w[k]));
  return std::min(run, max);
}

inline void LogText::anchor_places(const char* at, std::size_t n, std::uint64_t (&places)[2]) const {
  const std::size_t off = static_cast<std::size_t>(at - buf_.get());
  const std::uint64_t* const w = anchors_.data() + off / 64;
  const unsigned shift = off % 64;
  // Place 0 of the line to bit 0; (x << 1) << (63 - shift) is x << (64 -
  // shift), also for a shift of 0.
  places[0] = w[0] >> shift | (w[1] << 1) << (63 - shift);
  places[1] = w[1] >> shift | (w[2] << 1) << (63 - shift);
  // A pair begins at each character but the last.
  const std::size_t pairs = n > 0 ? n - 1 : 0;
  if (pairs < 64) {
    places[0] &= (std::uint64_t{1} << pairs) - 1;
    places[1] = 0;
  } else {
    places[1] &= (std::uint64_t{1} << (pairs - 64)) - 1;
  }
}

int LogText::byte_at(std::int64_t at) {
  if (!fill(at)) return -1;
  return static_cast<unsigned char>(buf_[static_cast<std::size_t>(at - buf_start_)]);
}

bool LogText::read_piece(std::string& piece, std::size_t max) {
  piece.clear();
  std::int64_t p = pos_;
  for (;;) {
    if (!fill(p)) {
      // The limit or the end of the file before a line end: the line is
      // not finished; it is read by a later run.
      piece.clear();
      return false;
    }
    const std::size_t off = static_cast<std::size_t>(p - buf_start_);
    const char* const text = buf_.get() + off;
    const std::size_t avail = buf_len_ - off;
    // Plain text goes into the piece whole, up to a full piece.
    const std::size_t run = plain_run(text, std::min(avail, max - piece.size()));
    piece.append(text, run);
    p += static_cast<std::int64_t>(run);
    if (run == avail) continue;  // on in the next block
    const char c = text[run];
    if (c == '\n') {
      pos_ = p + 1;
      return true;
    }
    if (c == '\r' && (run + 1 < avail ? text[run + 1] == '\n' : byte_at(p + 1) == '\n')) {
      pos_ = p + 2;
      return true;
    }
    if (piece.size() >= max) {
      pos_ = p;
      return true;
    }
    // A CR on its own is text; a Ctrl-Z is skipped.
    ++p;
    if (c != kCtrlZ) piece += c;
  }
}

[[gnu::always_inline]] inline bool LogText::plain_piece(std::string_view& piece, std::size_t max) {
  if (!fill(pos_)) return false;
  const std::size_t off = static_cast<std::size_t>(pos_ - buf_start_);
  const char* const text = buf_.get() + off;
  const std::size_t avail = buf_len_ - off;
  const std::size_t run = plain_length(off, std::min(avail, max));
  // The line end (or, behind a full piece, whatever follows) must be in
  // the block as well.
  if (run >= avail) return false;
  std::size_t next = run;
  if (text[run] == '\n') {
    next = run + 1;
  } else if (text[run] == '\r') {
    if (run + 1 >= avail) return false;
    if (text[run + 1] == '\n') next = run + 2;
    else if (run < max) return false;  // a CR on its own inside the piece
  } else if (run < max) {
    return false;  // a Ctrl-Z
  }
  piece = std::string_view(text, run);
  pos_ += static_cast<std::int64_t>(next);
  return true;
}

bool LogText::read_plain_piece(std::string_view& piece, std::size_t max) { return plain_piece(piece, max); }

// ---- LogParser ----

namespace {

// The rule texts searched in each line, all at once.  The texts every kind
// looks for come first, at the same places for every kind; a kind with
// rules of its own that are read through the set adds them behind.
enum CommonText : unsigned { kTextDoorExit, kTextStars, kTextAttachList, kTextDashes, kCommonTexts };
#define TEV_COMMON_TEXTS "Exit to DOS at", "******", "Following message has", "------"

enum RemoteAccessText : unsigned {
  kRaNewUser = kCommonTexts,
  kRaShell,
  kRaUpload,
  kRaDownload,
  kRaOnline,
  kRaLostCarrier,
  kRaPosted,
  kRaReading,
};

const logparse::TextSet kCommonTextSet{TEV_COMMON_TEXTS};
const logparse::TextSet kRemoteAccessTexts{TEV_COMMON_TEXTS,  "Completed new-user procedure",
                                           "DOS shell",       "Upload [",
                                           "Download [",      "on-line at",
                                           "Lost carrier",    "posted in ",
                                           "Reading message area "};
#undef TEV_COMMON_TEXTS

const logparse::TextSet& rule_texts(unsigned kind) {
  return kind == kLogRemoteAccess ? kRemoteAccessTexts : kCommonTextSet;
}

}  // namespace

void LogParser::reset_values() {
  end_of_log = false;
  current_line = {};
  file_name.clear();
  user_name.clear();
  connect_speed = 0;
  msg_area = 0;
  ezy_pending_new_user = false;
  login_new_user = false;
  hold_position = -1;
  line_start_ = log.tell();
}

int LogParser::is_real_transfer() const {
  static constexpr std::string_view kNotFiles[] = {".MO",  ".TU",  ".WE",  ".TH",  ".FR",  ".SA",  ".SU",
                                                   ".PKT", ".REQ", ".TIC", ".FLO", ".REP", ".QWK", ".(I)"};
  std::string name = upper_text(file_name);
  for (std::string_view bad : kNotFiles)
    if (has(name, bad)) return 0;
  return 1;
}

int LogParser::is_caller_name() {
  StrUtil::trim_right(user_name);
  StrUtil::trim_left(user_name);
  if (user_name.empty()) return 0;
  // "ATDT" in any case, or "+++", without an upper-cased copy.
  const std::string_view n = user_name;
  for (std::size_t i = 0; i < n.size(); ++i) {
    if (i + 3 <= n.size() && n[i] == '+' && n[i + 1] == '+' && n[i + 2] == '+') return 0;
    if (i + 4 <= n.size() && upper(n[i]) == 'A' && upper(n[i + 1]) == 'T' && upper(n[i + 2]) == 'D' &&
        upper(n[i + 3]) == 'T')
      return 0;
  }
  return 1;
}

void LogParser::step_back() {
  log.seek(line_start_);
  end_of_log = false;
}

bool LogParser::next_line(std::string& line) {
  if (end_of_log || !log.read_piece(line, kLineMax)) {
    end_of_log = true;
    line.clear();
    return false;
  }
  // A piece holds no LF; a CR on its own ends the line here.
  if (std::size_t cr = line.find('\r'); cr != npos) line.resize(cr);
  return true;
}

bool LogParser::read_ahead(std::string& line) {
  if (next_line(line)) return true;
  if (hold_position < 0) hold_position = line_start_;
  return false;
}

static_assert(LogText::kReadPad >= 128 && LogParser::kLineMax <= 128, "a line is copied as two blocks of 64");

void LogParser::take_line(std::string_view text, bool padded) {
  slot_ ^= 1u;
  char* const to = lines_[slot_];
  const std::size_t n = std::min(text.size(), kLineSlot);
  if (padded) {
    // Whole blocks of constant size: a few moves instead of a call.
    std::memcpy(to, text.data(), 64);
    if (n > 64) std::memcpy(to + 64, text.data() + 64, 64);
  } else {
    std::memcpy(to, text.data(), n);
  }
  current_line = std::string_view(to, n);
}

void LogParser::replace_line(std::string_view text) {
  const std::size_t n = std::min(text.size(), kLineSlot);
  std::memmove(lines_[slot_], text.data(), n);
  current_line = std::string_view(lines_[slot_], n);
}

bool LogParser::read_main_line() {
  if (end_of_log) return false;
  line_start_ = log.tell();
  std::string_view plain;
  if (log.plain_piece(plain, kLineMax)) {
    // The usual line is trimmed where it lies in the block, which may be
    // read on behind it, and copied once.
    std::size_t b = 0, e = plain.size();
    while (b < e && is_blank(plain[b])) ++b;
    while (e > b && is_blank(plain[e - 1])) --e;
    plain = plain.substr(b, e - b);
    take_line(plain, true);
    log.anchor_places(plain.data(), plain.size(), places_);
    line_in_block_ = plain.data();
    return true;
  }
  if (!next_line(line_buf_)) return false;
  StrUtil::trim_right(line_buf_);
  StrUtil::trim_left(line_buf_);
  take_line(line_buf_, false);
  line_in_block_ = nullptr;
  return true;
}

LogEvent LogParser::parse_log_line() {
  LogEvent ev = parse_line();
  if (hold_position < 0) return ev;
  // The line waits for the rest of its lines: nothing of it counts now.
  end_of_log = true;
  return kEventNone;
}

LogEvent LogParser::parse_line() {
  const logparse::TextSet& texts = rule_texts(kind);
  // The blocks are marked for the texts as they are read.
  log.mark_anchors_of(&texts);
  if (!read_main_line()) return kEventNone;
  // The usual line is looked at only where its block's marks tell; its
  // bytes there were not just copied (a wide load of bytes just written
  // waits for the writes).
  if (line_in_block_) texts.find_at(std::string_view(line_in_block_, current_line.size()), places_, hits_);
  else texts.find(current_line, hits_);

  if (kind == kLogRemoteAccess) {
    // Every rule of the kind needs one of its texts: a line without any,
    // the most common, ends a call when it is empty and is nothing else.
    if (hits_.found == 0) return current_line.empty() ? kEventCallEnd : kEventNone;
    // A door: the exit line is the door's line; what the BBS writes behind
    // it is skipped.
    if (hits_.has(kTextDoorExit)) {
      std::string& next = line_buf_;
      if (read_ahead(next) && next.empty())
        for (int i = 0; i < 4 && read_ahead(next); ++i) {
        }
      return kEventDoor;
    }
  }
  if (current_line.empty() || hits_.has(kTextStars) || (kind == kLogProBoard && hits_.has(kTextDashes))) return kEventCallEnd;
  if (hits_.has(kTextAttachList)) {
    // The list of attached files is skipped up to its closing line, which
    // takes the place of the line.
    std::string next;
    bool found = false;
    while (read_ahead(next))
      if (has(next, "End of file attaches")) {
        found = true;
        break;
      }
    if (!found) return kEventNone;
    replace_line(next);
    texts.find(current_line, hits_);
  }
  return parse_kind();
}

LogEvent LogParser::parse_kind() {
  switch (kind) {
    case kLogRemoteAccess: return parse_remote_access();
    case kLogQuickBbs: return parse_quickbbs();
    case kLogSuperBbs: return parse_superbbs();
    case kLogProBoard: return parse_proboard();
    case kLogConcord: return parse_concord();
    case kLogDBridge: return parse_dbridge();
    case kLogFrontDoor:
    case kLogInterMail:
    case kLogMainDoor: return parse_frontdoor();
    case kLogBinkleyTerm:
    case kLogPortalOfPower:
    case kLogXenia:
    case kLogMcMail: return parse_binkley();
    case kLogSilverXpress: return parse_silver_xpress();
    case kLogBlueWave: return parse_bluewave();
    case kLogJcQwk: return parse_jcqwk();
    case kLogLora: return parse_lora();
    case kLogMaximus: return parse_maximus();
    case kLogOlms: return parse_olms();
    case kLogEzyCom: return parse_ezycom();
    case kLogTelegard: return parse_telegard();
    default: return kEventNone;
  }
}

// ---- value rules ----

bool LogParser::take_path(std::string_view text, bool filtered) {
  file_name = logparse::path_file_name(text);
  // What a damaged line leaves where the path should be is no file name.
  if (!dos::is_83_name(file_name)) return false;
  return !filtered || is_real_transfer();
}

bool LogParser::take_path_at(std::size_t pos, bool filtered) {
  if (pos == npos || pos > current_line.size()) {
    file_name.clear();
    return false;
  }
  return take_path(std::string_view(current_line).substr(pos), filtered);
}

// The path behind the first blank at or after `from`.
bool LogParser::take_path_after_blank(std::size_t from, bool filtered) {
  std::size_t blank = find_from(current_line, " ", from);
  return take_path_at(blank == npos ? npos : blank + 1, filtered);
}

// The user name ends at the character before the keyword and begins behind
// the last digit before it (the time of the log line).  A name that itself
// ends in digits ("Darkstar2000", "Agent 007") would come out empty that
// way: it then begins behind the time of the line (the first run of digits
// and colons that holds a colon), or at the start of a line without one.
bool LogParser::take_name_before(std::size_t keyword) {
  if (keyword == npos || keyword == 0 || keyword > current_line.size()) return false;
  const std::string_view l = current_line;
  std::size_t end = keyword - 1;
  std::size_t start = 0;
  for (std::size_t i = end; i-- > 0;)
    if (is_digit(l[i])) {
      start = i + 1;
      break;
    }
  if (l.substr(start, end - start).find_first_not_of(" \t") == npos) {
    start = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (!is_digit(l[i])) continue;
      std::size_t j = i;
      bool colon = false;
      for (; j < end && (is_digit(l[j]) || l[j] == ':'); ++j)
        if (l[j] == ':') colon = true;
      if (colon) {
        start = j;
        break;
      }
      i = j;
    }
  }
  user_name = current_line.substr(start, std::min(end - start, kUserNameMax));
  return true;
}

void LogParser::take_speed(std::size_t pos, std::string_view format) {
  long v = 0;
  logparse::scan_number(current_line, pos, format, v);
  connect_speed = clamp_speed(v);
}

void LogParser::take_area(std::size_t pos, std::string_view format) {
  long v = 0;
  logparse::scan_number(current_line, pos, format, v);
  msg_area = clamp_area(v);
}

// ---- the kinds ----

LogEvent LogParser::parse_remote_access() {
  // The texts were looked for when the line was read.
  const std::string_view l = current_line;
  if (hits_.has(kRaNewUser)) return kEventNewUser;
  if (hits_.has(kRaShell)) return kEventDoor;
  LogEvent transfer = kEventUpload;
  std::size_t t = hits_.pos(kRaUpload);
  if (t == npos) {
    transfer = kEventDownload;
    t = hits_.pos(kRaDownload);
  }
  if (t != npos) {
    std::size_t close = find_from(l, "] ", t);
    return take_path_at(close == npos ? npos : close + 2, false) ? transfer : kEventNone;
  }
  if (std::size_t o = hits_.pos(kRaOnline); o != npos) {
    if (!take_name_before(o)) return kEventNone;
    take_speed(o + 8, "at ");
    return kEventLogin;
  }
  if (hits_.has(kRaLostCarrier)) return kEventCarrierLost;
  if (std::size_t p = hits_.pos(kRaPosted); p != npos)
    if (std::size_t h = find_from(l, "#", p); h != npos) {
      take_area(h + 1, "");
      return kEventMsgPosted;
    }
  if (std::size_t r = hits_.pos(kRaReading); r != npos)
    if (std::size_t h = find_from(l, "#", r); h != npos) {
      take_area(h + 1, "");
      return kEventAreaRead;
    }
  return kEventNone;
}

LogEvent LogParser::parse_quickbbs() {
  const std::string_view l = current_line;
  if (has(l, "Name not in user")) return kEventNewUser;
  if (has(l, "Command Line") || has(l, "DOS Exit")) return kEventDoor;
  if (std::size_t d = find_text(l, "Download-"); d != npos)
    return take_path_at(d + 8 + 2, false) ? kEventDownload : kEventNone;
  if (std::size_t u = find_text(l, "Upload-"); u != npos)
    return take_path_at(u + 6 + 2, false) ? kEventUpload : kEventNone;
  if (std::size_t o = find_text(l, "on-line at "); o != npos) {
    if (!take_name_before(o)) return kEventNone;
    if (has(l, "locally") || has(l, "from console")) connect_speed = 0;
    else take_speed(o, "on-line at ");
    return kEventLogin;
  }
  if (has(l, "Lost carrier") || has(l, "ACF Terminate: Carrier Dropped"))
    return has(l, "Lost carrier in external program") ? kEventNone : kEventCarrierLost;
  if (std::size_t m = find_text(l, "entered in Msg Area #"); m != npos) {
    take_area(m + 20, "#");
    return kEventMsgPosted;
  }
  return kEventNone;
}

LogEvent LogParser::parse_superbbs() {
  const std::string_view l = current_line;
  if (has(l, "Newuser questions completed.")) return kEventNewUser;
  if (has(l, "Cmd line") || has(l, "at errorlevel")) return kEventDoor;
  if (std::size_t d = find_text(l, "Download-"); d != npos)
    return take_path_at(d + 8 + 2, false) ? kEventDownload : kEventNone;
  if (std::size_t u = find_text(l, "Upload-"); u != npos)
    return take_path_at(u + 6 + 2, false) ? kEventUpload : kEventNone;
  if (std::size_t o = find_text(l, "online"); o != npos) {
    std::size_t at = find_text(l, "online at");
    if (at == npos || !take_name_before(o)) return kEventNone;
    take_speed(at, "online at ");
    return kEventLogin;
  }
  if (has(l, "Carrier lost")) return kEventCarrierLost;
  if (std::size_t a = find_text(l, "entered (Area "); a != npos) {
    take_area(a + 8, "(Area ");
    return kEventMsgPosted;
  }
  return kEventNone;
}

LogEvent LogParser::parse_proboard() {
  const std::string_view l = current_line;
  if (has(l, "Creating new user")) return kEventNewUser;
  if (has(l, "DOS SHELL")) return kEventDoor;
  if (has(l, "Entered") && has(l, "PEX")) return kEventDoor;
  if (std::size_t d = find_text(l, "Download-"); d != npos)
    return take_path_after_blank(d + 8, false) ? kEventDownload : kEventNone;
  if (std::size_t u = find_text(l, "Upload-"); u != npos && !has(l, "(Personal)"))
    return take_path_after_blank(u + 6, false) ? kEventUpload : kEventNone;
  if (std::size_t c = find_text(l, "Incoming call at"); c != npos) take_speed(c, "Incoming call at ");
  // The name follows the colon.
  std::size_t colon = find_text(l, "User logged in: ");
  if (colon != npos) colon += 14;
  else if ((colon = find_text(l, "User not located : ")) != npos) colon += 17;
  if (colon != npos) {
    user_name = trimmed(std::string_view(l).substr(colon + 1)).substr(0, kUserNameMax);
    return kEventLogin;
  }
  if (has(l, "Carrier lost!") || has(l, "hung up")) return kEventCarrierLost;
  if (std::size_t a = find_text(l, "entered (Area "); a != npos) {
    take_area(a + 8, "(Area ");
    return kEventMsgPosted;
  }
  if (std::size_t a = find_text(l, "ead (area "); a != npos) {
    take_area(a + 4, "(area ");
    return kEventAreaRead;
  }
  return kEventNone;
}

LogEvent LogParser::parse_concord() {
  const std::string_view l = current_line;
  if (has(l, "New user")) return kEventNewUser;
  if (has(l, "Start exec")) return kEventDoor;
  if (std::size_t u = find_text(l, "Upload "); u != npos) return take_path_at(u + 7, false) ? kEventUpload : kEventNone;
  if (std::size_t d = find_text(l, "Download "); d != npos)
    return take_path_at(d + 9, false) ? kEventDownload : kEventNone;
  if (std::size_t o = find_text(l, "online at "); o != npos) {
    if (!take_name_before(o)) return kEventNone;
    take_speed(o, "online at ");
    return kEventLogin;
  }
  if (has(l, "User offline (No Carrier)")) return kEventCarrierLost;
  if (std::size_t m = find_text(l, "Message entered "); m != npos)
    if (std::size_t h = find_from(l, "#", m); h != npos) {
      take_area(h, "#");
      return kEventMsgPosted;
    }
  return parse_dbridge();
}

LogEvent LogParser::parse_dbridge() {
  const std::string_view l = current_line;
  std::size_t s = find_text(l, "-S:");
  if (s == npos || s + 4 > l.size()) return kEventNone;
  std::size_t end = find_from(l, ", ", s + 4);
  if (end == npos) return kEventNone;
  const std::string path(l.substr(s + 4, end - (s + 4)));
  // The line behind a transfer line belongs to it.
  std::string dropped;
  read_ahead(dropped);
  return take_path(path, true) ? kEventDownload : kEventNone;
}

LogEvent LogParser::parse_frontdoor() {
  std::string_view l = current_line;
  if (!has(l, "Sent ")) return kEventNone;
  l = l.substr(0, find_text(l, ';'));
  std::size_t s = find_text(l, "Sent ");
  if (s == npos) return kEventNone;
  std::size_t b = s + 4;
  while (b < l.size() && l[b] == ' ') ++b;
  std::string_view word = l.substr(b);
  word = word.substr(0, find_text(word, ' '));
  return take_path(word, true) ? kEventDownload : kEventNone;
}

LogEvent LogParser::parse_binkley() {
  std::string_view l = current_line;
  std::size_t s = find_text(l, " Sent");
  if (s == npos) return kEventNone;
  std::size_t b = find_from(l, " ", s + 5);
  if (b == npos) return kEventNone;
  while (b < l.size() && l[b] == ' ') ++b;
  std::string_view word = l.substr(b);
  word = word.substr(0, find_text(word, ' '));
  return take_path(word, true) ? kEventDownload : kEventNone;
}

LogEvent LogParser::parse_silver_xpress() {
  const std::string_view l = current_line;
  if (std::size_t a = find_text(l, "Area "); a != npos) {
    take_area(a + 5, "");
    return kEventAreaRead;
  }
  if (has(l, "NEW MSG"))
    if (std::size_t a = find_text(l, "AREA "); a != npos) {
      take_area(a + 5, "");
      return kEventMsgPosted;
    }
  return kEventNone;
}

LogEvent LogParser::parse_bluewave() {
  const std::string_view l = current_line;
  if (has(l, "BWRA Bundled"))
    if (std::size_t b = find_text(l, "Bundled "); b != npos)
      if (std::size_t k = find_from(l, "  [", b + 8); k != npos) {
        take_area(k + 2, "[");
        return kEventAreaRead;
      }
  if (std::size_t q = find_text(l, "BWQB Bundled "); q != npos) {
    std::size_t after = q + 13;
    long count = 0;
    logparse::scan_number(l, after, "", count);
    std::size_t m = find_from(l, "messages in area ", after);
    if (count <= 0 || m == npos) return kEventNone;
    std::string name = upper_text(trimmed(std::string_view(l).substr(m + 17)));
    replace_all(name, ' ', '_');
    if (name.empty()) return kEventNone;
    int n = find_area(
        areas,
        [](const std::string& a) {
          std::string f = upper_text(a);
          replace_all(f, ' ', '_');
          return f;
        },
        [&](const std::string& a) { return has(a, name); });
    if (n == 0) return kEventNone;
    msg_area = clamp_area(n);
    return kEventAreaRead;
  }
  if (has(l, "Bundled "))
    if (std::size_t m = find_text(l, "messages in area "); m != npos) {
      take_area(m + 17, "");
      return kEventAreaRead;
    }
  if (std::size_t n = find_text(l, "NEW message in area "); n != npos) {
    take_area(n + 15, "area ");
    return kEventMsgPosted;
  }
  return kEventNone;
}

LogEvent LogParser::parse_jcqwk() {
  const std::string_view l = current_line;
  if (std::size_t a = find_text(l, "Area "); a != npos) {
    take_area(a + 5, "");
    return kEventAreaRead;
  }
  if (has(l, "posted in "))
    if (std::size_t a = find_text(l, "area #"); a != npos) {
      take_area(a, "area #");
      return kEventMsgPosted;
    }
  return kEventNone;
}

LogEvent LogParser::parse_lora() {
  const std::string_view l = current_line;
  if (has(l, "isn't in user list")) return kEventNewUser;
  if (has(l, "External")) return kEventDoor;
  if (has(l, "UL-") || has(l, "Received")) {
    std::size_t u = find_text(l, "UL-");
    if (u == npos) return kEventNone;
    // A path with a drive comes behind the second colon of the line's rest
    // (the first is the time's).
    std::size_t c1 = find_from(l, ":", u);
    std::size_t c2 = c1 == npos ? npos : find_from(l, ":", c1 + 1);
    if (c2 != npos && take_path_at(c2 - 1, true)) return kEventUpload;
    return take_path_after_blank(u + 3, true) ? kEventUpload : kEventNone;
  }
  if (has(l, "DL-") || has(l, "Sending")) {
    std::size_t d = find_text(l, "DL-");
    if (d == npos) return kEventNone;
    return take_path_after_blank(d + 3, true) ? kEventDownload : kEventNone;
  }
  if (std::size_t c = find_text(l, "Connect "); c != npos) {
    if (has(l, " Local")) connect_speed = 0;
    else take_speed(c, "Connect ");
    // The caller's name comes on the "calling" line.
    std::string next, last;
    bool any = false;
    while (read_ahead(next)) {
      any = true;
      last = next;
      if (has(last, "calling")) break;
    }
    if (!any) return kEventNone;
    if (has(last, "(")) return kEventNone;
    std::size_t cut = find_text(last, " is calling");
    if (cut == npos) cut = find_text(last, " calling");
    if (cut != npos) {
      std::string head = last.substr(0, cut);
      std::size_t from;
      if (std::size_t lora = find_text(head, "LORA "); lora != npos) {
        from = lora + 4;
      } else {
        std::size_t b1 = find_text(head, ' ');
        from = b1 == npos ? npos : find_text(head, ' ', b1 + 1);
        if (from == npos) return kEventNone;
      }
      user_name = left_trimmed(std::string_view(head).substr(from)).substr(0, kUserNameMax);
      return kEventLogin;
    }
    return has(last, "Lost Carrier") || has(last, "Carrier lost") ? kEventCarrierLost : kEventNone;
  }
  if (has(l, "Lost Carrier") || has(l, "Carrier lost")) return kEventCarrierLost;
  if (std::size_t p = find_text(l, "posted in "); p != npos)
    if (std::size_t h = find_from(l, "#", p); h != npos) {
      take_area(h, "#");
      return kEventMsgPosted;
    }
  if (std::size_t w = find_text(l, "Writing Msg"); w != npos)
    if (std::size_t a = find_from(l, "area ", w); a != npos) {
      take_area(a, "area ");
      return kEventMsgPosted;
    }
  if (std::size_t m = find_text(l, "Message Area #"); m != npos) {
    take_area(m + 13, "#");
    return kEventAreaRead;
  }
  if (std::size_t m = find_text(l, "Message Area: "); m != npos) {
    take_area(m + 12, ": ");
    return kEventAreaRead;
  }
  return kEventNone;
}

LogEvent LogParser::parse_maximus() {
  const std::string_view l = current_line;
  if (has(l, "Application")) return kEventNewUser;
  if (has(l, "External program")) return kEventDoor;
  if (std::size_t u = find_text(l, "UL-"); u != npos) {
    // A message upload is followed by its "Msg to" line; that line is left
    // for the next parse.
    std::int64_t back = log.tell();
    std::string next;
    bool message = read_ahead(next) && has(next, "Msg to");
    log.seek(back);
    end_of_log = false;
    if (message) return kEventNone;
    return take_path_after_blank(u + 3, true) ? kEventUpload : kEventNone;
  }
  if (std::size_t d = find_text(l, "DL-"); d != npos)
    return take_path_after_blank(d + 3, true) ? kEventDownload : kEventNone;
  if (std::size_t c = find_text(l, " Caller at "); c != npos) {
    if (has(l, " Local")) connect_speed = 0;
    else take_speed(c + 1, "Caller at ");
    std::string next;
    if (!read_ahead(next)) return kEventNone;
    std::size_t m = find_text(next, "MAX ");
    if (m == npos) return kEventNone;
    if (std::size_t call = find_from(next, " calling", m + 3); call != npos) {
      user_name = left_trimmed(std::string_view(next).substr(m + 3, call - (m + 3))).substr(0, kUserNameMax);
      return kEventLogin;
    }
    return has(next, "Caller dropped carrier") ? kEventCarrierLost : kEventNone;
  }
  if (has(l, "Caller dropped carrier")) return kEventCarrierLost;
  if (std::size_t m = find_text(l, "Msg to "); m != npos)
    if (std::size_t a = find_from(l, "area ", m + 7); a != npos) {
      long v = 0;
      if (logparse::scan_number(l, a, "area ", v)) {
        msg_area = clamp_area(v);
        return kEventMsgPosted;
      }
      if (std::size_t comma = find_from(l, ", ", a); comma != npos) {
        std::string name = upper_text(left_trimmed(std::string_view(l).substr(a + 5, comma - (a + 5))));
        replace_all(name, '_', ' ');
        if (!name.empty()) {
          int n = find_area(
              areas,
              [](const std::string& s) {
                std::string f = s;
                replace_all(f, '_', ' ');
                return upper_text(f);
              },
              [&](const std::string& s) { return has(s, name); });
          if (n != 0) {
            msg_area = clamp_area(n);
            return kEventMsgPosted;
          }
        }
      }
    }
  if (std::size_t a = find_text(l, "Msg.area "); a != npos) {
    take_area(a, "Msg.area ");
    return kEventAreaRead;
  }
  if (has(l, "QWK msg to")) {
    std::size_t mark = l.find_last_of(" #");
    if (mark != npos && l[mark] == '#') {
      take_area(mark + 1, "");
      return kEventAreaRead;
    }
    return kEventNone;
  }
  return kEventNone;
}

LogEvent LogParser::parse_olms() {
  const std::string_view l = current_line;
  if (std::size_t p = find_text(l, "Packed"); p != npos)
    if (std::size_t a = find_from(l, "area ", p); a != npos) {
      take_area(a + 5, "");
      return kEventAreaRead;
    }
  if (std::size_t p = find_text(l, "Posted in "); p != npos) {
    take_area(p + 10, "");
    return kEventMsgPosted;
  }
  return kEventNone;
}

LogEvent LogParser::parse_ezycom() {
  const std::string_view l = current_line;
  if (has(l, "Shell :")) return kEventDoor;
  if (std::size_t u = find_text(l, "Upload ("); u != npos) {
    std::size_t close = find_from(l, ") ", u);
    return take_path_at(close == npos ? npos : close + 2, false) ? kEventUpload : kEventNone;
  }
  if (std::size_t d = find_text(l, "Download ["); d != npos) {
    std::size_t close = find_from(l, "] ", d);
    return take_path_at(close == npos ? npos : close + 2, false) ? kEventDownload : kEventNone;
  }
  if (std::size_t u = find_text(l, "User: "); u != npos) {
    if (ezy_pending_new_user && has(l, "NewUser:")) {
      ezy_pending_new_user = false;
      return kEventNewUser;
    }
    std::size_t from = u + 6;
    std::size_t at = find_from(l, " at ", from);
    if (at == npos) connect_speed = 0;
    else take_speed(at, " at ");
    std::string name = trimmed(std::string_view(l).substr(from, at == npos ? npos : at - from));
    if (name.empty()) return kEventNone;
    user_name = name.substr(0, kUserNameMax);
    return kEventLogin;
  }
  if (has(l, "Call") && has(l, "Terminated") && !has(l, "Call Terminated Normally")) return kEventCarrierLost;
  if (std::size_t m = find_text(l, "Message Posted in "); m != npos) {
    std::string name = trimmed(std::string_view(l).substr(m + 18));
    if (name.empty()) return kEventNone;
    int n = find_area(areas, [](const std::string& s) { return s; }, [&](const std::string& s) { return s == name; });
    if (n == 0) return kEventNone;
    msg_area = clamp_area(n);
    return kEventMsgPosted;
  }
  return kEventNone;
}

LogEvent LogParser::parse_telegard() {
  const std::string_view l = current_line;
  if (has(l, "Door ")) return kEventDoor;
  if (std::size_t u = find_text(l, "Upload "); u != npos && !has(l, "Upload error")) {
    std::size_t start = u + 7;
    std::size_t end = find_from(l, " ", start);
    if (end == npos) return kEventNone;
    return take_path(std::string_view(l).substr(start, end - start), false) ? kEventUpload : kEventNone;
  }
  if (std::size_t d = find_text(l, "ownload "); d != npos && !has(l, "ownload error")) {
    if (has(l, "totals:")) return kEventNone;
    // The name stands in quotes behind the blank: the first and the last
    // character before the next blank are dropped.
    std::size_t start = d + 7 + 2;
    std::size_t blank = find_from(l, " ", start);
    if (blank == npos || blank < start + 2) return kEventNone;
    return take_path(std::string_view(l).substr(start, blank - 1 - start), false) ? kEventDownload : kEventNone;
  }
  if (has(l, "Login")) {
    connect_speed = 0;
    if (std::size_t b = find_text(l, " bps"); b != npos) {
      std::size_t d = b;
      while (d > 0 && is_digit(l[d - 1])) --d;
      take_speed(d, "");
    }
    login_new_user = false;
    std::string next;
    bool found = false;
    while (read_ahead(next)) {
      if (has(next, "New User")) login_new_user = true;
      if (has(next, "-- ")) {
        found = true;
        break;
      }
    }
    if (!found) {
      login_new_user = false;
      return kEventNone;
    }
    std::size_t start = find_text(next, "-- ") + 3;
    if (start < next.size() && next[start] == '`') start += 3;
    if (start >= next.size()) {
      login_new_user = false;
      return kEventNone;
    }
    std::size_t end = find_text(next, '`', start);
    if (end == npos) end = find_text(next, " --", start);
    user_name = next.substr(start, end == npos ? npos : end - start).substr(0, kUserNameMax);
    return kEventLogin;
  }
  if (has(l, "Carrier Lost")) return kEventCarrierLost;
  std::string upper_line = upper_text(l);
  auto by_name = [&] {
    return find_area(areas, [](const std::string& s) { return upper_text(s); },
                     [&](const std::string& s) { return has(upper_line, s); });
  };
  if (has(l, "Read messages "))
    if (int n = by_name(); n != 0) {
      msg_area = clamp_area(n);
      return kEventAreaRead;
    }
  if (has(l, "posted on "))
    if (int n = by_name(); n != 0) {
      msg_area = clamp_area(n);
      return kEventMsgPosted;
    }
  return kEventNone;
}
