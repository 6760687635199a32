// The engine's client unit: the components through which the program reaches the engine. One
// include for all of them; each concept has a header of its own (sessions and databases, field
// definitions, the data set, the table, the BLOB stream, batch move and copy).
#pragma once

#include "engine/client/TarnexMainBatch.h"
#include "engine/client/TarnexMainBlobStream.h"
#include "engine/client/TarnexMainDataSet.h"
#include "engine/client/TarnexMainFieldDefs.h"
#include "engine/client/TarnexMainSession.h"
#include "engine/client/TarnexMainTable.h"
