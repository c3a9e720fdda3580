/*
 * Records what a player sends to a JACK input port into a buffer allocated before recording
 * starts. JACK calls Process on its own thread, which appends samples and then publishes their
 * count in written_; the test's thread reads that count first and touches only the samples below
 * it. Open must succeed before the other calls are of use.
 */
#include "tests/jack_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
void Quiet(const char*) {}
}  // namespace

// Opens and closes a throwaway client to find out. The silent handlers stay installed for the
// whole process, so later JACK messages are dropped too.
bool JackServerRuns(std::string* why) {
  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
  jack_status_t status{};
  jack_client_t* client = jack_client_open("tickhost-probe", JackNoStartServer, &status);
  if (client == nullptr) {
    *why = "no JACK server running (start one, e.g. jackd -d dummy, to run the playing tests)";
    return false;
  }
  jack_client_close(client);
  return true;
}

JackRecorder::~JackRecorder() {
  if (client_ != nullptr) {
    // Stops the callbacks before the client goes; buffer_ outlives both, since members are
    // destroyed after this body.
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

bool JackRecorder::Open(const std::string& name, std::string* why) {
  if (!JackServerRuns(why)) return false;
  // Players find the recorder by a pattern of its name: no recorder's name may begin another's,
  // whatever else runs on the server.
  static int opened = 0;
  // For the name "rec" in process 4321 this gives "rec-4321x1x"; without the closing x it would
  // begin the tenth one's "rec-4321x10".
  const std::string unique = name + "-" + std::to_string(getpid()) + "x" + std::to_string(++opened) + "x";
  jack_status_t status{};
  client_ =
      jack_client_open(unique.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
  if (client_ == nullptr) {
    *why = "cannot open a JACK client";
    return false;
  }
  // Sized before activation and not resized later, so Process needs no allocation: 60 seconds at
  // 48000 Hz are 2880000 samples.
  buffer_.assign(static_cast<size_t>(seconds_ * jack_get_sample_rate(client_)), 0.0f);
  port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client_, Process, this);
  if (port_ == nullptr || jack_activate(client_) != 0) {
    *why = "cannot start the JACK recorder";
    return false;
  }
  return true;
}

int JackRecorder::Process(jack_nframes_t frames, void* self) {
  JackRecorder& recorder = *static_cast<JackRecorder*>(self);
  const auto* in = static_cast<const float*>(jack_port_get_buffer(recorder.port_, frames));
  const size_t at = recorder.written_.load(std::memory_order_relaxed);
  // Once the buffer is full n is 0, and further sound is dropped.
  const size_t n = std::min<size_t>(frames, recorder.buffer_.size() - at);
  std::copy(in, in + n, recorder.buffer_.begin() + static_cast<std::ptrdiff_t>(at));
  // Pairs with the acquire loads of the readers: whoever sees the new count also sees the samples
  // copied above.
  recorder.written_.store(at + n, std::memory_order_release);
  return 0;
}

std::vector<float> JackRecorder::Samples() const {
  const size_t n = written_.load(std::memory_order_acquire);
  return std::vector<float>(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
}

bool JackRecorder::WaitForSound(double limit) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  // Kept between polls, so each sample is examined once.
  size_t looked = 0;
  while (std::chrono::steady_clock::now() < until) {
    const size_t n = written_.load(std::memory_order_acquire);
    for (; looked < n; ++looked) {
      if (buffer_[looked] != 0.0f) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}
