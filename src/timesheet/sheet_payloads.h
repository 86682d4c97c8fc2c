// The payloads of the events that carry a sheet file to the windows. Each is an object with a
// single key; dump() gives the compact text the pages receive, e.g. {"date":"2024-06-09"}.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace timesheet {

// "week-end-date": {"date": field 4 of line 1, as read}.
nlohmann::json serialize_week_end_date_payload(std::string_view date);

// "add-row": {"row": [the fields of one punch line, in order]}.
nlohmann::json serialize_add_row_payload(const std::vector<std::string_view>& row);

}  // namespace timesheet
