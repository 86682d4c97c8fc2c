// Shortcut texts of the pages as keybinder accelerators.
#include "webshell/gtk/shortcut_text.h"

#include <gtest/gtest.h>

namespace webshell {
namespace {

TEST(ShortcutText, KnownShortcuts) {
  struct Case {
    const char* shortcut;
    const char* accelerator;
  };
  const Case cases[] = {
      {"CommandOrControl+S", "<Ctrl>s"},
      {"Delete", "Delete"},
      {"CmdOrCtrl+Shift+F9", "<Ctrl><Shift>F9"},
      {"Alt+Enter", "<Alt>Return"},
      {"ctrl+pageup", "<Ctrl>Page_Up"},
      {"Super+1", "<Super>1"},
      {"Up", "Up"},
  };
  for (const auto& c : cases) {
    auto got = accelerator_for(c.shortcut);
    ASSERT_TRUE(got.has_value()) << c.shortcut;
    EXPECT_EQ(*got, c.accelerator) << c.shortcut;
  }
}

TEST(ShortcutText, RefusesWhatIsNotAShortcut) {
  for (const char* bad : {"", "Ctrl+", "+S", "Ctrl", "Hyper+S", "S+Ctrl", "A+B", "Ctrl++"})
    EXPECT_FALSE(accelerator_for(bad).has_value()) << bad;
}

}  // namespace
}  // namespace webshell
