// Opening a file that a caller names for reading: only a regular file is read, it is opened
// without blocking (a FIFO with no writer would otherwise hold the event loop for good), and
// one larger than the caller's limit is refused before anything is read. The path may not hold
// a NUL, which the system would take as its end and so open another file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// The most that a file read for a page or as a sheet may hold. A week's sheet at its largest
// (a punch every quarter hour, each with a full note) stays below 1 MiB.
inline constexpr std::uint64_t file_size_limit = 16 * 1024 * 1024;

struct OpenedFile {
  int fd = -1;             // open for reading when set; the caller closes it
  std::uint64_t size = 0;  // when it was opened
  std::string reason;      // when fd < 0: why the file cannot be read, without the path
};

OpenedFile open_regular_file(std::string_view path, std::uint64_t size_limit = file_size_limit);

// The reason text for a file that grew past the limit while it was read.
std::string too_large_reason(std::uint64_t size_limit);

// Reads the rest of an opened file and closes it. Gives the reason when a read fails or the
// file grows past the limit while it is read; `bytes` then holds what was read before.
std::optional<std::string> read_opened_file(OpenedFile& file, std::string& bytes,
                                            std::uint64_t size_limit = file_size_limit);

// Reads the whole file. Gives the reason when it cannot, as open_regular_file and
// read_opened_file do.
std::optional<std::string> read_regular_file(std::string_view path, std::string& bytes,
                                             std::uint64_t size_limit = file_size_limit);

}  // namespace webshell
