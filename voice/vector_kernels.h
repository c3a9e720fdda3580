// Whether the voice loops use their vector kernels, and which width runs. The plain per-sample
// forms give the same bits; MORVENDA_PLAIN_KERNELS builds them alone, so that the fallback keeps
// being checked against the golden renders. A vector build always has the SSE2 kernels (part of
// every x86-64 processor) and chooses AVX-512 ones (with the byte permutes of VBMI) when the
// processor has them, else AVX2 ones where it has AVX2. An aarch64 build has the NEON kernels
// (part of every such processor).
#pragma once

#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__) && !defined(MORVENDA_PLAIN_KERNELS)
#define MORVENDA_VECTOR_KERNELS 1
#else
#define MORVENDA_VECTOR_KERNELS 0
#endif
#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(MORVENDA_PLAIN_KERNELS)
#define MORVENDA_NEON_KERNELS 1
#else
#define MORVENDA_NEON_KERNELS 0
#endif

// Ordered by width among one processor's forms: a form runs everything the narrower ones need.
// NEON, the only form beside the plain one on aarch64, sits below the x86 forms.
enum class KernelForm : uint8_t { kPlain, kNeon, kSse2, kAvx2, kAvx512 };

// [host set-up] the widest form this build and processor run. The environment variable
// MORVENDA_KERNELS (sse2, avx2 or avx512; on aarch64 plain or neon) asks for a narrower one, so
// that the tests check the audio of every form the processor has; a wider one than it has is not
// taken.
KernelForm ChooseKernelForm();
