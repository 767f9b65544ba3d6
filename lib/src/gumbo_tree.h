// One gumbo parse, with every block of memory gumbo allocated for it. gumbo loses track of some
// blocks (it drops a doctype token inside a noscript in the head without freeing it), and a page
// can repeat that at will, so the blocks are all freed with the tree rather than through gumbo.
//
// Threads: none of its own; a tree belongs to whoever holds it.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string_view>

namespace sigmo::html {

class GumboTree {
public:
  // gumbo's tree points into `text`, which must outlive it.
  explicit GumboTree(std::string_view text);
  ~GumboTree();
  GumboTree(const GumboTree&) = delete;
  GumboTree& operator=(const GumboTree&) = delete;

  const GumboOutput& output() const { return *output_; }

private:
  // The header of each block: a circular list whose anchor is `blocks_`.
  struct alignas(std::max_align_t) Block {
    Block* previous;
    Block* next;
  };

  static void* allocate(void* tree, std::size_t size);
  static void deallocate(void* tree, void* pointer);

  Block blocks_{&blocks_, &blocks_};
  GumboOutput* output_ = nullptr;
};

} // namespace sigmo::html
