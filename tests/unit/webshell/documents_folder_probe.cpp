// Prints the Documents folder twice, without and with the separator, so the test can run it
// with an environment of its own: GLib reads the user folders only once per process.
#include <cstdio>

#include "webshell/core/documents_folder.h"

int main() {
  auto plain = webshell::documents_folder();
  auto with = webshell::documents_folder_with_separator();
  std::printf("%s\n%s\n", plain ? plain->c_str() : "(none)", with ? with->c_str() : "(none)");
  return 0;
}
