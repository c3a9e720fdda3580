/*
 * Turns a machine's path into an opened library with a checked description, or into a one-line
 * error. FindMachine settles how the name is handed to the loader, and OpenMachineLibrary then
 * fetches the description and has Described check it before it is handed out. Failures close the
 * handle; success leaves it open without storing it, since the description lives inside the
 * library.
 */
#include "tickhost/machine_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Returns an empty string for a usable description. The version is tested first, so the other
// fields are read only when the interface matches. A null array is accepted where its count is 0.
std::string Described(const MachineInfo& info, const std::string& path) {
  if (info.version != kInterfaceVersion) {
    return path + ": machine interface version " + std::to_string(info.version) + ", expected " +
           std::to_string(kInterfaceVersion);
  }
  const int parameters = info.globalParameterCount + info.trackParameterCount;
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

fs::path ExecutableFolder() {
  std::error_code failure;
  const fs::path self = fs::read_symlink("/proc/self/exe", failure);
  return failure ? fs::path(".") : self.parent_path();
}

// Where the default machine may be, in the order tried: installed (../lib beside bin/), then built
// beside the tickhost folder of a build tree.
std::vector<std::string> DefaultMachinePlaces() {
  const fs::path folder = ExecutableFolder();
  return {(folder / TICKHOST_LIBRARY_FROM_BIN / TICKHOST_MACHINE_FILE).lexically_normal().string(),
          (folder / ".." / TICKHOST_MACHINE_FILE).lexically_normal().string()};
}

std::string Absolute(const std::string& path) {
  std::error_code failure;
  const fs::path absolute = fs::absolute(path, failure);
  return failure ? path : absolute.lexically_normal().string();
}

// Every place a missing library was looked for, and what to do about it.
std::string PlacesLookedAt(const std::string& path, bool bare) {
  std::vector<std::string> places = {Absolute(bare ? "./" + path : path)};
  const std::vector<std::string> defaults = DefaultMachinePlaces();
  // A path equal to one of the defaults was chosen from both, so both are listed.
  if (std::find(defaults.begin(), defaults.end(), path) != defaults.end()) places = defaults;
  if (bare) {
    const char* searchPath = std::getenv("LD_LIBRARY_PATH");
    places.push_back(std::string("the system's library path (") +
                     (searchPath != nullptr && *searchPath != '\0' ? "LD_LIBRARY_PATH=" + std::string(searchPath) + ", "
                                                                    : std::string()) +
                     "/etc/ld.so.cache, /lib, /usr/lib)");
  }
  std::string text = "; looked at ";
  // Three places read "a, b and c": a comma before each middle one, "and" before the last.
  for (size_t i = 0; i < places.size(); ++i) text += (i == 0 ? "" : i + 1 < places.size() ? ", " : " and ") + places[i];
  return text + "; name the machine library with --machine PATH";
}

}  // namespace

EntryPoints FindMachine(const std::string& path) {
  const bool bare = path.find('/') == std::string::npos;
  std::error_code failure;
  // A bare "m.so" found in the current folder is opened as "./m.so", because dlopen takes a name
  // with a slash as a path.
  const bool here = bare && fs::is_regular_file(path, failure);
  EntryPoints opened = OpenEntryPoints(here ? "./" + path : path);
  if (opened.handle == nullptr) {
    // The places are added only when the file is absent; one that exists but fails to load keeps
    // the loader's reason alone.
    const bool missing = bare ? !here : !fs::exists(path, failure);
    opened.error = "cannot load machine " + opened.error + (missing ? PlacesLookedAt(path, bare) : "");
  }
  return opened;
}

bool OpenMachineLibrary(const std::string& path, MachineLibrary* library, std::string* error) {
  EntryPoints opened = FindMachine(path);
  if (!opened.error.empty()) {
    *error = std::move(opened.error);
    // An error can come with an open handle, so it is closed here.
    if (opened.handle != nullptr) dlclose(opened.handle);
    return false;
  }
  const MachineInfo* info = opened.getInfo();
  *error = info == nullptr ? path + ": " + kGetInfoSymbol + " returned no description" : Described(*info, path);
  // Described leaves the text empty when all is well, so *error doubles as the result and is empty
  // on success.
  if (!error->empty()) {
    dlclose(opened.handle);
    return false;
  }
  *library = {path, info, opened.createMachine};
  return true;
}

std::string DefaultMachinePath() {
  const std::vector<std::string> places = DefaultMachinePlaces();
  // With neither file there, the second place is returned; PlacesLookedAt recognises it later and
  // names both.
  return fs::exists(places.front()) ? places.front() : places.back();
}
