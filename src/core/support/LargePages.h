// Fresh memory of tens of megabytes (an answer being written or received)
// takes a page fault every 4 KB as it is first touched, and on the machines
// we run on those faults cost about as much as the copying itself.
#pragma once

#include <cstddef>

namespace conciliacao {

// Asks for the room [begin, begin + size) to be mapped in large pages where
// the system gives them on request. Only whole large pages inside the room
// are asked for, so the room's partial first and last ones stay small and
// nothing outside it changes; a refusal changes nothing either.
void AdviseLargePages(const void* begin, size_t size);

}  // namespace conciliacao
