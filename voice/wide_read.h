// The two-stage read 64 samples at a time, for processors with AVX-512 and its byte permutes: the
// same integer operations as Lookup4 and Read, lane by lane, with the pairs taken from registers,
// and the same float multiplies and adds per sample (never fused). Compiled in its own file with
// those instruction sets and only called when the processor has them (ChooseKernelForm).
#pragma once

#include <cstdint>

#include "voice/decay_lanes.h"
#include "voice/envelope.h"
#include "voice/vector_kernels.h"

// The phase of each sample of a stretch: given per sample, or, when given is null, a ramp.
struct ReadPhases {
  const uint32_t* given;
  uint32_t start;  // at sample 0 of the block
  uint32_t increment;
};

// What the second stage does with the samples it reads.
enum class ReadBlend : uint8_t { kNone, kTwoSides, kIdenticalSides };

// A table's bytes as the AVX-512 read permutes them: the low and the high bytes of table[i], then
// those of table[i + 1], for i = 0..255. Built once per block for all voices.
struct alignas(64) TablePlanes {
  uint8_t bytes[4][256];
};

// The planes of one table, built when a block first asks for them and kept until the owner of
// the table changes it (Forget).
class KeptPlanes {
 public:
  // [audio thread] the table's planes; table must be the one they were last asked for, unless
  // Forget came between.
  const TablePlanes& Of(const int16_t* table);
  // [any thread] the table changed.
  void Forget() { built_ = false; }

 private:
  TablePlanes planes_;
  bool built_ = false;
};

// The form that runs a block's reads and, for AVX-512, the planes of its primary and secondary
// tables (the same planes when both are one table).
struct ReadKernels {
  KernelForm form;
  const TablePlanes* primary;
  const TablePlanes* secondary;
};

struct WideStretch {
  float* out;
  const float* levels;  // one per sample, or levels[0] for every sample when held
  bool held;
  const float* weights;  // the blend's, for kTwoSides
  ReadBlend blend;
  bool accumulate;
  const int16_t* table;
  int32_t shape;
  const int16_t* secondTable;  // the other side of a blend
  int32_t secondShape;
  const TablePlanes* planes;  // of table and of secondTable, for AVX-512
  const TablePlanes* secondPlanes;
};

// The decays of a block left to be formed side by side: count envelopes and their levels.
struct DeferredDecays {
  Envelope* const* envelopes;
  BlockLevels* const* levels;
  int count;
  float coefficient;
};

// One sounding voice of a block for ReadVoicesAvx512: its phases and its levels.
struct WideVoice {
  ReadPhases phases;
  const float* levels;  // one per sample, or levels[0] for every sample when held
  bool held;
};

#if MORVENDA_VECTOR_KERNELS
// Both stages for samples begin.. in whole blocks of 64; returns the first sample left for the
// narrower forms. second and secondOther are scratch of the block's length.
int ReadWideAvx512(const WideStretch& s, const ReadPhases& phases, int begin, int end, uint32_t* second,
                   uint32_t* secondOther);
void BuildPlanesAvx512(const int16_t* table, TablePlanes& planes);
// A whole block of 64 samples of count voices (at least 1) reading one table without a blend,
// summed in registers: sum is voice 0's samples plus each other's in order when firstWrites,
// +0 plus each voice's in order otherwise, exactly as reads that write and then add to sum.
// The deferred decays (at most kDecayLanes, one vector) are formed between the reads, before their levels
// scale anything.
void ReadVoicesAvx512(const TablePlanes& planes, int32_t shape, const WideVoice* voices, int count,
                      bool firstWrites, const DeferredDecays& decays, float* sum);
// The same two for processors with AVX2, which read the table itself and need no planes: whole
// steps of eight samples, and a whole block of 64.
int ReadWideAvx2(const WideStretch& s, const ReadPhases& phases, int begin, int end, uint32_t* second,
                 uint32_t* secondOther);
void ReadVoicesAvx2(const int16_t* table, int32_t shape, const WideVoice* voices, int count, bool firstWrites,
                    const DeferredDecays& decays, float* sum);
#endif
#if MORVENDA_NEON_KERNELS
// Both stages for samples begin.. in whole steps of four with NEON; returns the first sample left
// for the plain form.
int ReadWideNeon(const WideStretch& s, const ReadPhases& phases, int begin, int end, uint32_t* second,
                 uint32_t* secondOther);
#endif
