/*
 * Picks the kernel form at run time from the processor's features, which the environment can
 * narrow but not widen.
 */
#include "voice/vector_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

KernelForm ChooseKernelForm() {
#if MORVENDA_VECTOR_KERNELS
  __builtin_cpu_init();  // also when called before the constructors that would run it
  KernelForm widest = KernelForm::kSse2;
  // A processor with only some of these three features falls through to the AVX2 test.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    widest = KernelForm::kAvx512;
  } else if (__builtin_cpu_supports("avx2")) {
    widest = KernelForm::kAvx2;
  }
  const char* asked = std::getenv("MORVENDA_KERNELS");
  if (asked == nullptr) {
    return widest;
  }
  struct Name {
    const char* name;
    KernelForm form;
  };
  constexpr Name kNames[] = {
      {"sse2", KernelForm::kSse2}, {"avx2", KernelForm::kAvx2}, {"avx512", KernelForm::kAvx512}};
  for (const Name& n : kNames) {
    if (std::strcmp(asked, n.name) == 0) {
      // Relies on the enumerators' order: "avx512" asked for where AVX2 is widest gives kAvx2.
      return std::min(n.form, widest);
    }
  }
  // An unknown name, here including "plain", is ignored.
  return widest;
#elif MORVENDA_NEON_KERNELS
  const char* asked = std::getenv("MORVENDA_KERNELS");
  return asked != nullptr && std::strcmp(asked, "plain") == 0 ? KernelForm::kPlain : KernelForm::kNeon;
#else
  return KernelForm::kPlain;
#endif
}
