// Telegard 3.02 and 3.09g storage types (placeholder until their readers and
// writers are in).
#include "fileareas/fdb_frame.h"

namespace fdb {

const StorageOps kTelegard302Ops = {"Telegard 3.02", nullptr, nullptr, nullptr, nullptr};
const StorageOps kTelegard309Ops = {"Telegard 3.09g", nullptr, nullptr, nullptr, nullptr};

}  // namespace fdb
