#include "platform/os.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace quirv::os {

#if defined(_WIN32)

bool StdinIsTerminal() { return _isatty(0) != 0; }
bool StderrIsTerminal() { return _isatty(2) != 0; }

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

void* LoadLibrary(const std::string& path, std::string* error) {
  HMODULE h = ::LoadLibraryA(path.c_str());
  if (h == nullptr && error != nullptr) {
    *error = "cannot load " + path + " (error " +
             std::to_string(::GetLastError()) + ")";
  }
  return reinterpret_cast<void*>(h);
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(
      ::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibrary(void* library) {
  ::FreeLibrary(static_cast<HMODULE>(library));
}

std::string SharedLibraryName(const std::string& stem) {
  return stem + ".dll";
}

#else

bool StdinIsTerminal() { return ::isatty(0) != 0; }
bool StderrIsTerminal() { return ::isatty(2) != 0; }

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

void* LoadLibrary(const std::string& path, std::string* error) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr && error != nullptr) {
    const char* why = ::dlerror();
    *error = why != nullptr ? why : "cannot load " + path;
  }
  return h;
}

void* FindSymbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

void FreeLibrary(void* library) { ::dlclose(library); }

std::string SharedLibraryName(const std::string& stem) {
  return "lib" + stem + ".so";
}

#endif

}  // namespace quirv::os
