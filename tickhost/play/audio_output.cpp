#include "tickhost/play/audio_output.h"

#include <alsa/asoundlib.h>
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

const char* const kAudioBackends[] = {"jack", "pulse", "alsa"};
const int kAudioBackendCount = 3;

namespace {

constexpr int kMaxChannels = 2;  // mono doubled onto a stereo pair
constexpr int32_t kFallbackRate = 44100;
constexpr int kOpenAttempts = 3;

RtAudio::Api ApiOf(const std::string& backend) {
  if (backend == "jack") return RtAudio::UNIX_JACK;
  if (backend == "pulse") return RtAudio::LINUX_PULSE;
  return RtAudio::LINUX_ALSA;
}

// Why a backend offers no device, as a user would put it.
std::string NothingThere(const std::string& backend) {
  if (backend == "jack") return "JACK: no server running";
  if (backend == "pulse") return "PulseAudio/PipeWire: no server running";
  return "ALSA: no sound card found";
}

// ALSA writes its configuration errors (no card 0, say) to standard error while devices are
// looked for; what was found or not is said here instead.
void QuietAlsaMessages(const char*, int, const char*, int, const char*, ...) {}

// A stream's failure, reported by RtAudio on its own thread: the first one is kept, without
// allocating, for the control thread to print.
std::atomic<bool> streamFailed{false};
char streamFailure[256] = {};

void KeepStreamFailure(RtAudioError::Type type, const std::string& text) {
  if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
  bool expected = false;
  if (!streamFailed.compare_exchange_strong(expected, true)) return;
  std::strncpy(streamFailure, text.c_str(), sizeof(streamFailure) - 1);
}

std::unique_ptr<RtAudio> OpenApi(const std::string& backend) {
  snd_lib_error_set_handler(QuietAlsaMessages);
  auto audio = std::make_unique<RtAudio>(ApiOf(backend));
  audio->showWarnings(false);
  return audio;
}

std::vector<AudioDevice> DevicesOf(RtAudio& audio, const std::string& backend) {
  std::vector<AudioDevice> devices;
  const unsigned int count = audio.getDeviceCount();
  for (unsigned int k = 0; k < count; ++k) {
    RtAudio::DeviceInfo info;
    try {
      info = audio.getDeviceInfo(k);
    } catch (const RtAudioError&) {
      continue;  // gone since it was counted: JACK clients come and go
    }
    if (!info.probed || info.outputChannels == 0) continue;
    AudioDevice device;
    device.backend = backend;
    device.index = static_cast<int>(k);
    device.name = info.name;
    device.channels = static_cast<int>(info.outputChannels);
    device.preferredRate = static_cast<int32_t>(info.preferredSampleRate);
    device.isDefault = info.isDefaultOutput;
    devices.push_back(device);
  }
  return devices;
}

// The device the request names in a list, or the default one.
const AudioDevice* Choose(const std::vector<AudioDevice>& devices, const std::string& wanted) {
  for (const AudioDevice& device : devices) {
    if (wanted.empty() ? device.isDefault : device.name == wanted || std::to_string(device.index) == wanted) {
      return &device;
    }
  }
  return wanted.empty() && !devices.empty() ? &devices.front() : nullptr;
}

bool SameDevices(const std::vector<AudioDevice>& a, const std::vector<AudioDevice>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].index != b[k].index || a[k].name != b[k].name) return false;
  }
  return true;
}

std::string Names(const std::vector<AudioDevice>& devices) {
  std::string names;
  for (const AudioDevice& device : devices) names += (names.empty() ? "" : ", ") + ("\"" + device.name + "\"");
  return names;
}

// The output through RtAudio's stream.
class RtAudioOutput final : public AudioOutput {
 public:
  ~RtAudioOutput() override { Stop(); }
  bool Open(const OutputRequest& request, OutputCallback callback, void* user, std::string* error) override;
  bool Start(std::string* error) override;
  void Stop() override;
  bool Failed(std::string* error) const override;

 private:
  static int Callback(void* out, void* in, unsigned int frames, double time, unsigned int status, void* self);
  // The requested device of the backend opened in audio_; false with why not.
  bool OpenNamed(const std::string& backend, const OutputRequest& request, std::string* failure);
  bool OpenOn(const AudioDevice& device, const OutputRequest& request, std::string* error);

  std::unique_ptr<RtAudio> audio_;
  OutputCallback callback_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace

std::vector<AudioDevice> ListOutputDevices(const std::string& backend, std::vector<std::string>* notes) {
  std::vector<AudioDevice> all;
  for (int b = 0; b < kAudioBackendCount; ++b) {
    const std::string name = kAudioBackends[b];
    if (!backend.empty() && backend != name) continue;
    try {
      std::unique_ptr<RtAudio> audio = OpenApi(name);
      const std::vector<AudioDevice> devices = DevicesOf(*audio, name);
      if (devices.empty()) notes->push_back(NothingThere(name));
      all.insert(all.end(), devices.begin(), devices.end());
    } catch (const RtAudioError& e) {
      notes->push_back(BackendTitle(name) + ": " + e.what());
    }
  }
  return all;
}

std::unique_ptr<AudioOutput> NewAudioOutput() { return std::make_unique<RtAudioOutput>(); }

bool RtAudioOutput::Open(const OutputRequest& request, OutputCallback callback, void* user, std::string* error) {
  callback_ = callback;
  user_ = user;
  std::vector<std::string> tried;
  for (int b = 0; b < kAudioBackendCount; ++b) {
    const std::string backend = kAudioBackends[b];
    if (!request.backend.empty() && request.backend != backend) continue;
    try {
      audio_ = OpenApi(backend);
      std::string failure;
      if (OpenNamed(backend, request, &failure)) return true;
      tried.push_back(failure);
    } catch (const RtAudioError& e) {
      tried.push_back(BackendTitle(backend) + ": " + e.what());
    }
    audio_.reset();
  }
  *error = "no audio output to play on; tried ";
  for (size_t k = 0; k < tried.size(); ++k) *error += (k == 0 ? "" : "; ") + tried[k];
  return false;
}

bool RtAudioOutput::OpenNamed(const std::string& backend, const OutputRequest& request, std::string* failure) {
  std::vector<AudioDevice> devices = DevicesOf(*audio_, backend);
  // RtAudio names a device by its place in a list it makes afresh on every call, and JACK clients
  // come and go meanwhile (one that has just quit may still be counted): when opening fails and
  // the list has changed, the device is looked for again.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const AudioDevice* device = Choose(devices, request.device);
    if (devices.empty()) {
      *failure = NothingThere(backend);
      return false;
    }
    if (device == nullptr) {
      *failure =
          BackendTitle(backend) + ": no device \"" + request.device + "\" (there are " + Names(devices) + ")";
      return false;
    }
    if (OpenOn(*device, request, failure)) return true;
    *failure = BackendTitle(backend) + " device \"" + device->name + "\": " + *failure;
    std::vector<AudioDevice> now = DevicesOf(*audio_, backend);
    if (SameDevices(now, devices)) return false;
    devices = std::move(now);
  }
  return false;
}

bool RtAudioOutput::OpenOn(const AudioDevice& device, const OutputRequest& request, std::string* error) {
  const int32_t own = device.preferredRate > 0 ? device.preferredRate : kFallbackRate;
  rate_ = request.rate > 0 ? request.rate : own;
  // A JACK server runs at its own rate; RtAudio would only say that the rates differ.
  if (device.backend == "jack" && rate_ != device.preferredRate) {
    *error = "the JACK server runs at " + std::to_string(device.preferredRate) + " Hz, not " +
             std::to_string(rate_) + " Hz; leave out --rate to play at the server's rate";
    return false;
  }
  channels_ = std::min(device.channels, kMaxChannels);
  RtAudio::StreamParameters parameters;
  parameters.deviceId = static_cast<unsigned int>(device.index);
  parameters.nChannels = static_cast<unsigned int>(channels_);
  RtAudio::StreamOptions options;
  options.streamName = request.clientName;
  unsigned int frames = static_cast<unsigned int>(request.bufferFrames);
  try {
    audio_->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(rate_), &frames,
                       &RtAudioOutput::Callback, this, &options, KeepStreamFailure);
  } catch (const RtAudioError& e) {
    *error = e.what();
    return false;
  }
  bufferFrames_ = static_cast<int>(frames);
  device_ = device;
  return true;
}

bool RtAudioOutput::Start(std::string* error) {
  try {
    audio_->startStream();
  } catch (const RtAudioError& e) {
    *error = BackendTitle(device_.backend) + " device \"" + device_.name + "\": " + e.what();
    return false;
  }
  if (streamFailed.load()) {
    *error = BackendTitle(device_.backend) + " device \"" + device_.name + "\": " + streamFailure;
    return false;
  }
  return true;
}

bool RtAudioOutput::Failed(std::string* error) const {
  if (!streamFailed.load(std::memory_order_acquire)) return false;
  *error = BackendTitle(device_.backend) + " device \"" + device_.name + "\": " + streamFailure;
  return true;
}

void RtAudioOutput::Stop() {
  if (!audio_) return;
  try {
    if (audio_->isStreamRunning()) audio_->stopStream();
    if (audio_->isStreamOpen()) audio_->closeStream();
  } catch (const RtAudioError&) {
    // Stopping is the last thing done with the device; a failure there changes nothing.
  }
  audio_.reset();
}

int RtAudioOutput::Callback(void* out, void*, unsigned int frames, double, unsigned int status, void* self) {
  RtAudioOutput& output = *static_cast<RtAudioOutput*>(self);
  if ((status & RTAUDIO_OUTPUT_UNDERFLOW) != 0) output.underruns_.fetch_add(1, std::memory_order_relaxed);
  output.callback_(static_cast<float*>(out), static_cast<int>(frames), output.channels_, output.user_);
  return 0;
}
