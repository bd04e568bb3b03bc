// Windows-only companion of ThreadSystem.h: reading the processor
// information of GetLogicalProcessorInformationEx.
#pragma once

#include <windows.h>

#include "foundation/ThreadSystem.h"

namespace Zevrin {
namespace threadsys {

// The NUMA-node records of a RelationNumaNode buffer, stepping from record to
// record by each record's size field; a record that does not fit the buffer
// (or a size of 0) ends the walk. Each record's first group mask is taken.
// False when out of memory.
bool numaRecordsFromBuffer(const void* buffer, DWORD size, GrowableArray<NumaRecord>* records);

}  // namespace threadsys
}  // namespace Zevrin
