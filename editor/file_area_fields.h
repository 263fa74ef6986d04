// The 33 settings of a file area that the editor shows, in the order of the
// file-area editor's items.  The editor, the global changes and the copied
// settings all read and write a field through this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/records.h"

namespace ed {

enum class AreaFieldKind {
  storage,      // FileBaseType, from its choice list
  flag,         // one bit of area_flags
  list_format,  // CD file-list layout, from its choice list
  yes_no,       // a 0/1 word
  sort_order,   // from its choice list
  days,         // a number 0-32765
  area,         // an area number, from the file-area list
  archiver,     // ArchiveType, from its choice list
};

// How the global changes set a field.
enum class GlobalMode {
  marked,  // the areas where it is on are marked; it is set on exactly there
  on_off,  // one value (On or Off) for a range of areas
  valued,  // one value from the field's own dialog for a range of areas
};

struct AreaField {
  int item;            // 1-33
  const char* label;   // label of the file-area editor, without the 192 lead-in
  bool continues;      // continues the option above (label begins with 192)
  const char* name;    // field of TEV_FileAreaDef
  AreaFieldKind kind;
  std::uint16_t bit;   // the area_flags bit of a flag field
  GlobalMode global;
  bool copied;         // copied by "copy settings"
};

const std::array<AreaField, 33>& area_fields();
// Item 1-33; nullptr outside.
const AreaField* area_field(int item);
// Byte offset of the field in the record.
std::size_t area_field_offset(const AreaField& f);
// The field's value (a flag field reads 0 or 1).
int area_field_value(const TEV_FileAreaDef& rec, const AreaField& f);
// Writes the value; a flag field sets or clears its own bit only.
void set_area_field(TEV_FileAreaDef& rec, const AreaField& f, int value);
// The editor's label text: a continuing label begins with character 192.
const char* area_field_label(const AreaField& f);

}  // namespace ed
