/*
 * Turns a choice from a menu of labels into the code a setting stores, and shows sections of the
 * help file in a box. Each fixed list is a row of one static table, looked up by ChoiceId, run as
 * a menu and translated from item number to code; pick() then writes that code into the caller's
 * field, or leaves the field alone when nothing was chosen. Help goes from topic to section
 * number, from there through an offset index into the text, and the cut and filtered lines go to
 * the viewer. Both menus and help save the screen first and restore it afterwards.
 */
#include "editor/choice.h"

#include <algorithm>

#include "editor/listbox.h"
#include "platform/codec.h"
#include "platform/dos_file.h"

namespace ed {

namespace {

// The rows are indexed by the value of ChoiceId, so they must stand in the same order as its
// enumerators. Each row gives column, row, width, number of columns, the labels with their codes,
// and optionally a status text. The code is independent of the position: in the swapping list item
// 1 yields 255 and item 3 yields 0.
const ChoiceList kLists[] = {
    // archiver
    {3, 7, 5, 1,
     {{"ARC", 0}, {"ARJ", 1}, {"HAP", 2}, {"LZH", 3}, {"PAK", 4}, {"SQZ", 5}, {"ZIP", 6}, {"ZOO", 7}, {"UC2", 8},
      {"RAR", 9}}},
    // swapping
    {32, 9, 15, 1, {{"XMS/EMS/DISK", 255}, {"XMS/EMS", 3}, {"DISK", 0}}},
    // bbs_type
    {15, 7, 50, 2,
     {{"Concord 0.01", 8}, {"EzyCom 1.20/1.48g", 15}, {"LoraBBS 2.40", 10}, {"LoraBBS 2.99", 13},
      {"Maximus 2.02", 11}, {"Maximus 3.01", 12}, {"Proboard 2.16", 9}, {"QuickBBS 2.76", 2},
      {"QuickBBS 2.85/Classic", 5}, {"QuickBBS 2.85/GoldBase", 6}, {"RemoteAccess 1.11", 4},
      {"RemoteAccess 2.02", 0}, {"RemoteAccess 2.52", 3}, {"SuperBBS 1.17", 1}, {"Telegard 3.02", 16},
      {"Telegard 3.09g", 17}}},
    // mailer_type
    {35, 8, 19, 1,
     {{"None", 0}, {"BinkleyTerm", 3}, {"D'Bridge", 2}, {"FrontDoor", 1}, {"InterMail", 4}, {"Portal of Power", 5},
      {"MainDoor", 6}, {"Xenia", 8}, {"McMail", 9}}},
    // date_format
    {34, 8, 10, 1,
     {{"MM-DD-YY", 0}, {"MM-YY-DD", 1}, {"DD-MM-YY", 2}, {"DD-YY-MM", 3}, {"YY-MM-DD", 4}, {"YY-DD-MM", 5}}},
    // log_level
    {34, 10, 12, 1, {{"Minimal", -1}, {"Normal", 0}, {"Extensive", 1}}},
    // old_config_action
    {30, 10, 20, 1, {{"Abort", 0}, {"Use old data", 1}, {"Import new data", 2}}},
    // logfile_type
    {20, 8, 36, 2,
     {{"RemoteAccess", 0}, {"QuickBBS", 1}, {"SuperBBS", 2}, {"ProBoard", 3}, {"Concord", 13}, {"Maximus", 17},
      {"EzyCom", 21}, {"LoraBBS", 15}, {"Telegard", 22}, {"BinkleyTerm", 8}, {"D'Bridge", 7}, {"FrontDoor", 5},
      {"InterMail", 6}, {"Portal of Power", 9}, {"Silver Xpress", 10}, {"BlueWave", 11}, {"JC-QWK", 12},
      {"MainDoor", 16}, {"Xenia", 18}, {"McMail", 19}, {"O.L.M.S.", 20}}},
    // archive_naming
    {25, 10, 25, 1, {{"Normal", 0}, {"Julian - Rename", 1}, {"Julian - Compress", 2}, {"Size", 3}}},
    // day_or_everyday
    {25, 8, 25, 1,
     {{"Sunday", 0}, {"Monday", 1}, {"Tuesday", 2}, {"Wednesday", 3}, {"Thursday", 4}, {"Friday", 5},
      {"Saturday", 6}, {"Everyday", 7}}},
    // weekday
    {45, 8, 25, 1,
     {{"Sunday", 0}, {"Monday", 1}, {"Tuesday", 2}, {"Wednesday", 3}, {"Thursday", 4}, {"Friday", 5},
      {"Saturday", 6}}},
    // storage_type
    {34, 8, 20, 1,
     {{"RemoteAccess FDB", 0}, {"Concord FDB", 1}, {"LoraBBS FDB", 3}, {"Ezycom FDB", 4}, {"Telegard 3.02 FDB", 5},
      {"Telegard 3.09 FDB", 6}, {"FILES.BBS", 2}}},
    // sort_order
    {29, 10, 21, 1,
     {{"A-Z", 0}, {"Z-A", 1}, {"A-Z, new first", 2}, {"A-Z, old first", 3}, {"Z-A, new first", 4},
      {"Z-A, old first", 5}}},
    // list_format
    {24, 8, 41, 1,
     {{"<filename> <description>", 2}, {"<filename> <size> <description>", 1},
      {"<filename> <date> <description>", 4}, {"<filename> <size> <date> <description>", 0},
      {"<filename> <date> <size> <description>", 3}}},
    // security_level
    {30, 6, 18, 1,
     {{"Twit", 16}, {"Disgrace", 32}, {"Limited", 48}, {"Normal", 64}, {"Worthy", 80}, {"Priviledged", 96},
      {"Favored", 112}, {"Extra", 128}, {"Clerk", 144}, {"Assistant Sysop", 160}, {"Sysop", 176}, {"Hidden", 192}}},
    // privilege
    {30, 6, 18, 1,
     {{"Twit", -2}, {"Disgrace", 0}, {"Limited", 1}, {"Normal", 2}, {"Worthy", 3}, {"Priviledged", 4},
      {"Favored", 5}, {"Extra", 6}, {"Clerk", 7}, {"Assistant Sysop", 8}, {"Sysop", 10}, {"Hidden", 11}}},
    // enforcement_type
    {30, 9, 15, 1,
     {{"Uploads", 0}, {"Downloads", 1}, {"Posts", 2}, {"Calls", 3}, {"Ul:Dl (Files)", 4}, {"Ul:Dl (KB)", 5},
      {"Post:Call", 6}, {"Subscription", 7}},
     "Type of enforcement"},
    // user_message_type
    {30, 11, 15, 1,
     {{"Newuser", 0}, {"Uploads", 1}, {"Carrier", 2}, {"Birthday", 3}, {"Sub. Exp.", 4}, {"Credit", 5}},
     "Type of messages"},
    // maintenance_type
    {30, 11, 15, 1, {{"Daily", 0}, {"Weekly", 1}, {"Monthly", 2}, {"Interval", 3}}, "Type of maintenance"},
    // bulletin_type
    {14, 8, 50, 2,
     {{"Top Uploaders (Files)", 0}, {"Top Uploaders (KB)", 1}, {"Top Downloaders (Files)", 2},
      {"Top Downloaders (KB)", 3}, {"Top Ul:Dl Ratio (Files)", 4}, {"Top Ul:Dl Ratio (KB)", 5},
      {"Top Message Posters", 6}, {"Top Callers", 7}, {"Top Post:Call Ratio", 8}, {"Most Downloaded Files", 20},
      {"File Area Overview", 21}, {"Message Base Overview", 30}, {"Most Popular Doors", 40},
      {"Daily Downloads", 50}, {"Daily Uploads", 60}, {"User List", 70}, {"Today's Calls", 71},
      {"Today's Birthdays", 72}, {"Today's Sub Exp", 73}},
     "Bulletin type"},
    // on_off
    {36, 11, 5, 1, {{"On", 1}, {"Off", 0}}, "Turn option On or Off"},
};

// Runs labels as an unframed menu; the item number chosen, 0 after Esc.
int run_labels(FieldEditor& ui, int col, int row, int width, int cols, std::vector<std::string> labels) {
  auto saved = ui.save_screen();
  const int old_base = ui.help_base;
  ui.help_base = -1;  // the status line keeps its text
  MenuSpec shape;
  shape.col = col;
  shape.row = row;
  shape.width = width;
  shape.items = std::move(labels);
  // Items count from 1, which leaves 0 free to mean that nothing was chosen.
  shape.selected = 1;
  int key;
  // F1 does not end the choice; the menu is simply entered again with the same spec.
  do key = ui.run_menu(shape, cols);
  while (key == kMenuF1);
  ui.help_base = old_base;
  ui.restore_screen(saved);
  return key == kMenuEnter ? shape.selected : 0;
}

}  // namespace

// There is no range check, so id must be one of the enumerators. The reference points into the
// static table and stays valid.
const ChoiceList& choice_list(ChoiceId id) { return kLists[static_cast<int>(id)]; }

std::optional<int> run_choice(FieldEditor& ui, const ChoiceList& list) {
  // Shown before run_labels saves the screen, so the restore brings this text back and it is still
  // there after the menu has closed.
  if (list.status) ui.show_status_line(list.status);
  std::vector<std::string> labels;
  for (const Choice& c : list.choices) labels.emplace_back(c.label);
  int item = run_labels(ui, list.col, list.row, list.width, list.cols, std::move(labels));
  // The grid can have more cells than labels: bulletin_type has 19 labels in two columns of 10, so
  // Right from item 10 lands on cell 20, which has no code.
  if (item < 1 || item > static_cast<int>(list.choices.size())) return std::nullopt;  // Esc or a blank cell
  return list.choices[static_cast<std::size_t>(item - 1)].code;
}

bool pick(FieldEditor& ui, ChoiceId id, std::int16_t& target) {
  auto code = run_choice(ui, choice_list(id));
  if (!code) return false;
  target = static_cast<std::int16_t>(*code);
  return true;
}

// A negative code wraps in an unsigned target: -1 from log_level would be stored as 65535.
bool pick(FieldEditor& ui, ChoiceId id, std::uint16_t& target) {
  auto code = run_choice(ui, choice_list(id));
  if (!code) return false;
  target = static_cast<std::uint16_t>(*code);
  return true;
}

// The result counts from 1, so a caller indexing its own labels must subtract one. With no labels,
// Enter gives nullopt as well.
std::optional<int> pick_from_list(FieldEditor& ui, const std::vector<std::string>& labels) {
  int item = run_labels(ui, 30, 6, 18, 1, labels);
  if (item < 1 || item > static_cast<int>(labels.size())) return std::nullopt;
  return item;
}

int pick_on_off(FieldEditor& ui) {
  auto code = run_choice(ui, choice_list(ChoiceId::on_off));
  // Esc must stay distinct from Off, whose code is 0, so the result cannot be used directly as a
  // bool.
  return code ? *code : -1;
}

// ---- on-line help ----

int help_section_of_topic(int topic) {
  // Two-digit topics map onto runs of sections, each run followed by the section of its one-digit
  // topic: 11 to 14 give 1 to 4 and topic 1 gives 5; 21 to 24 give 6 to 9 and topic 2 gives 10.
  // Topics 9 and 10 fall through to -1.
  switch (topic) {
    case 0: return 0;
    case 11: case 12: case 13: case 14: return topic - 10;
    case 1: return 5;
    case 21: case 22: case 23: case 24: return topic - 15;
    case 2: return 10;
    case 31: case 32: return topic - 20;
    case 3: return 13;
    case 4: return 14;
    case 5: return 15;
    case 6: return 16;
    case 7: return 17;
    case 8: return 18;
    default: return -1;
  }
}

// An empty result means there is nothing to show. A section that was found but holds no lines
// still returns the two closing lines, so callers can tell the cases apart.
std::vector<std::string> help_lines(const std::string& dir, int topic) {
  const int section = help_section_of_topic(topic);
  std::vector<std::string> out;
  dos::File idx;
  if (!idx.open(dir + "TEVDOC.IDX", dos::Access::read, dos::Share::deny_none)) return out;
  dos::File doc;
  if (!doc.open(dir + "TEV.DOC", dos::Access::read, dos::Share::deny_none)) return out;
  // Room for 20 offsets of four bytes. The highest section is 18, and its end is read from offset
  // 19, the last one.
  std::uint8_t index[80] = {};
  long got = 0;
  // A read may deliver less than asked for, so it is repeated until the index is full or the file
  // ends. The bytes beyond got are zero filler and must not be taken for offsets.
  while (got < 80) {
    long n = idx.read(index + got, sizeof index - static_cast<std::size_t>(got));
    if (n <= 0) break;
    got += n;
  }
  idx.close();
  if (section < 0) return out;

  std::string text;
  {
    char buf[8192];
    long n;
    while ((n = doc.read(buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  doc.close();
  const std::int64_t size = static_cast<std::int64_t>(text.size());
  // An offset the index does not hold reads as the end of the text.
  auto offset = [&](int k) -> std::int64_t {
    // With 8 bytes read, offset 1 uses bytes 4 to 7 and is valid, while offset 2 would need 12
    // bytes and yields the text size.
    if ((k + 1) * 4 > got) return size;
    return codec::u32(index, sizeof index, static_cast<std::size_t>(k * 4));
  };
  // A start at or beyond the end of the text keeps the loop below from running, so only the
  // closing lines come out.
  std::int64_t pos = offset(section);
  std::int64_t end = offset(section + 1);
  if (end < pos) end = size;  // an index out of order: the section runs to the end

  // Takes at most 98 characters and leaves the rest of a longer line for the next call, so 100
  // characters arrive as 98 and then 2. The line feed is consumed and a trailing carriage return
  // removed.
  auto read_line = [&](std::string& line) {
    line.clear();
    while (pos < size && line.size() < 98 && text[static_cast<std::size_t>(pos)] != '\n')
      line += text[static_cast<std::size_t>(pos++)];
    if (pos < size && text[static_cast<std::size_t>(pos)] == '\n') ++pos;
    if (!line.empty() && line.back() == '\r') line.pop_back();
  };
  int id = 0;
  std::string line;
  while (pos < size) {
    read_line(line);
    // Tested after the read and before the line is stored: the line whose reading reaches the end
    // of the section is dropped. Each section therefore needs a closing line that is not meant to
    // be seen.
    if (pos >= end) break;
    // The match is on the text anywhere in the line, so a body line containing "Page " is dropped
    // together with its successor.
    if (line.find("Page ") != std::string::npos || line.find('\f') != std::string::npos) {
      if (pos < size) read_line(line);  // the line after a page header goes too
      if (pos >= end) break;
      continue;
    }
    // Cuts to the 72 columns shown. Characters 73 to 98 are lost, while those past 98 come back as
    // a line of their own.
    if (line.size() > 72) line.resize(72);
    out.push_back(line);
    ++id;
  }
  out.emplace_back("");
  out.emplace_back("                            [END OF SECTION]");
  return out;
}

void show_help_topic(FieldEditor& ui, const std::string& dir, int topic) {
  std::vector<std::string> lines = help_lines(dir, topic);
  if (lines.empty()) return;
  std::vector<ListItem> items;
  items.reserve(lines.size());
  int id = 0;
  // The text is moved out of lines, which is not used again. The ids run from 1.
  for (auto& l : lines) items.push_back(ListItem{std::move(l), ++id});
  auto saved = ui.save_screen();
  OnlineBox box(ui);
  box.run(items, "TEV On-Line Help", 71);
  ui.restore_screen(saved);
}

}  // namespace ed
