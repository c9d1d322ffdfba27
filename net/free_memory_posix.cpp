#include "net/free_memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumetra::net {

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  // Returns the free pages of every arena, not only the top of the main
  // heap: a burst's buffers lie all over the arenas of the I/O threads.
  malloc_trim(0);
#endif
}

}  // namespace lumetra::net
