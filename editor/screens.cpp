/*
 * Dispatches a main-menu item number to the matching editor screen, which runs within the call.
 */
#include "editor/screens.h"

#include "editor/app.h"

namespace ed {

// The editors return void, so true means only that the item matched, not that anything was saved.
bool run_main_menu_entry(Editor& e, int item) {
  switch (item) {
    case 3: edit_file_areas_menu(e); return true;
    case 4: edit_user_manager_menu(e); return true;
    case 5: edit_bulletin_records(e); return true;
    case 6: edit_listing_records(e); return true;
    case 7: edit_external_utilities(e); return true;
    case 8: edit_archive_records(e); return true;
    case 9: edit_maintenance_records(e); return true;
    case 10: edit_text_files(e); return true;
    default: return false;
  }
}

}  // namespace ed
