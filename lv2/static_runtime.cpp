// The bundle carries its own copy of the C++ runtime (linked statically, so that a host built with
// another compiler need not carry ours). That copy's exception pool is allocated when the host
// loads the bundle and nothing frees it when the host unloads it: a host that scans plug-ins or
// reloads sessions would lose it at every load. The runtime's own release hook, the one memory
// checkers call at exit, frees it when the bundle is unloaded, after the last call into it.
// Linked only with the static runtime: a shared one belongs to the whole process.
namespace __gnu_cxx {
void __freeres();
}

namespace {

[[gnu::destructor]] void FreeRuntimePool() { __gnu_cxx::__freeres(); }

}  // namespace
