#include "platform/page_memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace veltor {

void keepFreedPageMemory() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // Every request allocates and frees buffers the size of a result page: the reply, its decoded
  // text, the wide text the entries are cut from. With glibc's defaults a worker's arena hands
  // its free top back to the system once it passes 128 KiB, and the next page faults the memory
  // in again; on more than one core each hand-back also makes the other cores flush their
  // address caches. Against the stand-in that was a third of a keyword ranking's CPU, the
  // stand-in's own included. So buffers under 4 MiB come from the arenas, and an arena keeps up
  // to 8 MiB of free top before it trims.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

}  // namespace veltor
