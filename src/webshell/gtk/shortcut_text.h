// A page's shortcut text ("CommandOrControl+S", "Delete") as the key it stands for, and a key
// press in a window as the shortcut keys it may be, in one form so that the two compare.
#pragma once

#include <gdk/gdk.h>

#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace webshell {

// The modifiers that a shortcut names and that a press is compared on. Caps Lock, Num Lock
// (Mod2) and AltGr (Mod5) are left out, so that they do not spoil a match; so is GDK's Meta,
// which GDK adds to Alt where the keyboard map puts Meta on Alt's modifier ("Meta" in a
// shortcut means Super).
inline constexpr guint shortcut_modifiers =
    GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK;

struct ShortcutKey {
  guint keyval = 0;     // lower case
  guint modifiers = 0;  // within shortcut_modifiers
  auto operator<=>(const ShortcutKey&) const = default;
};

// Nothing when a part of the text is not a modifier or key that the shell knows.
std::optional<ShortcutKey> shortcut_key(const std::string& shortcut);

// A key press as the active keyboard layout gives it.
struct KeyPress {
  guint base_keyval = 0;     // the key's symbol without Shift and Caps Lock ("s", "equal")
  guint shifted_keyval = 0;  // its symbol with Shift as held, without Caps Lock ("S", "plus")
  guint state = 0;           // the modifiers held, as GDK reports them
  // Where the active layout's own symbol for the key is not a Latin one (a Cyrillic or Greek
  // layout), the key's symbol in the first layout that has a Latin one there ("s" for the key
  // of Cyrillic "ы" beside a US layout); 0 otherwise. Ctrl+S is then the same key whichever
  // layout is active, as in the toolkit's own accelerators.
  guint latin_keyval = 0;
};

// The readings of a press, at most three: the key's own symbol with the modifiers held, Shift
// among them ("Ctrl+Shift+S", "Shift+1"); with Shift held where it makes another symbol than a
// capital, that symbol without Shift ("Ctrl+Plus" for Ctrl+Shift+= on a US layout); and the
// key's Latin symbol with the modifiers held, when the active layout's is not Latin.
std::vector<ShortcutKey> shortcut_keys_of(const KeyPress& press);

// The press of a key event, read with the keyboard map of the event's display.
KeyPress key_press_of(const GdkEventKey& event);

}  // namespace webshell
