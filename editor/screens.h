// The screens the main menu opens besides System Data: the File Manager,
// the User/Msg Manager, the Bulletin and File List Managers, the external
// utilities, the dated archives, the maintenance files and Edit Files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ed {

class Editor;

// Runs main-menu entry `item` (3 to 10); false for any other item.
bool run_main_menu_entry(Editor& e, int item);

// File Manager (file_manager.cpp).
void edit_file_areas_menu(Editor& e);
void edit_global_options(Editor& e);
std::vector<std::string> global_options_items(Editor& e);
void edit_global_option_field(Editor& e, int item);
void file_area_manager(Editor& e);
std::vector<std::string> file_area_items(Editor& e);
// Edits item 1-33 of the current FILEAREA.TEV record buffer.
void edit_file_area_field(Editor& e, int item);

// Global changes, copied settings and tracking marks (global_changes.cpp).
// They work through FILEAREA.TEV, opened for them when it is not open.
void global_changes_menu(Editor& e);
void choose_global_change(Editor& e, int item);
// Writes `value` into the field of `item` in areas first to last after the
// save question; nothing for a first, last or value of -1.
void apply_global_change(Editor& e, int item, int value, int first, int last);
// Copies the processing settings of record `source` to the marked areas.
void copy_area_settings(Editor& e, int source);
// Mark mode (`unmark` false) sets the chosen flags of TRACKING.TEV, unmark
// mode clears them.
void mark_tracking_areas(Editor& e, bool unmark);
// Tracking flag bits of the five options, in their order on the screen.
std::uint8_t tracking_option_bit(int option);
// Sets (or clears) `bits` in the TRACKING.TEV record of every file of the
// areas marked in the area set.  False, with the reason on the status line,
// when TRACKING.TEV cannot be opened or written.
bool apply_tracking_marks(Editor& e, std::uint8_t bits, bool set);

// User/Msg Manager (record_editors.cpp).
void edit_user_manager_menu(Editor& e);

// Security levels of Maximus 3.01 from its ACCESS.CTL.
struct AccessLevel {
  int level = 0;
  std::string description;  // at most 58 characters
};
// Reads the levels of an ACCESS.CTL text: a "Level" line and a "Desc" line
// of one access class make one level, in either order.
std::vector<AccessLevel> parse_access_ctl(const std::string& text);
// Reads bbs_path + "ACCESS.CTL"; nullopt when it cannot be read.
std::optional<std::vector<AccessLevel>> read_access_ctl(Editor& e);

void edit_enforce_records(Editor& e);
// `access`: the ACCESS.CTL levels, for BBS type Maximus 3.01.
std::vector<std::string> enforce_items(Editor& e, const std::vector<AccessLevel>* access = nullptr);
void edit_enforce_field(Editor& e, int item, const std::vector<AccessLevel>* access = nullptr);
void edit_user_message_records(Editor& e);
std::vector<std::string> user_message_items(Editor& e);
void edit_user_message_field(Editor& e, int item);

// Bulletin Manager, File List Manager, Maintenance and Archives
// (record_editors.cpp).
void edit_bulletin_records(Editor& e);
std::vector<std::string> bulletin_items(Editor& e);
void edit_bulletin_field(Editor& e, int item);
void edit_listing_records(Editor& e);
std::vector<std::string> listing_items(Editor& e);
void edit_listing_field(Editor& e, int item);
void edit_maintenance_records(Editor& e);
std::vector<std::string> maintenance_items(Editor& e);
void edit_maintenance_field(Editor& e, int item);
void edit_archive_records(Editor& e);
std::vector<std::string> archive_items(Editor& e);
void edit_archive_field(Editor& e, int item);

// External Utilities and Edit Files (utilities.cpp).
void edit_external_utilities(Editor& e);
// Item 1-10: archiver row item - 1; 11-15: scanner row item - 11.
void edit_utility_entry(Editor& e, int item);
std::vector<std::string> utility_entry_items(Editor& e, int item);
void edit_utility_entry_field(Editor& e, int entry, int item);
// The files Edit Files offers, "Other" last.
std::vector<std::string> text_file_names(Editor& e);
void edit_text_files(Editor& e);

}  // namespace ed
