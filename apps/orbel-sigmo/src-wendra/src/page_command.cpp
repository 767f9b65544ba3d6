#include "page_command.h"

#include "session.h"

#include <utility>

namespace orbel_sigmo {

bool page_command_handler(wendra::InvokeCall& call) {
  if (call.name != "gui_session")
    return false;
  // The token was checked to be UTF-8 when read, so it encodes as a JSON string as it stands.
  std::move(call.reply).resolve(nlohmann::json(read_gui_session()));
  return true;
}

} // namespace orbel_sigmo
