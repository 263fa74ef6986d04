// The parts of the file-database fixtures that use GoogleTest.
#include "testing/fdb_fixtures.h"

namespace testing_support {

std::int16_t FdbAreaTest::load() {
  if (!fa.open_area(kOpenRead)) return -1;
  std::int16_t r = fa.read_area();
  fa.close_area();
  return r;
}

void FdbAreaTest::save() {
  ASSERT_TRUE(fa.open_area(kOpenRewrite));
  fa.write_area();
  fa.close_area();
}

std::vector<FileEntry*> FdbAreaTest::entries() {
  std::vector<FileEntry*> v;
  for (FileEntry* e = fa.head; e; e = e->next) v.push_back(e);
  return v;
}

}  // namespace testing_support
