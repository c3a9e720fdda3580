/*
 * Loads a machine library in two steps and fills a MachineLibrary only when they succeed.
 * OpenEntryPoints loads the file and looks up the two symbols; ReadDescription then calls the
 * first of them and has Described judge the result. A machine linked into the program skips the
 * first step and joins at the second with a null handle. Small wrappers hide the platform's
 * loader, and a failure after loading closes the handle again.
 */
#include "hostkit/machine_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#if !defined(__EMSCRIPTEN__)
#include <link.h>
#endif
#endif

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The platform's loader: LoadLibrary on Windows, dlopen elsewhere (where WebAssembly has none, its
// dlopen fails with a reason, and a host links the machine in).
#if defined(_WIN32)
void* OpenLibrary(const std::string& file) { return reinterpret_cast<void*>(LoadLibraryA(file.c_str())); }

void* FindSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

std::string LoadFailure(const std::string& file) {
  return file + ": Windows error " + std::to_string(GetLastError());
}

// The file the loader really opened: for a name found through its search path, its full path.
std::string LoadedFile(void* handle, const std::string& opened) {
  char name[MAX_PATH];
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(handle), name, MAX_PATH);
  // Zero means the call failed and MAX_PATH that the name was cut short; both fall back to the
  // name that was asked for.
  return length > 0 && length < MAX_PATH ? std::string(name, length) : opened;
}
#else
// RTLD_NOW makes an unresolved function fail here, with a reason, and not later at its first call;
// RTLD_LOCAL keeps the library's symbols from serving libraries loaded after it.
void* OpenLibrary(const std::string& file) { return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }

void CloseLibrary(void* handle) { dlclose(handle); }

// dlerror clears its message as it returns it, and a second call would give null, which a
// std::string cannot be built from: call this once per failed load.
std::string LoadFailure(const std::string&) { return dlerror(); }

// The file the loader really opened: for a name found through its search path, its full path.
std::string LoadedFile(void* handle, const std::string& opened) {
#if defined(__EMSCRIPTEN__)
  (void)handle;
#else
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      map->l_name[0] != '\0') {
    return map->l_name;
  }
#endif
  return opened;
}
#endif

// Returns an empty string for a usable description, else the reason. The version is compared
// first, so that a mismatch is reported before any count or array is looked at.
std::string Described(const MachineInfo& info, const std::string& path) {
  if (info.version != kInterfaceVersion) {
    return path + ": machine interface version " + std::to_string(info.version) + ", expected " +
           std::to_string(kInterfaceVersion);
  }
  // One array holds the global and track parameters together: 3 and 5 make 8 entries to check.
  const int parameters = info.globalParameterCount + info.trackParameterCount;
  // A null array passes when its count is 0, and so does a track range of a single value.
  if (info.globalParameterCount < 0 || info.trackParameterCount < 0 || info.attributeCount < 0 ||
      (parameters > 0 && info.parameters == nullptr) || (info.attributeCount > 0 && info.attributes == nullptr) ||
      info.minTracks < 0 || info.maxTracks < info.minTracks) {
    return path + ": the machine's description is malformed";
  }
  for (int p = 0; p < parameters; ++p) {
    if (info.parameters[p] == nullptr) return path + ": the machine's description is malformed";
  }
  for (int a = 0; a < info.attributeCount; ++a) {
    if (info.attributes[a] == nullptr) return path + ": the machine's description is malformed";
  }
  return {};
}

// Works on the text alone, so the file need not exist: in /work, "./m.so" becomes "/work/m.so". If
// the current folder cannot be found, the path comes back unchanged.
std::string Absolute(const std::string& path) {
  std::error_code failure;
  const fs::path absolute = fs::absolute(path, failure);
  return failure ? path : absolute.lexically_normal().string();
}

// Every place a missing library was looked for, and what to do about it.
std::string PlacesLookedAt(const std::string& path, bool bare, std::vector<std::string> places) {
  if (places.empty()) places = {Absolute(bare ? "./" + path : path)};
  if (bare) {
    const char* searchPath = std::getenv("LD_LIBRARY_PATH");
    places.push_back(std::string("the system's library path (") +
                     (searchPath != nullptr && *searchPath != '\0'
                          ? "LD_LIBRARY_PATH=" + std::string(searchPath) + ", "
                          : std::string()) +
                     "/etc/ld.so.cache, /lib, /usr/lib)");
  }
  std::string text = "; looked at ";
  // Three places read "a, b and c", two read "a and b".
  for (size_t i = 0; i < places.size(); ++i)
    text += (i == 0 ? "" : i + 1 < places.size() ? ", " : " and ") + places[i];
  return text + "; name the machine library with --machine PATH";
}

}  // namespace

bool OpenEntryPoints(const std::string& path, MachineLibrary* library, std::string* error,
                     const std::vector<std::string>& places) {
  const bool bare = path.find('/') == std::string::npos;
  std::error_code failure;
  const bool here = bare && fs::is_regular_file(path, failure);
  // The "./" puts a slash in the name, which makes dlopen take this file instead of searching.
  const std::string opened = here ? "./" + path : path;
  void* handle = OpenLibrary(opened);
  if (handle == nullptr) {
    // A file that is there but will not load gets the loader's reason alone; the list of places
    // would only mislead. A bare name counts as missing when the current folder has no such
    // regular file.
    const bool missing = bare ? !here : !fs::exists(path, failure);
    *error = "cannot load machine " + LoadFailure(opened) + (missing ? PlacesLookedAt(path, bare, places) : "");
    return false;
  }
  const auto getInfo = reinterpret_cast<GetInfoFunction>(FindSymbol(handle, kGetInfoSymbol));
  const auto createMachine = reinterpret_cast<CreateMachineFunction>(FindSymbol(handle, kCreateMachineSymbol));
  if (getInfo == nullptr || createMachine == nullptr) {
    const char* missing = getInfo != nullptr         ? kCreateMachineSymbol
                          : createMachine != nullptr ? kGetInfoSymbol
                                                     : "both";
    *error = path + ": not a machine library (it must export " + kGetInfoSymbol + " and " + kCreateMachineSymbol +
             "): " + missing + " missing";
    // The caller's library has not been written yet, so this handle would otherwise be lost.
    CloseLibrary(handle);
    return false;
  }
  *library = {path, LoadedFile(handle, opened), handle, getInfo, createMachine, nullptr};
  return true;
}

namespace {

// A library whose entry points were found, with its description read and judged; closes it when
// the description will not do.
bool ReadDescription(const std::string& path, MachineLibrary opened, MachineLibrary* library, std::string* error) {
  const MachineInfo* info = opened.getInfo();
  *error = info == nullptr ? path + ": " + kGetInfoSymbol + " returned no description" : Described(*info, path);
  // The error text is also the verdict: empty means accepted, so success leaves the caller's error
  // cleared. The text is a copy, made before the library that holds the description is closed.
  if (!error->empty()) {
    if (opened.handle != nullptr) CloseLibrary(opened.handle);
    return false;
  }
  opened.info = info;
  *library = std::move(opened);
  return true;
}

}  // namespace

bool OpenMachineLibrary(const std::string& path, MachineLibrary* library, std::string* error,
                        const std::vector<std::string>& places) {
  // A local one, so the caller's library stays as it was if either step fails.
  MachineLibrary opened;
  if (!OpenEntryPoints(path, &opened, error, places)) {
    return false;
  }
  return ReadDescription(path, std::move(opened), library, error);
}

bool LinkedMachineLibrary(const std::string& name, GetInfoFunction getInfo, CreateMachineFunction createMachine,
                          MachineLibrary* library, std::string* error) {
  // The name serves as both path and file. getInfo is called without a null check, so it must be a
  // real function.
  return ReadDescription(name, {name, name, nullptr, getInfo, createMachine, nullptr}, library, error);
}
