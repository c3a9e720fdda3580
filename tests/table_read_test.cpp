// The four-sample table read against the one-sample form it must equal bit for bit, over whole
// 16-bit tables (extremes included), every Shape multiplier a host can send and other multipliers;
// and the 64-sample AVX-512, AVX2 and NEON reads, with their levels, blends and sums, against the
// same sample steps.
#include "voice/table_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "host/machine_contract.h"
#include "tests/bit_cast.h"
#include "voice/wide_read.h"

#if MORVENDA_VECTOR_KERNELS || MORVENDA_NEON_KERNELS
namespace {

#if MORVENDA_VECTOR_KERNELS
// Compares all four lanes of SecondPhase4 and Lookup4 with SecondPhase and Lookup on the same
// phases. The generator has a fixed seed, so a failure comes back with the same tables and phases
// on each run.
TEST(TableRead, FourSampleFormEqualsTheScalarRead) {
  std::mt19937 random(7);
  // Six values outside the Shape steps come first: both ends of the 32-bit range, small and
  // negative ones, and one just above the largest step. The loop fills the other 256 places, from
  // index 6 on.
  int32_t multipliers[256 + 6] = {1, -1, 0x7FFFFFFF, INT32_MIN, 4096 * 255 + 1, -4096 * 3};
  for (int shape = 0; shape < 256; ++shape) {
    multipliers[6 + shape] = shape * 4096;
  }
  for (int round = 0; round < 8; ++round) {
    // 256 steps and one guard element, so that a read between two neighbours has a right-hand
    // neighbour at the last step too.
    int16_t table[257];
    for (int16_t& v : table) {
      // The first rounds hold the extremes of the 16-bit range, the later ones any value.
      v = round < 2 ? (random() & 1 ? INT16_MAX : INT16_MIN) : static_cast<int16_t>(random());
    }
    for (int32_t multiplier : multipliers) {
      SCOPED_TRACE(testing::Message() << "round " << round << " multiplier " << multiplier);
      // Built once for each multiplier and reused for all its phases; SecondPhase4 takes it in
      // place of the plain number that SecondPhase takes.
      const Multiplier4 multiply(multiplier);
      for (int k = 0; k < 64; ++k) {
        // The aligned SSE loads and stores below need addresses on a 16-byte boundary and may
        // fault without it; the same holds for the two result arrays.
        alignas(16) uint32_t phases[4];
        for (uint32_t& p : phases) {
          // The generator's result type may be wider than 32 bits, so the cast states the width,
          // though the values themselves fit.
          p = static_cast<uint32_t>(random());
        }
        // Random phases would hardly ever hit the two ends of the table, so the first group of
        // each multiplier sets them.
        if (k == 0) {
          phases[0] = 0;
          phases[1] = 0xFFFFFFFFu;  // the guard element with the largest fraction
        }
        alignas(16) uint32_t second[4];
        alignas(16) int32_t value[4];
        const __m128i phase = _mm_load_si128(reinterpret_cast<const __m128i*>(phases));
        _mm_store_si128(reinterpret_cast<__m128i*>(second), SecondPhase4(table, multiply, phase));
        _mm_store_si128(reinterpret_cast<__m128i*>(value), Lookup4(table, phase));
        for (int j = 0; j < 4; ++j) {
          ASSERT_EQ(value[j], Lookup(table, phases[j])) << "phase " << phases[j];
          ASSERT_EQ(second[j], SecondPhase(table, multiplier, phases[j])) << "phase " << phases[j];
        }
      }
    }
  }
}
#endif

// One sample as the scalar loop of the voice forms it.
float ScalarSample(const WideStretch& s, uint32_t phase, int i) {
  // A held stretch uses levels[0] for all its samples; otherwise each sample has its own level.
  const float level = s.held ? s.levels[0] : s.levels[i];
  float x = static_cast<float>(Read(s.table, s.shape, phase)) * level;
  if (s.blend == ReadBlend::kTwoSides) {
    // Both sides take the same level before the blend. The order of the operations has to stay as
    // it is, because float results depend on it and the comparison is by bits.
    const float xs = static_cast<float>(Read(s.secondTable, s.secondShape, phase)) * level;
    x = x + s.weights[i] * (xs - x);
  } else if (s.blend == ReadBlend::kIdenticalSides) {
    // Adding +0 changes only one value, -0, which becomes +0. A table value of 0 times a negative
    // level gives -0, so without this step the sign bit could differ from that of a form that adds
    // a zero difference.
    x = x + 0.0f;
  }
  return s.accumulate ? s.out[i] + x : x;
}

// The wide forms the processor runs, each with its stretch read; the AVX-512 one reads the planes.
struct WideForm {
  const char* name;
  // Has to be checked before read is called: a processor without the instructions would stop the
  // program with an illegal instruction.
  bool runs;
  int (*read)(const WideStretch& s, const ReadPhases& phases, int begin, int end, uint32_t* second,
              uint32_t* secondOther);
};

#if MORVENDA_VECTOR_KERNELS
// The three features are reported separately, and the form is used only when all of them are
// there.
bool HasAvx512WithBytePermutes() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

const WideForm kWideForms[] = {
    {"AVX-512", HasAvx512WithBytePermutes(), ReadWideAvx512},
    {"AVX2", __builtin_cpu_supports("avx2") != 0, ReadWideAvx2},
};
#else
// No query at run time here: in a build without the x86 kernels the NEON form is taken as present.
const WideForm kWideForms[] = {{"NEON", true, ReadWideNeon}};
#endif

// Runs each form the processor has over 6 rounds, 9 multipliers, 3 blends and 8 variants, 1296
// blocks of 64 samples, and compares each block with ScalarSample bit for bit.
TEST(TableRead, SixtyFourSampleFormsEqualTheScalarRead) {
  constexpr int kBlock = 64;
  const int32_t multipliers[] = {0, 4096, 32 * 4096, 255 * 4096, 1, -1, 0x7FFFFFFF, INT32_MIN, 4096 * 255 + 1};
  const ReadBlend blends[] = {ReadBlend::kNone, ReadBlend::kTwoSides, ReadBlend::kIdenticalSides};
  // Counts the forms that ran, so that a processor with none of them reports a skip and not an
  // empty pass.
  int checked = 0;
  for (const WideForm& form : kWideForms) {
    if (!form.runs) {
      continue;
    }
    ++checked;
    // Seeded anew for each form, so all forms are tested on the same tables, levels and phases.
    std::mt19937 random(11);
    // Spreads the 32-bit integers over -1 to 1, both ends included: the largest integer rounds up
    // to 2^31 when it becomes a float.
    const auto anyFloat = [&random] { return static_cast<float>(static_cast<int32_t>(random())) * 0x1p-31f; };
    for (int round = 0; round < 6; ++round) {
      int16_t tables[2][257];
      for (auto& table : tables) {
        for (int16_t& v : table) {
          v = round < 2 ? (random() & 1 ? INT16_MAX : INT16_MIN) : static_cast<int16_t>(random());
        }
      }
      TablePlanes planes[2];
#if MORVENDA_VECTOR_KERNELS
      // Only this form reads the planes, and its instructions may not exist on the processor when
      // another form is under test.
      if (form.read == ReadWideAvx512) {
        BuildPlanesAvx512(tables[0], planes[0]);
        BuildPlanesAvx512(tables[1], planes[1]);
      }
#endif
      for (const int32_t multiplier : multipliers) {
        for (const ReadBlend blend : blends) {
          // The low three bits choose given phases, a held level and a shared table. Accumulating
          // is tied to the third bit: variants 0 to 3 add to the output and use two tables, 4 to 7
          // overwrite it and use one.
          for (int variant = 0; variant < 8; ++variant) {
            SCOPED_TRACE(testing::Message() << form.name << " round " << round << " multiplier " << multiplier
                                            << " blend " << static_cast<int>(blend) << " variant " << variant);
            const bool given = (variant & 1) != 0;
            const bool held = (variant & 2) != 0;
            const bool sameTable = (variant & 4) != 0;
            uint32_t phases[kBlock];
            float levels[kBlock], weights[kBlock], out[kBlock], expected[kBlock];
            // Round 0 starts 256 below the wrap, so any increment of 256 or more passes through
            // zero at the first step. Phases count modulo 2^32, hence the unsigned multiplication
            // below.
            const uint32_t start = round == 0 ? 0xFFFFFF00u : static_cast<uint32_t>(random());
            const uint32_t increment = static_cast<uint32_t>(random());
            for (int i = 0; i < kBlock; ++i) {
              phases[i] = given ? static_cast<uint32_t>(random()) : start + static_cast<uint32_t>(i) * increment;
              levels[i] = anyFloat();
              weights[i] = anyFloat();
              // Both arrays start with the same values, since an accumulating stretch adds to what
              // is already there.
              out[i] = expected[i] = anyFloat();
            }
            // The second side's multiplier has two bits flipped, so it differs from the first even
            // when the table is shared: 4096 becomes 4 * 4096.
            WideStretch s = {out,
                             levels,
                             held,
                             weights,
                             blend,
                             variant < 4,
                             tables[0],
                             multiplier,
                             tables[sameTable ? 0 : 1],
                             multiplier ^ 0x5000,
                             &planes[0],
                             &planes[sameTable ? 0 : 1]};
            for (int i = 0; i < kBlock; ++i) {
              // A copy that points at expected, so the scalar samples accumulate there and out
              // stays untouched for the wide form.
              WideStretch one = s;
              one.out = expected;
              expected[i] = ScalarSample(one, phases[i], i);
            }
            uint32_t second[kBlock], secondOther[kBlock];
            // With a null pointer the form makes the phases itself from start and increment; they
            // have to match the ones computed above for the scalar side.
            const ReadPhases ramp = {given ? phases : nullptr, start, increment};
            ASSERT_EQ(form.read(s, ramp, 0, kBlock, second, secondOther), kBlock);
            for (int i = 0; i < kBlock; ++i) {
              // Compared as bits because == on floats takes -0 and +0 as equal.
              ASSERT_EQ(BitCast<uint32_t>(out[i]), BitCast<uint32_t>(expected[i])) << "sample " << i;
            }
          }
        }
      }
    }
  }
  if (checked == 0) {
    GTEST_SKIP() << "the processor has no wide form";
  }
}

#if MORVENDA_VECTOR_KERNELS
// A whole block of several voices read from one table and summed in registers, against each
// voice's scalar samples scaled and added in the voices' order (voice 0 writing, or added to +0).
TEST(TableRead, WideBlockOfVoicesEqualsTheScalarSum) {
  constexpr int kBlock = 64;
  const int32_t multipliers[] = {0, 4096, 77 * 4096, 255 * 4096, 1, -1, 0x7FFFFFFF, INT32_MIN, 4096 * 255 + 1};
  // No count may exceed kMaxTracks, the size of the arrays below. Five is the first count here in
  // which all four pairings of given or stepped phases with held or moving levels occur.
  const int counts[] = {1, 2, 5, 16};
  int checked = 0;
  for (const WideForm& form : kWideForms) {
    if (!form.runs) {
      continue;
    }
    ++checked;
    std::mt19937 random(13);
    const auto anyFloat = [&random] { return static_cast<float>(static_cast<int32_t>(random())) * 0x1p-31f; };
    for (int round = 0; round < 4; ++round) {
      int16_t table[257];
      for (int16_t& v : table) {
        v = round < 1 ? (random() & 1 ? INT16_MAX : INT16_MIN) : static_cast<int16_t>(random());
      }
      TablePlanes planes;
      if (form.read == ReadWideAvx512) {
        BuildPlanesAvx512(table, planes);
      }
      for (const int32_t multiplier : multipliers) {
        for (const int count : counts) {
          // The two cases can differ in a sign bit: a single voice whose sample is -0 stays -0
          // when it writes, but becomes +0 when it is added to +0.
          for (const bool firstWrites : {true, false}) {
            SCOPED_TRACE(testing::Message() << form.name << " round " << round << " multiplier " << multiplier
                                            << " voices " << count << " first writes " << firstWrites);
            uint32_t phases[kMaxTracks][kBlock];
            float levels[kMaxTracks][kBlock];
            WideVoice voices[kMaxTracks];
            for (int v = 0; v < count; ++v) {
              // Every third voice glides (phases given), every second one holds its level.
              const bool given = v % 3 == 1;
              const uint32_t start = static_cast<uint32_t>(random());
              // The shift gives the voices different speeds: voice 0 keeps the full range, voice 7
              // steps by less than 2^25, and voice 8 starts over.
              const uint32_t increment = static_cast<uint32_t>(random()) >> (v % 8);
              for (int i = 0; i < kBlock; ++i) {
                phases[v][i] =
                    given ? static_cast<uint32_t>(random()) : start + static_cast<uint32_t>(i) * increment;
                levels[v][i] = anyFloat();
              }
              voices[v] = {{given ? phases[v] : nullptr, start, increment}, levels[v], v % 2 == 0};
            }
            float expected[kBlock];
            for (int i = 0; i < kBlock; ++i) {
              float total = 0.0f;
              // The voices are added in index order because float sums depend on the order;
              // another grouping could change the last bits.
              for (int v = 0; v < count; ++v) {
                const float x = static_cast<float>(Read(table, multiplier, phases[v][i])) *
                                (voices[v].held ? levels[v][0] : levels[v][i]);
                total = v == 0 && firstWrites ? x : total + x;
              }
              expected[i] = total;
            }
            float sum[kBlock];
            // Null pointers and zeros, since the scalar sum above takes the levels just as they
            // stand in the arrays.
            const DeferredDecays none = {nullptr, nullptr, 0, 0.0f};
            // Called directly and not through form.read, which handles a single stretch; the
            // AVX-512 version takes the planes where the AVX2 one takes the table.
            if (form.read == ReadWideAvx512) {
              ReadVoicesAvx512(planes, multiplier, voices, count, firstWrites, none, sum);
            } else {
              ReadVoicesAvx2(table, multiplier, voices, count, firstWrites, none, sum);
            }
            for (int i = 0; i < kBlock; ++i) {
              ASSERT_EQ(BitCast<uint32_t>(sum[i]), BitCast<uint32_t>(expected[i])) << "sample " << i;
            }
          }
        }
      }
    }
  }
  if (checked == 0) {
    GTEST_SKIP() << "the processor has no wide form";
  }
}
#endif

}  // namespace
#endif
