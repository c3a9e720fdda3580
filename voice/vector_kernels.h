// Whether the voice loops use their SSE2 kernels. The plain per-sample forms give the same bits;
// MORVENDA_PLAIN_KERNELS builds them alone, so that the fallback keeps being checked against the
// golden renders.
#pragma once

#if defined(__SSE2__) && defined(__x86_64__) && !defined(MORVENDA_PLAIN_KERNELS)
#define MORVENDA_VECTOR_KERNELS 1
#else
#define MORVENDA_VECTOR_KERNELS 0
#endif
