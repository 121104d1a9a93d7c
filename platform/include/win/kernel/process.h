// Processes, threads, synchronisation, pipes, file mappings, tokens, the clock and waits.
#pragma once

#include "win/base.h"

