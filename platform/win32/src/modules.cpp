// The executable's handle and the late-bound modules: a fixed table of three system modules,
// each with the one procedure the runtime looks up, answering the layer's own function.
#include "call.h"
#include "utf16.h"

#include <algorithm>

namespace win32_sim::detail {
namespace {

// The handle GetModuleHandleW answers for a null name. GetProcAddress accepts it even when no
// table entry has this handle, and then answers ERROR_PROC_NOT_FOUND.
const HMODULE kExecutableHandle = reinterpret_cast<HMODULE>(std::uintptr_t{0x7000000});

// The table's spelling of a module name: ASCII letters lowered, ".dll" added when the last path
// component has no extension. None for a null name or one with non-ASCII characters.
std::optional<std::string> module_key(const char16_t* name) {
  // ascii_lowered reads through its argument with no null check, so a null name is turned away
  // here first.
  if (name == nullptr) {
    return std::nullopt;
  }
  auto key = ascii_lowered(name);
  // Also refuses a name with non-ASCII units, and an empty name, which would otherwise become
  // ".dll".
  if (!key || key->empty()) {
    return std::nullopt;
  }
  const auto last_separator = key->find_last_of("/\\");
  const auto base_start = last_separator == std::string::npos ? 0 : last_separator + 1;
  if (key->find('.', base_start) == std::string::npos) {
    *key += ".dll";
  }
  return key;
}

// Linear search by exact key. The pointer it returns points into state.modules, so callers use it
// only inside the with_model callback that handed them state.
Module* find_module(ModelState& state, std::string_view key) {
  auto found = std::find_if(state.modules.begin(), state.modules.end(),
                            [key](const Module& module) { return module.name == key; });
  return found == state.modules.end() ? nullptr : &*found;
}

Module* find_module(ModelState& state, HMODULE handle) {
  auto found = std::find_if(state.modules.begin(), state.modules.end(),
                            [handle](const Module& module) { return module.handle == handle; });
  return found == state.modules.end() ? nullptr : &*found;
}

} // namespace
} // namespace win32_sim::detail

using namespace win32_sim::detail;
using win32_sim::Api;

// A null name answers the executable's handle at once, without touching the model or the last
// error.
extern "C" HMODULE GetModuleHandleW(LPCWSTR name) {
  return logged_call<HMODULE>(Api::GetModuleHandleW, nullptr, args_of(name), [&]() -> HMODULE {
    if (name == nullptr) {
      return kExecutableHandle;
    }
    const auto key = module_key(name);
    return with_model([&](ModelState& state) -> HMODULE {
      // Nothing unloads, so a module loaded once stays findable.
      Module* module = key ? find_module(state, *key) : nullptr;
      // A table entry that LoadLibraryW has never loaded counts as not found, as does an unknown
      // or unconvertible name.
      if (module == nullptr || module->load_count == 0) {
        set_last_error(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
      return module->handle;
    });
  });
}

extern "C" HMODULE LoadLibraryW(LPCWSTR name) {
  return logged_call<HMODULE>(Api::LoadLibraryW, nullptr, args_of(name), [&]() -> HMODULE {
    const auto key = module_key(name);
    return with_model([&](ModelState& state) -> HMODULE {
      Module* module = key ? find_module(state, *key) : nullptr;
      // Only entries marked available can load. Each success raises load_count, which
      // GetModuleHandleW needs above zero.
      if (module == nullptr || !module->available) {
        set_last_error(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
      ++module->load_count;
      return module->handle;
    });
  });
}

extern "C" FARPROC GetProcAddress(HMODULE handle, LPCSTR name) {
  return logged_call<FARPROC>(Api::GetProcAddress, nullptr, args_of(handle, name),
                              [&]() -> FARPROC {
                                return with_model([&](ModelState& state) -> FARPROC {
                                  Module* module = find_module(state, handle);
                                  // An unknown handle is an invalid handle, except the
                                  // executable's, which has no table entry and so falls through to
                                  // ERROR_PROC_NOT_FOUND.
                                  if (module == nullptr && handle != kExecutableHandle) {
                                    set_last_error(ERROR_INVALID_HANDLE);
                                    return nullptr;
                                  }
                                  if (module != nullptr && name != nullptr) {
                                    for (const Procedure& procedure : module->procedures) {
                                      // A procedure marked unavailable is skipped, so it answers
                                      // like a missing name.
                                      if (procedure.available && procedure.name == name) {
                                        return procedure.address;
                                      }
                                    }
                                  }
                                  set_last_error(ERROR_PROC_NOT_FOUND);
                                  return nullptr;
                                });
                              });
}
