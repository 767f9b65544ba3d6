// The process's one cookie store and its manager object. Any thread; the store has its own
// lock, never held across a visitor call.
#pragma once

#include <string>
#include <vector>

namespace cef_engine {

// One cookie of the store, as test control reads it.
struct CookieRecord {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool secure = false;
  bool httponly = false;
};
// The store, in creation order.
std::vector<CookieRecord> cookie_records();
// cef_shutdown: the manager object goes (the store stays for the process).
void release_cookie_manager();
void reset_cookies();

} // namespace cef_engine
