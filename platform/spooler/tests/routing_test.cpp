#include "platform/spooler/tests/fixture.h"
