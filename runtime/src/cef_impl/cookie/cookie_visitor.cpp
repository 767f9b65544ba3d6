#include "runtime/cef_impl/cookie/cookie_visitor.h"

#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/mutex_cell.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace runtime {
namespace {

struct Collected {
  CookieList records;
  bool answered = false;
};

// One listing's state. Whoever answers first (the last visit or the visitor's end) sends; the
// other finds it answered.
class Listing {
public:
  explicit Listing(ReplyTo<CookieList> reply) : reply_(std::move(reply)) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  // The engine let the visitor go: answer with what was collected, unless that happened.
  ~Listing() { answer_once(); }

  void add(wendra::CookieRecord record) {
    collected_.with_lock([&](Collected& c) { c.records.push_back(std::move(record)); });
  }

  void answer_once() {
    std::optional<CookieList> answer =
        collected_.with_lock([](Collected& c) -> std::optional<CookieList> {
          if (std::exchange(c.answered, true)) {
            return std::nullopt;
          }
          return c.records;
        });
    if (answer) {
      send_reply(reply_, std::move(*answer)); // outside the lock
    }
  }

private:
  ReplyTo<CookieList> reply_;
  MutexCell<Collected> collected_{Collected{}};
};

struct CookieVisitorPayload {
  std::unique_ptr<Listing> listing;
};

using CookieVisitor = HandlerBlock<cef_cookie_visitor_t, CookieVisitorPayload>;

int visit(cef_cookie_visitor_t* self, const cef_cookie_t* cookie, int count, int total,
          int* /*delete_cookie*/) noexcept {
  sigmo::EngineCallbackScope scope;
  Listing& listing = *CookieVisitor::of(self)->payload.listing;
  if (cookie != nullptr) {
    listing.add(cookie_record_from_engine(*cookie));
  }
  if (static_cast<std::int64_t>(count) + 1 >= total) {
    listing.answer_once();
  }
  return 1; // go on; the delete flag stays as the engine set it, so listing deletes nothing
}

std::optional<std::string> unless_empty(const cef_string_t& text) {
  std::string read = read_engine_string(&text);
  if (read.empty()) {
    return std::nullopt;
  }
  return read;
}

std::optional<bool> only_when_set(int flag) {
  return flag == 1 ? std::optional<bool>(true) : std::nullopt;
}

// Both listings' visitors: they differ only in the engine call that hands them the cookies.
cef_cookie_visitor_t* make_listing_visitor(ReplyTo<CookieList> reply) {
  cef_cookie_visitor_t slots{};
  slots.visit = &visit;
  return make_handler(slots, CookieVisitorPayload{std::make_unique<Listing>(std::move(reply))});
}

} // namespace

wendra::CookieRecord cookie_record_from_engine(const cef_cookie_t& cookie) {
  wendra::CookieRecord record;
  record.name = read_engine_string(&cookie.name);
  record.value = read_engine_string(&cookie.value);
  record.domain = unless_empty(cookie.domain);
  record.path = unless_empty(cookie.path);
  record.secure = only_when_set(cookie.secure);
  record.http_only = only_when_set(cookie.httponly);
  return record;
}

cef_cookie_visitor_t* make_cookie_visitor_all(ReplyTo<CookieList> reply) {
  return make_listing_visitor(std::move(reply));
}

cef_cookie_visitor_t* make_cookie_visitor_url(ReplyTo<CookieList> reply) {
  return make_listing_visitor(std::move(reply));
}

} // namespace runtime
