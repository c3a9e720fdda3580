// Finding and opening a machine library: dlopen, the two exports, a description this host can
// read. Any library of the host interface will do; the engine is never linked in.
#pragma once

#include <string>

#include "host/machine_interface.h"

// An opened library; the handle stays open for the life of the process, as hosts keep it, so the
// description and the machines' code stay valid.
struct MachineLibrary {
  std::string path;
  const MachineInfo* info = nullptr;
  CreateMachineFunction createMachine = nullptr;
};

// Opens path; on failure returns false and a one-line reason that names the path.
bool OpenMachineLibrary(const std::string& path, MachineLibrary* library, std::string* error);

// The machine tickhost plays when none is named: the installed one (../lib beside bin/), else the
// one built beside the tickhost folder of a build tree.
std::string DefaultMachinePath();
