// A JACK client for the tests: one input port whose samples are kept from its start, for a player
// to connect to (`play --backend jack --device NAME`). It never starts a server: without one
// running, Open fails and the tests that need it are skipped.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class JackRecorder {
 public:
  explicit JackRecorder(double seconds = 60.0) : seconds_(seconds) {}
  ~JackRecorder();
  JackRecorder(const JackRecorder&) = delete;
  JackRecorder& operator=(const JackRecorder&) = delete;

  // Connects to the running server (JACK_DEFAULT_SERVER names it) as a client named after name
  // and starts recording; false with the reason when there is no server.
  bool Open(const std::string& name, std::string* why);
  std::string Name() const { return jack_get_client_name(client_); }
  int32_t Rate() const { return static_cast<int32_t>(jack_get_sample_rate(client_)); }
  int BufferFrames() const { return static_cast<int>(jack_get_buffer_size(client_)); }
  // What has arrived so far.
  std::vector<float> Samples() const;
  // Waits until a sample that is not zero has arrived; false after limit seconds.
  bool WaitForSound(double limit) const;

 private:
  static int Process(jack_nframes_t frames, void* self);

  double seconds_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::vector<float> buffer_;
  std::atomic<size_t> written_{0};
};

// True when a JACK server answers; the reason to skip otherwise.
bool JackServerRuns(std::string* why);
