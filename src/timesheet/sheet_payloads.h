// The payloads of the events that carry a sheet file to the windows, written as the compact
// JSON text that the pages receive: an object with a single key, e.g. {"date":"2024-06-09"}.
// Written by hand rather than through a JSON value, because a sheet's rows are many.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace timesheet {

// Appends `text` as a JSON string literal. `text` is valid UTF-8 (the reader checks it).
void append_json_string(std::string& out, std::string_view text);

// "week-end-date": {"date": field 4 of line 1, as read}.
std::string serialize_week_end_date_payload(std::string_view date);

// "add-row": {"row": [the fields of one punch line, in order]}.
std::string serialize_add_row_payload(const std::vector<std::string_view>& row);

}  // namespace timesheet
