// Fixture of the screen tests: a new configuration with file areas, message
// areas and records, an editor over the in-memory console, and a reader of
// the bytes stored in the record files written from their layouts.
#pragma once

#include <string>
#include <vector>

#include "core/utility.h"
#include "editor/editor_fixture.h"
#include "editor/screens.h"

namespace ed_test {

class ScreensTest : public EditorTest {
 protected:
  ScreensTest() {
    create_config();
    cfg.body.set_system_path("C:\\TEV\\");
    set_run_config(&cfg);
    editor = std::make_unique<ed::Editor>(screen, cfg);
  }
  ~ScreensTest() override { set_run_config(nullptr); }

  // File areas 1..n named "Area n" over C:\FILES\An\ (made on disk).
  void add_file_areas(int n) {
    ASSERT_TRUE(cfg.open_config_file(kFileAreas));
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(cfg.append_config_record(kFileAreas, 0));
      TEV_FileAreaDef& a = cfg.file_area();
      a.set_area_name("Area " + std::to_string(i));
      a.set_download_path("C:\\FILES\\A" + std::to_string(i) + "\\");
      box.mkdir("FILES/A" + std::to_string(i));
      ASSERT_TRUE(cfg.write_config_record(kFileAreas, cfg.count(kFileAreas)));
    }
    cfg.close_config_file(kFileAreas);
    editor->file_areas.load(1);
  }
  void add_msg_areas(int n) {
    ASSERT_TRUE(cfg.open_config_file(kMsgAreas));
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(cfg.append_config_record(kMsgAreas, 0));
      cfg.msg_area().set_msg_area_name("Messages " + std::to_string(i));
      ASSERT_TRUE(cfg.write_config_record(kMsgAreas, cfg.count(kMsgAreas)));
    }
    cfg.close_config_file(kMsgAreas);
    editor->msg_areas.load(1);
  }
  // Records 1..n of a kind (a new file holds one default record, which
  // becomes record 1); `fill` changes each before it is written (given the
  // record number).
  template <class Fill>
  void add_records(int kind, int n, Fill fill) {
    ASSERT_TRUE(cfg.open_config_file(kind));
    for (int r = 1; r <= n; ++r) {
      if (r > cfg.count(kind)) {
        ASSERT_TRUE(cfg.append_config_record(kind, 0));
      } else {
        ASSERT_TRUE(cfg.read_config_record(kind, r));
      }
      fill(r);
      ASSERT_TRUE(cfg.write_config_record(kind, r));
    }
    ASSERT_EQ(cfg.count(kind), n);
    cfg.close_config_file(kind);
  }

  // Stored bytes: record r of a record file (FILEAREA.TEV counts its
  // template as record 0) and little-endian words in it.
  std::string stored_record(const char* name, std::size_t size, int r) const {
    std::string f = file(name);
    const std::size_t at = static_cast<std::size_t>(r) * size;
    return at + size <= f.size() ? f.substr(at, size) : std::string();
  }
  static int word(const std::string& rec, std::size_t off) {
    if (off + 2 > rec.size()) return -99999;
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(rec[off]) | (static_cast<std::uint8_t>(rec[off + 1]) << 8));
  }
  static std::string text(const std::string& rec, std::size_t off) {
    std::string s = rec.substr(off);
    return s.substr(0, s.find('\0'));
  }
  int area_word(int r, std::size_t off) const { return word(stored_record("FILEAREA.TEV", 653, r), off); }
  std::size_t file_size(const char* name) const { return file(name).size(); }

  // Runs a screen with the keys queued; every key must be used.
  template <class Screen>
  void run_keys(std::initializer_list<con::Key> keys, Screen screen_fn) {
    screen.push_keys(keys);
    screen_fn();
    EXPECT_EQ(screen.keys_left(), 0u);
  }
  static std::string item(const std::vector<std::string>& items, int n) {
    return n >= 1 && n <= static_cast<int>(items.size()) ? items[static_cast<std::size_t>(n - 1)] : std::string("?");
  }

  std::unique_ptr<ed::Editor> editor;
};

}  // namespace ed_test
