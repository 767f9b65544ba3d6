// What Linux's /proc says about a set of processes: processor time and context switches, summed
// over every thread. The benchmarks read it twice around an idle stretch; the difference is the
// processes' CPU use and wake-ups in that stretch. Header-only; used by one thread.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct ProcessTotals {
  double cpu_seconds = 0;
  unsigned long long context_switches = 0;
  int processes = 0;
};

// The fields of /proc/<pid>/stat from the third on (state, parent, ...), read after the command's
// closing parenthesis, which may hold spaces; none when the process is gone.
inline std::vector<std::string> stat_fields_of(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) {
    return {};
  }
  std::istringstream stream(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; stream >> field;) {
    fields.push_back(field);
  }
  return fields;
}

// Fields 14 and 15 of /proc/<pid>/stat: user and system time.
inline double cpu_seconds_of(int pid) {
  const std::vector<std::string> fields = stat_fields_of(pid);
  if (fields.size() < 13) {
    return 0;
  }
  const unsigned long long ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Voluntary and involuntary context switches of every thread: each one a wake-up.
inline unsigned long long context_switches_of(int pid) {
  unsigned long long total = 0;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::stoull(line.substr(line.find(':') + 1));
      }
    }
  }
  return total;
}

// Field 4 of /proc/<pid>/stat.
inline int parent_of(int pid) {
  const std::vector<std::string> fields = stat_fields_of(pid);
  return fields.size() < 2 ? 0 : std::stoi(fields[1]);
}

// Every process below `root` (children, their children, ...), not `root` itself.
inline std::vector<int> descendants_of(int root) {
  std::multimap<int, int> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      const int pid = std::stoi(name);
      children.emplace(parent_of(pid), pid);
    }
  }
  std::vector<int> found;
  std::vector<int> pending{root};
  while (!pending.empty()) {
    const int parent = pending.back();
    pending.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

inline ProcessTotals totals_of(const std::vector<int>& pids) {
  ProcessTotals totals;
  for (const int pid : pids) {
    totals.cpu_seconds += cpu_seconds_of(pid);
    totals.context_switches += context_switches_of(pid);
    ++totals.processes;
  }
  return totals;
}

} // namespace bench
