// Name rules the relational operators share: the system's name rule (platform/rtl Names.h) and
// the column types a key or a set operation may use (TarnexTypesRoutines.h).
#pragma once

#include "engine/access/TarnexTypesRoutines.h"
#include "platform/rtl/Names.h"
