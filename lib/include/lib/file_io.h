// Reading a whole file and writing whole buffers to a descriptor, with failures as answers: no
// exception and no SIGPIPE, since callers run inside engine slots and on threads that must not
// end by either. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sigmo {

// The whole file, or none when it cannot be opened or a read fails (a folder, a file without
// read permission, a read error). Read through stdio, which reports failures and never throws:
// libstdc++'s file buffer throws out of a failed read past any stream's exception mask.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

// Writes all of `bytes` to `fd`, going on after short writes and interruptions; false when a
// write fails. A reader that went away fails the write instead of ending the process: SIGPIPE is
// blocked on this thread for the write, and one the write raised is taken back.
bool write_all(int fd, std::string_view bytes);

} // namespace sigmo
