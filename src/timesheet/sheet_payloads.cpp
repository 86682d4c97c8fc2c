#include "timesheet/sheet_payloads.h"

namespace timesheet {

nlohmann::json serialize_week_end_date_payload(std::string_view date) {
  nlohmann::json payload = nlohmann::json::object();
  payload.emplace("date", date);
  return payload;
}

nlohmann::json serialize_add_row_payload(const std::vector<std::string_view>& row) {
  nlohmann::json fields = nlohmann::json::array();
  auto& array = fields.get_ref<nlohmann::json::array_t&>();
  array.reserve(row.size());
  for (std::string_view field : row) array.emplace_back(field);
  nlohmann::json payload = nlohmann::json::object();
  payload.emplace("row", std::move(fields));
  return payload;
}

}  // namespace timesheet
