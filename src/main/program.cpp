// Entry of the windowed program.
#include <cstdio>

int main() {
  std::puts("Vornak: the window is not part of this build yet; use vornak-headless to drive the engine.");
  return 0;
}
