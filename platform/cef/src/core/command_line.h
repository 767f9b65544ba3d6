// The engine's command-line object: a program, switches with optional values, and plain
// arguments, in the order they were added. Methods may be called on any thread; the payload
// carries its own mutex.
#pragma once

#include "cef_api/cef_api.h"
#include "core/engine_object.h"
#include "core/mutex.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cef_engine {

struct CommandLineData : Payload {
  struct Switch {
    std::u16string name;
    std::optional<std::u16string> value;
  };

  mutable Mutex mutex;
  std::u16string program GUARDED_BY(mutex);
  std::vector<Switch> switches GUARDED_BY(mutex);
  std::vector<std::u16string> arguments GUARDED_BY(mutex);

  CommandLineData() = default;
  CommandLineData(CommandLineData&& other) noexcept;
};

// Splits a command-line text into tokens: white space separates them except inside a
// double-quoted stretch, where \" is a literal quote.
std::vector<std::u16string> split_command_line(std::u16string_view text);

// A command line from tokens, program first; each later token is a switch or an argument.
CommandLineData parse_tokens(const std::vector<std::u16string>& tokens);

cef_command_line_t* new_command_line(CommandLineData data, Owner owner);
cef_command_line_t* command_line_from_arguments(const std::vector<std::string>& arguments,
                                                Owner owner);

// The value of a switch, "" for one without a value; none when absent.
std::optional<std::u16string> find_switch(cef_command_line_t* command_line,
                                          std::u16string_view name);

// A command line's contents in UTF-8, in the order added.
struct CommandLineContents {
  std::string program;
  std::vector<std::pair<std::string, std::optional<std::string>>> switches;
  std::vector<std::string> arguments;
};
// None for anything but a live command line.
std::optional<CommandLineContents> snapshot_of(cef_command_line_t* command_line);

} // namespace cef_engine
