// The templates: a header file TEV.HDR expanded into the header lines of an
// area (the HEADERS task, written back through a FILES.BBS listing), and
// each of its lines expanded as a file line of the lists, with the
// description macros.
//
// Input: the text of TEV.HDR.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bbs_types.h"
#include "core/utility.h"
#include "fileareas/filearea.h"
#include "fileareas/listing_tasks.h"
#include "fuzz/fuzz_support.h"
#include "templates/headers.h"
#include "testing/fdb_fixtures.h"

namespace {

// The input reaches the macro expanders by two routes: as TEV.HDR under a strip-and-add pass over
// a fixed two-file listing, then line by line through two expanders called directly. One static
// Setup keeps the sandbox across inputs, so the files a run may change are written again at its
// start. The second route runs even when the listing cannot be opened or read.
constexpr std::string_view kListing =
    "FOO.ZIP   [03] A file with a description\r\n"
    "                 that goes on over two lines\r\n"
    "-------- Old header line --------\r\n"
    "BAR.TXT   [00] Text\r\n";

struct Setup {
  testing_support::FdbEnv env;
  Setup() {
    env.box.mkdir("FILES");
    env.box.write("FILES/FOO.ZIP", std::string(100, 'x'));
    env.box.write("FILES/BAR.TXT", "text\r\n");
    env.cfg.body.set_sysop_name("Sysop Name");
    env.cfg.body.set_bbs_name("The Fuzzed BBS");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  s.env.box.write("TEV/TEV.HDR", text);
  s.env.box.write("FILES/FILES.BBS", kListing);
  fuzz::remove_file(s.env.box, "TEV/TEV.L$G");
  reset_run_error_count();

  FileArea fa;
  fa.area.set_area_name("Fuzzed area");
  fa.area.set_storage_type(kFdbFilesBbs);
  fa.area.set_list_file("C:\\FILES\\FILES.BBS");
  fa.area.set_download_path("C:\\FILES\\");
  fa.area_number = 1;
  if (fa.open_area(kOpenRead)) {
    const std::int16_t r = fa.read_area();
    fa.close_area();
    // Only a listing that was read in full is written back, and it is closed before it is opened
    // again for rewriting.
    if (r == 0) {
      strip_headers(fa);
      add_headers(fa);
      if (fa.open_area(kOpenRewrite)) {
        fa.write_area();
        fa.close_area();
      }
    }
  }

  FileLineContext file;
  file.name = "FOO.ZIP";
  // The description mixes CR LF, a lone CR and a lone LF as line ends.
  file.description = "First line\r\nSecond line\rThird line\n/tbFourth";
  file.size = 123456;
  file.downloads = 7;
  HeaderTotals totals;
  totals.area_files = 2;
  totals.top_name = "FOO.ZIP";
  TEV_Headers headers(&fa.area, &totals);
  TEV_Allfiles line_macros;
  std::string out;
  std::size_t pos = 0;
  // The test is <= so that an empty last line counts too: "ab\n" gives "ab", then, with pos at 3,
  // an empty line. An empty input gives one empty line.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    headers.expand_macros(line, out);
    line_macros.set_file(file);
    line_macros.expand_macros(line, out);
    pos = end + 1;
  }
  fa.free_entries();
  return 0;
}
