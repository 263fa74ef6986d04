// FILES.BBS storage type (placeholder until its reader and writer are in).
#include "fileareas/fdb_frame.h"

namespace fdb {

const StorageOps kFilesBbsOps = {"FILES.BBS", nullptr, nullptr, nullptr, nullptr};

}  // namespace fdb
