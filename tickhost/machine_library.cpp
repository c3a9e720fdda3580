#include "tickhost/machine_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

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

}  // namespace

bool OpenMachineLibrary(const std::string& path, MachineLibrary* library, std::string* error) {
  // A bare file name would make dlopen search the system's library path; the user means a file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = "cannot load machine " + (reason != nullptr ? std::string(reason) : path);
    return false;
  }
  const auto getInfo = reinterpret_cast<GetInfoFunction>(dlsym(handle, kGetInfoSymbol));
  const auto createMachine = reinterpret_cast<CreateMachineFunction>(dlsym(handle, kCreateMachineSymbol));
  if (getInfo == nullptr || createMachine == nullptr) {
    *error = path + ": not a machine library (it must export " + kGetInfoSymbol + " and " +
             kCreateMachineSymbol + ")";
    dlclose(handle);
    return false;
  }
  const MachineInfo* info = getInfo();
  *error = info == nullptr ? path + ": " + kGetInfoSymbol + " returned no description" : Described(*info, path);
  if (!error->empty()) {
    dlclose(handle);
    return false;
  }
  *library = {path, info, createMachine};
  return true;
}

std::string DefaultMachinePath() {
  const fs::path folder = ExecutableFolder();
  const fs::path installed = folder / TICKHOST_LIBRARY_FROM_BIN / TICKHOST_MACHINE_FILE;
  if (fs::exists(installed)) return installed.lexically_normal().string();
  return (folder / ".." / TICKHOST_MACHINE_FILE).lexically_normal().string();
}
