// Files, folders, find, attributes, copies, temporary files, profiles (INI), environment, dates.
#pragma once

#include "win/base.h"

