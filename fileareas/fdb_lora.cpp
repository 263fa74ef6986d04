// LoraBBS storage type (placeholder until its reader and writer are in).
#include "fileareas/fdb_frame.h"

namespace fdb {

const StorageOps kLoraOps = {"LoraBBS", nullptr, nullptr, nullptr, nullptr};

}  // namespace fdb
