/*
 * Checks FileUtil's bit, archive-name, archive-header, file-deleting and copying routines against
 * real files and hand-built archive bytes. The builders at the top make tiny ZIP, ARJ and RAR
 * images in memory. The fixture-based tests write their files through the sandbox with
 * host-relative names, call FileUtil with DOS paths on drive C:, and then look at the host side
 * again for contents, modes, links and leftovers. The fixture publishes its own configuration for
 * the run before a test and withdraws it afterwards, because delete_tree() takes the permitted
 * directory from the work path and the failure log lies in the system directory.
 */
#include "core/fileutil.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/utility.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Sandbox;

// Low byte first: 0x5455 gives the bytes 55 54. The braces build the string from two characters,
// so a zero byte is kept: le16(4) is 04 00 and still has length 2.
std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// The low word comes first, so 0xFFFFFFE2 gives E2 FF FF FF.
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16)); }

// A stored (uncompressed) ZIP archive.  `extra_id` is the id of the one
// extra-field header of the first central-directory entry (0: no extra
// field); `bad_size` replaces the compressed size of the first local header.
struct ZipSpec {
  // The two entries differ in size (5 and 6 bytes), and there are two of them so that a reader has
  // to step over more than one local header to reach the central directory.
  std::vector<std::pair<std::string, std::string>> files = {{"A.TXT", "hello"}, {"B.TXT", "world!"}};
  std::uint16_t extra_id = 0x0007;
  bool use_bad_size = false;
  // Has effect only together with use_bad_size, which lets 0 be a usable bad size too.
  std::uint32_t bad_size = 0;
};
// Local headers with their data go to `out` while the central directory grows in `central`, since
// its entries need the offsets of the local headers. With the default files the first local entry
// takes 30 + 5 + 5 = 40 bytes and the second 30 + 5 + 6 = 41, so the central directory starts at
// byte 81. The CRC fields are zero: the result suits routines that read headers, not an unpacker
// that verifies the data.
std::string zip_bytes(const ZipSpec& z) {
  std::string out, central;
  bool first = true;
  for (const auto& [name, data] : z.files) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    out += "PK\x03\x04" + le16(10) + le16(0) + le16(0) + le16(0) + le16(0) + le32(0);
    // Only the compressed size of the first local header is falsified; the uncompressed size here
    // and both sizes in the central directory stay true. A walk that steps from one local header
    // to the next by this field is what gets misled.
    out += le32(first && z.use_bad_size ? z.bad_size : size) + le32(size);
    out += le16(static_cast<std::uint16_t>(name.size())) + le16(0) + name + data;
    std::string extra;
    // One extra-field header: id, data length 4, four data bytes, 8 bytes in all. Only the first
    // entry gets it, and any nonzero id gives the same shape, so a stamped and an unstamped
    // archive differ in nothing but the id.
    if (first && z.extra_id) extra = le16(z.extra_id) + le16(4) + "AVAV";
    central += "PK\x01\x02" + le16(20) + le16(10) + le16(0) + le16(0) + le16(0) + le16(0) + le32(0);
    central += le32(size) + le32(size) + le16(static_cast<std::uint16_t>(name.size()));
    // Extra length at offset 30 of the entry, then comment length, disk number and the two
    // attribute fields, all zero. Together with the local header offset the fixed part is 46
    // bytes, after which the name and the extra field follow.
    central += le16(static_cast<std::uint16_t>(extra.size())) + le16(0) + le16(0) + le16(0) + le32(0);
    central += le32(offset) + name + extra;
    first = false;
  }
  // Must be taken before `central` is appended, because the end record stores where the directory
  // starts.
  const std::uint32_t cd_at = static_cast<std::uint32_t>(out.size());
  out += central;
  // The end record is 22 bytes; its two counts are the entries on this disk and in total, which
  // are equal for a single-disk archive.
  out += "PK\x05\x06" + le16(0) + le16(0) + le16(static_cast<std::uint16_t>(z.files.size()));
  out += le16(static_cast<std::uint16_t>(z.files.size())) + le32(static_cast<std::uint32_t>(central.size()));
  out += le32(cd_at) + le16(0);
  return out;
}

// Main header of an ARJ archive with the given flags byte.
std::string arj_bytes(std::uint8_t flags) {
  // The flags byte ends up at offset 8: two bytes of signature, two of header size and the four
  // bytes below come before it.
  std::string s = "\x60\xEA";
  s += le16(30);
  // The explicit length 4 is needed because the last byte is zero; without it the string would end
  // after three bytes and the flags would move to offset 7.
  s += std::string("\x1E\x0B\x01\x00", 4);  // header size, version, min version, host OS
  s += static_cast<char>(flags);
  s += std::string(40, '\0');
  return s;
}

// Marker block and archive header of a RAR archive with the given flags.
std::string rar_bytes(std::uint16_t flags) {
  // The marker's length 7 is given because its last byte is zero. After it come a checksum, the
  // block type 0x73 and the flags, which therefore start at offset 10. The header size 13 counts
  // from the checksum: 2 + 1 + 2 + 2 + 6 zero bytes.
  return std::string("Rar!\x1A\x07\x00", 7) + le16(0x1234) + "\x73" + le16(flags) + le16(13) + std::string(6, '\0');
}

// A drive C: in a scratch directory with a run configuration whose system
// directory is C:\SYS\ and whose work directory is C:\WORK\.
class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sb.mkdir("SYS");
    sb.mkdir("WORK");
    cfg.body.set_system_path("C:\\SYS\\");
    cfg.body.set_work_path("C:\\WORK\\");
    cfg.body.set_log_file("C:\\SYS\\TEV.LOG");
    // The address of the fixture's member is handed over, so `cfg` must outlive its use as the run
    // configuration; TearDown() ends that use.
    set_run_config(&cfg);
    // The error count belongs to the run and not to a Utility, so it would carry over from an
    // earlier test and spoil a check on an exact total.
    reset_run_error_count();
  }
  // Google Test calls this before it destroys the fixture, so the run configuration never points
  // at a dead `cfg`.
  void TearDown() override { set_run_config(nullptr); }

  // The log gathers the messages of a whole test, so callers search it for a text instead of
  // comparing all of it.
  std::string errors_tev() const { return sb.read("SYS/ERRORS.TEV"); }
  // Names in a host directory, sorted.
  std::vector<std::string> listing(const std::string& rel) const {
    // A directory iterator gives no fixed order, hence the sort. Subdirectories and dot files are
    // listed too, so comparing with an exact list also reveals temporary files that were left
    // behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sb.host(rel))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Google Test makes a new fixture object for each test, so files and configuration changes do
  // not pass from one test to the next through these members.
  Sandbox sb{'C'};
  Config cfg;
};

// The word is carried from step to step, so the order matters: 0x00F0 ^ 0x0FF0 = 0x0F00, then |
// 0x0001 = 0x0F01, then & ~0x0100 = 0x0E01. In that last value 0x0800 is set and 0x0100 is not.
TEST(FileUtilBits, OperationsOnWordsAndFlags) {
  std::uint16_t w = 0x00F0;
  EXPECT_EQ(FileUtil::toggle_bits(w, 0x0FF0), 0x0F00);
  EXPECT_EQ(w, 0x0F00);
  FileUtil::set_bit(w, 0x0001);
  EXPECT_EQ(w, 0x0F01);
  EXPECT_EQ(FileUtil::clear_bit(w, 0x0100), 0x0E01);
  EXPECT_EQ(FileUtil::clear_bit(w, 0x0100), 0x0E01);  // a clear bit stays clear
  EXPECT_EQ(FileUtil::test_bit(w, 0x0800), 1);
  EXPECT_EQ(FileUtil::test_bit(w, 0x0100), 0);

  std::int16_t flag = 0;
  FileUtil::toggle_flag(flag);
  EXPECT_EQ(flag, 1);
  // Any nonzero flag counts as set and goes to 0; merely flipping the lowest bit would not pass
  // here.
  flag = -5;
  FileUtil::toggle_flag(flag);
  EXPECT_EQ(flag, 0);
}

// Besides the ten kinds in mixed case, the rows cover a directory with an archive extension (it
// must not count) and .ZIPX, which only begins like a known extension.
TEST(FileUtilNames, ArchiveTypeByExtension) {
  const struct {
    const char* path;
    int type;
  } cases[] = {
      {"D:\\FILES\\DEMO.zip", kArcZIP}, {"DEMO.ARC", kArcARC}, {"X.Arj", kArcARJ},    {"X.HAP", kArcHAP},
      {"X.LZH", kArcLZH},               {"X.PAK", kArcPAK},    {"X.SQZ", kArcSQZ},    {"X.ZOO", kArcZOO},
      {"X.UC2", kArcUC2},               {"X.rar", kArcRAR},    {"README", kArcNone},  {"SETUP.EXE", kArcNone},
      {"D:\\LOG.ZIP\\X", kArcNone},     {"X.ZIPX", kArcNone},  {"", kArcNone},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUtil::archive_type_of(c.path), c.type) << c.path;
}

TEST(FileUtilNames, ExtensionChangesTouchTheLastComponentOnly) {
  const struct {
    const char* path;
    int type;
    const char* set_ext;   // set_archive_ext
    const char* name_for;  // archive_name_for
  } cases[] = {
      {"D:\\FILES\\DEMO.LZH", kArcZIP, "D:\\FILES\\DEMO.ZIP", "D:\\FILES\\DEMO.ZIP"},
      {"D:\\FILES\\DEMO.LZH", 12, "D:\\FILES\\DEMO.LZH", "D:\\FILES\\DEMO"},
      {"D:\\FILES\\DEMO.LZH", kArcNone, "D:\\FILES\\DEMO.LZH", "D:\\FILES\\DEMO"},
      {"D:\\LOGS\\AB010299", kArcARJ, "D:\\LOGS\\AB010299.ARJ", "D:\\LOGS\\AB010299.ARJ"},
      {"LOG.TXT", kArcZIP, "LOG.ZIP", "LOG.ZIP"},
      {"D:\\LOG.DIR\\X", kArcZIP, "D:\\LOG.DIR\\X.ZIP", "D:\\LOG.DIR\\X.ZIP"},
      {"D:/LOG.DIR/X.OLD", kArcRAR, "D:/LOG.DIR/X.RAR", "D:/LOG.DIR/X.RAR"},
      {"D:X", kArcUC2, "D:X.UC2", "D:X.UC2"},
  };
  for (const auto& c : cases) {
    // set_archive_ext() edits its argument in place, so it works on a copy and `c.path` stays fit
    // for the second call and the messages.
    std::string p = c.path;
    FileUtil::set_archive_ext(p, c.type);
    EXPECT_EQ(p, c.set_ext) << c.path << " type " << c.type;
    EXPECT_EQ(FileUtil::archive_name_for(c.path, c.type), c.name_for) << c.path << " type " << c.type;
  }
}

// ARJ flags 0x02 and 0x40 each count as a stamp, as does RAR flag 0x20. The PLAIN rows set other
// bits, so a test for "any flag" would fail, and the SHORT rows end before the field that decides.
TEST_F(FileUtilTest, AuthenticityStampOfArjRarAndZip) {
  ZipSpec plain;
  // Has an extra field of the same length as the stamped archive under another id, so the mere
  // presence of an extra field must not be enough.
  plain.extra_id = 0x5455;
  ZipSpec no_extra;
  no_extra.extra_id = 0;
  const struct {
    const char* name;
    std::string bytes;
    int secure;
  } cases[] = {
      {"S1.ARJ", arj_bytes(0x02), 1},
      {"S2.ARJ", arj_bytes(0x40), 1},
      {"PLAIN.ARJ", arj_bytes(0x04 | 0x01), 0},
      {"SHORT.ARJ", "\x60\xEA", 0},  // no flags byte at all
      {"S.RAR", rar_bytes(0x20), 1},
      {"PLAIN.RAR", rar_bytes(0x01 | 0x08), 0},
      {"SHORT.RAR", "Rar!\x1A\x07", 0},
      {"AV.ZIP", zip_bytes(ZipSpec{}), 1},
      {"PLAIN.ZIP", zip_bytes(plain), 0},
      {"NOEXTRA.ZIP", zip_bytes(no_extra), 0},
      {"SHORT.ZIP", "PK", 0},
      {"EMPTY.BIN", "", 0},
      {"OTHER.BIN", std::string(200, 'x'), 0},
  };
  for (const auto& c : cases) {
    sb.write(std::string("ARC/") + c.name, c.bytes);
    EXPECT_EQ(FileUtil::is_secure_archive(std::string("C:\\ARC\\") + c.name), c.secure) << c.name;
  }
  EXPECT_EQ(FileUtil::is_secure_archive("C:\\ARC\\MISSING.ZIP"), 0);
  EXPECT_EQ(FileUtil::zip_has_av("C:\\ARC\\MISSING.ZIP"), 0);
}

// The archives here carry the stamp, as ZipSpec's default id is 0x0007. An undamaged one would
// answer 1, so a 0 shows that the damage stopped the walk.
TEST_F(FileUtilTest, ZipWalkEndsOnBadSizes) {
  // A compressed size that points past the end, one that would wrap a 32-bit
  // position back to the start of the header, and the largest one: each ends
  // the walk with 0 instead of reading garbage or walking in circles.
  for (std::uint32_t bad : {1000u, 0xFFFFFFE2u, 0xFFFFFFFFu}) {
    ZipSpec z;
    z.use_bad_size = true;
    z.bad_size = bad;
    sb.write("ARC/BAD.ZIP", zip_bytes(z));
    EXPECT_EQ(FileUtil::zip_has_av("C:\\ARC\\BAD.ZIP"), 0) << bad;
  }
  // A central-directory header cut short.
  std::string cut = zip_bytes(ZipSpec{});
  // Keeps 20 bytes of the first central entry. The signature is still found, but the name and
  // extra lengths at offsets 28 and 30 are gone.
  cut.resize(cut.find("PK\x01\x02") + 20);
  sb.write("ARC/CUT.ZIP", cut);
  EXPECT_EQ(FileUtil::zip_has_av("C:\\ARC\\CUT.ZIP"), 0);
}

TEST_F(FileUtilTest, ZipMadeByZipHasNoStamp) {
  if (access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/zip";
  // 3000 equal characters shrink when packed, so the compressed and uncompressed sizes differ,
  // unlike in zip_bytes(). Stepping by the wrong one would miss the next header.
  sb.write("ARC/IN/README.TXT", std::string(3000, 'r'));
  sb.write("ARC/IN/FILE_ID.DIZ", "A demo");
  const std::string cmd = "cd '" + sb.host("ARC/IN") + "' && /usr/bin/zip -q ../REAL.ZIP README.TXT FILE_ID.DIZ";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(FileUtil::is_secure_archive("C:\\ARC\\REAL.ZIP"), 0);

  // The same archive with the first central entry's extra field starting
  // with the authenticity header is stamped.
  std::string bytes = sb.read("ARC/REAL.ZIP");
  const std::size_t cd = bytes.find("PK\x01\x02");
  ASSERT_NE(cd, std::string::npos);
  // Name length at offset 28 and extra length at offset 30 of the entry, low byte first. The casts
  // keep a byte of 0x80 or more from being sign-extended and ruining the sum.
  const std::size_t name_len = static_cast<unsigned char>(bytes[cd + 28]) | (static_cast<unsigned char>(bytes[cd + 29]) << 8);
  const std::size_t extra_len = static_cast<unsigned char>(bytes[cd + 30]) | (static_cast<unsigned char>(bytes[cd + 31]) << 8);
  // The patch below overwrites the id of an existing extra header, so there has to be one; a
  // header is at least 4 bytes, id and length.
  ASSERT_GE(extra_len, 4u);
  // The extra field follows the 46 fixed bytes and the name: README.TXT has 10 characters, which
  // gives cd + 56. Only the id changes, so the lengths and offsets in the archive stay valid.
  bytes[cd + 46 + name_len] = 0x07;
  bytes[cd + 46 + name_len + 1] = 0x00;
  sb.write("ARC/REAL.ZIP", bytes);
  EXPECT_EQ(FileUtil::is_secure_archive("C:\\ARC\\REAL.ZIP"), 1);
}

// The multi-volume bit is 0x04 for ARJ and 0x01 for RAR. The ONE files set a stamp bit instead, to
// keep the two questions apart, and VOL.ZIP holds a multi-volume ARJ header to show that the path
// picks the format before the content is read.
TEST_F(FileUtilTest, MultiVolumeArjAndRar) {
  sb.write("ARC/VOL.ARJ", arj_bytes(0x04));
  sb.write("ARC/ONE.ARJ", arj_bytes(0x40));
  sb.write("ARC/VOL.RAR", rar_bytes(0x01));
  sb.write("ARC/ONE.RAR", rar_bytes(0x20));
  sb.write("ARC/SHORT.RAR", "Rar!");
  sb.write("ARC/VOL.ZIP", arj_bytes(0x04));
  const struct {
    const char* path;
    int multi;
  } cases[] = {
      {"C:\\ARC\\VOL.ARJ", 1},   {"C:\\ARC\\ONE.ARJ", 0},     {"C:\\ARC\\VOL.RAR", 1},
      {"C:\\ARC\\ONE.RAR", 0},   {"C:\\ARC\\SHORT.RAR", 0},   {"C:\\ARC\\VOL.ZIP", 0},
      {"C:\\ARC\\vol.arj", 0},  // the extension test is in upper case only
      {"C:\\ARC\\NONE.ARJ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUtil::is_multivolume_archive(c.path), c.multi) << c.path;
}

TEST_F(FileUtilTest, FreeSpaceOfTheDrive) {
  EXPECT_EQ(FileUtil::enough_free_space(0, "C:\\WORK\\"), 1);
  EXPECT_EQ(FileUtil::enough_free_space(0, "Q:\\NOWHERE\\"), 0);  // unmapped drive
  const std::int64_t free = dos::free_space("C:\\");
  ASSERT_GT(free, 0);
  // The comparison can only be made on a disk with that much room; on a smaller one this part is
  // passed over.
  if (free > 0xFFFFFFFFLL) {
    // More than 4 GB free: the count must not wrap around 32 bits.
    EXPECT_EQ(FileUtil::enough_free_space(0xFFFFFFFFu, "C:\\"), 1);
  }
  // A path without drive means the current drive.
  ASSERT_TRUE(dos::change_drive('C'));
  EXPECT_EQ(FileUtil::enough_free_space(0, "FILES"), 1);
  EXPECT_EQ(FileUtil::enough_free_space(0, ""), 1);
}

// The tree mixes what makes deletion hard: dot files, long names, a read-only file, a directory
// without write permission and links that lead out. The refused calls come first, while there is
// still something to lose, then a nested directory, then the whole tree.
TEST_F(FileUtilTest, DeleteTreeEmptiesTheUnpackDirectoryOnly) {
  sb.write("OUTSIDE/KEEP.TXT", "keep");
  sb.mkdir("OUTSIDE/SUB");
  sb.write("OUTSIDE/SUB/DEEP.TXT", "deep");
  sb.write("WORK/TMPDIR.TEV/A.TXT", "a");
  sb.write("WORK/TMPDIR.TEV/.hidden", "h");
  sb.write("WORK/TMPDIR.TEV/long file name.text", "l");
  sb.write("WORK/TMPDIR.TEV/RO.TXT", "r");
  chmod(sb.host("WORK/TMPDIR.TEV/RO.TXT").c_str(), 0444);
  sb.write("WORK/TMPDIR.TEV/SUB/B.TXT", "b");
  sb.write("WORK/TMPDIR.TEV/SUB/TMPDIR.TEV/C.TXT", "c");
  sb.mkdir("WORK/TMPDIR.TEV/LOCKED");
  sb.write("WORK/TMPDIR.TEV/LOCKED/D.TXT", "d");
  // Without write permission on the directory its entries cannot be unlinked by an ordinary user,
  // so the mode has to be changed before D.TXT can go.
  chmod(sb.host("WORK/TMPDIR.TEV/LOCKED").c_str(), 0500);
  fs::create_symlink(sb.host("OUTSIDE/KEEP.TXT"), sb.host("WORK/TMPDIR.TEV/FILELINK"));
  fs::create_directory_symlink(sb.host("OUTSIDE"), sb.host("WORK/TMPDIR.TEV/DIRLINK"));
  fs::create_directory_symlink(sb.host("OUTSIDE"), sb.host("WORK/TMPDIR.TEV/SUB/DIRLINK"));
  // Read-only on purpose: if the deletion changed modes through FILELINK to get rid of it, the
  // mode check at the end would notice.
  chmod(sb.host("OUTSIDE/KEEP.TXT").c_str(), 0444);

  // Anything but the unpacking directory (or a directory inside it) is
  // refused and left alone.
  for (const char* refused : {"C:\\WORK", "C:\\WORK\\", "C:\\OUTSIDE", "C:\\", "C:\\WORK\\TMPDIR.TEV\\DIRLINK",
                              "C:\\WORK\\TMPDIR.TEV\\SUB\\DIRLINK", "C:\\WORK\\NOSUCH", "Q:\\TMPDIR.TEV"})
    EXPECT_EQ(FileUtil::delete_tree(refused), 0) << refused;
  EXPECT_TRUE(sb.exists("WORK/TMPDIR.TEV/A.TXT"));
  EXPECT_TRUE(sb.exists("OUTSIDE/SUB/DEEP.TXT"));

  // A nested unpacking level is a directory inside it.
  EXPECT_EQ(FileUtil::delete_tree("C:\\WORK\\TMPDIR.TEV\\SUB\\TMPDIR.TEV"), 1);
  EXPECT_FALSE(sb.exists("WORK/TMPDIR.TEV/SUB/TMPDIR.TEV/C.TXT"));
  EXPECT_TRUE(sb.exists("WORK/TMPDIR.TEV/SUB/TMPDIR.TEV"));

  EXPECT_EQ(FileUtil::delete_tree("c:\\work\\tmpdir.tev"), 1);
  EXPECT_TRUE(listing("WORK/TMPDIR.TEV").empty());
  EXPECT_EQ(listing("WORK"), std::vector<std::string>{"TMPDIR.TEV"});
  EXPECT_EQ(sb.read("OUTSIDE/KEEP.TXT"), "keep");
  EXPECT_EQ(sb.read("OUTSIDE/SUB/DEEP.TXT"), "deep");
  struct stat st;
  ASSERT_EQ(stat(sb.host("OUTSIDE/KEEP.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);  // a link's target keeps its mode
  chmod(sb.host("OUTSIDE/KEEP.TXT").c_str(), 0644);
}

// The path is exactly the permitted one, yet it is a link to another directory. Comparing names
// alone would empty OUTSIDE.
TEST_F(FileUtilTest, DeleteTreeRefusesALinkedUnpackDirectory) {
  sb.write("OUTSIDE/KEEP.TXT", "keep");
  fs::create_directory_symlink(sb.host("OUTSIDE"), sb.host("WORK/TMPDIR.TEV"));
  EXPECT_EQ(FileUtil::delete_tree("C:\\WORK\\TMPDIR.TEV"), 0);
  EXPECT_EQ(sb.read("OUTSIDE/KEEP.TXT"), "keep");

  set_run_config(nullptr);  // no configuration, no work path
  EXPECT_EQ(FileUtil::delete_tree("C:\\OUTSIDE"), 0);
  EXPECT_TRUE(sb.exists("OUTSIDE/KEEP.TXT"));
}

// Matching ignores case (b.bak), a read-only file goes too, and a matching link is removed while
// its target stays.
TEST_F(FileUtilTest, DeleteMatchingRemovesMatchesOnly) {
  sb.write("FILES/A.BAK", "a");
  sb.write("FILES/b.bak", "b");
  sb.write("FILES/RO.BAK", "r");
  chmod(sb.host("FILES/RO.BAK").c_str(), 0444);
  sb.write("FILES/A.TXT", "t");
  sb.write("FILES/SUB.BAK/X.TXT", "x");  // a directory is not a file
  sb.write("OUTSIDE/T.TXT", "target");
  fs::create_symlink(sb.host("OUTSIDE/T.TXT"), sb.host("FILES/L.BAK"));

  FileUtil::delete_matching("C:\\FILES\\*.BAK");
  EXPECT_EQ(listing("FILES"), (std::vector<std::string>{"A.TXT", "SUB.BAK"}));
  EXPECT_EQ(sb.read("OUTSIDE/T.TXT"), "target");
  FileUtil::delete_matching("C:\\NOSUCH\\*.*");  // nothing to do
}

// Only the file name of a match is used for deleting: the list names C:\OTHER\ADS.TXT, and it is
// ADS.TXT in the current directory that disappears. KEEP.TXT would be lost if the line beginning
// with ';' were taken as a pattern.
TEST_F(FileUtilTest, TrashListDeletesInTheCurrentDirectory) {
  sb.write("TMP/X.NFO", "x");
  sb.write("TMP/Y.NFO", "y");
  sb.write("TMP/KEEP.TXT", "k");
  sb.write("TMP/ADS.TXT", "a");
  sb.write("TMP/LAST.TMP", "l");
  sb.write("OTHER/ADS.TXT", "other");
  sb.write("SYS/TRASH.CTL",
           "; *.TXT is only a comment\r\n"
           "  *.NFO  \r\n"
           "\r\n"
           "   \r\n"
           "C:\\OTHER\\ADS.TXT\r\n"  // a name found elsewhere goes here
           "NOSUCH.*\n"
           "LAST.TMP");  // the last line has no line end
  ASSERT_TRUE(dos::change_drive('C'));
  ASSERT_TRUE(dos::change_dir("C:\\TMP"));
  FileUtil::apply_file_list("C:\\SYS\\TRASH.CTL", 1);
  EXPECT_EQ(listing("TMP"), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(sb.read("OTHER/ADS.TXT"), "other");

  FileUtil::apply_file_list("C:\\SYS\\MISSING.CTL", 1);  // no list, nothing happens
  EXPECT_EQ(listing("TMP"), std::vector<std::string>{"KEEP.TXT"});
}

TEST_F(FileUtilTest, AddListCopiesIntoTheCurrentDirectory) {
  sb.write("ADD/BBS.AD", "advert");
  sb.write("ADD/README.TXT", "read me");
  sb.write("ADD/SKIP.DOC", "no");
  // DOS times count seconds in steps of two, so an even number is chosen that survives the round
  // trip.
  ASSERT_TRUE(dos::set_file_time("C:\\ADD\\BBS.AD", dos::dos_date({1996, 3, 4}), dos::dos_time({1996, 3, 4, 5, 6, 8})));
  sb.write("TMP/FILE_ID.DIZ", "the description");
  sb.write("SYS/ADD.CTL", "C:\\ADD\\BBS.AD\r\nC:\\ADD\\*.TXT\r\nFILE_ID.DIZ\r\n");
  ASSERT_TRUE(dos::change_drive('C'));
  ASSERT_TRUE(dos::change_dir("C:\\TMP"));
  FileUtil::apply_file_list("C:\\SYS\\ADD.CTL", 0);
  EXPECT_EQ(listing("TMP"), (std::vector<std::string>{"BBS.AD", "FILE_ID.DIZ", "README.TXT"}));
  EXPECT_EQ(sb.read("TMP/BBS.AD"), "advert");
  EXPECT_EQ(sb.read("TMP/README.TXT"), "read me");
  std::uint16_t d = 0, t = 0;
  ASSERT_TRUE(dos::get_file_time("C:\\TMP\\BBS.AD", d, t));
  EXPECT_EQ(d, dos::dos_date({1996, 3, 4}));
  EXPECT_EQ(t, dos::dos_time({1996, 3, 4, 5, 6, 8}));
  // A name of the current directory would be copied onto itself: refused,
  // and the file is whole.
  EXPECT_EQ(sb.read("TMP/FILE_ID.DIZ"), "the description");
  EXPECT_NE(errors_tev().find("FILE_ID.DIZ"), std::string::npos);
}

TEST_F(FileUtilTest, CopyReplacesTargetAndKeepsDateAndTime) {
  std::string big(10000, '\0');
  // The factor 7 is odd, so 256 steps in a row run through all byte values, including zero (i = 73
  // gives 512, low byte 0). A copy that stops at or converts some character would differ.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 1);
  sb.write("DATA/SRC.BIN", big);
  sb.write("DATA/DST.BIN", "old target");
  const std::uint16_t date = dos::dos_date({1995, 6, 15}), time = dos::dos_time({1995, 6, 15, 12, 34, 56});
  ASSERT_TRUE(dos::set_file_time("C:\\DATA\\SRC.BIN", date, time));

  Utility u;
  EXPECT_EQ(FileUtil::copyfile("C:\\DATA\\SRC.BIN", "C:\\DATA\\DST.BIN", &u), 1);
  EXPECT_EQ(sb.read("DATA/DST.BIN"), big);
  std::uint16_t d = 0, t = 0;
  ASSERT_TRUE(dos::get_file_time("C:\\DATA\\DST.BIN", d, t));
  EXPECT_EQ(d, date);
  EXPECT_EQ(t, time);
  EXPECT_EQ(FileUtil::copyfile("C:\\DATA\\SRC.BIN", "C:\\DATA\\NEW.BIN", &u), 1);
  EXPECT_EQ(sb.read("DATA/NEW.BIN"), big);
  sb.write("DATA/EMPTY.BIN", "");
  // NEW.BIN holds 10000 bytes at this point, so an empty source must really replace the target and
  // not leave the old contents.
  EXPECT_EQ(FileUtil::copyfile("C:\\DATA\\EMPTY.BIN", "C:\\DATA\\NEW.BIN", &u), 1);
  EXPECT_EQ(sb.read("DATA/NEW.BIN"), "");
  EXPECT_EQ(u.errors, 0);
  EXPECT_EQ(listing("DATA"), (std::vector<std::string>{"DST.BIN", "EMPTY.BIN", "NEW.BIN", "SRC.BIN"}));
}

// Replacing a target by a rename gives its name a new file. That would turn the symbolic link into
// a plain file and leave H2.TXT with the old bytes, so both links are checked along with the
// contents.
TEST_F(FileUtilTest, CopyOntoALinkedTargetKeepsTheLinksAndTheMode) {
  // The target is a symbolic link to a file in another directory, whose
  // mode is its own; a second target has another hard link.
  sb.write("DATA/SRC.TXT", "new bytes");
  sb.write("REAL/T.TXT", "old target");
  chmod(sb.host("REAL/T.TXT").c_str(), 0640);
  // The link text is relative and so resolves from DATA, the directory of the link, not from the
  // current directory.
  std::filesystem::create_symlink("../REAL/T.TXT", sb.host("DATA/T.TXT"));
  sb.write("DATA/H.TXT", "old hard-linked target");
  ASSERT_EQ(link(sb.host("DATA/H.TXT").c_str(), sb.host("REAL/H2.TXT").c_str()), 0);

  Utility u;
  EXPECT_EQ(FileUtil::copyfile("C:\\DATA\\SRC.TXT", "C:\\DATA\\T.TXT", &u), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(sb.host("DATA/T.TXT")));
  EXPECT_EQ(sb.read("REAL/T.TXT"), "new bytes");
  struct stat st {};
  ASSERT_EQ(stat(sb.host("REAL/T.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  EXPECT_EQ(FileUtil::copyfile("C:\\DATA\\SRC.TXT", "C:\\DATA\\H.TXT", &u), 1);
  EXPECT_EQ(sb.read("REAL/H2.TXT"), "new bytes");
  EXPECT_EQ(std::filesystem::hard_link_count(sb.host("DATA/H.TXT")), 2u);
  EXPECT_EQ(u.errors, 0);
  EXPECT_EQ(listing("DATA"), (std::vector<std::string>{"H.TXT", "SRC.TXT", "T.TXT"}));
  EXPECT_EQ(listing("REAL"), (std::vector<std::string>{"H2.TXT", "T.TXT"}));
}

// One row for each way a copy is refused before any data moves: a missing or unusable source, a
// target that cannot be opened, and source and target being one file, told by another letter case
// or by a hard link.
TEST_F(FileUtilTest, CopyFailuresKeepTheTargetAndAreLogged) {
  sb.write("DATA/A.TXT", "source");
  sb.write("DATA/T.TXT", "old target");
  sb.write("DATA/RO.TXT", "read-only target");
  chmod(sb.host("DATA/RO.TXT").c_str(), 0444);
  ASSERT_EQ(link(sb.host("DATA/A.TXT").c_str(), sb.host("DATA/HARD.TXT").c_str()), 0);

  const struct {
    const char* source;
    const char* target;
    const char* log;  // expected in ERRORS.TEV
  } cases[] = {
      {"C:\\DATA\\NOPE.TXT", "C:\\DATA\\T.TXT",
       "! [COPYFILE] Could not open source file 'C:\\DATA\\NOPE.TXT' - (No such file or directory)"},
      {"C:\\DATA\\A.TXT", "C:\\NODIR\\T.TXT", "! [COPYFILE] Could not open target file 'C:\\NODIR\\T.TXT' - ("},
      {"C:\\DATA\\A.TXT", "C:\\DATA\\RO.TXT", "! [COPYFILE] Could not open target file 'C:\\DATA\\RO.TXT' - ("},
      {"C:\\DATA\\A.TXT", "c:\\data\\a.txt", "! [COPYFILE] Source and target are the same file 'c:\\data\\a.txt'"},
      {"C:\\DATA\\A.TXT", "C:\\DATA\\HARD.TXT", "! [COPYFILE] Source and target are the same file"},
      {"C:\\DATA\\A.TXT", "C:\\DATA", "! [COPYFILE] Could not open target file 'C:\\DATA' - ("},
      {"C:\\DATA", "C:\\DATA\\T.TXT", "! [COPYFILE] Could not open source file 'C:\\DATA' - ("},
  };
  for (const auto& c : cases) {
    // A new Utility for each row, so its count must be exactly 1, while the run's own count goes
    // on adding up over the rows.
    Utility u;
    EXPECT_EQ(FileUtil::copyfile(c.source, c.target, &u), 0) << c.source << " -> " << c.target;
    EXPECT_EQ(u.errors, 1) << c.target;
    EXPECT_NE(errors_tev().find(c.log), std::string::npos) << c.log << "\n" << errors_tev();
  }
  EXPECT_EQ(sb.read("DATA/A.TXT"), "source");
  EXPECT_EQ(sb.read("DATA/T.TXT"), "old target");
  EXPECT_EQ(sb.read("DATA/RO.TXT"), "read-only target");
  EXPECT_EQ(listing("DATA"), (std::vector<std::string>{"A.TXT", "HARD.TXT", "RO.TXT", "T.TXT"}));
  // One for each row of the table; a new row changes this number.
  EXPECT_EQ(run_error_count(), 7);
}

TEST_F(FileUtilTest, CopyThatFailsMidwayKeepsTheOldTarget) {
  sb.write("DATA/T.TXT", "old target");
  // A read error: the kernel refuses reads of unmapped memory.
  Utility u;
  EXPECT_EQ(FileUtil::copyfile("/proc/self/mem", "C:\\DATA\\T.TXT", &u), 0);
  EXPECT_NE(errors_tev().find("! [COPYFILE] Could not read source file '/proc/self/mem'"), std::string::npos);

  // A write error: the file-size limit stops the copy after 4 KB.
  sb.write("DATA/BIG.BIN", std::string(20000, 'b'));
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write beyond the
  // limit fails with an error that copyfile() can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
  // limit again.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, because the limit holds for the whole process, test
  // output included, and has to be lifted first.
  const int copied = FileUtil::copyfile("C:\\DATA\\BIG.BIN", "C:\\DATA\\T.TXT", &u);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(copied, 0);
  EXPECT_NE(errors_tev().find("! [COPYFILE] Could not write target file 'C:\\DATA\\T.TXT'"), std::string::npos);

  // The same Utility served both copies, one read error and one write error.
  EXPECT_EQ(u.errors, 2);
  EXPECT_EQ(sb.read("DATA/T.TXT"), "old target");
  EXPECT_EQ(listing("DATA"), (std::vector<std::string>{"BIG.BIN", "T.TXT"}));
}

// Pairs of near misses fix the limits of the match: READLOGS.TEV.$$$ counts but READLOGS.BAK does
// not, ALL12.$$$ needs its number, and TEV.L$G counts while TEV.LOG does not. LISTS and BIRTHDAY
// count through the assumed .TEV, but TOPDL does not, so the assumed extension alone is not
// enough.
TEST(FileUtilOwnFiles, NamesOfTheSystemsFiles) {
  const struct {
    const char* name;
    int own;
  } cases[] = {
      {"D:\\DATA\\LISTS", 1},  // .TEV assumed
      {"MY_ADD.CTL", 1},
      {"LISTS.BAK", 0},
      {"config.tev", 1},
      {"C:\\TEV\\Maint.Tev", 1},
      {"TRACKING.TEV", 1},
      {"XUPDINFO.TEV", 1},
      {"READLOGS.TEV", 1},
      {"C:\\TEV\\readlogs.tev.$$$", 1},  // the log reader's state and its temporary
      {"READLOGS.BAK", 0},
      {"C:\\TEV\\XUPDPOS.TEV", 1},  // how far each area counted XUPDINFO.TEV
      {"BIRTHDAY", 1},
      {"SEMAPHOR.CTL", 1},
      {"ZIPTEXT.CTL", 1},
      {"TMPPOST.TXT", 1},
      {"ALL12.$$$", 1},
      {"ALL.$$$", 0},
      {"TMPNEST.3", 1},
      {"COMMENT.TXT", 1},
      {"COMMENT.7", 1},
      {"TEV.HDR", 1},
      {"TEV12.HDR", 1},
      {"TEV.LOG", 0},
      {"TEV.L$G", 1},
      {"TOPDL", 0},
      {"README.TXT", 0},
      {"C:\\CONFIG.TEV\\NEWS.ASC", 0},  // only the file part counts
  };
  for (const auto& c : cases) EXPECT_EQ(FileUtil::is_own_file(c.name), c.own) << c.name;
}

}  // namespace
