/*
 * Loads the plug-in from its built bundle through lilv and plays it block by block on the caller's
 * thread, as an LV2 host would. Sorted events are forged into an atom sequence, the instance runs
 * into the caller's buffer, and work it schedules meanwhile is copied aside, carried out after the
 * block and answered before the next. Ports point straight into this object's own members, so a
 * control set between blocks is what the next run reads. State can be saved to text and restored.
 * The free functions at the end measure level, pitch and single tones in the output.
 */
#include "tests/lv2_host.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/urid_table.h"

namespace {

constexpr size_t kAtomCapacity = 1 << 18;  // a flood of 5000 MIDI events in one run
// Bytes in each of the two work buffers, counting the four-byte size in front of each record.
constexpr size_t kWorkCapacity = 1 << 16;
constexpr uint32_t kNotifyCapacity = 1 << 16;
constexpr const char* kScalaParameter = "urn:zt:morvenda2#scala";
constexpr const char* kKeyboardParameter = "urn:zt:morvenda2#keyboard";

// Aborts the whole test process instead of failing one test, so code after a check can rely on
// what was checked.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "lv2 test host: %s\n", what);
  std::abort();
}

}  // namespace

HostEvent NoteOn(int64_t frame, int key, int velocity) {
  return {frame, {0x90, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}};
}
HostEvent NoteOff(int64_t frame, int key) { return {frame, {0x80, static_cast<uint8_t>(key), 0}}; }
HostEvent Controller(int64_t frame, int controller, int value) {
  return {frame, {0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)}};
}
// With no MIDI bytes, no path and no get flag, an event falls through to the last branch of Forge
// and becomes a time:Position carrying this speed, 0 included.
HostEvent Transport(int64_t frame, float speed) { return {frame, {}, speed}; }
HostEvent LoadScala(int64_t frame, const std::string& path) { return {frame, {}, 0.0f, path}; }
HostEvent LoadKeyboard(int64_t frame, const std::string& path) { return {frame, {}, 0.0f, path, true}; }
HostEvent AskProperties(int64_t frame) { return {frame, {}, 0.0f, {}, false, true}; }

Lv2Host::Lv2Host(double sampleRate) : sampleRate_(sampleRate) {
  world_ = lilv_world_new();
  LilvNode* bundle = lilv_new_file_uri(world_, nullptr, MORVENDA_LV2_BUNDLE "/");
  lilv_world_load_bundle(world_, bundle);
  lilv_node_free(bundle);
  LilvNode* uri = lilv_new_uri(world_, MORVENDA_LV2_URI);
  plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
  lilv_node_free(uri);
  if (plugin_ == nullptr) Fail("plug-in not found in " MORVENDA_LV2_BUNDLE);

  map_ = {nullptr, MapUri};
  unmap_ = {nullptr, UnmapUri};
  mapFeature_ = {LV2_URID__map, &map_};
  unmapFeature_ = {LV2_URID__unmap, &unmap_};
  // The handle is this object's address, which Schedule casts back, so the host must stay where it
  // was built while the instance lives.
  schedule_ = {this, Schedule};
  scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
  // Sized once here: Push measures against size() and refuses what does not fit; it never grows a
  // buffer.
  requests_.assign(kWorkCapacity, 0);
  responses_.assign(kWorkCapacity, 0);
  const LV2_Feature* features[] = {&mapFeature_, &scheduleFeature_, nullptr};
  instance_ = lilv_plugin_instantiate(plugin_, sampleRate, features);
  if (instance_ == nullptr) Fail("instantiation failed");
  worker_ =
      static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
  patchSet_ = MapUri(nullptr, LV2_PATCH__Set);
  patchProperty_ = MapUri(nullptr, LV2_PATCH__property);
  patchValue_ = MapUri(nullptr, LV2_PATCH__value);
  patchGet_ = MapUri(nullptr, LV2_PATCH__Get);
  scala_ = MapUri(nullptr, kScalaParameter);
  keyboard_ = MapUri(nullptr, kKeyboardParameter);
  atomPath_ = MapUri(nullptr, LV2_ATOM__Path);
  atomFloat_ = MapUri(nullptr, LV2_ATOM__Float);
  lv2_atom_forge_init(&forge_, &map_);
  midiEvent_ = MapUri(nullptr, LV2_MIDI__MidiEvent);
  timePosition_ = MapUri(nullptr, LV2_TIME__Position);
  timeSpeed_ = MapUri(nullptr, LV2_TIME__speed);

  const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
  // Sized before any port is connected, since the instance is given the addresses of single
  // elements; a later resize would leave those pointers dangling.
  controls_.assign(ports, 0.0f);
  std::vector<float> defaults(ports);
  lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
  atoms_.assign(kAtomCapacity, 0);
  // Every port first gets a float of its own, whatever its type; those that carry something else
  // are connected again below. Symbols are stored in port order, so an index into symbols_ is also
  // the port's number.
  for (uint32_t p = 0; p < ports; ++p) {
    symbols_.emplace_back(
        lilv_node_as_string(lilv_port_get_symbol(plugin_, lilv_plugin_get_port_by_index(plugin_, p))));
    // lilv reports NaN for a port that declares no default; such a port stays at 0.
    if (!std::isnan(defaults[p])) controls_[p] = defaults[p];
    lilv_instance_connect_port(instance_, p, &controls_[p]);
  }
  // Ports 0 to 2 by the description's order: events, audio out, latency.
  lilv_instance_connect_port(instance_, 0, atoms_.data());
  lilv_instance_connect_port(instance_, 2, &latency_);
  // Looks the port up by symbol, so it has to come after the loop that fills symbols_.
  SetNotifyCapacity(kNotifyCapacity);
  lilv_instance_activate(instance_);
}

// The instance goes before the world, which owns the plug-in description it was made from.
Lv2Host::~Lv2Host() {
  lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
  lilv_world_free(world_);
}

// Control values, port connections and the counts of work and notify events outlast this; only the
// plug-in's own activate and deactivate take effect.
void Lv2Host::Reactivate() {
  lilv_instance_deactivate(instance_);
  lilv_instance_activate(instance_);
}

// Writes the float the port is connected to, so the plug-in sees the value at its next run. An
// unknown symbol ends the process.
void Lv2Host::Set(const char* symbol, float value) {
  for (size_t p = 0; p < symbols_.size(); ++p) {
    if (symbols_[p] == symbol) {
      controls_[p] = value;
      return;
    }
  }
  Fail(symbol);
}

// Takes events from next up to the block's end and leaves next at the first one beyond it, so
// events must be sorted by frame. With start 256 and size 256, an event at frame 300 is written at
// time 44, while one at 512 waits for the following block.
void Lv2Host::Forge(const std::vector<HostEvent>& events, size_t& next, int64_t start, uint32_t size) {
  lv2_atom_forge_set_buffer(&forge_, atoms_.data(), atoms_.size());
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
  while (next < events.size() && events[next].frame < start + size) {
    const HostEvent& e = events[next++];
    lv2_atom_forge_frame_time(&forge_, e.frame - start);
    // The first kind that matches wins: MIDI bytes, then a get, then a path, and otherwise a
    // transport change.
    if (!e.midi.empty()) {
      // The header gives the true size and the write after it pads to 8 bytes: a 3-byte message
      // takes 8 for its time, 8 for its header and 3 + 5 for its body.
      lv2_atom_forge_atom(&forge_, static_cast<uint32_t>(e.midi.size()), midiEvent_);
      lv2_atom_forge_write(&forge_, e.midi.data(), static_cast<uint32_t>(e.midi.size()));
    } else if (e.get) {
      LV2_Atom_Forge_Frame object;
      lv2_atom_forge_object(&forge_, &object, 0, patchGet_);
      // The object must be closed before the next event, or that event's bytes would be counted in
      // its size too.
      lv2_atom_forge_pop(&forge_, &object);
    } else if (!e.path.empty()) {
      LV2_Atom_Forge_Frame object;
      lv2_atom_forge_object(&forge_, &object, 0, patchSet_);
      lv2_atom_forge_key(&forge_, patchProperty_);
      lv2_atom_forge_urid(&forge_, e.keyboard ? keyboard_ : scala_);
      lv2_atom_forge_key(&forge_, patchValue_);
      // The length excludes the terminating zero, which the forge adds and counts itself.
      lv2_atom_forge_path(&forge_, e.path.c_str(), static_cast<uint32_t>(e.path.size()));
      lv2_atom_forge_pop(&forge_, &object);
    } else {
      LV2_Atom_Forge_Frame object;
      lv2_atom_forge_object(&forge_, &object, 0, timePosition_);
      lv2_atom_forge_key(&forge_, timeSpeed_);
      lv2_atom_forge_float(&forge_, e.speed);
      lv2_atom_forge_pop(&forge_, &object);
    }
  }
  lv2_atom_forge_pop(&forge_, &sequence);
}

// The stable sort keeps events of one frame in the order given. Controllers that select an RPN and
// then enter its data at the same frame depend on it.
std::vector<HostEvent> Sorted(std::vector<HostEvent> events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const HostEvent& a, const HostEvent& b) { return a.frame < b.frame; });
  return events;
}

// Does no worker work: a caller looping over this directly, unlike Render, leaves scheduled
// requests waiting. The output port is connected anew each time because out moves on with the
// block.
void Lv2Host::RunBlock(const std::vector<HostEvent>& sorted, size_t& next, int64_t start, uint32_t size,
                       float* out) {
  Forge(sorted, next, start, size);
  lilv_instance_connect_port(instance_, 1, out);
  Run(size);
}

// A capacity of 0 connects the port to null. The assignment may move the buffer, so the port is
// always connected again afterwards.
void Lv2Host::SetNotifyCapacity(uint32_t bytes) {
  notifyCapacity_ = bytes;
  // Exactly the capacity where it is a whole number of words, so that a write past it is the
  // sanitizer's error; one word at least, for the header the host writes.
  notify_.assign(std::max<size_t>((bytes + 7) / 8, 1), 0);
  const auto port = std::find(symbols_.begin(), symbols_.end(), "notify");
  if (port == symbols_.end()) Fail("no notify port");
  lilv_instance_connect_port(instance_, static_cast<uint32_t>(port - symbols_.begin()),
                             bytes > 0 ? notify_.data() : nullptr);
}

void Lv2Host::Run(uint32_t size) {
  // As a host offers an output sequence: a chunk of the buffer's capacity.
  auto* notify = reinterpret_cast<LV2_Atom*>(notify_.data());
  *notify = {notifyCapacity_, 0};
  lilv_instance_run(instance_, size);
  // The type was set to 0 before the run, so a block in which the plug-in wrote no sequence adds
  // nothing, and events of an earlier block are not counted twice. A capacity below a sequence
  // header cannot hold one to walk.
  if (notifyCapacity_ >= sizeof(LV2_Atom_Sequence) && notify->type != 0) {
    LV2_ATOM_SEQUENCE_FOREACH(Notified(), ev) { ++notifyEvents_; }
  }
}

// Plays bytes as they are, bypassing the forge, so that a test can send sizes that do not match
// their contents.
void Lv2Host::RunAtoms(const std::vector<uint8_t>& sequence, uint32_t size, float* out) {
  // A copy of exactly their size in a fresh allocation: one the sanitizer guards at its end.
  const std::unique_ptr<uint8_t[]> bytes(new uint8_t[sequence.size()]);
  std::memcpy(bytes.get(), sequence.data(), sequence.size());
  lilv_instance_connect_port(instance_, 0, bytes.get());
  lilv_instance_connect_port(instance_, 1, out);
  Run(size);
  // The copy is freed on return and RunBlock does not connect this port itself, so it must point
  // back at the lasting buffer.
  lilv_instance_connect_port(instance_, 0, atoms_.data());
  DoWork();
  DeliverResponses();
}

// Cuts frames into blocks, the last one shorter if need be: 48000 frames in blocks of 256 make 187
// full blocks and one of 128. Event frames count from the start of this call, while the plug-in's
// state carries over from the previous one. Work asked for in one block is answered before the
// next.
std::vector<float> Lv2Host::Render(const std::vector<HostEvent>& events, int64_t frames, uint32_t blockSize) {
  const std::vector<HostEvent> sorted = Sorted(events);
  std::vector<float> out(static_cast<size_t>(frames));
  size_t next = 0;
  for (int64_t start = 0; start < frames; start += blockSize) {
    const uint32_t size = static_cast<uint32_t>(std::min<int64_t>(blockSize, frames - start));
    RunBlock(sorted, next, start, size, out.data() + start);
    DoWork();
    DeliverResponses();
  }
  return out;
}

// Appends a record, its size in four bytes and then its body, so 24 bytes of data advance used by
// 28. Nothing wraps round: the reader walks from the front and sets used back to 0. A record that
// does not fit leaves the buffer as it was.
bool Lv2Host::Push(std::vector<uint8_t>& ring, size_t& used, uint32_t size, const void* data) {
  if (used + sizeof size + size > ring.size()) return false;
  std::memcpy(ring.data() + used, &size, sizeof size);
  std::memcpy(ring.data() + used + sizeof size, data, size);
  used += sizeof size + size;
  return true;
}

// Called by the plug-in from inside run. It only copies the request, which waits for DoWork.
LV2_Worker_Status Lv2Host::Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
  auto* host = static_cast<Lv2Host*>(handle);
  return Push(host->requests_, host->requestsUsed_, size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

LV2_Worker_Status Lv2Host::Respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
  auto* host = static_cast<Lv2Host*>(handle);
  return Push(host->responses_, host->responsesUsed_, size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

// Carries out requests in the order they were scheduled. Answers go to the other buffer, so the
// one being walked is not overwritten by them.
void Lv2Host::DoWork() {
  LV2_Handle handle = lilv_instance_get_handle(instance_);
  for (size_t at = 0; at < requestsUsed_;) {
    uint32_t size = 0;
    // Copied out because records follow each other without padding, so a size may start at any
    // byte.
    std::memcpy(&size, requests_.data() + at, sizeof size);
    worker_->work(handle, Respond, this, size, requests_.data() + at + sizeof size);
    at += sizeof size + size;
    ++workDone_;
  }
  requestsUsed_ = 0;
}

// Belongs after DoWork, which produces the responses. A request the plug-in schedules while taking
// a response stays queued until the next DoWork.
void Lv2Host::DeliverResponses() {
  LV2_Handle handle = lilv_instance_get_handle(instance_);
  for (size_t at = 0; at < responsesUsed_;) {
    uint32_t size = 0;
    std::memcpy(&size, responses_.data() + at, sizeof size);
    worker_->work_response(handle, size, responses_.data() + at + sizeof size);
    at += sizeof size + size;
  }
  responsesUsed_ = 0;
}

namespace {

// What the two lilv callbacks below need, since they are plain functions that receive a single
// data pointer and cannot reach the host's private members.
struct PortAccess {
  Lv2Host* host;
  std::vector<float>* controls;
  const std::vector<std::string>* symbols;
  LV2_URID floatType;
};

const void* GetPortValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
  auto* access = static_cast<PortAccess*>(data);
  for (size_t p = 0; p < access->symbols->size(); ++p) {
    if ((*access->symbols)[p] == symbol) {
      *size = sizeof(float);
      *type = access->floatType;
      return &(*access->controls)[p];
    }
  }
  *size = 0;
  *type = 0;
  return nullptr;
}

// Values other than a single float are ignored; a symbol this plug-in lacks ends the process
// through Set.
void SetPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
  auto* access = static_cast<PortAccess*>(data);
  if (type == access->floatType && size == sizeof(float))
    access->host->Set(symbol, *static_cast<const float*>(value));
}

}  // namespace

// Gathers the control values through GetPortValue, and whatever the plug-in stores itself, into
// one text that RestoreState reads back.
std::string Lv2Host::SaveState() {
  PortAccess access{this, &controls_, &symbols_, atomFloat_};
  const LV2_Feature* features[] = {&mapFeature_, &unmapFeature_, nullptr};
  LilvState* state = lilv_state_new_from_instance(plugin_, instance_, &map_, nullptr, nullptr, nullptr, nullptr,
                                                  GetPortValue, &access, 0, features);
  if (state == nullptr) Fail("no state");
  char* text = lilv_state_to_string(world_, &map_, &unmap_, state, "urn:zt:morvenda2:test-state", nullptr);
  // The text is copied before lilv's own string is freed.
  std::string saved = text != nullptr ? text : "";
  lilv_free(text);
  lilv_state_free(state);
  return saved;
}

// Port values arrive through Set and are therefore read at the next run.
void Lv2Host::RestoreState(const std::string& text) {
  LilvState* state = lilv_state_new_from_string(world_, &map_, text.c_str());
  if (state == nullptr) Fail("unreadable state");
  PortAccess access{this, &controls_, &symbols_, atomFloat_};
  const LV2_Feature* features[] = {&mapFeature_, &unmapFeature_, nullptr};
  lilv_state_restore(state, instance_, SetPortValue, &access, 0, features);
  lilv_state_free(state);
}

// The range excludes end and must not be empty, as the sum is divided by its length. A full-scale
// sine gives about 0.707.
double Rms(const std::vector<float>& x, size_t begin, size_t end) {
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

// Finds the lag at which the signal best matches itself, between the periods of high and low. At
// 48000 Hz, 98 to 123.5 Hz means lags 388 to 490, and 110 Hz peaks near 436.36. The bounds should
// span less than an octave, since a multiple of the period matches as well. The range must be
// longer than the largest lag tried.
double Pitch(const std::vector<float>& x, size_t begin, size_t end, double rate, double low, double high) {
  const size_t minLag = static_cast<size_t>(rate / high);
  const size_t maxLag = static_cast<size_t>(rate / low) + 1;
  auto correlation = [&](size_t lag) {
    double s = 0.0;
    for (size_t i = begin; i + lag < end; ++i) s += static_cast<double>(x[i]) * x[i + lag];
    // A mean, not a sum: longer lags have fewer products and would otherwise score lower.
    return s / static_cast<double>(end - begin - lag);
  };
  size_t best = minLag;
  double bestValue = -1e300;
  std::vector<double> c(maxLag + 2);
  // One lag more on either side than the search uses, so that the best one always has both
  // neighbours for the parabola.
  for (size_t lag = minLag - 1; lag <= maxLag + 1; ++lag) c[lag] = correlation(lag);
  for (size_t lag = minLag; lag <= maxLag; ++lag) {
    if (c[lag] > bestValue) {
      bestValue = c[lag];
      best = lag;
    }
  }
  // A parabola through the peak and its neighbours places it between samples.
  const double a = c[best - 1], b = c[best], d = c[best + 1];
  // Leans towards the higher neighbour: 0.8, 1.0 and 0.9 give about +0.17. Rounding 436.36 to 436
  // would already be 1.4 cents off. Silence gives 0 / 0, hence NaN.
  const double shift = 0.5 * (a - d) / (a - 2.0 * b + d);
  return rate / (static_cast<double>(best) + shift);
}

// Correlates the range with a cosine and a sine at the frequency, so phase does not matter. The
// result is the tone's amplitude: over many periods, a sine of amplitude 0.5 yields about 0.5,
// because the products average half of it and the 2.0 restores that.
double ToneLevel(const std::vector<float>& x, size_t begin, size_t end, double rate, double frequency) {
  const double n = static_cast<double>(end - begin);
  double re = 0.0, im = 0.0, weights = 0.0;
  for (size_t i = begin; i < end; ++i) {
    const double t = static_cast<double>(i - begin);
    // A Hann window, which fades both ends so that other tones leak less into this one; dividing
    // by the summed weights undoes its loss of level.
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * t / n);
    const double angle = 2.0 * M_PI * frequency * t / rate;
    re += w * x[i] * std::cos(angle);
    im += w * x[i] * std::sin(angle);
    weights += w;
  }
  return 2.0 * std::hypot(re, im) / weights;
}

// The process id keeps test processes running side by side apart; the same name used twice in one
// process overwrites the file.
std::string WriteTemporaryFile(const char* name, const std::string& text) {
  const std::string unique = std::to_string(::getpid()) + "-" + name;
  const std::string path = (std::filesystem::path(testing::TempDir()) / unique).string();
  // The unnamed stream closes at the end of the statement, so the text is written out before the
  // path is returned.
  std::ofstream(path) << text;
  return path;
}
