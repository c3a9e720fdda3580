// Finding and opening a machine library: dlopen, the two exports, a description this host can
// read. Any library of the host interface will do; the engine is never linked in.
#pragma once

#include <string>

#include "host/machine_interface.h"
#include "tickhost/host_driver.h"

// An opened library; the handle stays open for the life of the process, as hosts keep it, so the
// description and the machines' code stay valid.
struct MachineLibrary {
  std::string path;
  const MachineInfo* info = nullptr;
  CreateMachineFunction createMachine = nullptr;
};

// Finds the library a --machine value names and opens it with its two entry points, for every
// command: a path with a slash as it is, a bare file name from the current folder when it is there
// (dlopen would search only the system's library path), else where dlopen searches. When there is
// no such library, error lists every place looked at.
EntryPoints FindMachine(const std::string& path);

// FindMachine, then a description this host can read; on failure returns false and a one-line
// reason that names the path.
bool OpenMachineLibrary(const std::string& path, MachineLibrary* library, std::string* error);

// The machine tickhost plays when none is named: the installed one (../lib beside bin/), else the
// one built beside the tickhost folder of a build tree.
std::string DefaultMachinePath();
