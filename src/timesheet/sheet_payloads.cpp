#include "timesheet/sheet_payloads.h"

namespace timesheet {

nlohmann::json serialize_week_end_date_payload(std::string date) {
  nlohmann::json payload = nlohmann::json::object();
  payload.emplace("date", std::move(date));
  return payload;
}

nlohmann::json serialize_add_row_payload(std::vector<std::string> row) {
  nlohmann::json fields = nlohmann::json::array();
  auto& array = fields.get_ref<nlohmann::json::array_t&>();
  array.reserve(row.size());
  for (std::string& field : row) array.emplace_back(std::move(field));  // moved, not copied
  nlohmann::json payload = nlohmann::json::object();
  payload.emplace("row", std::move(fields));
  return payload;
}

}  // namespace timesheet
