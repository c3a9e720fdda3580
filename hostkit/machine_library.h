// Finding and opening a machine library: dlopen (LoadLibrary on Windows), the two entry points,
// and a description a host can read. Any library of the host interface will do; the engine is
// never linked in. Every host here opens machines through this one loader: tickhost's commands,
// the validator and the tests.
#pragma once

#include <string>
#include <vector>

#include "host/machine_interface.h"

// An opened library. The handle stays open for the life of the process, as hosts keep it, so the
// description and the machines' code stay valid.
struct MachineLibrary {
  std::string path;  // as it was named, for messages
  std::string file;  // the file the dynamic loader opened (found through its search path, too)
  void* handle = nullptr;
  GetInfoFunction getInfo = nullptr;
  CreateMachineFunction createMachine = nullptr;
  const MachineInfo* info = nullptr;  // set by OpenMachineLibrary once the description was read
};

// Opens the library a path names, with RTLD_NOW, and finds both entry points, without judging
// the description. A path with a slash is taken as it is; a bare file name from the current
// folder when it is there (dlopen alone would search only the system's library path), else where
// dlopen searches. On failure returns false and a one-line reason; when there is no such file, it
// names every place looked at (places, when given, instead of the path itself).
bool OpenEntryPoints(const std::string& path, MachineLibrary* library, std::string* error,
                     const std::vector<std::string>& places = {});

// OpenEntryPoints, then a description this host can read: the interface version, counts that
// match arrays without null entries, a sane track range. On failure returns false and a one-line
// reason that names the path.
bool OpenMachineLibrary(const std::string& path, MachineLibrary* library, std::string* error,
                        const std::vector<std::string>& places = {});

// A machine linked into the host itself, where a program loads no code at run time (WebAssembly):
// its entry points as given, its description judged as OpenMachineLibrary judges it. The handle
// stays null; name stands for the path in messages.
bool LinkedMachineLibrary(const std::string& name, GetInfoFunction getInfo, CreateMachineFunction createMachine,
                          MachineLibrary* library, std::string* error);
