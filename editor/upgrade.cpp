/*
 * Brings a version 8 or 9 configuration to the current layout, working on raw file bytes. The
 * version word picks the path: version 8 has four record files rebuilt record by record, while
 * version 9 already has the new sizes and only gains a template record at the front of FILEAREA.
 * Results are built in memory and written as X.$$$, then the old bytes are written as X.BAK, and
 * only then are the scratch files moved over their targets. CONFIG.TEV comes last, so it names the
 * new version only once the record files are in place. Each way out opens CONFIG.TEV in `cfg`
 * again.
 */
#include "editor/upgrade.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/records.h"
#include "editor/compact.h"
#include "platform/codec.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/replace.h"

namespace ed {

namespace {

constexpr std::uint8_t kAttrNormal = 0x07, kAttrLightRed = 0x0C;
constexpr std::size_t kFileAreaSize = TEV_FileAreaDef::kSize;  // 653
constexpr const char* kTemplateName = "DEFAULTS FOR NEW AREAS";
constexpr const char* kDefaultFileLine = " @FILENAME<<<<@ @SIZE>>>>>@ @DATE@ @DLS@ @DESC@";

// A record file's layout change from version 8.
struct Conversion {
  const char* stem;      // "LISTS"
  std::size_t old_size;  // definition part of version 8
  std::size_t new_size;  // definition part now
  bool area_set;
};
// A LISTS record grows from 353 to 610 bytes plus its area set. BULLETIN has no rule of its own in
// convert_record and is only padded with zeros from 121 to 321.
constexpr Conversion kVersion8[] = {
    {"LISTS", 353, 610, true},
    {"FILEAREA", 197, 653, false},
    {"BULLETIN", 121, 321, true},
    {"MSGAREA", 180, 459, false},
};

// Goes in front of the file areas as an extra record: the name at offset 0 and zeros up to 653
// bytes.
std::string template_record() {
  std::string r(kFileAreaSize, '\0');
  std::memcpy(r.data(), kTemplateName, std::strlen(kTemplateName));
  return r;
}

// Source and target must not overlap, because the source is cleared after the copy and would take
// part of the moved text with it. The caller also keeps to + width inside the record.
void move_text(std::string& rec, std::size_t from, std::size_t width, std::size_t to) {
  std::memmove(rec.data() + to, rec.data() + from, width);
  std::memset(rec.data() + from, 0, width);
}

// The version-10 form of one version-8 record (definition part and, where
// the kind has one, its area set).
std::string convert_record(const Conversion& c, std::string_view old) {
  // `old` must hold a whole record including its area set. The old bytes keep their offsets and
  // the added ones start as zeros; the branches below then correct the fields that moved or
  // changed.
  std::string rec(c.new_size, '\0');
  std::memcpy(rec.data(), old.data(), c.old_size);
  const std::string stem = c.stem;
  if (stem == "LISTS") {
    std::memset(rec.data() + 248, 0, 41);
    // The old definition ends at 353, so bytes 329 to 352 still hold old data and must be cleared
    // before the default line goes in. Bytes 289 to 328 lie between the two cleared ranges and are
    // kept.
    std::memset(rec.data() + 329, 0, 281);
    std::memcpy(rec.data() + 329, kDefaultFileLine, std::strlen(kDefaultFileLine));
  } else if (stem == "FILEAREA") {
    // The new place starts at 195, two bytes before the old record's end at 197, so the moved text
    // replaces those two.
    move_text(rec, 61, 21, 195);
    move_text(rec, 82, 41, 324);
  } else if (stem == "MSGAREA") {
    move_text(rec, 41, 81, 130);
  }
  if (c.area_set) rec.append(old.substr(c.old_size, kAreaSetSize));
  return rec;
}

// `missing` is kept apart from `failed` because version 8 skips a file that is not there but stops
// at one that cannot be read.
enum class Read { ok, missing, failed };

Read read_file(const std::string& path, std::string& out, std::string& why) {
  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) {
    why = dos::err_text(f.error());
    return f.error() == dos::Err::not_found || f.error() == dos::Err::path_not_found ? Read::missing : Read::failed;
  }
  char buf[16384];
  long n;
  while ((n = f.read(buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  // The loop ends both at the end of the file and on an error; only a negative count means an
  // error.
  if (n < 0) {
    why = dos::err_text(f.error());
    return Read::failed;
  }
  return Read::ok;
}

// `f` must contain exactly one %s. A result over 511 characters is cut.
std::string fmt(const char* f, const std::string& a) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, a.c_str());
  return buf;
}

// One file to replace: the staged scratch file and its target.
struct Staged {
  std::string target;   // DOS path of X.TEV
  std::string scratch;  // DOS path of X.$$$
  std::string backup;   // DOS path of X.BAK
  // The file exactly as read, including a cut record at its end that the conversion drops, so the
  // .BAK copy is complete.
  std::string old_bytes;
};

}  // namespace

UpgradeResult upgrade_config(Config& cfg, const UpgradePrinter& print) {
  const std::string dir = cfg.config_dir();
  const std::string config_path = dir + "CONFIG.TEV";
  auto reopen = [&](UpgradeResult r) {
    cfg.open_config_file(kConfigMain);
    return r;
  };
  auto fail = [&](const std::string& text) {
    print(kAttrLightRed, text);
    print(kAttrNormal, "");
  };

  std::string config_bytes, why;
  if (read_file(config_path, config_bytes, why) != Read::ok || config_bytes.size() < 2) {
    fail(fmt("\r\n! Unable to read '%s'", config_path) + " (" + why + ")\r\n");
    return reopen(UpgradeResult::failed);
  }
  const std::uint16_t version = codec::u16(reinterpret_cast<const std::uint8_t*>(config_bytes.data()),
                                           config_bytes.size(), 0);
  if (version == TEV_ConfigHeader::kVersion) {
    print(kAttrNormal, "\nConfiguration current, no update necessary\n");
    return reopen(UpgradeResult::current);
  }
  if (version != 8 && version != 9) {
    print(kAttrLightRed, "Configuration too old to be updated.\n");
    return reopen(UpgradeResult::too_old);
  }

  std::vector<Staged> staged;
  bool ok = true;
  // Only a scratch file that was written gets into `staged`, which is therefore also the list of
  // files to remove after a failure. A failure is reported here and passed on through `ok`.
  auto stage = [&](const std::string& stem, std::string old_bytes, const std::string& bytes) {
    Staged s{dir + stem + ".TEV", dir + stem + ".$$$", dir + stem + ".BAK", std::move(old_bytes)};
    std::string error;
    if (!replace_file(s.scratch, stem + ".$$T", bytes, error)) {
      fail("\r\n! " + error + "\r\n");
      ok = false;
      return;
    }
    staged.push_back(std::move(s));
  };

  if (version == 8) {
    for (const Conversion& c : kVersion8) {
      const std::string path = dir + c.stem + ".TEV";
      std::string old;
      Read r = read_file(path, old, why);
      if (r == Read::missing) {
        fail(fmt("\r\n! Unable to open '%s'\r\n", path));
        continue;  // made afresh, in the new size, when it is first opened
      }
      if (r == Read::failed) {
        fail(fmt("\r\n! Unable to open '%s'", path) + " (" + why + ")\r\n");
        ok = false;
        break;
      }
      // The distance from one old record to the next. A FILEAREA of 691 bytes gives three records
      // of 197 and a rest of 100.
      const std::size_t old_size = c.old_size + (c.area_set ? kAreaSetSize : 0);
      std::string out = std::string(c.stem) == "FILEAREA" ? template_record() : std::string();
      // A cut record at the end is dropped.
      for (std::size_t at = 0; at + old_size <= old.size(); at += old_size)
        out += convert_record(c, std::string_view(old).substr(at, old_size));
      stage(c.stem, std::move(old), out);
      if (!ok) break;
    }
  } else {
    const std::string path = dir + "FILEAREA.TEV";
    std::string old;
    // Unlike in version 8, a missing file ends the upgrade. Nothing is staged yet, so there is
    // nothing to remove.
    if (read_file(path, old, why) != Read::ok) {
      fail(fmt("Unable to open '%s', configuration not updated", path) + "\r\n");
      return reopen(UpgradeResult::failed);
    }
    std::string out = template_record();
    // The integer division rounds down to whole records: 1962 bytes give 3, so 1959 are copied.
    out.append(old, 0, old.size() / kFileAreaSize * kFileAreaSize);
    stage("FILEAREA", std::move(old), out);
  }

  // The new CONFIG.TEV: version word, and for version 9 the body word that
  // did not exist before.
  std::string new_config = config_bytes;
  new_config[0] = static_cast<char>(TEV_ConfigHeader::kVersion & 0xFF);
  new_config[1] = static_cast<char>(TEV_ConfigHeader::kVersion >> 8);
  if (version == 9) {
    const std::size_t at = TEV_ConfigHeader::kSize + TEV_Config::Off::shorten_filenames;
    // A file that ends before this word is first filled up with zeros.
    if (new_config.size() < at + 2) new_config.resize(at + 2, '\0');
    new_config[at] = new_config[at + 1] = '\0';
  }

  // All backups are written before the first target is touched, so a failure here can still be
  // undone by removing the scratch files.
  if (ok) {
    for (const Staged& s : staged) {
      std::string error;
      if (!replace_file(s.backup, "UPGRADE.$$T", s.old_bytes, error)) {
        fail("\r\n! " + error + "\r\n");
        ok = false;
        break;
      }
    }
  }
  if (!ok) {
    for (const Staged& s : staged) dos::remove_file(s.scratch);
    print(kAttrLightRed, "\r\n! Configuration not upgraded; it is unchanged\r\n");
    return reopen(UpgradeResult::failed);
  }

  // Every file is ready: move them into place, then the version word.
  for (int kind = kLists; kind <= kMaint; ++kind) cfg.close_config_file(kind);
  for (const Staged& s : staged) {
    // The replacement keeps the old file's mode, owner and links.
    if (dos::Err e = dos::replace_with_temp(s.scratch, s.target); e != dos::Err::ok) {
      fail(fmt("\r\n! Unable to replace '%s'", s.target) + " (" + dos::err_text(e) +
           "); the old file is kept as its .BAK copy\r\n");
      return reopen(UpgradeResult::failed);
    }
  }
  std::string error;
  if (!replace_file(config_path, "NEWCFG.$$$", new_config, error)) {
    fail("\r\n! " + error + "\r\n");
    return reopen(UpgradeResult::failed);
  }
  print(kAttrNormal, "Done\r\n");
  return reopen(UpgradeResult::upgraded);
}

}  // namespace ed
