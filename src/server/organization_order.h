// The organisation list puts the organisation's own entry first: the first row whose value,
// upper-cased, contains "QUILLMAR".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace server {

// The full Unicode upper-case mapping (one character may become several), the same in every
// locale.
std::string unicode_upper(std::string_view text);

// Moves the first matching row to the front, the rows before it shifting back by one.
void move_own_organization_first(std::vector<std::vector<std::string>>& rows);

}  // namespace server
