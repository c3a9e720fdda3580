// A small LV2 host on lilv for the instrument's tests: loads the bundle from the build tree,
// connects every port, and runs blocks of a chosen size with MIDI and transport events placed at
// their frames, as a real host's audio thread does.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A MIDI message, or (when midi is empty) a transport change with the given speed.
struct HostEvent {
  int64_t frame;  // from the start of the Render call
  std::vector<uint8_t> midi;
  float speed = 0.0f;
};

HostEvent NoteOn(int64_t frame, int key, int velocity = 127);
HostEvent NoteOff(int64_t frame, int key);
HostEvent Controller(int64_t frame, int controller, int value);
HostEvent Transport(int64_t frame, float speed);

class Lv2Host {
 public:
  explicit Lv2Host(double sampleRate = 48000.0);
  ~Lv2Host();
  Lv2Host(const Lv2Host&) = delete;
  Lv2Host& operator=(const Lv2Host&) = delete;

  const LilvPlugin* Plugin() const { return plugin_; }
  LilvWorld* World() const { return world_; }
  double SampleRate() const { return sampleRate_; }
  // The host's URID map, as it hands it to the plug-in (and to lilv's state functions).
  LV2_URID_Map* UridMap() { return &map_; }
  LV2_URID Urid(const char* uri) { return map_.map(map_.handle, uri); }
  // A control input by symbol; the value reaches the plug-in at the next block. Allocates nothing.
  void Set(const char* symbol, float value);
  float Latency() const { return latency_; }
  // deactivate() and activate(), as a host does when it stops and restarts processing.
  void Reactivate();

  // Renders frames in blocks of blockSize; each event goes into the block that holds its frame.
  std::vector<float> Render(const std::vector<HostEvent>& events, int64_t frames, uint32_t blockSize = 256);
  // One run() of size frames into out, with the events of sorted from next on that fall before
  // start + size; next moves past them. Allocates nothing and makes no system call itself.
  void RunBlock(const std::vector<HostEvent>& sorted, size_t& next, int64_t start, uint32_t size, float* out);

 private:
  void Forge(const std::vector<HostEvent>& events, size_t& next, int64_t start, uint32_t size);

  double sampleRate_;
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* instance_ = nullptr;
  LV2_URID_Map map_{};
  LV2_Feature mapFeature_{};
  LV2_Atom_Forge forge_{};
  LV2_URID midiEvent_ = 0, timePosition_ = 0, timeSpeed_ = 0;
  std::vector<float> controls_;
  std::vector<std::string> symbols_;  // by port index
  std::vector<uint8_t> atoms_;
  float latency_ = -1.0f;
};

// Events in frame order, as Render and RunBlock take them.
std::vector<HostEvent> Sorted(std::vector<HostEvent> events);

// Measures on rendered audio, all on the plug-in's float output.
double Rms(const std::vector<float>& x, size_t begin, size_t end);
// Fundamental frequency in Hz from the autocorrelation peak between the two frequencies.
double Pitch(const std::vector<float>& x, size_t begin, size_t end, double rate, double low, double high);
// Amplitude of one frequency under a Hann window: what a DFT bin centred on it shows, so that a
// tone is measured beside others whose partials lie well away from it.
double ToneLevel(const std::vector<float>& x, size_t begin, size_t end, double rate, double frequency);
