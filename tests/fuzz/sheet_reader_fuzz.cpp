// A sheet file of any bytes, read both ways: record by record as "read_from_file" reads it,
// with every row's payload written, and line by line as the submission reads it. The file is a
// memory file, so the fuzzer never writes to the disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/sheet_lines.h"
#include "timesheet/sheet_payloads.h"
#include "timesheet/sheet_reader.h"
#include "webshell/core/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("sheet", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  timesheet::SheetReader reader;
  if (timesheet::open_sheet(reader, path)) std::abort();  // a regular file: it opens
  timesheet::SheetRecord record;
  std::string error;
  std::vector<std::string_view> fields;
  std::size_t field_count = 0;
  while (timesheet::next_sheet_record(reader, record, error) == timesheet::SheetRead::record) {
    fields.clear();
    for (std::size_t i = 0; i < timesheet::field_count(record); ++i)
      fields.push_back(timesheet::field(record, i));
    if (field_count == 0) field_count = fields.size();
    if (fields.size() != field_count) std::abort();  // the reader holds every record to it
    // What the windows receive is JSON that reads back as the same fields.
    auto payload = webshell::read_json(timesheet::serialize_add_row_payload(fields));
    if (!payload || payload.value->at("row").size() != fields.size()) std::abort();
  }

  server::SheetLines lines = server::read_sheet_lines(path);
  if (lines.open_error) std::abort();
  return 0;
}
