/*
 * Maps each setting of a file area to its place in the record through one constant table, so that
 * callers need no byte positions. A caller takes a descriptor by item number from area_field, or
 * walks them all with area_fields, and hands it to the functions that read, write or label.
 * Reading and writing look the offset up by field name in the record layout at each call, and the
 * kind decides whether the whole word or a single bit is meant. The one thing built at run time is
 * the set of label strings, made on first use.
 */
#include "editor/file_area_fields.h"

#include <string>

#include "core/layout.h"

namespace ed {

namespace {

using K = AreaFieldKind;
using G = GlobalMode;
constexpr std::uint16_t kCd = TEV_FileAreaDef::kFlagCdrom;
constexpr std::uint16_t kMoves = TEV_FileAreaDef::kFlagOldMoves;

// The row order is a rule: area_field indexes with item - 1, so item 19 has to sit at index 18.
// Items 2 and 8 name the same word, area_flags, and only their bit tells them apart.
const std::array<AreaField, 33> kFields = {{
    {1, "Storage   : ", false, "storage_type", K::storage, 0, G::valued, false},
    {2, "CD Area   : ", false, "area_flags", K::flag, kCd, G::marked, false},
    {3, "Format   : ", true, "cd_list_format", K::list_format, 0, G::valued, false},
    {4, "Sort      : ", false, "do_sort", K::yes_no, 0, G::marked, true},
    {5, "Type     : ", true, "sort_order", K::sort_order, 0, G::valued, true},
    {6, "Headers   : ", false, "do_headers", K::yes_no, 0, G::marked, true},
    {7, "Old       : ", false, "do_old", K::yes_no, 0, G::marked, true},
    {8, "Del/Move : ", true, "area_flags", K::flag, kMoves, G::on_off, true},
    {9, "Days Old : ", true, "days_old", K::days, 0, G::valued, true},
    {10, "UL Date  : ", true, "use_upload_date", K::yes_no, 0, G::on_off, false},
    {11, "New Area : ", true, "old_dest_area", K::area, 0, G::valued, true},
    {12, "Adopt     : ", false, "do_adopt", K::yes_no, 0, G::marked, true},
    {13, "Orphan    : ", false, "do_orphan", K::yes_no, 0, G::marked, true},
    {14, "BBS DLs   : ", false, "do_bbsdl", K::yes_no, 0, G::marked, true},
    {15, "Mailer DLs: ", false, "do_mailerdl", K::yes_no, 0, G::marked, true},
    {16, "Backup    : ", false, "do_backup", K::yes_no, 0, G::marked, true},
    {17, "Pack      : ", false, "do_pack", K::yes_no, 0, G::marked, true},
    {18, "Rearchive : ", false, "do_rearc", K::yes_no, 0, G::marked, true},
    {19, "Format   : ", true, "rearc_type", K::archiver, 0, G::valued, true},
    {20, "Force    : ", true, "rearc_force", K::yes_no, 0, G::on_off, true},
    {21, "Honor AV : ", true, "honor_av", K::yes_no, 0, G::on_off, true},
    {22, "Comment   : ", false, "do_comment", K::yes_no, 0, G::marked, true},
    {23, "Scan      : ", false, "do_scan", K::yes_no, 0, G::marked, true},
    {24, "ImportDIZ : ", false, "do_importdiz", K::yes_no, 0, G::marked, true},
    {25, "Filter   : ", true, "diz_filter", K::yes_no, 0, G::on_off, true},
    {26, "GIF Info : ", true, "add_gif_info", K::yes_no, 0, G::on_off, true},
    {27, "ExportDIZ : ", false, "do_exportdiz", K::yes_no, 0, G::marked, true},
    {28, "ImportBBS : ", false, "do_importbbs", K::yes_no, 0, G::marked, true},
    {29, "ExportBBS : ", false, "do_exportbbs", K::yes_no, 0, G::marked, true},
    {30, "Move Blank: ", false, "do_nodesc", K::yes_no, 0, G::marked, true},
    {31, "New Area : ", true, "nodesc_dest_area", K::area, 0, G::valued, true},
    {32, "Comp. Text: ", false, "do_comptxt", K::yes_no, 0, G::marked, true},
    {33, "Format   : ", true, "comptxt_type", K::archiver, 0, G::valued, true},
}};

// Labels with the lead-in character, built once.
struct Labels {
  std::array<std::string, 33> text;
  Labels() {
    // A continuing label is one character shorter in the table, and the lead-in brings it to the
    // common width of 12: "Format   : " has 11 characters, "Storage   : " has 12.
    for (const AreaField& f : kFields)
      text[static_cast<std::size_t>(f.item - 1)] = (f.continues ? std::string(1, '\xC0') : std::string()) + f.label;
  }
};

}  // namespace

const std::array<AreaField, 33>& area_fields() { return kFields; }

const AreaField* area_field(int item) {
  if (item < 1 || item > static_cast<int>(kFields.size())) return nullptr;
  return &kFields[static_cast<std::size_t>(item - 1)];
}

std::size_t area_field_offset(const AreaField& f) {
  const layout::Field* lf = layout::find(TEV_FileAreaDef::kFields, f.name);
  return lf ? lf->offset : TEV_FileAreaDef::kSize;  // outside: reads 0, writes nothing
}

int area_field_value(const TEV_FileAreaDef& rec, const AreaField& f) {
  const std::size_t at = area_field_offset(f);
  // The masked result is the bit's own weight, for example 4, so it is reduced to 1 to let callers
  // toggle and test it like a yes/no word.
  if (f.kind == AreaFieldKind::flag) return (rec.u16(at) & f.bit) ? 1 : 0;
  return rec.i16(at);
}

void set_area_field(TEV_FileAreaDef& rec, const AreaField& f, int value) {
  const std::size_t at = area_field_offset(f);
  if (f.kind == AreaFieldKind::flag) {
    std::uint16_t flags = rec.u16(at);
    // Both branches start from the stored word, so the other flags survive: clearing bit 1 in
    // 0x0007 leaves 0x0006. Any nonzero value sets the bit.
    flags = static_cast<std::uint16_t>(value ? (flags | f.bit) : (flags & ~f.bit));
    rec.set_u16(at, flags);
    return;
  }
  rec.set_i16(at, static_cast<std::int16_t>(value));
}

const char* area_field_label(const AreaField& f) {
  // Being static, the strings outlive the call and the returned pointer stays valid. The item must
  // be 1-33, which holds for each row of the table.
  static const Labels labels;
  return labels.text[static_cast<std::size_t>(f.item - 1)].c_str();
}

}  // namespace ed
