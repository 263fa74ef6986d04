#include "batch/tev_main.h"

int main(int argc, char** argv) { return tev_main(argc, argv); }
