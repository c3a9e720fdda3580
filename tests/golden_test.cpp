// Golden renders: short songs that together reach every path of the audio (all envelope stages,
// glides, delays, crossfades between tables and between Shape values, all 16 tracks, note-offs,
// silence and its tail and the notes after it, four sample rates, odd host blocks), rendered
// through the dlopen host and pinned by a hash of the exact output bytes. Any change of the audio,
// however small, fails here.
//
// On failure the render is written to golden_<name>.f32 (raw floats) in the working directory, and
// the first differing eighth of it is named. With MORVENDA_GOLDEN_REFERENCE=<dir> holding the
// .f32 files of a known-good build (written by running that build's tests with
// MORVENDA_GOLDEN_DUMP=<dir>), the exact first differing sample is reported.
// MORVENDA_GOLDEN_PRINT=1 prints the table rows of the current build.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "machine/constants.h"
#include "tests/hosted_machine.h"

namespace {

constexpr int kSegments = 8;

// SetTrack numbers the parameters of a track record from 0.
constexpr int kBendColumn = kBend - kNote, kBendTimeColumn = kBendTime - kNote;
constexpr uint8_t kOff = kNoteOff;

// Note byte: octave in the high nibble, name 1..12 (C..B) in the low.
constexpr uint8_t N(int octave, int name) { return static_cast<uint8_t>(octave << 4 | name); }

// 64-bit FNV-1a over raw bytes.
uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = 14695981039346656037ull) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return hash;
}

// Drives one machine through a song and records every output sample and every Render result.
class Song {
 public:
  Song(int32_t rate, int32_t samplesPerTick, int tracks, int block, HostStyle style)
      : machine_(rate, samplesPerTick, tracks, style), block_(block) {}

  HostedMachine& Machine() { return machine_; }
  void Global(int parameter, uint8_t value) { machine_.SetGlobal(parameter, value); }
  void Track(int track, int parameter, uint8_t value) { machine_.SetTrack(track, parameter, value); }
  void Note(int track, uint8_t note, uint8_t velocity = kByteNoValue, uint8_t delay = kByteNoValue) {
    machine_.Note(track, note, velocity, delay);
  }
  void Bend(int track, uint8_t note, uint8_t time = 0) {
    Track(track, kBendColumn, note);
    Track(track, kBendTimeColumn, time);
  }

  // One tick with the values set since the last one, then its samples in host blocks.
  void Tick() {
    machine_.Tick();
    Render(machine_.Timing().samplesPerTick);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      Tick();
    }
  }
  void Render(int count) {
    for (int done = 0; done < count;) {
      const int c = std::min(block_, count - done);
      const size_t at = samples_.size();
      samples_.resize(at + c);
      results_.push_back(machine_.Render(samples_.data() + at, c) ? 1 : 0);
      done += c;
    }
  }
  void RenderEmpty() {
    float unused = 0.0f;
    results_.push_back(machine_.Render(&unused, 0) ? 1 : 0);
  }

  const std::vector<float>& Samples() const { return samples_; }
  uint64_t Hash() const {
    return Fnv1a(results_.data(), results_.size(), Fnv1a(samples_.data(), samples_.size() * sizeof(float)));
  }
  std::array<uint64_t, kSegments> SegmentHashes() const {
    std::array<uint64_t, kSegments> hashes{};
    const size_t length = (samples_.size() + kSegments - 1) / kSegments;
    for (size_t s = 0; s < kSegments; ++s) {
      const size_t begin = std::min(samples_.size(), s * length);
      const size_t end = std::min(samples_.size(), begin + length);
      hashes[s] = Fnv1a(samples_.data() + begin, (end - begin) * sizeof(float));
    }
    return hashes;
  }
  size_t SegmentLength() const { return (samples_.size() + kSegments - 1) / kSegments; }

 private:
  HostedMachine machine_;
  int block_;
  std::vector<float> samples_;
  std::vector<uint8_t> results_;
};

void SetSound(Song& s, int waveform, int strength, int lowpass, int shape, int attack, int decay, int release) {
  const int values[] = {waveform, strength, lowpass, shape, attack, decay, release};
  for (int p = 0; p < kGlobalParameterCount; ++p) {
    s.Global(p, static_cast<uint8_t>(values[p]));
  }
}

// Attack, decay to a sustain level, release and the tail down to silence; a note-off during a
// long attack; velocity 0; a retrigger on a sounding voice; a note-off on a voice that never played.
void EnvelopeStages(Song& s) {
  SetSound(s, 0, 128, 128, 32, 40, 60, 50);
  s.Note(0, N(4, 1), 128);
  s.Note(1, N(4, 5), 64);
  s.Note(2, N(3, 8), 0);
  s.Note(5, kOff);
  s.Tick();
  s.Ticks(4);
  s.Note(1, N(4, 8));  // restarts the attack from the current level
  s.Tick();
  s.Ticks(3);
  s.Global(kAttack, 128);
  s.Global(kDecay, 128);
  s.Note(3, N(5, 10), 100);
  s.Tick();
  s.Note(3, kOff);  // freezes the attack where it stands
  s.Note(0, kOff);
  s.Note(1, kOff);
  s.Tick();
  s.Ticks(6);  // voice 2 holds where Decay 128 caught it
  s.Note(2, kOff);
  s.Tick();
  s.Ticks(6);
  s.RenderEmpty();
  s.Render(5000);
  s.RenderEmpty();
}

// Glides with and without a note, a bend stop, short and long bend times, bends on a silent
// voice, trigger delays (also a delayed note-off) and a glide that StopAll lets run on.
void GlidesAndDelays(Song& s) {
  SetSound(s, 20, 90, 60, 48, 6, 32, 32);
  s.Note(0, N(3, 1), 120);
  s.Bend(0, N(4, 1), 64);
  s.Note(1, N(4, 3), 90, 40);
  s.Bend(2, N(4, 5));  // on a silent voice: no audible effect
  s.Tick();
  s.Bend(1, N(2, 12), 128);
  s.Note(2, N(5, 2), 110, 100);
  s.Bend(2, N(5, 9), 1);
  s.Tick();
  s.Bend(1, kBendStop);  // stops where the glide stands
  s.Note(3, N(6, 7), 128, 127);
  s.Tick();
  s.Note(0, kOff, kByteNoValue, 70);
  s.Bend(3, N(1, 1), 100);
  s.Tick();
  s.Ticks(2);
  s.Note(1, N(4, 3));
  s.Bend(1, N(3, 3), 16);
  s.Tick();
  s.Machine().StopAll();
  s.Ticks(10);
}

// Table changes (Waveform, Strength, Lowpass: sawtooth, pulses, sine-like), Shape-only changes,
// and changes in consecutive ticks while a crossfade runs.
void WaveCrossfades(Song& s) {
  SetSound(s, 0, 0, 128, 32, 10, 40, 40);
  for (int t = 0; t < 4; ++t) {
    s.Note(t, N(3 + t, 1 + 3 * t), 110);
  }
  s.Tick();
  s.Global(kWaveform, 129);
  s.Tick();
  s.Global(kShape, 100);
  s.Tick();
  s.Global(kLowpass, 1);
  s.Tick();
  s.Global(kStrength, 128);
  s.Global(kWaveform, 200);
  s.Render(40);  // changes land inside a running crossfade
  s.Global(kLowpass, 12);
  s.Machine().Tick();
  s.Render(40);
  s.Global(kShape, 1);
  s.Machine().Tick();
  s.Render(300);
  s.Ticks(2);
  s.Global(kWaveform, 131);
  s.Global(kShape, 128);
  s.Tick();
  s.Ticks(2);
  for (int t = 0; t < 4; ++t) {
    s.Note(t, kOff);
  }
  s.Tick();
  s.Global(kWaveform, 7);  // a change that the silence completes at once
  s.Ticks(12);
}

// Every track sounds at once over the whole keyboard; then the track count shrinks and grows.
void AllTracks(Song& s) {
  SetSound(s, 3, 100, 80, 20, 2, 20, 60);
  for (int t = 0; t < kMaxTracks; ++t) {
    s.Note(t, N(1 + t % 8, 1 + (t * 5) % 12), static_cast<uint8_t>(40 + 5 * t));
  }
  s.Tick();
  s.Ticks(3);
  s.Global(kShape, 64);
  s.Tick();
  s.Machine().SetTrackCount(4);
  s.Note(2, N(6, 1));
  s.Tick();
  s.Machine().SetTrackCount(16);
  s.Ticks(2);
  s.Machine().StopAll();
  s.Ticks(14);
}

// A host that writes every global before every tick: each tick marks a wave change.
void GlobalsEveryTick(Song& s) {
  SetSound(s, 140, 50, 30, 40, 12, 50, 45);
  s.Note(0, N(4, 1), 128);
  s.Note(1, N(4, 8), 96);
  s.Tick();
  s.Ticks(3);
  s.Global(kShape, 44);
  s.Note(2, N(5, 1), 80);
  s.Tick();
  s.Ticks(2);
  s.Global(kWaveform, 141);  // the same pulse width with other phases
  s.Tick();
  s.Ticks(2);
  for (int t = 0; t < 3; ++t) {
    s.Note(t, kOff);
  }
  s.Tick();
  s.Ticks(12);
}

// Silence until the filter tail is over, then notes again: a note, a delayed note, StopAll and a
// track count that grows while everything is idle.
void WakeFromSilence(Song& s) {
  SetSound(s, 9, 70, 100, 36, 4, 30, 10);
  s.Note(0, N(4, 3), 110);
  s.Tick();
  s.Note(0, kOff);
  s.Tick();
  s.Ticks(6);  // silent, and the tail ends
  s.Note(1, N(5, 6), 90, 64);
  s.Tick();
  s.Ticks(2);
  s.Machine().StopAll();
  s.Ticks(6);
  s.Machine().SetTrackCount(1);
  s.Note(0, N(3, 10), 128);
  s.Tick();
  s.Note(0, kOff);
  s.Tick();
  s.Ticks(6);
  s.Machine().SetTrackCount(6);
  s.Note(5, N(6, 1), 100);
  s.Tick();
  s.Machine().StopAll();
  s.Ticks(6);
}

struct GoldenCase {
  const char* name;
  int32_t rate;
  int32_t samplesPerTick;
  int tracks;
  int block;
  HostStyle style;
  void (*song)(Song&);
  uint64_t hash;
  std::array<uint64_t, kSegments> segments;
};

// clang-format off
const GoldenCase kCases[] = {
  {"envelope_stages_44100", 44100, 1102, 16, 256, {}, EnvelopeStages, 0x19b497d8c0665b19ull,
   {0x9784bf0fe3f448aeull, 0x5f3b30f94c258b5dull, 0xbcd205c808c6bbbcull, 0x1c49b782fa203430ull, 0x37d35a5c0aae64f5ull, 0xf7751bd0cf974b8cull, 0x894b1b52b7edc815ull, 0x894b1b52b7edc815ull}},
  {"envelope_stages_22050_block_3", 22050, 551, 8, 3, {}, EnvelopeStages, 0xc271724eb5f3d4e6ull,
   {0xdbf6895782e37f54ull, 0x582de380cb387be0ull, 0xc89b4fb8e4049b3aull, 0xd5009e566a49dbadull, 0x2ef103305a02ac03ull, 0x6970f16e3f4f75c4ull, 0x3903e8999a4c6905ull, 0x3903e8999a4c6905ull}},
  {"glides_and_delays_48000", 48000, 1200, 16, 100, {}, GlidesAndDelays, 0x3a0c3d3062834b4dull,
   {0xfdecd15d98d3963aull, 0xf2fa30b6b4036bd6ull, 0x077b5155e0abd71eull, 0xfc9e907363049720ull, 0x0ac6bae6b92fe037ull, 0xe2e7a48fdb2af866ull, 0x3cff311d4d897e05ull, 0x3cff311d4d897e05ull}},
  {"glides_and_delays_22050_block_1", 22050, 551, 16, 1, {}, GlidesAndDelays, 0x85df05a3b390e208ull,
   {0xee011fe07d9e57e0ull, 0xcdbca4a284291dc3ull, 0x01a0976db0022a6aull, 0x789186c0c4ed2014ull, 0xcee28021059ffcbdull, 0x0e94e335f720ead0ull, 0x1d3d775771aca195ull, 0x8455780c198526c5ull}},
  {"glides_and_delays_96000_block_1024", 96000, 2400, 16, 1024, {}, GlidesAndDelays, 0x4ec3e40d5719b0b4ull,
   {0x3513a2d6df0e85b4ull, 0x2ed65d1788d02758ull, 0xdda4eb34e0a425faull, 0xe52d25d6928f5f6dull, 0x188a3090c6b33860ull, 0xd7fb86b84511b68bull, 0xd801cfe343f8cce5ull, 0xd801cfe343f8cce5ull}},
  {"wave_crossfades_22050", 22050, 551, 4, 37, {}, WaveCrossfades, 0x89437e6b02f22025ull,
   {0xd3b09c8d890d9429ull, 0x49720f27a8e35e7bull, 0xb000d394afd7d7b3ull, 0x19360ba18d3c8feaull, 0x37213b2f3f10a6adull, 0x0bd117944470a415ull, 0x0bd117944470a415ull, 0xa4abbff898496375ull}},
  {"wave_crossfades_96000", 96000, 2400, 16, 333, {}, WaveCrossfades, 0xc0e275d05a67a1c5ull,
   {0x61ff35cabbc75493ull, 0x6575e37182757519ull, 0xf51831587f181ff7ull, 0x5a2f382d4b03d1ffull, 0x857484f9be1246faull, 0xe6336d468bb6b0a5ull, 0xe6336d468bb6b0a5ull, 0x93d9f01ef7645f65ull}},
  {"all_tracks_44100_block_32", 44100, 1102, 16, 32, {}, AllTracks, 0x4f51c1913fccee2bull,
   {0x6d04442a81ec9997ull, 0x5bf07c361e2347b4ull, 0x12de3ed87411fe02ull, 0x9d74a58fbf0226a0ull, 0x8bbd7e4f1342bd84ull, 0x34a9bb518b6582d5ull, 0x34a9bb518b6582d5ull, 0x6c0cff2d945d2595ull}},
  {"all_tracks_48000_block_7", 48000, 960, 16, 7, {}, AllTracks, 0xfdfa3b1a94ca9f2aull,
   {0xbfc585fba8e98a63ull, 0x667e0dc6bb626d80ull, 0xd06033f5c83b3bd3ull, 0xde3924f79c543dd5ull, 0x993b4278d657ca2bull, 0xe95dba0161b9bc25ull, 0xe95dba0161b9bc25ull, 0xe95dba0161b9bc25ull}},
  {"globals_every_tick_44100", 44100, 1102, 16, 33, {false, true}, GlobalsEveryTick, 0x0681d3babf973284ull,
   {0xdbe0832ca403398cull, 0x635ea9bdea91425full, 0x648d314f0864cd88ull, 0x9a11d52d06fdfbd3ull, 0x9e60532d9b712cddull, 0x9508ce4c60ff11f5ull, 0x9508ce4c60ff11f5ull, 0x6a82ba94d6add815ull}},
  {"globals_every_tick_96000", 96000, 2000, 3, 1000, {false, true}, GlobalsEveryTick, 0x3a38e82263945693ull,
   {0xb21fa504d00064d3ull, 0x349831b05db3708dull, 0x3bb28f2e335c6833ull, 0x19d30f9058b84629ull, 0xbfd3842e774384ccull, 0xfb11d480f746b4e8ull, 0xbdee370ca1776605ull, 0xbdee370ca1776605ull}},
  {"wake_from_silence_44100", 44100, 1102, 2, 64, {}, WakeFromSilence, 0xd5052ac264e692d4ull,
   {0xa4503503775b6d1dull, 0x545fbdaf6aa58489ull, 0x70b3ff89782b0084ull, 0xf07f782b71b9b331ull, 0x85fe9b3639a222f1ull, 0x1abaf7e473d69e4cull, 0x83da170732853b70ull, 0xe2720d3bfba9f727ull}},
};
// clang-format on

std::string EnvPath(const char* variable, const std::string& file) {
  const char* dir = std::getenv(variable);
  return dir != nullptr ? std::string(dir) + "/" + file : std::string();
}

void WriteFloats(const std::string& path, const std::vector<float>& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    return {};
  }
  std::vector<float> samples(static_cast<size_t>(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

void ReportDifference(const GoldenCase& c, const Song& song) {
  const std::string file = std::string("golden_") + c.name + ".f32";
  WriteFloats(file, song.Samples());
  const auto segments = song.SegmentHashes();
  for (int s = 0; s < kSegments; ++s) {
    if (segments[s] != c.segments[s]) {
      ADD_FAILURE() << c.name << ": first difference in samples " << s * song.SegmentLength() << " to "
                    << (s + 1) * song.SegmentLength() - 1 << " (or in a Render result); render written to "
                    << file;
      break;
    }
  }
  const std::string reference = EnvPath("MORVENDA_GOLDEN_REFERENCE", file);
  if (!reference.empty()) {
    const std::vector<float> expected = ReadFloats(reference);
    const long at = FirstDifference(song.Samples(), expected);
    if (at >= 0) {
      ADD_FAILURE() << c.name << ": first differing sample " << at << " of " << song.Samples().size() << ": "
                    << (size_t(at) < song.Samples().size() ? song.Samples()[at] : 0.0f) << " instead of "
                    << (size_t(at) < expected.size() ? expected[at] : 0.0f);
    }
  }
}

TEST(GoldenRender, OutputStaysBitIdentical) {
  const bool print = std::getenv("MORVENDA_GOLDEN_PRINT") != nullptr;
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Song song(c.rate, c.samplesPerTick, c.tracks, c.block, c.style);
    c.song(song);
    const std::string dump = EnvPath("MORVENDA_GOLDEN_DUMP", std::string("golden_") + c.name + ".f32");
    if (!dump.empty()) {
      WriteFloats(dump, song.Samples());
    }
    if (print) {
      std::printf("0x%016" PRIx64 "ull, {", song.Hash());
      for (uint64_t h : song.SegmentHashes()) {
        std::printf("0x%016" PRIx64 "ull, ", h);
      }
      std::printf("}  // %s, %zu samples\n", c.name, song.Samples().size());
    }
    if (song.Hash() != c.hash) {
      ADD_FAILURE() << c.name << ": render hash changed";
      ReportDifference(c, song);
    }
  }
}

}  // namespace
