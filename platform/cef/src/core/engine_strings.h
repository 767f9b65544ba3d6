// Engine-owned strings, userfree records, string lists and multimaps. Every one the engine
// allocates is counted in the ledger until it is freed; freeing one twice, or handing the
// engine a buffer it never made, is recorded as StringDoubleFree instead of corrupting memory.
#pragma once

#include "cef_api/cef_api.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cef_engine {

// A borrowed string's text; null reads as empty.
std::u16string read_string(const cef_string_t* text);
std::string to_utf8(std::u16string_view text);  // lone surrogates become U+FFFD
std::u16string to_utf16(std::string_view text); // ill-formed bytes become U+FFFD
std::string read_utf8(const cef_string_t* text);

// Writes an engine-owned copy into a caller's record, clearing what it held.
void write_string(cef_string_t* out, std::u16string_view text);
cef_string_userfree_t new_userfree(std::u16string_view text);

cef_string_list_t new_string_list(std::vector<std::u16string> items);
// Appends to a caller's list; false (recorded as BadArgument) for an unknown list.
bool append_to_list(cef_string_list_t list, const std::vector<std::u16string>& items,
                    std::string_view function);
// Appends one entry to a multimap; false for an unknown map.
bool append_to_multimap(cef_string_multimap_t map, std::u16string key, std::u16string value,
                        std::string_view function);

} // namespace cef_engine
