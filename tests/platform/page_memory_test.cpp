#include "platform/page_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace veltor {
namespace {

#if defined(M_MMAP_THRESHOLD)
// The number of blocks the allocator holds as memory maps of their own after one of SIZE bytes is
// made (and touched).
std::size_t mappedWith(std::size_t size) {
  void* block = std::malloc(size);
  static_cast<volatile char*>(block)[size - 1] = 1;
  const std::size_t mapped = mallinfo2().hblks;
  std::free(block);
  return mapped;
}

TEST(PageMemory, PageSizedBuffersComeFromTheArenas) {
  const std::size_t none = mallinfo2().hblks;
  // A 2 MiB block is a map of its own by default (a sanitizer's allocator keeps none).
  if (mappedWith(2 << 20) == none) GTEST_SKIP() << "not the C library's allocator";
  keepFreedPageMemory();
  EXPECT_EQ(mappedWith(3 << 20), none);
  EXPECT_EQ(mappedWith(8 << 20), none + 1);  // beyond the bound, a map again
}
#endif

}  // namespace
}  // namespace veltor
