// The sound card side of `tickhost play`, through RtAudio: JACK where a JACK server runs, else
// PulseAudio (which PipeWire serves too), else ALSA, or the backend and device the user names.
// The stream is float, interleaved, mono or stereo with the same signal in both channels; RtAudio
// calls the given function on its audio thread, and the underruns it reports are counted here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AudioDevice {
  std::string backend;  // "jack", "pulse" or "alsa"
  int index = 0;        // within the backend
  std::string name;
  int channels = 0;
  int32_t preferredRate = 0;  // 0: none known
  bool isDefault = false;
};

// The backends in the order tried, with the names --backend takes.
extern const char* const kAudioBackends[];
extern const int kAudioBackendCount;
// "JACK", "PulseAudio/PipeWire", "ALSA" for messages. Inline: tickhost names the device it plays
// on without linking the playing module's code.
inline std::string BackendTitle(const std::string& backend) {
  if (backend == "jack") return "JACK";
  if (backend == "pulse") return "PulseAudio/PipeWire";
  return "ALSA";
}

// ListOutputDevices and NewAudioOutput are the playing module's: tickhost calls them through its
// table (modules.h); tests that link tickhost_sound call them directly.

// Every output device of the backend (all backends for an empty name). Where a backend has none,
// why not is appended to notes ("JACK: no server running").
std::vector<AudioDevice> ListOutputDevices(const std::string& backend, std::vector<std::string>* notes);

struct OutputRequest {
  std::string backend;     // empty: the first in kAudioBackends that has a device
  std::string device;      // empty: the backend's default; else a device's name or index
  int32_t rate = 0;        // 0: the device's own rate (a JACK server's), else 44100
  int bufferFrames = 512;  // a JACK server sets its own
  std::string clientName = "tickhost";
};

// [audio thread] fills frames interleaved frames of channels samples.
using OutputCallback = void (*)(float* out, int frames, int channels, void* user);

// A stream on one device. Its operations are virtual: tickhost holds one that its playing module
// made (modules.h) and so reaches RtAudio only through the module.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Finds the device and opens a stream on it; false with a message that names every backend and
  // device tried and why each failed.
  virtual bool Open(const OutputRequest& request, OutputCallback callback, void* user, std::string* error) = 0;
  virtual bool Start(std::string* error) = 0;
  virtual void Stop() = 0;  // stops and closes; nothing is called back afterwards
  // True, with the message, once the running stream has failed (a server gone, a device pulled).
  virtual bool Failed(std::string* error) const = 0;

  const AudioDevice& Device() const { return device_; }
  int32_t Rate() const { return rate_; }
  int Channels() const { return channels_; }
  int BufferFrames() const { return bufferFrames_; }
  int64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }

 protected:
  AudioDevice device_;
  int32_t rate_ = 0;
  int channels_ = 0;
  int bufferFrames_ = 0;
  std::atomic<int64_t> underruns_{0};
};

// A new output through RtAudio, not yet open.
std::unique_ptr<AudioOutput> NewAudioOutput();
