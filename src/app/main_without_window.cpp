// Entry of a build that has no window shell yet: it says so instead of pretending to start.
#include <cstdio>

int main() {
  std::fputs("tallyhall: this build has no window shell yet; the program cannot open a window\n",
             stderr);
  return 101;
}
