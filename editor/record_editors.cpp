// The record editors of the User/Msg Manager (enforcement rules and user
// messages), the Bulletin Manager, the File List Manager, the maintenance
// files and the dated archives.
#include <cstdio>
#include <string>
#include <vector>

#include "core/bbs_types.h"
#include "core/fileutil.h"
#include "core/utility2.h"
#include "editor/app.h"
#include "editor/choice.h"
#include "editor/record_editor.h"
#include "editor/screens.h"
#include "platform/text_file.h"

namespace ed {

namespace {

// Shown in place of a value that the record's current type does not use. The stored value is left
// as it is, so it shows again once the type is changed back.
const std::string kNa = "n/a";

// v is either a stored flag or one bit masked out of a format byte, so it can be larger than 1.
std::string yes_no(int v) { return Utility2::yes_no_text(v); }

// row and col must agree with the numbers in the matching edit function, which places its input at
// box row + item and at box column + 2 + label length. The Enforce box at 6,14 has 18-character
// labels, so its Type value (item 2) is edited at row 8, column 34.
MenuSpec record_box(int row, int col, int width, int label_width) {
  MenuSpec m;
  m.row = row;
  m.col = col;
  m.width = width;
  m.label_width = label_width;
  m.framed = true;
  // Items count from 1 and item 1 is the blank line at the top, so 2 is the first real field.
  m.selected = 2;
  return m;
}

// A text field edited in place; the edit buffer's result.
std::string edit_text(Editor& e, const std::string& value, int type, int col, int row, int max) {
  // field_type is state shared by whatever uses the field editor. It is set for this one input and
  // then put back to plain text, or the next input that sets no type of its own would inherit this
  // one.
  e.ui.field_type = type;
  std::string text = e.ui.edit_text_field(value, col, row, max);
  e.ui.field_type = kFieldText;
  return text;
}

// A number edited in place; the old value after Esc.
std::int32_t edit_number(Editor& e, std::int32_t value, int type, int col, int row, int max) {
  std::string text = edit_text(e, std::to_string(value), type, col, row, max);
  // Esc is recognised by the flag and not by the returned text, so it has to be tested before the
  // text is read as a number.
  if (e.ui.last_escaped) return value;
  return read_number(text);
}

// The message-area list; -1 after Esc.
int choose_msg_area(Editor& e) {
  auto saved = e.ui.save_screen();
  ListBox box(e.ui);
  // Callers store this position as the area number, so a record refers to a message area by its
  // place in e.msg_areas. They must test for -1 first, or Esc would be saved as an area.
  int pos = box.run(e.msg_areas, "Message areas", 50);
  e.ui.restore_screen(saved);
  return pos;
}

// A box of one message line; waits for a key.
void show_refusal(Editor& e, int width, const std::string& text) {
  auto saved = e.ui.save_screen();
  MenuSpec box;
  box.row = 10;
  box.col = 20;
  box.width = width;
  box.items = {"  ", text, "  "};
  e.ui.show_message_box(box, 'Y', 1);
  e.ui.restore_screen(saved);
}

// Narrows an edited number to the 16-bit fields of the records. The cast does not clamp: 40000
// would become -25536, so the field type passed to the number input has to keep the value within
// 32767.
std::int16_t i16(std::int32_t v) { return static_cast<std::int16_t>(v); }

}  // namespace

// ---- User/Msg Manager ----

void edit_user_manager_menu(Editor& e) {
  // The menu is built outside the loop, so the selected line is still the same after a visit to
  // one of the editors.
  MenuSpec shape;
  shape.row = 9;
  shape.col = 38;
  shape.width = 18;
  shape.framed = true;
  shape.selected = 2;
  shape.title = "User Manager";
  shape.items = {" ", "Enforce", "Messages", " "};
  for (;;) {
    // Set again on each pass because the record editors put their own status line and help base in
    // the same shared UI object.
    e.ui.show_status_line("User/Msg Maintenance configuration");
    e.ui.help_base = 650;
    int key = e.ui.run_menu(shape, 1);
    if (key == kMenuEsc) break;
    if (key == kMenuF1) {
      // Enforce is item 2 and gives topic 31, Messages is item 3 and gives topic 32, the same
      // topics the two record editors use. Adding or moving menu lines shifts this sum.
      e.show_help(29 + shape.selected);
      continue;
    }
    auto saved = e.ui.save_screen();
    if (shape.selected == 2) edit_enforce_records(e);
    else if (shape.selected == 3) edit_user_message_records(e);
    e.ui.restore_screen(saved);
  }
}

// ---- ACCESS.CTL ----

std::vector<AccessLevel> parse_access_ctl(const std::string& text) {
  // Works line by line and remembers a level and a description until both have been seen, in
  // either order. The lines "Level 10" and "Desc Guest" inside one class give the entry {10,
  // "Guest"}. Entries keep the order of the text, which the pick list later relies on.
  std::vector<AccessLevel> levels;
  // These flags tell whether level and desc hold something not yet used. Level 0 and an empty
  // description are legal values, so the variables alone could not show it.
  bool have_level = false, have_desc = false;
  int level = 0;
  std::string desc;
  auto trim = [](std::string s) {
    const char* ws = " \t\r\n";
    std::size_t b = s.find_first_not_of(ws);
    // A line of nothing but white space ends here. Past this test the search from the end must
    // find a character, so the length below cannot go wrong.
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
  };
  std::size_t pos = 0;
  // The test is <= so that text without a final newline still gets its last line handled. If the
  // text does end in a newline, one extra empty line is seen and skipped; pos then becomes size +
  // 1 and the loop stops.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    // Blank lines and lines starting with % carry no data. The line is already trimmed, so an
    // indented % counts as well.
    if (line.empty() || line[0] == '%') continue;
    // A keyword standing alone has no separator and split is npos. substr(0, npos) then yields the
    // whole line, but substr(npos) would throw, which is why rest is built with a test.
    std::size_t split = line.find_first_of(" \t");
    std::string word = line.substr(0, split);
    // Keywords match in any letter case: "Level", "LEVEL" and "level" are the same. The
    // description is taken from rest and keeps its own case.
    for (char& c : word)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::string rest = split == std::string::npos ? std::string() : trim(line.substr(split));
    if (word == "ACCESS" || word == "END") {
      // A new class, or the end of one: nothing pending carries over.
      have_level = have_desc = false;
    } else if (word == "LEVEL") {
      // A second LEVEL before any DESC replaces the first, since only one value is held.
      level = read_number(rest);
      have_level = true;
    } else if (word == "DESC") {
      // Longer descriptions are cut to their first 58 characters.
      desc = rest.substr(0, 58);
      have_desc = true;
    }
    // Clearing both flags after a pair means that a further LEVEL line in the same class needs a
    // DESC of its own before it makes another entry.
    if (have_level && have_desc) {
      levels.push_back({level, desc});
      have_level = have_desc = false;
    }
  }
  return levels;
}

// No value means the file could not be read. An empty vector means it was read but held no class
// with both a level and a description. Callers need the two kept apart.
std::optional<std::vector<AccessLevel>> read_access_ctl(Editor& e) {
  std::string text;
  if (!dos::read_text_file(std::string(e.cfg.body.bbs_path()) + "ACCESS.CTL", text)) return std::nullopt;
  return parse_access_ctl(text);
}

namespace {

// Levels of the Enforce editor: by BBS type, a name or the number.
struct LevelField {
  // Holds no data of its own. access points at a list owned by edit_enforce_records and is null
  // for BBS types that do not use ACCESS.CTL, so it is tested before each use.
  Editor& e;
  const std::vector<AccessLevel>* access = nullptr;

  std::string text(std::uint16_t v) const {
    // The record stores a level as 16 bits, and the BBS type decides how they are shown. Changing
    // the BBS type therefore changes the text of a level without touching the record.
    switch (e.cfg.body.bbs_type()) {
      case kBbsLora240: return Utility2::level_name_x16(v);
      case kBbsMaximus202: return Utility2::privilege_name(static_cast<std::int16_t>(v));
      case kBbsMaximus301:
        // The stored bits are compared as a signed number because levels in ACCESS.CTL can be
        // below zero: a level of -10 is stored as 65526 and must match -10 again. If two classes
        // share a level, the first description is shown.
        if (access)
          for (const AccessLevel& a : *access)
            if (a.level == static_cast<std::int16_t>(v)) return a.description;
        return "Invalid Value";
      default: return std::to_string(v);
    }
  }
  // Changes v in place. The cases must stay in step with text(), or a level would be chosen in one
  // notation and shown in another.
  void edit(std::uint16_t& v, int col, int row) const {
    switch (e.cfg.body.bbs_type()) {
      case kBbsLora240: pick(e.ui, ChoiceId::security_level, v); break;
      case kBbsMaximus202: pick(e.ui, ChoiceId::privilege, v); break;
      case kBbsMaximus301: {
        if (!access) break;
        std::vector<std::string> labels;
        // Labels are added in the order of the list, so a label's position leads back to its
        // level.
        for (const AccessLevel& a : *access) labels.push_back(a.description);
        // The picked item counts from 1, so item 1 is element 0 of the list. Without a choice v
        // keeps its value.
        if (auto item = pick_from_list(e.ui, labels))
          v = static_cast<std::uint16_t>((*access)[static_cast<std::size_t>(*item - 1)].level);
        break;
      }
      // Levels here go up to 65534, which fits an unsigned 16-bit value but not a signed one, so
      // the i16 helper must not be used.
      default: v = static_cast<std::uint16_t>(edit_number(e, v, kFieldNum1To65534, col, row, 5)); break;
    }
  }
};

}  // namespace

// ---- Enforce ----

std::vector<std::string> enforce_items(Editor& e, const std::vector<AccessLevel>* access) {
  // The position of a line is its item number: the blank line is 1, Type is 2 and Enabled is 12.
  // edit_enforce_field switches on these numbers, so a line added or moved here needs the same
  // change there.
  TEV_EnforceDef& r = e.cfg.enforce();
  const int type = r.type();
  static const char* const kTypes[8] = {"Uploads", "Downloads", "Posts", "Calls", "Upload:Download ratio (Files)",
                                        "Upload:Download ratio (KB)", "Post:Call", "Subscription"};
  std::string how;
  const char* how_label = "How many        : ";
  // Types 4 to 6 are ratios and show two numbers, type 7 has no amount at all, and the others show
  // one count.
  if (type >= 4 && type <= 6) {
    how_label = "Ratio           : ";
    char buf[32];
    // The left side is padded to three places so that the colon stays in one column: 7 becomes
    // "007" and then "  7", and 0 ends as three blanks. The second number thus starts 4 columns
    // after the first, where edit_enforce_field opens its input.
    std::snprintf(buf, sizeof buf, "%03ld", static_cast<long>(r.ratio_left()));
    std::string left = buf;
    for (char& c : left) {
      if (c != '0') break;
      c = ' ';
    }
    std::string right = std::to_string(r.ratio_right());
    // A right side of 0 is shown as nothing, like the blanked zeros on the left.
    if (r.ratio_right() == 0) right.clear();
    how = left + ":" + right;
  } else if (type == 7) {
    how_label = "Criteria        : ";
    how = kNa;
  } else {
    how = std::to_string(r.how_many());
  }
  // Building the list also repairs the buffer: a comparison other than 0 or 1 becomes 0. The text
  // below and the toggle in edit_enforce_field both treat the value as a two-way choice.
  if (r.comparison() != 0 && r.comparison() != 1) r.set_comparison(0);
  LevelField level{e, access};
  return {
      " ",
      item_text("Type            : ", type >= 0 && type <= 7 ? kTypes[type] : "Unknown"),
      item_text(how_label, how),
      item_text("Comparison type : ", type == 7 ? kNa : r.comparison() ? "Less than" : "Greater than"),
      item_text("Days forward    : ", type == 7 ? std::to_string(r.days_forward()) : kNa),
      item_text("Current level   : ", level.text(r.current_level())),
      item_text("Next level      : ", level.text(r.next_level())),
      item_text("User msg area   : ", std::to_string(r.user_msg_area())),
      item_text("User msg name   : ", r.user_msg_name()),
      item_text("Sysop msg area  : ", std::to_string(r.sysop_msg_area())),
      item_text("Sysop msg name  : ", r.sysop_msg_name()),
      item_text("Enabled         : ", yes_no(r.enabled())),
      " ",
  };
}

// Edits one field of the record in the buffer and writes nothing to disk; the record editor
// compares checksums afterwards and asks about saving. Item numbers follow the lines of
// enforce_items.
void edit_enforce_field(Editor& e, int item, const std::vector<AccessLevel>* access) {
  TEV_EnforceDef& r = e.cfg.enforce();
  const int col = 14 + 20, row = 6 + item;
  const int type = r.type();
  LevelField level{e, access};
  // The level is copied out, edited and set again because LevelField::edit needs a variable it can
  // refer to, while the record is reached through get and set calls.
  std::uint16_t lv;
  int pos;
  switch (item) {
    case 2: {
      std::int16_t t = r.type();
      // The choice works on a copy, so the record's type changes only when pick reports a choice.
      if (pick(e.ui, ChoiceId::enforcement_type, t)) r.set_type(t);
      break;
    }
    case 3:
      if (type == 7) break;
      r.set_how_many(edit_number(e, r.how_many(), kFieldNum1To32765, col, row, 5));
      // A ratio takes two inputs in a row. The second starts behind three digits and the colon, at
      // col + 4. Esc in the first input just keeps that number; the second input still opens.
      if (type >= 4 && type <= 6) r.set_ratio_right(edit_number(e, r.ratio_right(), kFieldNum1To32765, col + 4, row, 3));
      break;
    case 4:
      // The comparison has no meaning for a subscription (type 7), where the box shows n/a, so
      // Enter does nothing there.
      if (type != 7) r.set_comparison(r.comparison() ? 0 : 1);
      break;
    case 5: r.set_days_forward(i16(edit_number(e, r.days_forward(), kFieldNum0To32765, col, row, 5))); break;
    case 6:
      lv = r.current_level();
      level.edit(lv, col, row);
      r.set_current_level(lv);
      break;
    case 7:
      lv = r.next_level();
      level.edit(lv, col, row);
      r.set_next_level(lv);
      break;
    case 8:
      // Esc in the list gives -1 and leaves the area as it was.
      if ((pos = choose_msg_area(e)) != -1) r.set_user_msg_area(i16(pos));
      break;
    case 9: r.set_user_msg_name(edit_text(e, r.user_msg_name(), kFieldPath, col, row, 30)); break;
    case 10:
      if ((pos = choose_msg_area(e)) != -1) r.set_sysop_msg_area(i16(pos));
      break;
    case 11: r.set_sysop_msg_name(edit_text(e, r.sysop_msg_name(), kFieldPath, col, row, 30)); break;
    case 12: r.set_enabled(Utility2::toggle_yes_no(r.enabled())); break;
    default: break;
  }
}

// Levels in Maximus 3.01 are named by its ACCESS.CTL, so that file is read once before the record
// file is opened. Without it the level fields could neither be shown nor picked, and the editor is
// not started.
void edit_enforce_records(Editor& e) {
  std::optional<std::vector<AccessLevel>> access;
  if (e.cfg.body.bbs_type() == kBbsMaximus301) {
    access = read_access_ctl(e);
    if (!access) {
      e.ui.show_status_line("Unable to read " + std::string(e.cfg.body.bbs_path()) + "ACCESS.CTL");
      return;
    }
  }
  // Points into the local optional above. The callbacks below copy this pointer, which is sound
  // because run_record_editor returns before access goes out of scope.
  const std::vector<AccessLevel>* levels = access ? &*access : nullptr;
  RecordEditorSpec s;
  s.kind = kEnforce;
  s.record_size = TEV_EnforceDef::kSize;
  // edit_enforce_field repeats this row and column, 6 and 14; move them together.
  s.box = record_box(6, 14, 50, 15);
  s.status = "Ratio/subscription enforcement; F3 - Copy";
  s.name = "Enforce";
  s.edit_title = "Enforcement options";
  s.help_base = 700;
  s.help_topic = 31;
  s.items = [&e, levels] { return enforce_items(e, levels); };
  s.edit_field = [&e, levels](int item) { edit_enforce_field(e, item, levels); };
  run_record_editor(e, s);
}

// ---- user messages ----

std::vector<std::string> user_message_items(Editor& e) {
  // Type 5 alone uses the two credit lines and type 4 alone uses the days line, so the others show
  // n/a there. A type outside 0 to 5 is named as unknown instead of reading past the end of
  // kTypes.
  TEV_UserMsgDef& r = e.cfg.user_msg();
  const int type = r.type();
  static const char* const kTypes[6] = {"Newuser", "Uploads", "Lost carrier", "Birthday", "Subscription Exp.",
                                        "Low credit"};
  return {
      " ",
      item_text("Type            : ", type >= 0 && type <= 5 ? kTypes[type] : "Unknown type"),
      item_text("Minimum credits : ", type == 5 ? std::to_string(r.minimum_credits()) : kNa),
      item_text("Post for zero?  : ", type == 5 ? yes_no(r.post_for_zero()) : kNa),
      item_text("Days before exp : ", type == 4 ? std::to_string(r.days()) : kNa),
      item_text("User msg area   : ", std::to_string(r.user_msg_area())),
      item_text("User msg name   : ", r.user_msg_name()),
      item_text("Sysop msg area  : ", std::to_string(r.sysop_msg_area())),
      item_text("Sysop msg name  : ", r.sysop_msg_name()),
      item_text("Enabled         : ", yes_no(r.enabled())),
      " ",
  };
}

// Item numbers follow the lines of user_message_items, and row and column follow the box set up in
// edit_user_message_records.
void edit_user_message_field(Editor& e, int item) {
  TEV_UserMsgDef& r = e.cfg.user_msg();
  const int col = 14 + 20, row = 7 + item;
  // The type is read once on entry, so the tests below go by the type in force when Enter was
  // pressed. A newly picked type takes effect at the next call.
  const int type = r.type();
  int pos;
  switch (item) {
    case 2: {
      std::int16_t t = r.type();
      if (pick(e.ui, ChoiceId::user_message_type, t)) r.set_type(t);
      break;
    }
    case 3:
      // The same test decides whether the value is shown, so a field displayed as n/a cannot be
      // opened. Its stored value stays.
      if (type == 5) r.set_minimum_credits(i16(edit_number(e, r.minimum_credits(), kFieldNum1To32765, col, row, 5)));
      break;
    case 4:
      if (type == 5) r.set_post_for_zero(Utility2::toggle_yes_no(r.post_for_zero()));
      break;
    case 5:
      if (type == 4) r.set_days(i16(edit_number(e, r.days(), kFieldNum1To32765, col, row, 5)));
      break;
    case 6:
      if ((pos = choose_msg_area(e)) != -1) r.set_user_msg_area(i16(pos));
      break;
    case 7: r.set_user_msg_name(edit_text(e, r.user_msg_name(), kFieldPath, col, row, 30)); break;
    case 8:
      if ((pos = choose_msg_area(e)) != -1) r.set_sysop_msg_area(i16(pos));
      break;
    case 9: r.set_sysop_msg_name(edit_text(e, r.sysop_msg_name(), kFieldPath, col, row, 30)); break;
    case 10: r.set_enabled(Utility2::toggle_yes_no(r.enabled())); break;
    default: break;
  }
}

// The callbacks capture the editor and not the record. They fetch the record again at each call,
// so they work on whatever record was read last.
void edit_user_message_records(Editor& e) {
  RecordEditorSpec s;
  s.kind = kUserMsgs;
  s.record_size = TEV_UserMsgDef::kSize;
  s.box = record_box(7, 14, 50, 15);
  s.status = "User messages; F3 - Copy";
  s.name = "User Msgs";
  s.edit_title = "User Messages";
  s.help_base = 750;
  s.help_topic = 32;
  s.items = [&e] { return user_message_items(e); };
  s.edit_field = [&e](int item) { edit_user_message_field(e, item); };
  run_record_editor(e, s);
}

// ---- bulletins ----

namespace {

// The stored numbers have gaps, such as 8 to 20 and 21 to 30, so a switch is used where other
// editors index an array. An unlisted number gets a name too, and the box can still be shown.
const char* bulletin_type_name(int type) {
  switch (type) {
    case 0: return "Top Uploaders (Files)";
    case 1: return "Top Uploaders (KB)";
    case 2: return "Top Downloaders (Files)";
    case 3: return "Top Downloaders (KB)";
    case 4: return "Top Ul:Dl Ratio (Files)";
    case 5: return "Top Ul:Dl Ratio (KB)";
    case 6: return "Top Message Posters";
    case 7: return "Top Callers";
    case 8: return "Top Post:Call Ratio";
    case 20: return "Most Downloaded Files";
    case 21: return "File Area Overview";
    case 30: return "Message Base Overview";
    case 40: return "Most Popular Doors";
    case 50: return "Daily Downloads";
    case 60: return "Daily Uploads";
    case 70: return "User Listing";
    case 71: return "Today's Calls";
    case 72: return "Today's Birthdays";
    case 73: return "Today's Sub. Exp.";
    default: return "Unknown";
  }
}

// Tells whether v is in a short list; used to say which types have a given field.
bool one_of(int v, std::initializer_list<int> set) {
  for (int s : set)
    if (v == s) return true;
  return false;
}

// An empty name passes, because it means that no data file is named. The loop in
// edit_bulletin_field depends on this: clearing the field is one way out of it.
bool names_own_file(const std::string& name) { return !name.empty() && FileUtil::is_own_file(name); }

}  // namespace

// Lines shown as n/a depend on the type: only 30 and 40 have a data file, and only 20, 21 and 30
// have areas. Item numbers run from Bulletin type as 2 to Enabled as 14 and are used again in
// edit_bulletin_field.
std::vector<std::string> bulletin_items(Editor& e) {
  TEV_BulletinDef& r = e.cfg.bulletin();
  const int type = r.type();
  // One byte holds the sysop option and the four output versions as separate bits, so several
  // versions can be on at once.
  const std::uint8_t fmt = r.format();
  return {
      " ",
      item_text("Bulletin type : ", bulletin_type_name(type)),
      item_text("Filename      : ", r.output_filename()),
      item_text("Template      : ", r.template_file()),
      item_text("HTML Template : ", r.html_template_file()),
      item_text("Data filename : ", one_of(type, {30, 40}) ? r.data_filename() : kNa),
      item_text("Max entries   : ", one_of(type, {21, 30, 40, 50, 60, 70, 71, 72, 73}) ? kNa : std::to_string(r.max_entries())),
      item_text("Include Sysop : ", one_of(type, {20, 21, 30, 40}) ? kNa : yes_no(fmt & TEV_BulletinDef::kIncludeSysop)),
      one_of(type, {20, 21, 30}) ? "Areas         : Press Enter to edit" : "Areas         : n/a",
      item_text("ASCII version : ", yes_no(fmt & TEV_BulletinDef::kAscii)),
      item_text("ANSI  version : ", yes_no(fmt & TEV_BulletinDef::kAnsi)),
      item_text("AVATAR version: ", yes_no(fmt & TEV_BulletinDef::kAvatar)),
      item_text("HTML version  : ", yes_no(fmt & TEV_BulletinDef::kHtml)),
      item_text("Enabled       : ", yes_no(r.enabled())),
      " ",
  };
}

// Edits one field and then checks the data filename, whichever item was edited. A record that
// already held a refused name is therefore caught at the first field opened.
void edit_bulletin_field(Editor& e, int item) {
  TEV_BulletinDef& r = e.cfg.bulletin();
  const int col = 9 + 18, row = 7 + item;
  const int type = r.type();
  // The data name last accepted: an Esc in the check below goes back to it.
  const std::string accepted = r.data_filename();
  // XOR flips the one bit and leaves the rest of the byte alone: 5 with bit 4 becomes 1, and a
  // second time 5 again. The cast is needed because the result is an int.
  auto toggle_bit = [&](std::uint8_t bit) { r.set_format(static_cast<std::uint8_t>(r.format() ^ bit)); };
  // The row is fixed at that of item 6 instead of using row, since the check at the end can open
  // this input after another item was edited.
  auto edit_data_name = [&] { r.set_data_filename(edit_text(e, r.data_filename(), kFieldBaseName, col, 7 + 6, 8)); };
  switch (item) {
    case 2: {
      std::int16_t t = r.type();
      if (pick(e.ui, ChoiceId::bulletin_type, t)) r.set_type(t);
      break;
    }
    case 3: r.set_output_filename(edit_text(e, r.output_filename(), kFieldBaseName, col, row, 40)); break;
    case 4: r.set_template_file(edit_text(e, r.template_file(), kFieldPath, col, row, 40)); break;
    case 5: r.set_html_template_file(edit_text(e, r.html_template_file(), kFieldPath, col, row, 40)); break;
    case 6:
      if (one_of(type, {30, 40})) edit_data_name();
      break;
    case 7:
      if (!one_of(type, {21, 30, 40, 50, 60}))
        r.set_max_entries(i16(edit_number(e, r.max_entries(), kFieldNum1To32765, col, row, 5)));
      break;
    case 8:
      if (!one_of(type, {20, 21, 30, 40})) toggle_bit(TEV_BulletinDef::kIncludeSysop);
      break;
    case 9: {
      if (!one_of(type, {20, 21, 30})) break;
      // The box works on the area set, which is kept outside the bulletin record. Type 30 reports
      // on the message base and picks from the message areas; types 20 and 21 pick from the file
      // areas.
      AreasBox box(e.ui, e.cfg.area_set());
      if (type == 30) box.run(e.msg_areas, "Select message areas", 50);
      else box.run(e.file_areas, "Select file areas", 50);
      break;
    }
    case 10: toggle_bit(TEV_BulletinDef::kAscii); break;
    case 11: toggle_bit(TEV_BulletinDef::kAnsi); break;
    case 12: toggle_bit(TEV_BulletinDef::kAvatar); break;
    case 13: toggle_bit(TEV_BulletinDef::kHtml); break;
    case 14: r.set_enabled(Utility2::toggle_yes_no(r.enabled())); break;
    default: break;
  }
  // The data file lives in the system directory: it must not be one of the
  // system's own files.
  while (names_own_file(r.data_filename())) {
    // Each turn names the refused file, waits for a key and reopens the input. The loop ends when
    // the name is acceptable or empty, or on Esc.
    show_refusal(e, 40, "Data filename cannot be '" + r.data_filename() + "'");
    edit_data_name();
    if (e.ui.last_escaped) {
      // The earlier name may itself be a refused one if the file already held it. Going back to it
      // would keep the bad name, so the field is emptied in that case.
      r.set_data_filename(names_own_file(accepted) ? std::string() : accepted);
      break;
    }
  }
}

void edit_bulletin_records(Editor& e) {
  RecordEditorSpec s;
  s.kind = kBulletins;
  s.record_size = TEV_BulletinDef::kSize;
  // The areas are not part of the record's bytes. Without this flag, a session that changed
  // nothing but the areas would end with no save question.
  s.with_area_set = true;
  s.box = record_box(7, 9, 60, 15);
  s.status = "Bulletin Manager; F3 - Copy";
  s.name = "Bulletins";
  s.edit_title = "Bulletin Settings";
  s.help_base = 800;
  s.help_topic = 3;
  s.items = [&e] { return bulletin_items(e); };
  s.edit_field = [&e](int item) { edit_bulletin_field(e, item); };
  run_record_editor(e, s);
}

// ---- allfiles and newfiles lists ----

std::vector<std::string> listing_items(Editor& e) {
  // Type 0 is the allfiles list and any other value the newfiles list. Age and Date to use apply
  // to newfiles alone, and the date choice is shown only for the BBS types named in the test.
  TEV_ListDef& r = e.cfg.list();
  const bool newfiles = r.list_type() != 0;
  const int bbs = e.cfg.body.bbs_type();
  std::string date = kNa;
  if (newfiles && one_of(bbs, {kBbsRemoteAccess202, kBbsRemoteAccess252, kBbsLora299, kBbsEzycom, kBbsTelegard302,
                               kBbsTelegard309}))
    date = r.date_to_use() == 0 ? "File date" : r.date_to_use() == 1 ? "Upload date" : "Unknown";
  // Item numbers run from Listing type as 2 to Enabled as 17, as edit_listing_field expects. \xC0
  // is a corner character in code page 437 that hangs Format under Compress; the space after it
  // also ends the hex escape, which would otherwise swallow the F of Format.
  return {
      " ",
      item_text("Listing type    : ", newfiles ? "Newfiles" : "Allfiles"),
      item_text("Text version    : ", r.text_name()),
      item_text("Archive version : ", r.archive_name()),
      item_text("Main header     : ", r.main_header()),
      item_text("Main footer     : ", r.main_footer()),
      item_text("Area header     : ", r.area_header()),
      item_text("Area footer     : ", r.area_footer()),
      item_text("List format     : ", r.file_line_template()),
      item_text("Include comments: ", yes_no(r.include_comments())),
      item_text("Compress        : ", yes_no(r.compress())),
      item_text("\xC0 Format        : ", Utility2::archiver_name(r.archive_type())),
      item_text("Delete          : ", yes_no(r.delete_text())),
      item_text("Age             : ", newfiles ? std::to_string(r.age_days()) : kNa),
      item_text("Date to use     : ", date),
      "Areas ---->       ",
      item_text("Enabled         : ", yes_no(r.enabled())),
      " ",
  };
}

// Handles one field, then goes on to the name check for items 3 and 4 only. The other items return
// before it.
void edit_listing_field(Editor& e, int item) {
  TEV_ListDef& r = e.cfg.list();
  const int col = 3 + 20, row = 4 + item;
  // Must be taken before the switch, which overwrites the name. For items other than 3 and 4 it is
  // read but has no use.
  const std::string accepted = item == 3 ? r.text_name() : r.archive_name();
  // Shared by the first edit and the repeats after a refusal, so both use the same field, position
  // and length.
  auto edit_name = [&] {
    if (item == 3) r.set_text_name(edit_text(e, r.text_name(), kFieldPath, col, row, 40));
    else r.set_archive_name(edit_text(e, r.archive_name(), kFieldPath, col, row, 40));
  };
  switch (item) {
    case 2: r.set_list_type(Utility2::toggle_yes_no(r.list_type())); break;
    case 3:
    case 4: edit_name(); break;
    case 5: r.set_main_header(edit_text(e, r.main_header(), kFieldPath, col, row, 40)); break;
    case 6: r.set_main_footer(edit_text(e, r.main_footer(), kFieldPath, col, row, 40)); break;
    case 7: r.set_area_header(edit_text(e, r.area_header(), kFieldPath, col, row, 40)); break;
    case 8: r.set_area_footer(edit_text(e, r.area_footer(), kFieldPath, col, row, 40)); break;
    case 9: r.set_file_line_template(edit_text(e, r.file_line_template(), kFieldText, col, row, 54)); break;
    case 10: r.set_include_comments(Utility2::toggle_yes_no(r.include_comments())); break;
    case 11: r.set_compress(Utility2::toggle_yes_no(r.compress())); break;
    case 12: {
      std::int16_t t = r.archive_type();
      if (pick(e.ui, ChoiceId::archiver, t)) r.set_archive_type(t);
      break;
    }
    case 13: r.set_delete_text(Utility2::toggle_yes_no(r.delete_text())); break;
    case 14:
      // The age counts for newfiles lists only, matching the n/a in listing_items.
      if (r.list_type() != 0) r.set_age_days(i16(edit_number(e, r.age_days(), kFieldNum1To32765, col, row, 5)));
      break;
    case 15: r.set_date_to_use(Utility2::toggle_yes_no(r.date_to_use())); break;
    case 16: {
      AreasBox box(e.ui, e.cfg.area_set());
      box.run(e.file_areas, "Select file areas", 50);
      break;
    }
    case 17: r.set_enabled(Utility2::toggle_yes_no(r.enabled())); break;
    default: break;
  }
  if (item != 3 && item != 4) return;
  // The two names must differ, and neither may be one of the system's own
  // files.  Esc goes back to the name accepted before.
  for (;;) {
    // Read again on each turn, because edit_name has just changed it. Only the name being edited
    // is tested against the system's files.
    const std::string name = item == 3 ? r.text_name() : r.archive_name();
    // Two empty names are equal too, so one of them has to be filled in, or the edit given up with
    // Esc.
    if (r.text_name() == r.archive_name()) show_refusal(e, 45, "Text name and Arc name can't be the same");
    else if (names_own_file(name)) show_refusal(e, 45, "Filename cannot be '" + name + "'");
    else break;
    edit_name();
    if (e.ui.last_escaped) {
      // Esc puts back the name held on entry and leaves the loop without another test, so the user
      // can get out at any refusal.
      if (item == 3) r.set_text_name(accepted);
      else r.set_archive_name(accepted);
      break;
    }
  }
}

void edit_listing_records(Editor& e) {
  RecordEditorSpec s;
  s.kind = kLists;
  s.record_size = TEV_ListDef::kSize;
  // The areas picked under item 16 live outside the record, so they need the second checksum to
  // count as a change.
  s.with_area_set = true;
  s.box = record_box(4, 3, 71, 16);
  s.status = "Allfiles/Newfiles options - F3 Copy";
  s.name = "Listings";
  s.edit_title = "Allfiles/Newfiles options";
  s.help_base = 850;
  s.help_topic = 4;
  s.items = [&e] { return listing_items(e); };
  s.edit_field = [&e](int item) { edit_listing_field(e, item); };
  run_record_editor(e, s);
}

// ---- maintenance ----

namespace {
// Index 0 is Sunday. Index 7, Everyday, is for the archives; maintenance records keep their
// weekday within 0 to 6.
const char* const kDays[8] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                              "Everyday"};
}

// Each schedule type uses one extra line at most: weekly the weekday, monthly the day of the
// month, interval the number of days. Daily uses none of them and shows n/a in all three.
std::vector<std::string> maintenance_items(Editor& e) {
  TEV_MaintDef& r = e.cfg.maint();
  const int type = r.type();
  static const char* const kTypes[4] = {"Daily", "Weekly", "Monthly", "Interval"};
  // Must come before the list is built, since the weekday is used as an index into kDays. A stored
  // 9 becomes 0, Sunday, in the buffer. For other types the value is neither used nor changed.
  if (type == 1 && (r.day_of_week() < 0 || r.day_of_week() > 6)) r.set_day_of_week(0);
  return {
      " ",
      item_text("Type            : ", type >= 0 && type <= 3 ? kTypes[type] : "Unknown"),
      item_text("Interval (days) : ", type == 3 ? std::to_string(r.interval()) : kNa),
      item_text("Day of week     : ", type == 1 ? kDays[r.day_of_week()] : kNa.c_str()),
      item_text("Day of month    : ", type == 2 ? std::to_string(r.day_of_month()) : kNa),
      item_text("Maint. filename : ", r.maintenance_file()),
      item_text("Enabled         : ", yes_no(r.enabled())),
      " ",
  };
}

// Item numbers follow maintenance_items. Of items 3 to 5, only the one belonging to the current
// type opens an input.
void edit_maintenance_field(Editor& e, int item) {
  TEV_MaintDef& r = e.cfg.maint();
  const int col = 10 + 20, row = 9 + item;
  const int type = r.type();
  std::int16_t w;
  switch (item) {
    case 2:
      w = r.type();
      if (pick(e.ui, ChoiceId::maintenance_type, w)) r.set_type(w);
      break;
    case 3:
      if (type == 3) r.set_interval(i16(edit_number(e, r.interval(), kFieldNum1To32765, col, row, 5)));
      break;
    case 4:
      w = r.day_of_week();
      // The type is tested first, so the weekday list does not open for an event that is not
      // weekly.
      if (type == 1 && pick(e.ui, ChoiceId::weekday, w)) r.set_day_of_week(w);
      break;
    case 5:
      if (type == 2) r.set_day_of_month(i16(edit_number(e, r.day_of_month(), kFieldNum1To31, col, row, 2)));
      break;
    case 6: r.set_maintenance_file(edit_text(e, r.maintenance_file(), kFieldPath, col, row, 40)); break;
    case 7: r.set_enabled(Utility2::toggle_yes_no(r.enabled())); break;
    default: break;
  }
}

// Besides the usual set-up this passes before_copy, which the record editor calls on F3 but not on
// Ins.
void edit_maintenance_records(Editor& e) {
  RecordEditorSpec s;
  s.kind = kMaint;
  s.record_size = TEV_MaintDef::kSize;
  s.box = record_box(9, 10, 60, 15);
  s.status = "Maintenance configuration; F3 Copy";
  s.name = "Maintenance";
  s.edit_title = "Maintenance configuration";
  s.help_base = 450;
  s.help_topic = 7;
  s.items = [&e] { return maintenance_items(e); };
  s.edit_field = [&e](int item) { edit_maintenance_field(e, item); };
  s.before_copy = [&e] { e.cfg.maint().set_last_run(0); };  // a copied event has never run
  run_record_editor(e, s);
}

// ---- dated archives ----

std::vector<std::string> archive_items(Editor& e) {
  // Both values are used as array indexes below, so they are repaired in the buffer first: a bad
  // type becomes 0, Normal, and a bad day becomes 7, Everyday. type is read after the repair for
  // the same reason.
  TEV_ArchiveDef& r = e.cfg.archive();
  if (r.type() < 0 || r.type() > 3) r.set_type(0);
  if (r.day() < 0 || r.day() > 7) r.set_day(7);
  const int type = r.type();
  static const char* const kTypes[4] = {"Normal", "Julian - Rename", "Julian - Compress", "Size"};
  // A Size entry works by file size and not by date, so it keeps Filename, Day, Max Size and
  // Enabled and shows n/a for the rest.
  const bool size = type == 3;
  return {
      " ",
      item_text("Type          : ", kTypes[type]),
      item_text("Filename      : ", r.file()),
      item_text("Path          : ", size ? kNa : r.archive_path()),
      item_text("First letters : ", size ? kNa : r.first_letters()),
      item_text("Format        : ", size ? kNa : Utility2::archiver_name(r.format())),
      item_text("Date format   : ", size || type == 1 ? kNa : Utility2::date_format_text(r.date_format())),
      item_text("Erase logfile : ", size ? kNa : yes_no(r.erase_logfile())),
      item_text("Monthly       : ", size ? kNa : yes_no(r.monthly())),
      item_text("\xC0 Erase Daily : ", size ? kNa : yes_no(r.erase_daily())),
      item_text("Day           : ", kDays[r.day()]),
      item_text("Max Size (k)  : ", size ? std::to_string(r.maximum_size()) : kNa),
      item_text("Enabled       : ", yes_no(r.enabled())),
      " ",
  };
}

// Item numbers follow archive_items. The tests on size repeat the n/a choices made there, so
// hidden values stay in the record and come back if the type is changed again.
void edit_archive_field(Editor& e, int item) {
  TEV_ArchiveDef& r = e.cfg.archive();
  const int col = 10 + 18, row = 6 + item;
  const bool size = r.type() == 3;
  std::int16_t w;
  switch (item) {
    case 2:
      w = r.type();
      if (pick(e.ui, ChoiceId::archive_naming, w)) r.set_type(w);
      break;
    case 3: r.set_file(edit_text(e, r.file(), kFieldPath, col, row, 40)); break;
    case 4:
      if (!size) r.set_archive_path(edit_text(e, r.archive_path(), kFieldDirectory, col, row, 40));
      break;
    case 5:
      // Two characters at most can be entered.
      if (!size) r.set_first_letters(edit_text(e, r.first_letters(), kFieldPath, col, row, 2));
      break;
    case 6:
      w = r.format();
      if (!size && pick(e.ui, ChoiceId::archiver, w)) r.set_format(w);
      break;
    case 7:
      w = r.date_format();
      // The order of the tests matters: the list opens only if the date format applies, which
      // excludes Size and type 1, Julian - Rename. A choice is stored only after that.
      if (!size && r.type() != 1 && pick(e.ui, ChoiceId::date_format, w)) r.set_date_format(w);
      break;
    case 8:
      if (!size) r.set_erase_logfile(Utility2::toggle_yes_no(r.erase_logfile()));
      break;
    case 9:
      if (!size) r.set_monthly(Utility2::toggle_yes_no(r.monthly()));
      break;
    case 10:
      if (!size) r.set_erase_daily(Utility2::toggle_yes_no(r.erase_daily()));
      break;
    case 11:
      w = r.day();
      // Open for Size entries as well. This list includes Everyday, unlike the weekday list of the
      // maintenance records.
      if (pick(e.ui, ChoiceId::day_or_everyday, w)) r.set_day(w);
      break;
    case 12:
      if (size)
        r.set_maximum_size(static_cast<std::uint16_t>(edit_number(e, r.maximum_size(), kFieldNum1To32765, col, row, 5)));
      break;
    case 13: r.set_enabled(Utility2::toggle_yes_no(r.enabled())); break;
    default: break;
  }
}

// No area set and no before_copy here: the archive record holds everything edited, and F3 copies
// it unchanged.
void edit_archive_records(Editor& e) {
  RecordEditorSpec s;
  s.kind = kArchives;
  s.record_size = TEV_ArchiveDef::kSize;
  s.box = record_box(6, 10, 60, 15);
  s.status = "Dated archives configuration; F3 Copy";
  s.name = "Archives";
  s.edit_title = "Dated archives options";
  s.help_base = 400;
  s.help_topic = 6;
  s.items = [&e] { return archive_items(e); };
  s.edit_field = [&e](int item) { edit_archive_field(e, item); };
  run_record_editor(e, s);
}

}  // namespace ed
