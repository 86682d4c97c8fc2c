#include "webshell/gtk/shortcut_text.h"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "webshell/core/plain_text.h"

namespace webshell {
namespace {

std::optional<guint> modifier(const std::string& word) {
  static constexpr std::array<std::pair<std::string_view, guint>, 12> table{{
      {"commandorcontrol", GDK_CONTROL_MASK},
      {"cmdorctrl", GDK_CONTROL_MASK},
      {"commandorctrl", GDK_CONTROL_MASK},
      {"cmdorcontrol", GDK_CONTROL_MASK},
      {"control", GDK_CONTROL_MASK},
      {"ctrl", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},
      {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},
      {"super", GDK_SUPER_MASK},
      {"meta", GDK_SUPER_MASK},
      {"command", GDK_SUPER_MASK},
  }};
  std::string w = ascii_lower(word);
  for (auto [name, mask] : table)
    if (w == name) return mask;
  return std::nullopt;
}

std::optional<guint> key_value(const std::string& word) {
  if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0])))
    return gdk_unicode_to_keyval(static_cast<unsigned char>(ascii_lower(word)[0]));
  static constexpr std::array<std::pair<std::string_view, guint>, 14> table{{
      {"space", GDK_KEY_space},
      {"enter", GDK_KEY_Return},
      {"return", GDK_KEY_Return},
      {"tab", GDK_KEY_Tab},
      {"escape", GDK_KEY_Escape},
      {"esc", GDK_KEY_Escape},
      {"backspace", GDK_KEY_BackSpace},
      {"delete", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},
      {"pageup", GDK_KEY_Page_Up},
      {"pagedown", GDK_KEY_Page_Down},
      {"plus", GDK_KEY_plus},
      {"home", GDK_KEY_Home},
      {"end", GDK_KEY_End},
  }};
  std::string w = ascii_lower(word);
  for (auto [name, key] : table)
    if (w == name) return key;
  // Names GDK knows as they are: Up, Down, Left, Right, F1 ... F24.
  std::string cap = w;
  if (!cap.empty()) cap[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cap[0])));
  guint key = gdk_keyval_from_name(cap.c_str());
  if (key != GDK_KEY_VoidSymbol) return key;
  return std::nullopt;
}

bool is_latin(guint keyval) {
  guint32 c = gdk_keyval_to_unicode(keyval);
  return c > 0x20 && c < 0x7f;
}

// The key's symbol, unshifted, in the lowest layout group that gives it a Latin one.
guint latin_symbol(GdkKeymap* keymap, guint hardware_keycode) {
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  if (!gdk_keymap_get_entries_for_keycode(keymap, hardware_keycode, &keys, &keyvals, &count))
    return 0;
  guint found = 0;
  gint found_group = 0;
  for (gint i = 0; i < count; ++i) {
    if (keys[i].level != 0 || !is_latin(keyvals[i])) continue;
    if (found == 0 || keys[i].group < found_group) {
      found = keyvals[i];
      found_group = keys[i].group;
    }
  }
  g_free(keys);
  g_free(keyvals);
  return found;
}

}  // namespace

std::optional<ShortcutKey> shortcut_key(const std::string& shortcut) {
  ShortcutKey found;
  std::size_t start = 0;
  while (start <= shortcut.size()) {
    std::size_t plus = shortcut.find('+', start);
    std::string word = shortcut.substr(start, plus == std::string::npos ? plus : plus - start);
    start = plus == std::string::npos ? shortcut.size() + 1 : plus + 1;
    if (word.empty()) return std::nullopt;
    if (found.keyval != 0) return std::nullopt;  // the key comes last
    if (auto m = modifier(word)) {
      found.modifiers |= *m;
      continue;
    }
    auto k = key_value(word);
    if (!k) return std::nullopt;
    found.keyval = gdk_keyval_to_lower(*k);
  }
  if (found.keyval == 0) return std::nullopt;
  return found;
}

std::vector<ShortcutKey> shortcut_keys_of(const KeyPress& press) {
  const guint held = press.state & shortcut_modifiers;
  const guint base = gdk_keyval_to_lower(press.base_keyval);
  std::vector<ShortcutKey> keys{{base, held}};
  // A capital is the letter's own key with Shift ("Ctrl+Shift+S" is never "Ctrl+S").
  const guint shifted = gdk_keyval_to_lower(press.shifted_keyval);
  if ((held & GDK_SHIFT_MASK) != 0 && shifted != base)
    keys.push_back({shifted, held & ~static_cast<guint>(GDK_SHIFT_MASK)});
  if (press.latin_keyval != 0) keys.push_back({gdk_keyval_to_lower(press.latin_keyval), held});
  return keys;
}

KeyPress key_press_of(const GdkEventKey& event) {
  KeyPress press{event.keyval, event.keyval, event.state};
  GdkDisplay* display =
      event.window != nullptr ? gdk_window_get_display(event.window) : gdk_display_get_default();
  if (display == nullptr) return press;
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  // The layout's symbols for the key itself, so that Caps Lock never makes "S" of "s", and
  // Num Lock and AltGr still choose the symbol as they do when typing.
  const auto state = static_cast<GdkModifierType>(event.state & ~GDK_LOCK_MASK);
  guint keyval = 0;
  if (gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode,
                                          static_cast<GdkModifierType>(state & ~GDK_SHIFT_MASK),
                                          event.group, &keyval, nullptr, nullptr, nullptr))
    press.base_keyval = keyval;
  if (gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, state, event.group,
                                          &keyval, nullptr, nullptr, nullptr))
    press.shifted_keyval = keyval;
  // The key's plain symbol in the active layout decides, not the one that AltGr or Shift
  // chose: AltGr+s giving "ß" on a German layout stays no "s".
  guint plain = 0;
  if (gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, GdkModifierType(0),
                                          event.group, &plain, nullptr, nullptr, nullptr) &&
      !is_latin(plain))
    press.latin_keyval = latin_symbol(keymap, event.hardware_keycode);
  return press;
}

}  // namespace webshell
