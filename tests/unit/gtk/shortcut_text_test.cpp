// Shortcut texts of the pages as keys, and key presses compared with them.
#include "webshell/gtk/shortcut_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace webshell {
namespace {

constexpr guint ctrl = GDK_CONTROL_MASK;
constexpr guint shift = GDK_SHIFT_MASK;

TEST(ShortcutText, KnownShortcuts) {
  struct Case {
    const char* shortcut;
    ShortcutKey key;
  };
  const Case cases[] = {
      {"CommandOrControl+S", {GDK_KEY_s, ctrl}},
      {"CmdOrCtrl+s", {GDK_KEY_s, ctrl}},
      {"Delete", {GDK_KEY_Delete, 0}},
      {"CmdOrCtrl+Shift+F9", {GDK_KEY_F9, ctrl | shift}},
      {"Alt+Enter", {GDK_KEY_Return, GDK_MOD1_MASK}},
      {"ctrl+pageup", {GDK_KEY_Page_Up, ctrl}},
      {"Super+1", {GDK_KEY_1, GDK_SUPER_MASK}},
      {"Meta+Plus", {GDK_KEY_plus, GDK_SUPER_MASK}},
      {"Up", {GDK_KEY_Up, 0}},
  };
  for (const auto& c : cases) {
    auto got = shortcut_key(c.shortcut);
    ASSERT_TRUE(got.has_value()) << c.shortcut;
    EXPECT_EQ(got->keyval, c.key.keyval) << c.shortcut;
    EXPECT_EQ(got->modifiers, c.key.modifiers) << c.shortcut;
  }
}

TEST(ShortcutText, RefusesWhatIsNotAShortcut) {
  for (const char* bad : {"", "Ctrl+", "+S", "Ctrl", "Hyper+S", "S+Ctrl", "A+B", "Ctrl++"})
    EXPECT_FALSE(shortcut_key(bad).has_value()) << bad;
}

// Presses as GDK reports them on a US layout: the key's symbol without Shift, with Shift as
// held, and the state with whatever locks are on.
TEST(ShortcutText, PressesMatchTheirShortcutAndNoOther) {
  constexpr guint caps_lock = GDK_LOCK_MASK;
  constexpr guint num_lock = GDK_MOD2_MASK;
  constexpr guint alt_gr = GDK_MOD5_MASK;
  struct Case {
    const char* what;
    KeyPress press;
    const char* shortcut;
    bool matches;
  };
  const Case cases[] = {
      {"ctrl+s", {GDK_KEY_s, GDK_KEY_s, ctrl}, "CommandOrControl+S", true},
      {"ctrl+s, Caps Lock on",
       {GDK_KEY_s, GDK_KEY_s, ctrl | caps_lock},
       "CommandOrControl+S",
       true},
      {"ctrl+s, Num Lock on", {GDK_KEY_s, GDK_KEY_s, ctrl | num_lock}, "CommandOrControl+S", true},
      {"ctrl+s, both locks",
       {GDK_KEY_s, GDK_KEY_s, ctrl | caps_lock | num_lock},
       "CommandOrControl+S",
       true},
      {"Delete, Num Lock on", {GDK_KEY_Delete, GDK_KEY_Delete, num_lock}, "Delete", true},
      {"s alone", {GDK_KEY_s, GDK_KEY_s, 0}, "CommandOrControl+S", false},
      {"ctrl+shift+s", {GDK_KEY_s, GDK_KEY_S, ctrl | shift}, "CommandOrControl+S", false},
      {"ctrl+shift+s", {GDK_KEY_s, GDK_KEY_S, ctrl | shift}, "Ctrl+Shift+S", true},
      {"ctrl+alt+s", {GDK_KEY_s, GDK_KEY_s, ctrl | GDK_MOD1_MASK}, "CommandOrControl+S", false},
      {"ctrl+super+s",
       {GDK_KEY_s, GDK_KEY_s, ctrl | GDK_SUPER_MASK | GDK_MOD4_MASK},
       "CommandOrControl+S",
       false},
      {"ctrl+Delete", {GDK_KEY_Delete, GDK_KEY_Delete, ctrl}, "Delete", false},
      {"shift+Delete", {GDK_KEY_Delete, GDK_KEY_Delete, shift}, "Delete", false},
      {"ctrl+d", {GDK_KEY_d, GDK_KEY_d, ctrl}, "CommandOrControl+S", false},
      // A symbol that Shift makes is matched by itself and by its key with Shift.
      {"ctrl+shift+=", {GDK_KEY_equal, GDK_KEY_plus, ctrl | shift}, "Ctrl+Plus", true},
      {"shift+1", {GDK_KEY_1, GDK_KEY_exclam, shift}, "Shift+1", true},
      {"1", {GDK_KEY_1, GDK_KEY_1, 0}, "Shift+1", false},
      // GDK adds Meta to Alt, and Super to Mod4, on many keyboard maps.
      {"alt+x", {GDK_KEY_x, GDK_KEY_x, GDK_MOD1_MASK | GDK_META_MASK}, "Alt+X", true},
      {"super+1", {GDK_KEY_1, GDK_KEY_1, GDK_SUPER_MASK | GDK_MOD4_MASK}, "Super+1", true},
      // AltGr chooses the symbol; it is no modifier of its own.
      {"altgr+s giving ß",
       {GDK_KEY_ssharp, GDK_KEY_ssharp, ctrl | alt_gr},
       "CommandOrControl+S",
       false},
      // A Cyrillic layout beside a Latin one: the key of "ы" is the key of "s".
      {"ctrl+ы",
       {GDK_KEY_Cyrillic_yeru, GDK_KEY_Cyrillic_yeru, ctrl, GDK_KEY_s},
       "CommandOrControl+S",
       true},
      {"ы alone",
       {GDK_KEY_Cyrillic_yeru, GDK_KEY_Cyrillic_yeru, 0, GDK_KEY_s},
       "CommandOrControl+S",
       false},
      {"ctrl+shift+ы",
       {GDK_KEY_Cyrillic_yeru, GDK_KEY_Cyrillic_YERU, ctrl | shift, GDK_KEY_s},
       "CommandOrControl+S",
       false},
      {"ctrl+в, the key of d",
       {GDK_KEY_Cyrillic_ve, GDK_KEY_Cyrillic_ve, ctrl, GDK_KEY_d},
       "CommandOrControl+S",
       false},
  };
  for (const auto& c : cases) {
    auto wanted = shortcut_key(c.shortcut);
    ASSERT_TRUE(wanted.has_value()) << c.shortcut;
    auto readings = shortcut_keys_of(c.press);
    bool found = std::find(readings.begin(), readings.end(), *wanted) != readings.end();
    EXPECT_EQ(found, c.matches) << c.what << " as " << c.shortcut;
  }
}

}  // namespace
}  // namespace webshell
