// A small LV2 host on lilv for the instrument's tests: loads the bundle from the build tree,
// connects every port, and runs blocks of a chosen size with MIDI and transport events placed at
// their frames, as a real host's audio thread does. It runs the plug-in's worker between blocks
// (the requests of one run, then their responses) and saves and restores its state through lilv.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A MIDI message, a Scala file for the plug-in's scala parameter (path; its keyboard parameter
// with keyboard), a patch:Get (get), or (when all are empty) a transport change with the given speed.
struct HostEvent {
  int64_t frame;  // from the start of the Render call
  std::vector<uint8_t> midi;
  float speed = 0.0f;
  std::string path = {};
  bool keyboard = false;
  bool get = false;
};

HostEvent NoteOn(int64_t frame, int key, int velocity = 127);
HostEvent NoteOff(int64_t frame, int key);
HostEvent Controller(int64_t frame, int controller, int value);
HostEvent Transport(int64_t frame, float speed);
HostEvent LoadScala(int64_t frame, const std::string& path);
HostEvent LoadKeyboard(int64_t frame, const std::string& path);
HostEvent AskProperties(int64_t frame);  // what a window sends when it opens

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

  // The plug-in's state and port values as lilv writes a session's state, and restoring one.
  std::string SaveState();
  void RestoreState(const std::string& text);
  // The worker: runs the requests of the last runs (work() may allocate and read files), then hands
  // their responses to the plug-in (work_response(), as in the audio thread: allocates nothing).
  void DoWork();
  void DeliverResponses();
  size_t WorkDone() const { return workDone_; }

  // Renders frames in blocks of blockSize; each event goes into the block that holds its frame.
  std::vector<float> Render(const std::vector<HostEvent>& events, int64_t frames, uint32_t blockSize = 256);
  // One run() of size frames into out, with the events of sorted from next on that fall before
  // start + size; next moves past them. Allocates nothing and makes no system call itself.
  void RunBlock(const std::vector<HostEvent>& sorted, size_t& next, int64_t start, uint32_t size, float* out);
  // One run() of size frames into out with the event port on these bytes as they are: a sequence
  // atom a host may have damaged. Nothing lies beyond them, so that a read past their end is the
  // sanitizer's error. Then the worker runs, as in Render.
  void RunAtoms(const std::vector<uint8_t>& sequence, uint32_t size, float* out);

  // The notify port, on a buffer of this many bytes that the host offers before each run (0: not
  // connected); a buffer of 64 kB by default.
  void SetNotifyCapacity(uint32_t bytes);
  // What the plug-in wrote into it in the last run (a sequence where the capacity holds one's
  // header), and how many events it wrote in all the runs.
  const LV2_Atom_Sequence* Notified() const { return reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data()); }
  size_t NotifyEvents() const { return notifyEvents_; }

 private:
  void Forge(const std::vector<HostEvent>& events, size_t& next, int64_t start, uint32_t size);
  static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data);
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);
  static bool Push(std::vector<uint8_t>& ring, size_t& used, uint32_t size, const void* data);

  double sampleRate_;
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* instance_ = nullptr;
  LV2_URID_Map map_{};
  LV2_URID_Unmap unmap_{};
  LV2_Feature mapFeature_{}, unmapFeature_{}, scheduleFeature_{};
  LV2_Worker_Schedule schedule_{};
  const LV2_Worker_Interface* worker_ = nullptr;
  // Requests and responses as size, then bytes, in buffers made before the plug-in runs.
  std::vector<uint8_t> requests_, responses_;
  size_t requestsUsed_ = 0, responsesUsed_ = 0, workDone_ = 0;
  LV2_Atom_Forge forge_{};
  LV2_URID midiEvent_ = 0, timePosition_ = 0, timeSpeed_ = 0, patchSet_ = 0, patchProperty_ = 0, patchValue_ = 0,
           scala_ = 0, keyboard_ = 0, atomPath_ = 0, atomFloat_ = 0;
  std::vector<float> controls_;
  std::vector<std::string> symbols_;  // by port index
  std::vector<uint8_t> atoms_;
  std::vector<uint64_t> notify_;  // 64-bit words: atoms are aligned so
  uint32_t notifyCapacity_ = 0;
  size_t notifyEvents_ = 0;
  LV2_URID patchGet_ = 0;
  void Run(uint32_t size);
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
// Writes text to a file of this name in the test's temporary folder, named after the process too:
// CTest runs tests side by side, and one must not read a file another is writing.
std::string WriteTemporaryFile(const char* name, const std::string& text);
