// Tries to load the DLLs that a real Windows does not have and that wine
// brings its own copies of; the exit status is how many loaded.
#include <windows.h>

#include <cstdio>
#include <initializer_list>

int main() {
  int loaded = 0;
  for (const wchar_t* name : {L"zlib1.dll", L"libwinpthread-1.dll", L"libstdc++-6.dll", L"libgcc_s_seh-1.dll"}) {
    if (LoadLibraryW(name) != nullptr) {
      std::printf("%ls loaded\n", name);
      ++loaded;
    }
  }
  return loaded;
}
