#include "gumbo_tree.h"

#include <cstdio>
#include <cstdlib>

namespace sigmo::html {

GumboTree::GumboTree(std::string_view text) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &GumboTree::allocate;
  options.deallocator = &GumboTree::deallocate;
  options.userdata = this;
  output_ = gumbo_parse_with_options(&options, text.data(), text.size());
}

// gumbo_destroy_output would only free what gumbo still knows of; the list holds everything.
GumboTree::~GumboTree() {
  for (Block* block = blocks_.next; block != &blocks_;) {
    Block* next = block->next;
    std::free(block);
    block = next;
  }
}

void* GumboTree::allocate(void* tree, std::size_t size) {
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (block == nullptr) {
    // No exception may cross gumbo's C frames, and running out of memory is fatal anyway.
    std::fputs("out of memory while parsing HTML\n", stderr);
    std::abort();
  }
  Block& anchor = static_cast<GumboTree*>(tree)->blocks_;
  block->previous = &anchor;
  block->next = anchor.next;
  anchor.next->previous = block;
  anchor.next = block;
  return block + 1;
}

void GumboTree::deallocate(void*, void* pointer) {
  if (pointer == nullptr)
    return;
  Block* block = static_cast<Block*>(pointer) - 1;
  block->previous->next = block->next;
  block->next->previous = block->previous;
  std::free(block);
}

} // namespace sigmo::html
