#pragma once

// How the programs' allocator treats the page-sized buffers every request makes and frees.

namespace veltor {

// Called once at the start of veltor and veltor-cli (and of the benchmarks that measure them),
// before any worker runs. Freed memory up to a generous bound stays with the allocator instead of
// going back to the system after every page.
void keepFreedPageMemory();

}  // namespace veltor
