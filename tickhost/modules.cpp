#include "tickhost/modules.h"

#include <dlfcn.h>

#include <filesystem>

#include "tickhost/command.h"

namespace {

namespace fs = std::filesystem;

// Where a module may be, in the order tried: beside the binary, as a build tree has it, then the
// install's modules folder seen from its bin folder.
std::vector<std::string> ModulePlaces(const char* file) {
  const fs::path folder = ExecutableFolder();
  return {(folder / file).lexically_normal().string(),
          (folder / TICKHOST_MODULES_FROM_BIN / file).lexically_normal().string()};
}

// The table the module's entry returns, from the first place that holds the file; null, with why
// not, when there is none or it is not a module of this build. A broken file is not passed over
// for another place: the one found is the one the user must hear about.
template <typename Table>
const Table* OpenModule(const char* file, const char* entryName, const char* purpose, std::string* error) {
  const std::vector<std::string> places = ModulePlaces(file);
  for (const std::string& place : places) {
    std::error_code failure;
    if (!fs::exists(place, failure)) continue;
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // The loader names the module itself only when the module is at fault, not a library it needs.
      std::string reason = dlerror();
      if (reason.rfind(place + ": ", 0) == 0) reason.erase(0, place.size() + 2);
      *error = std::string("cannot load the module for ") + purpose + ", " + place + ": " + reason;
      return nullptr;
    }
    using Entry = const Table* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, entryName));
    const Table* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->interfaceVersion != kModuleInterface) {
      *error = place + ": not a module of this tickhost (" +
               (table == nullptr ? std::string("no ") + entryName
                                 : "interface " + std::to_string(table->interfaceVersion) + ", expected " +
                                       std::to_string(kModuleInterface)) +
               ")";
      dlclose(handle);
      return nullptr;
    }
    return table;
  }
  *error = std::string("the module for ") + purpose + " is missing: looked at " + places[0] + " and " + places[1];
  return nullptr;
}

// built: whether this build made the module at all; one of another build is not looked for.
template <typename Table>
const Table* OpenOrSay(bool built, const char* file, const char* entryName, const char* purpose,
                       const char* option) {
  if (!built) {
    PrintError(std::string("this tickhost was built without ") + purpose + " (" + option + "=OFF)");
    return nullptr;
  }
  std::string error;
  const Table* table = OpenModule<Table>(file, entryName, purpose, &error);
  if (table == nullptr) PrintError(error);
  return table;
}

}  // namespace

const PlayModule* OpenPlayModule() {
  return OpenOrSay<PlayModule>(TICKHOST_PLAY_BUILT, TICKHOST_PLAY_MODULE_FILE, kPlayModuleEntry, "playing",
                               "MORVENDA_BUILD_PLAY");
}

const PicturesModule* OpenPicturesModule() {
  return OpenOrSay<PicturesModule>(TICKHOST_PICTURES_BUILT, TICKHOST_PICTURES_MODULE_FILE, kPicturesModuleEntry,
                                   "pictures", "MORVENDA_BUILD_PICTURES");
}
