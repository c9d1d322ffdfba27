#include "net/free_memory.hpp"

#include <malloc.h>

namespace lumetra::net {

void ReleaseFreeMemory() {
  // The C runtime's heap: decommits the free blocks it can.
  _heapmin();
}

}  // namespace lumetra::net
