// The sheet-file commands: "write_to_file" stores the main page's lines, "read_from_file"
// sends a sheet's week-end date and punch rows to every window as events.
#include <algorithm>
#include <exception>
#include <memory>

#include "timesheet/sheet_payloads.h"
#include "timesheet/sheet_reader.h"
#include "timesheet/sheet_writer.h"
#include "timesheet/timesheet_commands.h"

namespace timesheet {

shell::Outcome write_to_file(const std::vector<std::string>& rows, const std::string& file_path) {
  std::optional<std::string> failed = write_sheet_file(rows, file_path);
  if (failed) return shell::failure(std::move(*failed));
  return shell::success(nullptr);
}

shell::Outcome read_from_file(webshell::Shell& app, const std::string& file_path) {
  try {
    SheetReader reader;
    if (std::optional<std::string> failed = open_sheet(reader, file_path))
      return shell::failure(std::move(*failed));

    SheetRecord record;
    std::string error;
    SheetRead read = next_sheet_record(reader, record, error);
    if (read == SheetRead::failed) return shell::failure(std::move(error));
    if (read == SheetRead::end_of_file) return shell::success(nullptr);  // no record at all
    if (field_count(record) < 4) {
      return shell::failure("line " + std::to_string(record.line) + " of the sheet file " +
                            file_path + " has " + std::to_string(field_count(record)) +
                            " fields; the sheet's first line needs at least four");
    }
    // The period goes out before any further line is read, so the main page knows it
    // before the first row arrives.
    app.emit_serialized("week-end-date", serialize_week_end_date_payload(field(record, 3)));

    // Every row is held until the file has been read to its end, all in one text: a bad
    // line anywhere means that no row is sent at all.
    const std::size_t fields_per_row = field_count(record);
    auto rows = std::make_shared<SheetRecord>();
    // The rows' bytes are fewer than the file's, so one allocation holds them all.
    rows->text.reserve(static_cast<std::size_t>(reader.size_at_open));
    while ((read = append_sheet_record(reader, *rows, error)) == SheetRead::record) {
    }
    close_sheet(reader);
    if (read == SheetRead::failed) return shell::failure(std::move(error));

    // Last line first: the main page puts each row directly below its header, so its table
    // ends in the file's order. Each row's payload is written only as it is delivered, so
    // the rows wait as the compact text above and not as a queue of events.
    std::size_t row = field_count(*rows) / fields_per_row;
    app.emit_run(
        "add-row",
        [rows, row, fields_per_row,
         fields = std::vector<std::string_view>()]() mutable -> std::optional<std::string> {
          if (row == 0) return std::nullopt;
          --row;
          fields.clear();
          for (std::size_t i = 0; i < fields_per_row; ++i)
            fields.push_back(field(*rows, row * fields_per_row + i));
          return serialize_add_row_payload(fields);
        });
    return shell::success(nullptr);
  } catch (const std::exception& e) {
    // Running out of memory, or a shell that cannot take an event: the events already sent
    // stand.
    return shell::failure("cannot send the sheet file " + file_path +
                          " to the windows: " + e.what());
  }
}

}  // namespace timesheet
