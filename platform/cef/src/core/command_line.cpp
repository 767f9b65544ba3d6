/*
 * Implements the command-line object's method table over a CommandLineData payload, plus the
 * helpers that build one from text or from process arguments. split_command_line turns text into
 * tokens. parse_tokens then sorts them into a program (the first token), switches and arguments.
 * init_from_string replaces a live payload's three fields with that result. Every table method
 * first goes through enter, which logs the call and yields null for a call it refuses, and then
 * touches the payload only under its own mutex, so any thread may call. Appended switches keep
 * their order and duplicates, and lookups stop at the first matching name.
 */
#include "core/command_line.h"

#include "core/barrier.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/mutex.h"

namespace cef_engine {
namespace {

// Only these six ASCII white-space characters separate tokens; other Unicode spaces stay inside a
// token.
bool is_space(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// A lone "-" is one character long, so it counts as an argument, not a switch.
bool is_switch_token(std::u16string_view token) {
  return token.size() >= 2 && token[0] == u'-';
}

CommandLineData::Switch parse_switch(std::u16string_view token) {
  // Strips every leading dash, so "-a", "--a" and "---a" all name switch "a"; a token of dashes
  // only, such as "---", leaves an empty name.
  std::size_t start = token.find_first_not_of(u'-');
  std::u16string_view rest = start == std::u16string_view::npos ? u"" : token.substr(start);
  // Only the first '=' splits: "--a=b=c" gives name "a" and value "b=c", while "--a=" gives an
  // empty value, which is kept apart from having no value.
  std::size_t equals = rest.find(u'=');
  if (equals == std::u16string_view::npos) {
    return {std::u16string(rest), std::nullopt};
  }
  return {std::u16string(rest.substr(0, equals)), std::u16string(rest.substr(equals + 1))};
}

// A switch name the appends accept: not empty, and not itself starting with a dash.
bool valid_switch_name(std::u16string_view name) {
  return !name.empty() && name[0] != u'-';
}

std::string quote(std::u16string_view text) {
  return "\"" + to_utf8(text) + "\"";
}

void cl_init_from_string(cef_command_line_t* self, const cef_string_t* command_line) {
  std::u16string text = read_string(command_line);
  // The string is read before enter so that the call log shows the argument even for a refused
  // call.
  auto* data = enter<CommandLineData>(self, "init_from_string", ThreadRule::Any, quote(text));
  if (data == nullptr) {
    return;
  }
  // Parsing happens before the payload's lock is taken, so the lock is held only for the three
  // moves.
  CommandLineData parsed = parse_tokens(split_command_line(text));
  MutexLock theirs(parsed.mutex); // a local: no other thread can hold it
  MutexLock lock(data->mutex);
  // This replaces rather than merges: switches and arguments added before this call are gone.
  data->program = std::move(parsed.program);
  data->switches = std::move(parsed.switches);
  data->arguments = std::move(parsed.arguments);
}

int cl_has_switch(cef_command_line_t* self, const cef_string_t* name) {
  std::u16string wanted = read_string(name);
  auto* data = enter<CommandLineData>(self, "has_switch", ThreadRule::Any, quote(wanted));
  if (data == nullptr) {
    return 0;
  }
  MutexLock lock(data->mutex);
  for (const auto& s : data->switches) {
    // Names compare exactly, with no dash stripping: has_switch("--a") is false for a switch
    // parsed from "--a", which is stored as "a".
    if (s.name == wanted) {
      return 1;
    }
  }
  return 0;
}

void append_checked(cef_command_line_t* self, std::string_view method, const cef_string_t* name,
                    std::optional<std::u16string> value) {
  std::u16string switch_name = read_string(name);
  // Built before enter so the call log carries the name, and the value when one is given.
  std::string args = quote(switch_name) + (value ? ", " + quote(*value) : "");
  auto* data = enter<CommandLineData>(self, method, ThreadRule::Any, args);
  if (data == nullptr) {
    return;
  }
  // Checked after enter, so a call on a dead or unknown object is reported as that, not as a bad
  // name. Unlike parsed tokens, names here keep their dashes, so "--x" is refused rather than
  // stripped.
  if (!valid_switch_name(switch_name)) {
    record(Finding::BadArgument, method, "cef_command_line_t",
           "switch name empty or starting with \"-\": " + quote(switch_name));
    return;
  }
  MutexLock lock(data->mutex);
  // There is no duplicate check: appending "a" twice keeps two entries, and lookups see the first.
  data->switches.push_back({std::move(switch_name), std::move(value)});
}

void cl_append_switch(cef_command_line_t* self, const cef_string_t* name) {
  append_checked(self, "append_switch", name, std::nullopt);
}

void cl_append_switch_with_value(cef_command_line_t* self, const cef_string_t* name,
                                 const cef_string_t* value) {
  append_checked(self, "append_switch_with_value", name, read_string(value));
}

void cl_append_argument(cef_command_line_t* self, const cef_string_t* argument) {
  std::u16string text = read_string(argument);
  auto* data = enter<CommandLineData>(self, "append_argument", ThreadRule::Any, quote(text));
  if (data == nullptr) {
    return;
  }
  MutexLock lock(data->mutex);
  data->arguments.push_back(std::move(text));
}

void cl_get_arguments(cef_command_line_t* self, cef_string_list_t arguments) {
  auto* data = enter<CommandLineData>(self, "get_arguments", ThreadRule::Any);
  if (data == nullptr) {
    return;
  }
  // Copied under the lock and handed to append_to_list after the lock is released, so the
  // payload's lock is not held while the caller's list is filled.
  std::vector<std::u16string> copy;
  {
    MutexLock lock(data->mutex);
    copy = data->arguments;
  }
  append_to_list(arguments, copy, "cef_command_line_t::get_arguments");
}

// Aggregate initialisation is positional: the entries must follow the member order of
// cef_command_line_t, with the empty first braces standing for its base.
constexpr cef_command_line_t kTable = {
    {},
    &cl_init_from_string,
    &cl_has_switch,
    &cl_append_switch,
    &cl_append_switch_with_value,
    &cl_append_argument,
    &cl_get_arguments,
};

} // namespace

// Takes the source's lock and then the new object's own, so the guarded fields move under both;
// returning a CommandLineData by value, as parse_tokens does, needs this constructor.
CommandLineData::CommandLineData(CommandLineData&& other) noexcept {
  MutexLock theirs(other.mutex);
  MutexLock ours(mutex);
  program = std::move(other.program);
  switches = std::move(other.switches);
  arguments = std::move(other.arguments);
}

std::vector<std::u16string> split_command_line(std::u16string_view text) {
  std::vector<std::u16string> tokens;
  std::u16string current;
  // in_token records that a token has begun even while it is still empty, so a quoted "" yields an
  // empty token.
  bool in_token = false;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (quoted) {
      // Inside quotes, only a backslash before a quote is an escape; any other backslash, and
      // every backslash outside quotes, is kept as is.
      if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u'"') {
        current.push_back(u'"');
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        current.push_back(c);
      }
    } else if (c == u'"') {
      quoted = true;
      in_token = true; // "" is an empty argument
    } else if (is_space(c)) {
      if (in_token) {
        tokens.push_back(std::move(current));
        current.clear();
        in_token = false;
      }
    } else {
      current.push_back(c);
      in_token = true;
    }
  }
  // A quote left open runs to the end of the text and still yields its token.
  if (in_token) {
    tokens.push_back(std::move(current));
  }
  return tokens;
}

CommandLineData parse_tokens(const std::vector<std::u16string>& tokens) {
  CommandLineData data;
  {
    MutexLock lock(data.mutex);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      // Token 0 is always the program, even when it begins with a dash; an empty token list leaves
      // the program empty.
      if (i == 0) {
        data.program = tokens[0];
      } else if (is_switch_token(tokens[i])) {
        data.switches.push_back(parse_switch(tokens[i]));
      } else {
        data.arguments.push_back(tokens[i]);
      }
    }
  }
  return data;
}

cef_command_line_t* new_command_line(CommandLineData data, Owner owner) {
  return make_object("cef_command_line_t", kTable, std::move(data), owner);
}

// Each UTF-8 argument becomes exactly one token without splitting, so spaces inside an argument
// stay in it.
cef_command_line_t* command_line_from_arguments(const std::vector<std::string>& arguments,
                                                Owner owner) {
  std::vector<std::u16string> tokens;
  tokens.reserve(arguments.size());
  for (const auto& argument : arguments) {
    tokens.push_back(to_utf16(argument));
  }
  return new_command_line(parse_tokens(tokens), owner);
}

std::optional<std::u16string> find_switch(cef_command_line_t* command_line,
                                          std::u16string_view name) {
  auto* data = payload_if<CommandLineData>(command_line);
  if (data == nullptr) {
    return std::nullopt;
  }
  MutexLock lock(data->mutex);
  // The first match wins; a switch without a value yields "", which callers cannot tell apart from
  // "--a=".
  for (const auto& s : data->switches) {
    if (s.name == name) {
      return s.value.value_or(u"");
    }
  }
  return std::nullopt;
}

std::optional<CommandLineContents> snapshot_of(cef_command_line_t* command_line) {
  auto* data = payload_if<CommandLineData>(command_line);
  if (data == nullptr) {
    return std::nullopt;
  }
  MutexLock lock(data->mutex);
  CommandLineContents out;
  out.program = to_utf8(data->program);
  for (const auto& s : data->switches) {
    out.switches.emplace_back(to_utf8(s.name),
                              s.value ? std::optional(to_utf8(*s.value)) : std::nullopt);
  }
  for (const auto& a : data->arguments) {
    out.arguments.push_back(to_utf8(a));
  }
  return out;
}

} // namespace cef_engine

using namespace cef_engine;

extern "C" cef_command_line_t* cef_command_line_create(void) {
  return exported<cef_command_line_t*>(
      "cef_command_line_create", nullptr, [&]() -> cef_command_line_t* {
        log_call("cef_command_line_create");
        // Only shutdown is refused; creating a command line before cef_initialize is allowed.
        if (engine_phase() == Phase::ShutDown) {
          record(Finding::UseAfterShutdown, "cef_command_line_create", "cef_command_line_t",
                 "called after cef_shutdown");
          return nullptr;
        }
        // Test control can make this creation fail, which returns null without a finding.
        if (consume(Injection::CommandLineCreate)) {
          return nullptr;
        }
        return new_command_line(CommandLineData{}, Owner::Runtime);
      });
}
