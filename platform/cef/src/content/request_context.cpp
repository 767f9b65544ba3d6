/*
 * Keeps a table of scheme handler factories for each request context, keyed by lowercased scheme
 * and domain. Each context reaches the runtime as a cef_request_context_t whose payload shares a
 * ContextState with the registry. A start step builds the global context from the engine settings,
 * and the runtime creates the others, each carrying its handler. find_factory reads a context's
 * table and falls back to the global one when the context is null or not one of these objects. At
 * shutdown a step drops the global object's internal reference and makes every registered state
 * release its factories and handler, while the registry's list still lets test control read each
 * state.
 */
#include "content/request_context.h"

#include "core/barrier.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_object.h"
#include "core/engine_strings.h"
#include "core/kept.h"
#include "core/mutex.h"
#include "core/process_steps.h"

#include <map>
#include <mutex>

namespace cef_engine {
namespace {

// Only ASCII A to Z is lowercased, by adding 32 ('H', 72, becomes 'h', 104). Every other byte,
// including UTF-8 multibyte sequences, passes unchanged, so keys match case-insensitively for
// ASCII only.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return text;
}

// Shared by the object's payload and the registry, so it outlives the object. Once the object
// dies, `alive` is false and the tables are empty, but the record can still be read.
struct ContextState {
  bool global = false;
  std::string cache_path;
  Mutex mutex; // guards the members below
  Held<cef_request_context_handler_t> handler GUARDED_BY(mutex);
  // An empty domain in the key stands for every host of the scheme.
  std::map<std::pair<std::string, std::string>, SharedFactory> factories GUARDED_BY(mutex);
  bool alive GUARDED_BY(mutex) = true;

  // The context died or the engine shut down: factories and handler are released, outside
  // the mutex (a release is a call out).
  void let_go() {
    // Declared before the lock so that they are destroyed after it is released. Their destructors
    // do the releases.
    std::map<std::pair<std::string, std::string>, SharedFactory> dropped_factories;
    Held<cef_request_context_handler_t> dropped_handler;
    {
      MutexLock lock(mutex);
      dropped_factories.swap(factories);
      dropped_handler = std::move(handler);
    }
  }
};

struct ContextData : Payload {
  std::shared_ptr<ContextState> state;
  explicit ContextData(std::shared_ptr<ContextState> s) : state(std::move(s)) {}
  ContextData(ContextData&&) = default;
  // The context died: its factories and handler go with it.
  ~ContextData() override {
    // A moved-from ContextData has a null state and must leave the shared one alone.
    if (!state) {
      return;
    }
    {
      MutexLock lock(state->mutex);
      state->alive = false;
    }
    state->let_go();
  }
};

struct Registry {
  Mutex mutex;                                               // guards the members below
  cef_request_context_t* global GUARDED_BY(mutex) = nullptr; // internal reference until shutdown
  std::vector<std::shared_ptr<ContextState>> contexts GUARDED_BY(mutex);
};

// Allocated on the heap and never deleted, so it can still be used during static destruction.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

cef_string_userfree_t context_get_cache_path(cef_request_context_t* self) {
  auto* data = enter<ContextData>(self, "get_cache_path", ThreadRule::Any);
  return data ? new_userfree(to_utf16(data->state->cache_path)) : nullptr;
}

int context_register_factory(cef_request_context_t* self, const cef_string_t* scheme,
                             const cef_string_t* domain, cef_scheme_handler_factory_t* factory) {
  const char* fn = "register_scheme_handler_factory";
  std::string scheme_text = ascii_lower(read_utf8(scheme));
  std::string domain_text = ascii_lower(read_utf8(domain));
  // The factory is taken over before any early return, so the reference the caller passed is owned
  // and released on every path, including failure.
  auto* data = enter<ContextData>(self, fn, ThreadRule::Any, scheme_text + "://" + domain_text);
  auto held = std::make_shared<Held<cef_scheme_handler_factory_t>>(
      Held<cef_scheme_handler_factory_t>::take_over(factory, fn));
  if (data == nullptr) {
    return 0;
  }
  if (scheme_text.empty()) {
    record(Finding::BadArgument, fn, "cef_request_context_t", "empty scheme");
    return 0;
  }
  if (consume(Injection::FactoryRegistration)) {
    return 0;
  }
  SharedFactory previous;
  {
    MutexLock lock(data->state->mutex);
    auto& slot = data->state->factories[{scheme_text, domain_text}];
    // A null factory stores nullptr, which unregisters the pair. A non-null one replaces the old
    // entry, and the old entry moves into `previous`.
    previous = std::exchange(slot, *held ? held : nullptr);
    // operator[] made the slot if it was absent. Erasing a null slot keeps only live registrations
    // in the map, so records list only those.
    if (!slot) {
      data->state->factories.erase({scheme_text, domain_text});
    }
  }
  return 1; // `previous` releases the replaced factory here, outside the lock
}

// One function table shared by every context object. The base part is left value-initialized.
constexpr cef_request_context_t kContextTable = {
    {}, &context_get_cache_path, &context_register_factory};

// The state is registered before the object exists, so records include it from the start.
cef_request_context_t* new_context(std::shared_ptr<ContextState> state, Owner owner) {
  {
    MutexLock lock(registry().mutex);
    registry().contexts.push_back(state);
  }
  return make_object("cef_request_context_t", kContextTable, ContextData(std::move(state)), owner);
}

} // namespace

SharedFactory find_factory(cef_request_context_t* context, const std::string& scheme,
                           const std::string& host) {
  std::shared_ptr<ContextState> state;
  // A null or foreign context falls back to the global context's state, which is read under the
  // registry lock.
  if (auto* data = payload_if<ContextData>(context)) {
    state = data->state;
  } else {
    MutexLock lock(registry().mutex);
    if (auto* global = payload_if<ContextData>(registry().global)) {
      state = global->state;
    }
  }
  if (!state) {
    return nullptr;
  }
  MutexLock lock(state->mutex);
  // The exact host is tried first, then the empty-domain wildcard. For scheme "App" and host
  // "Example.com", the lookups are ("app","example.com") and then ("app","").
  for (const std::string& domain : {ascii_lower(host), std::string()}) {
    auto it = state->factories.find({ascii_lower(scheme), domain});
    if (it != state->factories.end()) {
      return it->second;
    }
  }
  return nullptr;
}

void create_global_context(const std::string& cache_path) {
  auto state = std::make_shared<ContextState>();
  state->global = true;
  state->cache_path = cache_path;
  // Owner::Engine: the reference stored in the registry is held until shutdown drops it.
  cef_request_context_t* global = new_context(std::move(state), Owner::Engine);
  MutexLock lock(registry().mutex);
  registry().global = global;
}

void release_request_contexts() {
  cef_request_context_t* global = nullptr;
  std::vector<std::shared_ptr<ContextState>> contexts;
  {
    MutexLock lock(registry().mutex);
    // The pointer is cleared under the lock but dropped outside it, because dropping can run the
    // payload destructor, which takes the state mutex and releases references.
    global = std::exchange(registry().global, nullptr);
    contexts = registry().contexts;
  }
  if (global != nullptr) {
    drop_internal(global);
  }
  // Contexts the runtime still holds give up their factories and handler at shutdown too.
  for (const auto& state : contexts) {
    state->let_go();
  }
}

std::vector<RequestContextRecord> request_context_records() {
  std::vector<std::shared_ptr<ContextState>> contexts;
  {
    MutexLock lock(registry().mutex);
    contexts = registry().contexts;
  }
  std::vector<RequestContextRecord> infos;
  for (const auto& state : contexts) {
    RequestContextRecord info;
    info.global = state->global;
    info.cache_path = state->cache_path;
    // In this file, global and cache_path are set before a state is shared and never changed
    // afterwards, so only the guarded members need the state mutex.
    MutexLock lock(state->mutex);
    info.alive = state->alive;
    for (const auto& [key, factory] : state->factories) {
      info.registrations.push_back(key.first + "://" + key.second);
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

// Forgets the global pointer and every state without dropping or releasing anything. States that
// no object still holds are destroyed when the list is cleared.
void reset_request_contexts() {
  MutexLock lock(registry().mutex);
  registry().global = nullptr;
  registry().contexts.clear();
}

namespace {
// Reads the cache path under the engine mutex and builds the context outside it. When there are no
// settings, the cache path is empty.
void create_global_context_from_settings() {
  std::string cache_path;
  {
    MutexLock lock(engine().mutex);
    cache_path = engine().settings ? engine().settings->cache_path : std::string();
  }
  create_global_context(cache_path);
}
// These static objects tie the two functions to their named start and shutdown steps.
const ProcessStep create_global_context_step(StartStep::CreateGlobalContext,
                                             &create_global_context_from_settings);
const ProcessStep release_contexts_step(ShutdownStep::ReleaseRequestContexts,
                                        &release_request_contexts);
} // namespace

} // namespace cef_engine

using namespace cef_engine;

extern "C" {

cef_request_context_t* cef_request_context_get_global_context(void) {
  return exported<cef_request_context_t*>(
      "cef_request_context_get_global_context", nullptr, [&]() -> cef_request_context_t* {
        const char* fn = "cef_request_context_get_global_context";
        log_call(fn);
        // Outside the running phase the call records a finding and answers null: use after
        // shutdown once the engine is shut down, misuse before that.
        if (engine_phase() != Phase::Running) {
          record(engine_phase() == Phase::ShutDown ? Finding::UseAfterShutdown : Finding::Misuse,
                 fn, "", "engine not running");
          return nullptr;
        }
        if (consume(Injection::GlobalContext)) {
          return nullptr;
        }
        MutexLock lock(registry().mutex);
        // The registry lock is held while the answer's reference is made, so
        // release_request_contexts cannot drop the global object in between.
        return give_answer(registry().global);
      });
}

cef_request_context_t*
cef_request_context_create_context(const cef_request_context_settings_t* settings,
                                   cef_request_context_handler_t* handler) {
  return exported<cef_request_context_t*>(
      "cef_request_context_create_context", nullptr, [&]() -> cef_request_context_t* {
        const char* fn = "cef_request_context_create_context";
        // The handler is taken over before the entry result is acted on, so its reference is owned
        // on every early return.
        bool entered = enter_ui_function(fn);
        Held<cef_request_context_handler_t> held =
            Held<cef_request_context_handler_t>::take_over(handler, fn);
        if (!entered) {
          return nullptr;
        }
        if (settings == nullptr) {
          record(Finding::BadArgument, fn, "", "null settings");
          return nullptr;
        }
        // Checks the struct's declared size against this build's size before cache_path is read
        // from it.
        if (!record_size_ok(settings->size, sizeof(cef_request_context_settings_t), fn,
                            "cef_request_context_settings_t")) {
          return nullptr;
        }
        if (consume(Injection::CreateContext)) {
          return nullptr;
        }
        auto state = std::make_shared<ContextState>();
        state->cache_path = read_utf8(&settings->cache_path);
        {
          MutexLock lock(state->mutex);
          // Locked only because the member is guarded; the state is not shared yet.
          state->handler = std::move(held);
        }
        // Owner::Runtime: the caller gets the reference. When the object dies, the payload
        // destructor marks the state dead and releases its factories and handler.
        return new_context(std::move(state), Owner::Runtime);
      });
}

} // extern "C"
