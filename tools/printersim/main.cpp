#include "tools/printersim/cli.h"

int main(int argc, char** argv) { return printersim::Main(argc, argv); }
