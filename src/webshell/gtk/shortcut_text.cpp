#include "webshell/gtk/shortcut_text.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "webshell/core/plain_text.h"

namespace webshell {
namespace {

std::optional<std::string_view> modifier(const std::string& word) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> table{{
      {"commandorcontrol", "<Ctrl>"},
      {"cmdorctrl", "<Ctrl>"},
      {"commandorctrl", "<Ctrl>"},
      {"cmdorcontrol", "<Ctrl>"},
      {"control", "<Ctrl>"},
      {"ctrl", "<Ctrl>"},
      {"shift", "<Shift>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
      {"super", "<Super>"},
      {"meta", "<Super>"},
      {"command", "<Super>"},
  }};
  std::string w = ascii_lower(word);
  for (auto [name, accel] : table)
    if (w == name) return accel;
  return std::nullopt;
}

std::optional<std::string> key_name(const std::string& word) {
  if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0])))
    return ascii_lower(word);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> table{{
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"plus", "plus"},
      {"home", "Home"},
      {"end", "End"},
  }};
  std::string w = ascii_lower(word);
  for (auto [name, key] : table)
    if (w == name) return std::string(key);
  // Names GDK knows as they are: Up, Down, Left, Right, F1 ... F24.
  std::string cap = w;
  if (!cap.empty()) cap[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cap[0])));
  if (gdk_keyval_from_name(cap.c_str()) != GDK_KEY_VoidSymbol) return cap;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> accelerator_for(const std::string& shortcut) {
  std::string accel;
  std::string key;
  std::size_t start = 0;
  while (start <= shortcut.size()) {
    std::size_t plus = shortcut.find('+', start);
    std::string word = shortcut.substr(start, plus == std::string::npos ? plus : plus - start);
    start = plus == std::string::npos ? shortcut.size() + 1 : plus + 1;
    if (word.empty()) return std::nullopt;
    if (!key.empty()) return std::nullopt;  // the key comes last
    if (auto m = modifier(word)) {
      accel += *m;
      continue;
    }
    auto k = key_name(word);
    if (!k) return std::nullopt;
    key = *k;
  }
  if (key.empty()) return std::nullopt;
  return accel + key;
}

}  // namespace webshell
