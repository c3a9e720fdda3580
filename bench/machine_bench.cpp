// What the machine costs on the audio thread: wavetable builds, the FFT, one voice per envelope
// stage, whole Render calls by sounding voices, rate and host block, sixteen voices per stage at
// every host block size, ticks, value texts, memory, a song in two host styles and a mixed
// sixteen-track song, the output stage alone and the AVX2 read alone. Run with `bash bench/run`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/bench_machine.h"
#include "machine/description.h"
#include "output/output_filter.h"
#include "tests/machine_fields.h"
#include "voice/wide_read.h"
#include "wavetable/fft.h"
#include "wavetable/wavetable_generator.h"

namespace {

// Time per unit of `perIteration`, shown in the counter column (n = nanoseconds).
benchmark::Counter TimePer(double perIteration) {
  return benchmark::Counter(perIteration,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void GenerateWavetableBench(benchmark::State& state) {
  int16_t table[kTableLength];
  const int waveform = static_cast<int>(state.range(0));
  const int strength = static_cast<int>(state.range(1));
  const int lowpassBins = static_cast<int>(state.range(2)) + 1;
  for (auto _ : state) {
    GenerateWavetable(table, waveform, strength, lowpassBins);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(GenerateWavetableBench)
    ->Name("GenerateWavetable")
    ->ArgNames({"wave", "strength", "lowpass"})
    ->Args({0, 0, 128})
    ->Args({0, 128, 128})
    ->Args({129, 64, 40})
    ->Args({254, 128, 1});

void FftBench(benchmark::State& state) {
  float re[kTableSize];
  float im[kTableSize];
  for (int i = 0; i < kTableSize; ++i) {
    re[i] = static_cast<float>(i % 17) - 8.0f;
    im[i] = 0.0f;
  }
  for (auto _ : state) {
    Fft(re, im, kTableSize);
    // Keeps the values bounded without changing the work.
    for (int i = 0; i < kTableSize; ++i) {
      re[i] *= 0.00390625f;
      im[i] *= 0.00390625f;
    }
    benchmark::DoNotOptimize(re);
  }
}
BENCHMARK(FftBench)->Name("Fft/256");

// Blocks of internal samples at the level of a few voices.
std::vector<float> FilterInput(int blocks) {
  std::vector<float> in(static_cast<size_t>(kBlockInternal * blocks));
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<float>(static_cast<int>(i * 7919 % 40001) - 20000);
  }
  return in;
}

// The output stage of one block alone. Its DC blocker's pole is a chain of dependent steps, a
// float multiply and then an add per output sample, that no form may reorder; the whole stage
// costs what that chain costs, the decimator's work fitting in its shadow.
void OutputFilterBench(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  constexpr int kBlocks = 64;
  const std::vector<float> in = FilterInput(kBlocks);
  float out[kBlockOutput];
  OutputFilter filter;
  filter.Reset();
  filter.SetRate(44100);
  int block = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter.Process(in.data() + kBlockInternal * block, out, size));
    benchmark::ClobberMemory();
    block = (block + 1) % kBlocks;
  }
  state.counters["per_output_sample"] = TimePer(size);
}
BENCHMARK(OutputFilterBench)->Name("OutputFilter")->ArgName("block")->Arg(8)->Arg(kBlockOutput);

// The floor under it: the pole's steps alone, a multiply and an add for each of a block's samples.
void PoleChainBench(benchmark::State& state) {
  const std::vector<float> difference = FilterInput(1);
  const float coefficient = static_cast<float>(1.0 - 190.0 / 44100.0);
  float z = 0.0f;
  for (auto _ : state) {
    for (int k = 0; k < kBlockOutput; ++k) {
      z = difference[static_cast<size_t>(k)] + coefficient * z;
    }
    benchmark::DoNotOptimize(z);
  }
  state.counters["per_output_sample"] = TimePer(kBlockOutput);
}
BENCHMARK(PoleChainBench)->Name("OutputFilter/pole_chain");

#if MORVENDA_VECTOR_KERNELS
// The AVX2 form's read of a block of held voices from one table, alone: what a 16-voice Render
// spends outside it (output stage, envelopes, phases) is the difference.
void WideReadAvx2Bench(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("the processor has no AVX2");
    return;
  }
  const int voices = static_cast<int>(state.range(0));
  int16_t table[kTableLength];
  GenerateWavetable(table, 5, 100, 64);
  const float level = 0.25f;
  std::vector<WideVoice> wide(static_cast<size_t>(voices));
  for (int v = 0; v < voices; ++v) {
    // Increments of notes a few octaves apart, phases spread over the cycle.
    wide[static_cast<size_t>(v)] = {
        {nullptr, 0x10000000u * static_cast<uint32_t>(v), 0x00A00000u << (v % 4)}, &level, true};
  }
  const DeferredDecays none = {nullptr, nullptr, 0, 0.0f};
  float sum[kBlockInternal];
  for (auto _ : state) {
    ReadVoicesAvx2(table, 64 * 4096, wide.data(), voices, true, none, sum);
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.counters["per_voice_sample"] = TimePer(static_cast<double>(kBlockInternal) * voices);
}
BENCHMARK(WideReadAvx2Bench)->Name("WideRead/avx2")->ArgName("voices")->Arg(1)->Arg(4)->Arg(16);
#endif

// One voice in a chosen stage, restored before every call so that the stage never ends (sustain
// never ends by itself); the copy of the voice record is part of the figure (a few ns per call).
// Sustain holds the level the decay has settled on; decay is still on its way there.
enum Stage : int { kSustain, kDecayStage, kAttackStage, kReleaseStage, kGlide, kCrossfade };

void RenderVoice(benchmark::State& state, Stage stage) {
  BenchMachine host(44100);
  host.Global(kAttack, 128);  // 16385 internal samples
  host.Global(kDecay, 32);
  host.Global(kShape, 40);
  host.Tick();
  host.ClearColumns();
  MachineFields m(host.machine);
  // A real table in both slots, with different multipliers for the crossfade.
  int16_t current[kTableLength];
  int16_t incoming[kTableLength];
  GenerateWavetable(current, 5, 100, 64);
  GenerateWavetable(incoming, 140, 60, 30);
  m.crossfade.Place(current, 40 * 4096, nullptr, 40 * 4096, 0);
  Voice& v = m.voices[0];
  host.Note(0, 4 << 4 | 1, 100);
  if (stage == kGlide) {
    host.Bend(0, 6 << 4 | 1);
  }
  host.Tick();
  float out[kBlockInternal];
  m.RenderVoiceAlone(0, out, kBlockInternal);  // applies the note
  switch (stage) {
    case kSustain: v.envelope.Place(v.envelope.SustainLevel()); break;
    case kDecayStage: v.envelope.Place(1.0f); break;
    case kAttackStage: break;
    case kReleaseStage:
      v.envelope.Place(0.5f);
      v.envelope.Release();
      break;
    case kGlide:
      v.envelope.Place(v.envelope.SustainLevel());
      v.glideRemaining = 1 << 30;
      break;
    case kCrossfade:
      v.envelope.Place(v.envelope.SustainLevel());
      m.crossfade.Place(current, 40 * 4096, incoming, 90 * 4096, kCrossfadeLength);
      break;
  }
  const Voice saved = v;
  for (auto _ : state) {
    if (stage != kSustain) {
      v = saved;  // sustain never ends by itself and needs no restoring
    }
    benchmark::DoNotOptimize(m.RenderVoiceAlone(0, out, kBlockInternal));
    benchmark::ClobberMemory();
  }
  state.counters["per_sample"] = TimePer(kBlockInternal);
}
BENCHMARK_CAPTURE(RenderVoice, sustain, kSustain);
BENCHMARK_CAPTURE(RenderVoice, decay, kDecayStage);
BENCHMARK_CAPTURE(RenderVoice, attack, kAttackStage);
BENCHMARK_CAPTURE(RenderVoice, release, kReleaseStage);
BENCHMARK_CAPTURE(RenderVoice, glide, kGlide);
BENCHMARK_CAPTURE(RenderVoice, crossfade, kCrossfade);

// One Render call of `block` samples per iteration, after a few that take the machine past its
// first wave change and the attacks.
void TimeRender(benchmark::State& state, BenchMachine& host, int block) {
  std::vector<float> out(block);
  for (int i = 0; i < 8; ++i) {
    host.machine.Render(out.data(), block, 0);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(host.machine.Render(out.data(), block, 0));
    benchmark::ClobberMemory();
  }
}

// Whole Render calls: held notes on the first `voices` of 16 tracks.
void RenderBench(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  const int block = static_cast<int>(state.range(2));
  BenchMachine host(rate);
  host.Tick();  // the default globals of Setup, no note
  host.HoldNotes(voices);
  TimeRender(state, host, block);
  const double internal = 2.0 * block;
  state.counters["per_voice_sample"] = TimePer(internal * (voices > 0 ? voices : 1));
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(block) / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(RenderBench)
    ->Name("Render")
    ->ArgNames({"voices", "rate", "block"})
    ->ArgsProduct({{0, 1, 4, 16}, {44100, 96000}, {32, 256, 1024}});

// Voices still on their way to the sustain level (Decay 127 towards velocity 0 takes minutes), the
// stage a note spends most of its time in; the decays of several voices are formed side by side.
void RenderDecayingBench(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  constexpr int kBlock = 256;
  BenchMachine host(44100);
  host.Global(kDecay, 127);
  host.Tick();
  for (int t = 0; t < voices; ++t) {
    host.Note(t, static_cast<uint8_t>((3 + t % 4) << 4 | (1 + t % 12)), 0);
  }
  host.Tick();
  TimeRender(state, host, kBlock);
  state.counters["per_voice_sample"] = TimePer(2.0 * kBlock * voices);
}
BENCHMARK(RenderDecayingBench)->Name("Render/decaying")->ArgName("voices")->Arg(1)->Arg(2)->Arg(4)->Arg(16);

// Voices in a slow attack (Attack 128), started together as a chord and restarted every 16 calls,
// so that they never leave it; voices started together share the attack curve of each block.
void RenderAttackingBench(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  constexpr int kBlock = 256;
  BenchMachine host(44100);
  host.Global(kAttack, 128);
  host.Tick();
  std::vector<float> out(kBlock);
  int call = 0;
  for (auto _ : state) {
    if (call++ % 16 == 0) {
      host.HoldNotes(voices);
    }
    benchmark::DoNotOptimize(host.machine.Render(out.data(), kBlock, 0));
    benchmark::ClobberMemory();
  }
  state.counters["per_voice_sample"] = TimePer(2.0 * kBlock * voices);
}
BENCHMARK(RenderAttackingBench)->Name("Render/attacking")->ArgName("voices")->Arg(1)->Arg(16);

// Four sounding voices with the host using 4 or all 16 tracks: the idle tracks should cost nothing.
void RenderTracksBench(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  constexpr int kVoices = 4;
  constexpr int kBlock = 256;
  BenchMachine host(44100, 1102, tracks);
  host.Tick();
  host.HoldNotes(kVoices);
  TimeRender(state, host, kBlock);
  state.counters["per_voice_sample"] = TimePer(2.0 * kBlock * kVoices);
}
BENCHMARK(RenderTracksBench)->Name("Render/4_voices_of_tracks")->ArgName("tracks")->Arg(4)->Arg(16);

// Render calls of 128 samples with a crossfade in each: every call starts one, alternating
// between two Shape values (the same table read with two multipliers) or, with `tables`, between
// two wavetables with their multipliers.
void RenderCrossfadeBench(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const bool tables = state.range(1) != 0;
  constexpr int kBlock = kCrossfadeLength;
  BenchMachine host(44100);
  host.Tick();
  host.HoldNotes(voices);
  std::vector<float> out(kBlock);
  for (int i = 0; i < 8; ++i) {
    host.machine.Render(out.data(), kBlock, 0);
  }
  int turn = 0;
  for (auto _ : state) {
    turn ^= 1;
    host.Global(kShape, static_cast<uint8_t>(turn != 0 ? 40 : 90));
    if (tables) {
      host.Global(kWaveform, static_cast<uint8_t>(turn != 0 ? 10 : 150));
    }
    host.Tick();
    benchmark::DoNotOptimize(host.machine.Render(out.data(), kBlock, 0));
    benchmark::ClobberMemory();
  }
  state.counters["per_voice_sample"] = TimePer(2.0 * kBlock * voices);
}
BENCHMARK(RenderCrossfadeBench)
    ->Name("Render/crossfading")
    ->ArgNames({"voices", "tables"})
    ->ArgsProduct({{1, 16}, {0, 1}});

// Sixteen voices in one stage, in Render calls of `block` samples (32 to 1024), each figure per
// voice per internal sample: notes held at their sustain level, decays still moving, slow attacks
// of notes started at different times (restarted before they end, so that they stay spread along
// the curve), crossfades between two Shape values or two built tables (one fade of 128 samples
// per iteration, in calls of at most `block`), and an idle machine, whose time per call is set
// against one sounding voice's at the same block size.
enum class Stage16 : int {
  kSustain,
  kDecay,
  kStaggeredAttack,
  kShapeCrossfade,
  kTableCrossfade,
  kIdle,
  kOneVoice
};

void StartStage16(BenchMachine& host, Stage16 stage, int block) {
  switch (stage) {
    case Stage16::kSustain: host.HoldNotes(kMaxTracks); break;
    case Stage16::kDecay:
      host.Global(kDecay, 127);
      host.Tick();
      for (int t = 0; t < kMaxTracks; ++t) {
        host.Note(t, static_cast<uint8_t>((3 + t % 4) << 4 | (1 + t % 12)), 0);
      }
      host.Tick();
      host.ClearColumns();
      break;
    case Stage16::kStaggeredAttack: {
      host.Global(kAttack, 128);
      host.Tick();
      host.ClearColumns();
      // One note more every 1024 internal samples: the sixteen spread over the 16385 of the curve.
      (void)block;
      float out[kBlockOutput];
      for (int t = 0; t < kMaxTracks; ++t) {
        host.Note(t, static_cast<uint8_t>((3 + t % 4) << 4 | (1 + t % 12)), 100);
        host.Tick();
        host.ClearColumns();
        for (int i = 0; i < 512 / kBlockOutput; ++i) {
          host.machine.Render(out, kBlockOutput, 0);
        }
      }
      break;
    }
    case Stage16::kShapeCrossfade:
    case Stage16::kTableCrossfade: host.HoldNotes(kMaxTracks); break;
    case Stage16::kIdle: host.Tick(); break;
    case Stage16::kOneVoice: host.HoldNotes(1); break;
  }
}

// Restarts every note whose attack would end within the next call, delayed to about where it
// ends, so that the notes stay spread along the curve at any block size.
void KeepAttacking(BenchMachine& host, int block) {
  bool any = false;
  const int64_t delayUnit = 2 * static_cast<int64_t>(host.machine.SamplesPerTick());  // per 128
  const MachineFields fields(host.machine);
  for (int t = 0; t < kMaxTracks; ++t) {
    const int32_t remaining = fields.voices[t].envelope.AttackRemaining();
    if (remaining <= 2 * block && fields.voices[t].delayRemaining < 0) {
      host.Note(t, static_cast<uint8_t>((3 + t % 4) << 4 | (1 + t % 12)), 100);
      host.machine.trackValues[t * kTrackParameterCount + (kDelay - kNote)] =
          static_cast<uint8_t>(remaining * int64_t{128} / delayUnit);
      any = true;
    }
  }
  if (any) {
    host.Tick();
    host.ClearColumns();
  }
}

void Render16Bench(benchmark::State& state, Stage16 stage) {
  const int block = static_cast<int>(state.range(0));
  BenchMachine host(44100);
  host.Tick();
  host.ClearColumns();
  StartStage16(host, stage, block);
  const bool crossfade = stage == Stage16::kShapeCrossfade || stage == Stage16::kTableCrossfade;
  const int call = crossfade ? std::min(block, kCrossfadeLength) : block;
  const int perIteration = crossfade ? kCrossfadeLength : block;
  std::vector<float> out(call);
  for (int i = 0; i < 8; ++i) {
    if (stage == Stage16::kStaggeredAttack) {
      KeepAttacking(host, block);
    }
    host.machine.Render(out.data(), call, 0);
  }
  int16_t tables[2][kTableLength];
  GenerateWavetable(tables[0], 5, 100, 64);
  GenerateWavetable(tables[1], 140, 60, 30);
  int turn = 0;
  Crossfade& fade = MachineFields(host.machine).crossfade;
  for (auto _ : state) {
    if (stage == Stage16::kStaggeredAttack) {
      KeepAttacking(host, block);
    } else if (crossfade) {
      turn ^= 1;
      const int16_t* incoming = stage == Stage16::kTableCrossfade ? tables[turn] : nullptr;
      fade.Place(tables[turn ^ 1], (turn != 0 ? 40 : 90) * 4096, incoming, (turn != 0 ? 90 : 40) * 4096,
                 kCrossfadeLength);
    }
    for (int done = 0; done < perIteration; done += call) {
      benchmark::DoNotOptimize(host.machine.Render(out.data(), call, 0));
    }
    benchmark::ClobberMemory();
  }
  const int voices = stage == Stage16::kIdle || stage == Stage16::kOneVoice ? 1 : kMaxTracks;
  state.counters["per_voice_sample"] = TimePer(2.0 * perIteration * voices);
}
void Render16Blocks(benchmark::internal::Benchmark* b) {
  b->ArgName("block");
  for (const int block : {32, 64, 128, 256, 512, 1024}) {
    b->Arg(block);
  }
}
BENCHMARK_CAPTURE(Render16Bench, sustain, Stage16::kSustain)->Name("Render16/sustain")->Apply(Render16Blocks);
BENCHMARK_CAPTURE(Render16Bench, decay, Stage16::kDecay)->Name("Render16/decay")->Apply(Render16Blocks);
BENCHMARK_CAPTURE(Render16Bench, attack, Stage16::kStaggeredAttack)
    ->Name("Render16/staggered_attack")
    ->Apply(Render16Blocks);
BENCHMARK_CAPTURE(Render16Bench, shape, Stage16::kShapeCrossfade)
    ->Name("Render16/crossfade_shape")
    ->Apply(Render16Blocks);
BENCHMARK_CAPTURE(Render16Bench, table, Stage16::kTableCrossfade)
    ->Name("Render16/crossfade_tables")
    ->Apply(Render16Blocks);
BENCHMARK_CAPTURE(Render16Bench, idle, Stage16::kIdle)->Name("Render16/idle")->Apply(Render16Blocks);
BENCHMARK_CAPTURE(Render16Bench, one, Stage16::kOneVoice)->Name("Render16/one_voice")->Apply(Render16Blocks);

// What no idle call can go below: a call that only writes the zeros an idle machine owes the
// host, and one that does nothing at all, both out of line, with the same block sizes.
[[gnu::noinline]] bool WriteZeros(float* out, int count) {
  std::memset(out, 0, sizeof(float) * static_cast<size_t>(count));
  return false;
}
[[gnu::noinline]] bool DoNothing(float* out, int count) {
  benchmark::DoNotOptimize(out);
  benchmark::DoNotOptimize(count);
  return false;
}
void IdleFloorBench(benchmark::State& state, bool (*call)(float*, int)) {
  const int block = static_cast<int>(state.range(0));
  std::vector<float> out(block);
  for (auto _ : state) {
    benchmark::DoNotOptimize(call(out.data(), block));
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(IdleFloorBench, zeros, WriteZeros)->Name("IdleFloor/zeros")->Apply(Render16Blocks);
BENCHMARK_CAPTURE(IdleFloorBench, empty, DoNothing)->Name("IdleFloor/empty_call")->Apply(Render16Blocks);

// The songs' host: 44100 Hz, 1102 samples per tick, rendered in host blocks of 256.
constexpr int kSongRate = 44100;
constexpr int kSongSamplesPerTick = 1102;
constexpr int kSongHostBlock = 256;

// One tick with the values set since the last one, then its samples in host blocks.
void PlayTick(BenchMachine& host, std::vector<float>& out) {
  host.Tick();
  host.ClearColumns();
  for (int done = 0; done < kSongSamplesPerTick; done += kSongHostBlock) {
    host.machine.Render(out.data(), std::min(kSongHostBlock, kSongSamplesPerTick - done), 0);
  }
}

// How many times faster than it lasts a song of `ticks` renders.
benchmark::Counter SongRealTime(int ticks) {
  return benchmark::Counter(static_cast<double>(ticks) * kSongSamplesPerTick / kSongRate,
                            benchmark::Counter::kIsIterationInvariantRate);
}

// Sixteen tracks played the way songs play them, at 44100 Hz in host blocks of 256: every track
// starts notes on its own rhythm, some with a delay, at velocities that set different sustain
// levels, and lets them decay, releases them or glides to a second note; Shape changes every 8
// ticks, the wavetable every 32, the Attack value every 48 (short and slow attacks), and the host
// drops to 12 tracks and back every 96. Per iteration: 384 ticks, about 9.6 s of audio.
void MixedSongBench(benchmark::State& state) {
  constexpr int kTicks = 384;
  std::vector<float> out(kSongHostBlock);
  for (auto _ : state) {
    BenchMachine host(kSongRate, kSongSamplesPerTick, kMaxTracks);
    const uint8_t first[kGlobalParameterCount] = {0, 100, 80, 32, 8, 40, 48};
    for (int p = 0; p < kGlobalParameterCount; ++p) {
      host.Global(p, first[p]);
    }
    for (int tick = 0; tick < kTicks; ++tick) {
      if (tick % 8 == 4) {
        host.Global(kShape, static_cast<uint8_t>(16 + tick / 8 * 7 % 48));
      }
      if (tick % 32 == 16) {
        host.Global(kWaveform, static_cast<uint8_t>(tick / 32 * 37 % 255));
      }
      if (tick % 48 == 0) {
        host.Global(kAttack, static_cast<uint8_t>(tick / 48 % 2 == 0 ? 12 : 70));
      }
      if (tick % 96 == 0) {
        host.machine.SetTrackCount(tick / 96 % 2 == 0 ? kMaxTracks : 12);
      }
      for (int t = 0; t < kMaxTracks; ++t) {
        const int period = 4 + t % 5;
        const int at = (tick + 3 * t) % period;
        uint8_t* record = host.machine.trackValues + t * kTrackParameterCount;
        if (at == 0) {
          host.Note(t, static_cast<uint8_t>((2 + t % 5) << 4 | (1 + (tick / period + 5 * t) % 12)),
                    static_cast<uint8_t>(40 + (t * 23 + tick) % 89));
          record[kDelay - kNote] = static_cast<uint8_t>(t % 3 == 0 ? (tick * 7 + t) % 6 * 16 : kByteNoValue);
          if (t % 4 == 1) {
            host.Bend(t, static_cast<uint8_t>((3 + t % 3) << 4 | (1 + (tick + t) % 12)));
            record[kBendTime - kNote] = static_cast<uint8_t>(32 + t * 8);
          }
        } else if (at == period - 2 && t % 3 != 2) {
          host.Note(t, kNoteOff);
        }
      }
      PlayTick(host, out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] = SongRealTime(kTicks);
}
BENCHMARK(MixedSongBench)->Name("Song/16_tracks_mixed")->Unit(benchmark::kMillisecond);

// A tick whose 16 track records all carry a note, a velocity and a delay; with `globals` every
// global value too, as hosts that rewrite the whole global column do.
void ApplyTickBench(benchmark::State& state) {
  const bool globals = state.range(0) != 0;
  BenchMachine host(44100);
  for (int t = 0; t < kMaxTracks; ++t) {
    host.Note(t, static_cast<uint8_t>(4 << 4 | (1 + t % 12)), 100);
    host.machine.trackValues[t * kTrackParameterCount + (kDelay - kNote)] = 10;
  }
  if (globals) {
    const uint8_t values[kGlobalParameterCount] = {0, 128, 128, 32, 6, 32, 32};
    for (int p = 0; p < kGlobalParameterCount; ++p) {
      host.Global(p, values[p]);
    }
  }
  for (auto _ : state) {
    host.Tick();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ApplyTickBench)->Name("ApplyTick/16_tracks")->ArgName("globals")->Arg(0)->Arg(1);

void ValueTextBench(benchmark::State& state) {
  BenchMachine host(44100);
  int value = 0;
  for (auto _ : state) {
    for (int p = kLowpass; p <= kRelease; ++p) {
      benchmark::DoNotOptimize(host.machine.ValueText(p, value));
    }
    value = (value + 1) & 127;
  }
  state.counters["per_text"] = TimePer(kRelease - kLowpass + 1);
}
BENCHMARK(ValueTextBench)->Name("ValueText");

// Bytes: the machine object, one voice, and what one block of 32 output samples reads and writes
// with n sounding voices (their records, the table or tables they read, the two scratch buffers,
// the host's output and the filter state), from the layout.
void MemoryBench(benchmark::State& state) {
  for (auto _ : state) {
  }
  const double table = sizeof(int16_t) * kTableLength;
  const double scratch = 2 * sizeof(float) * kBlockInternal;
  const double filters = sizeof(OutputFilter);
  const double output = sizeof(float) * kBlockInternal / 2;
  state.counters["machine"] = sizeof(SynthMachine);
  state.counters["voice"] = sizeof(Voice);
  state.counters["block_1_voice"] = sizeof(Voice) + table + scratch + filters + output;
  state.counters["block_16_voices"] = kMaxTracks * sizeof(Voice) + table + scratch + filters + output;
  state.counters["block_16_crossfade"] = kMaxTracks * sizeof(Voice) + 2 * table + scratch + filters + output;
}
BENCHMARK(MemoryBench)->Name("Memory")->Iterations(1);

// Twenty seconds of a song at 44100 Hz: four tracks of notes every four ticks, a Shape change
// every 16 ticks, a Waveform change every 64. With `everyTick` the host rewrites every global
// value before every tick, so that every tick marks a wave change.
void SongBench(benchmark::State& state) {
  const bool everyTick = state.range(0) != 0;
  constexpr int kTicks = 800;
  std::vector<float> out(kSongHostBlock);
  for (auto _ : state) {
    BenchMachine host(kSongRate, kSongSamplesPerTick, 4);
    uint8_t globals[kGlobalParameterCount] = {0, 100, 80, 32, 8, 40, 40};
    for (int tick = 0; tick < kTicks; ++tick) {
      const bool shapeChange = tick % 16 == 0;
      const bool waveChange = tick % 64 == 0;
      if (shapeChange) {
        globals[kShape] = static_cast<uint8_t>(20 + tick / 16 % 40);
      }
      if (waveChange) {
        globals[kWaveform] = static_cast<uint8_t>(tick / 64 * 19 % 255);
      }
      for (int p = 0; p < kGlobalParameterCount; ++p) {
        const bool changed = tick == 0 || (p == kShape && shapeChange) || (p == kWaveform && waveChange);
        host.Global(p, everyTick || changed ? globals[p] : kByteNoValue);
      }
      if (tick % 4 == 0) {
        for (int t = 0; t < 4; ++t) {
          host.Note(t, static_cast<uint8_t>((3 + t) << 4 | (1 + (tick / 4 + 3 * t) % 12)), 110);
        }
      }
      PlayTick(host, out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] = SongRealTime(kTicks);
}
BENCHMARK(SongBench)
    ->Name("Song/4_tracks")
    ->ArgName("globals_every_tick")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
