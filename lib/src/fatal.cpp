#include "lib/fatal.h"
#include "lib/file_io.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace sigmo {
namespace {

// Per-thread state; each thread reads and writes only its own copy.
thread_local std::optional<ThreadRole> declared_role;
thread_local std::optional<std::string> declared_name;
thread_local bool fatal_begun = false;
thread_local bool catches_fatal_exit = false;
thread_local int engine_callback_depth = 0;
thread_local std::string system_name;

bool is_initial_thread() {
  return gettid() == getpid();
}

// The Linux limit is 16 bytes with the terminating zero. The cut backs off to a UTF-8 boundary.
std::string system_thread_name(std::string_view name) {
  constexpr std::size_t limit = 15;
  if (name.size() <= limit)
    return std::string(name);
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
    --end;
  return std::string(name.substr(0, end));
}

// One write call for the whole report, so reports of two threads do not interleave. Without a
// standard error, or with one nobody reads, the report is dropped and the outcome stays the same.
void write_to_stderr(std::string_view text) {
  std::fflush(stderr);
  (void)write_all(STDERR_FILENO, text);
}

void write_report(std::string_view message, const SourceLocation& where) {
  std::string report = "thread '";
  report += current_thread_name();
  report += "' failed at ";
  report += where.file;
  report += ':';
  report += std::to_string(where.line);
  report += " (";
  report += where.function;
  report += "): ";
  report += message;
  report += '\n';
  write_to_stderr(report);
}

// What the process wrote before, so that it stands before the report.
void flush_standard_streams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

} // namespace

ThreadRole current_thread_role() {
  if (declared_role)
    return *declared_role;
  return is_initial_thread() ? ThreadRole::Main : ThreadRole::Worker;
}

void set_thread_role(ThreadRole role) {
  declared_role = role;
}

EngineCallbackScope::EngineCallbackScope() : previous_(current_thread_role()) {
  set_thread_role(ThreadRole::EngineCallback);
  ++engine_callback_depth;
}

EngineCallbackScope::~EngineCallbackScope() {
  --engine_callback_depth;
  set_thread_role(previous_);
}

int EngineCallbackScope::depth() {
  return engine_callback_depth;
}

std::string_view current_thread_name() {
  if (declared_name)
    return *declared_name;
  if (is_initial_thread())
    return "main";
  char buffer[16] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0 || buffer[0] == '\0')
    return "<unnamed>";
  system_name = buffer;
  return system_name;
}

void set_current_thread_name(std::string_view name) {
  declared_name = std::string(name);
  // Only a debugging aid (ps, gdb): a refusal changes nothing here.
  (void)pthread_setname_np(pthread_self(), system_thread_name(name).c_str());
}

bool fatal_error_under_way() {
  return fatal_begun;
}

void thread_detail::mark_fatal_exit_caught() {
  catches_fatal_exit = true;
}

void fatal(std::string_view message, SourceLocation where) {
  switch (current_thread_role()) {
  case ThreadRole::Main:
    flush_standard_streams();
    write_report(message, where);
    // _exit: no exit handlers or static destructors, which other threads may still be using.
    ::_exit(101);
  case ThreadRole::EngineCallback:
    write_report(message, where);
    std::abort();
  case ThreadRole::Worker:
    write_report(message, where);
    break;
  }
  // Nobody up the stack would catch the unwinding (a thread not started by spawn_thread, maybe
  // running C frames): abort plainly rather than throw into the unknown.
  if (!catches_fatal_exit)
    std::abort();
  // A throw from a destructor that runs for the first fatal error would end in std::terminate;
  // abort plainly instead, the report is already written.
  if (fatal_begun && std::uncaught_exceptions() > 0)
    std::abort();
  fatal_begun = true;
  throw FatalThreadExit();
}

} // namespace sigmo
