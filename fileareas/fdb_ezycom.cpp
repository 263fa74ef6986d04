// Ezycom storage type (placeholder until its reader and writer are in).
#include "fileareas/fdb_frame.h"

namespace fdb {

const StorageOps kEzycomOps = {"Ezycom", nullptr, nullptr, nullptr, nullptr};

}  // namespace fdb
