#include <csignal>

#include "batch/tev_main.h"

int main(int argc, char** argv) {
  // A write beyond the file-size limit then fails with EFBIG, and is
  // handled like a full disk, instead of ending the run with the
  // semaphores and temporary files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  return tev_main(argc, argv);
}
