#include "hostkit/midi_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "hostkit/midi_map.h"

namespace {

constexpr int kPedalThreshold = 64;          // controller values 64..127 mean "on"
constexpr uint8_t kQuickRelease = 0;         // the machine's shortest release
constexpr uint32_t kChannelMessageSize = 3;  // note-on, note-off, controller and pitch bend
constexpr int kBendCentre = 8192;
constexpr int kTenthsPerCent = 10;  // the tuning attributes' unit
constexpr int kMaxControllerValue = 127;
constexpr int kSemitonesPerOctave = 12;
constexpr int kCentsPerSemitone = 100;
// A bend step glides for a millisecond (rounded to whole frames): short enough to follow a fast
// wheel, long enough that a step of the wheel is no click.
constexpr int kBendGlideMicroseconds = 1000;

enum : uint8_t {
  kStatusNoteOff = 0x80,
  kStatusNoteOn = 0x90,
  kStatusController = 0xB0,
  kStatusPitchBend = 0xE0,
};
enum : uint8_t {
  kDataEntry = 6,
  kDataEntryFine = 38,
  kDataIncrement = 96,
  kDataDecrement = 97,
  kNrpnFine = 98,
  kNrpnCoarse = 99,
  kRpnFine = 100,
  kRpnCoarse = 101,
  kResetAllControllers = 121,
};
// The registered parameters the player takes (all with MSB 0), and the number that selects none.
enum : uint8_t { kRpnBendRange = 0, kRpnFineTuning = 1, kRpnCoarseTuning = 2, kNullParameter = 127 };
constexpr int kFineTuningCentre = 8192;  // 14 bits; 8192 steps are 100 cents
constexpr int kFineTuningMaximum = 16383;
constexpr int kCoarseTuningCentre = 64;  // semitones
// The widest bend range two data entries write: 127 semitones and 127 cents.
constexpr int kMaxBendRangeCents = kMaxControllerValue * kCentsPerSemitone + kMaxControllerValue;

// n / d rounded to the nearest, halves away from zero; d > 0.
int64_t RoundedDivide(int64_t n, int64_t d) { return (n >= 0 ? n + d / 2 : n - d / 2) / d; }

// The controllers the player reads, by number range; the pedals' value says on or off.
struct ControllerRule {
  uint8_t first;
  uint8_t last;
  EventKind kind;
};
constexpr ControllerRule kControllers[] = {
    {64, 64, EventKind::kSustain},       {65, 65, EventKind::kLegatoPedal},  // portamento on/off
    {120, 120, EventKind::kAllSoundOff}, {121, 121, EventKind::kResetControllers},
    {123, 127, EventKind::kAllNotesOff},  // 124..127, omni and mono modes, imply it too
};

// The sound controllers: each moves one global parameter of the machine, found by its name, with
// 0..127 spread over the parameter's range. 70 and 71 are the sound-controller range's "variation"
// and "timbre", 72 to 75 the usual release, attack, brightness and decay, 1 the mod wheel.
struct SoundController {
  uint8_t controller;
  const char* parameter;
};
constexpr SoundController kSoundControllers[] = {
    {70, "Waveform"}, {71, "Strength"}, {72, "Release"}, {73, "Attack"},
    {74, "Lowpass"},  {75, "Decay"},    {1, "Shape"},
};

int FindGlobal(const MachineInfo& info, const char* name) {
  for (int g = 0; g < info.globalParameterCount; ++g) {
    if (std::strcmp(info.parameters[g]->name, name) == 0) {
      return g;
    }
  }
  return -1;
}

// Whether an event ends every note, or resets the pedals: such an event never waits behind a note.
bool IsPanic(EventKind kind) {
  return kind == EventKind::kAllNotesOff || kind == EventKind::kAllSoundOff ||
         kind == EventKind::kResetControllers || kind == EventKind::kTransportStop;
}

// The voices a dry run of events reaches.
class VoiceProbe final : public VoiceSink {
 public:
  void Play(int voice, uint8_t, uint8_t) override { voices |= 1u << voice; }
  void Glide(int voice, uint8_t) override { voices |= 1u << voice; }
  void Release(int voice) override { voices |= 1u << voice; }
  void ReleaseAll() override { voices = ~0u; }
  uint32_t voices = 0;
};

// What an event asks of the note player, as MidiPlayer::Apply asks it; the other events reach no
// voice's waiting note (a retune leaves it to read the new tuning when it starts).
void DryRun(NotePlayer& notes, const TimedEvent& e) {
  switch (e.kind) {
    case EventKind::kNoteOn: notes.NoteOn(e.key, e.value); break;
    case EventKind::kNoteOff: notes.NoteOff(e.key); break;
    case EventKind::kSustain: notes.SetSustain(e.value != 0); break;
    case EventKind::kLegatoPedal: notes.SetLegatoPedal(e.value != 0); break;
    case EventKind::kSettings:
      notes.SetPolyphony(e.settings.polyphony);
      notes.SetLegatoControl(e.settings.legato != 0);
      break;
    default: break;
  }
}

}  // namespace

int32_t MidiPlayer::BendFrames(int32_t sampleRate) {
  return static_cast<int32_t>(std::max<int64_t>(1, std::llround(sampleRate * (kBendGlideMicroseconds / 1e6))));
}

MidiSettings MidiPlayer::DefaultSettings(const MachineInfo& info) {
  MidiSettings s{};
  for (int g = 0; g < info.globalParameterCount && g < kMaxGlobals; ++g) {
    s.globals[g] = static_cast<uint8_t>(info.parameters[g]->defaultValue);
  }
  s.polyphony = kVoiceSlots;
  s.legato = 0;
  s.glideMs = kDefaultGlideMs;
  return s;
}

bool MidiPlayer::Start(MachineBase* machine, const MachineInfo& info, int32_t sampleRate) {
  if (!driver_.Start(machine, info, sampleRate)) {
    return false;
  }
  sampleRate_ = sampleRate;
  driver_.SetBendLength(BendFrames(sampleRate));
  globals_ = info.globalParameterCount;
  releaseParameter_ = FindGlobal(info, "Release");
  std::fill(std::begin(controllerParameter_), std::end(controllerParameter_), -1);
  for (const SoundController& c : kSoundControllers) {
    controllerParameter_[c.controller] = FindGlobal(info, c.parameter);
  }
  player_.Reset();
  queue_.Clear();
  frame_ = 0;
  settingsApplied_ = false;
  quickRelease_ = false;
  silent_ = true;
  bend_ = 0;
  bendRangeCents_ = kDefaultBendRangeCents;
  channelTenths_ = 0;
  tuningOffset_ = 0;
  base_ = queuedTuning_ = TuningOffsets{};
  tuningMessages_ = 0;
  rpnMsb_ = rpnLsb_ = kNullParameter;
  rangeSemitones_ = kDefaultBendRangeCents / kCentsPerSemitone;
  rangeCents_ = 0;
  fineTuning_ = kFineTuningCentre;
  coarseTuning_ = kCoarseTuningCentre;
  return true;
}

bool MidiPlayer::Queue(int64_t frame, EventKind kind, uint8_t key, uint8_t value, uint16_t amount) {
  TimedEvent e{};
  e.frame = frame;
  e.kind = kind;
  e.key = key;
  e.value = value;
  e.amount = amount;
  return Push(e);
}

bool MidiPlayer::QueueSettings(int64_t frame, const MidiSettings& settings) {
  TimedEvent e{};
  e.frame = frame;
  e.kind = EventKind::kSettings;
  e.settings = settings;
  return Push(e);
}

bool MidiPlayer::QueueStop(int64_t frame) { return Queue(frame, EventKind::kTransportStop); }

bool MidiPlayer::QueueController(int64_t frame, uint8_t controller, uint8_t value) {
  if (controller == kResetAllControllers) {
    // As the recommended practice has it: no parameter selected any more, so that a stray data
    // entry changes nothing; the bend range and the channel tuning keep their values.
    rpnMsb_ = rpnLsb_ = kNullParameter;
  }
  for (const ControllerRule& rule : kControllers) {
    if (controller >= rule.first && controller <= rule.last) {
      return Queue(frame, rule.kind, 0, value >= kPedalThreshold ? 1 : 0);
    }
  }
  if (controllerParameter_[controller] >= 0) {
    return Queue(frame, EventKind::kSoundController, static_cast<uint8_t>(controllerParameter_[controller]),
                 value);
  }
  return QueueRegistered(frame, controller, value);
}

bool MidiPlayer::QueueRegistered(int64_t frame, uint8_t controller, uint8_t value) {
  switch (controller) {
    case kRpnCoarse: rpnMsb_ = value; return true;
    case kRpnFine: rpnLsb_ = value; return true;
    case kNrpnCoarse:
    case kNrpnFine:
      // Data entry goes to a non-registered parameter from now on, and the player has none.
      rpnMsb_ = rpnLsb_ = kNullParameter;
      return true;
    case kDataEntry:
    case kDataEntryFine:
    case kDataIncrement:
    case kDataDecrement: break;
    default: return true;
  }
  if (rpnMsb_ != 0) {
    return true;
  }
  // Increment and decrement ignore their value: they step the bend range by a cent, the fine
  // tuning by one of its 14-bit steps and the coarse tuning by a semitone, held at their ends.
  const int step = controller == kDataIncrement ? 1 : controller == kDataDecrement ? -1 : 0;
  switch (rpnLsb_) {
    case kRpnBendRange:
      // Semitones, then cents.
      if (step != 0) {
        const int cents =
            std::clamp(rangeSemitones_ * kCentsPerSemitone + rangeCents_ + step, 0, kMaxBendRangeCents);
        rangeSemitones_ = cents / kCentsPerSemitone;
        rangeCents_ = cents % kCentsPerSemitone;
      } else {
        (controller == kDataEntry ? rangeSemitones_ : rangeCents_) = value;
      }
      return Queue(frame, EventKind::kBendRange, 0, 0,
                   static_cast<uint16_t>(rangeSemitones_ * kCentsPerSemitone + rangeCents_));
    case kRpnFineTuning:
      if (step != 0) {
        fineTuning_ = std::clamp(fineTuning_ + step, 0, kFineTuningMaximum);
      } else if (controller == kDataEntry) {
        fineTuning_ = value << 7;  // a new MSB clears the LSB, as for every 14-bit controller
      } else {
        fineTuning_ = (fineTuning_ & ~0x7F) | value;
      }
      break;
    case kRpnCoarseTuning:
      if (controller == kDataEntryFine) {
        return true;  // semitones only: the LSB means nothing here
      }
      coarseTuning_ = step != 0 ? std::clamp(coarseTuning_ + step, 0, kMaxControllerValue) : value;
      break;
    default: return true;
  }
  return Queue(frame, EventKind::kChannelTuning, 0, static_cast<uint8_t>(coarseTuning_),
               static_cast<uint16_t>(fineTuning_));
}

bool MidiPlayer::QueueTuning(int64_t frame, const TuningOffsets& tuning) {
  TimedEvent e{};
  e.frame = frame;
  e.kind = EventKind::kTuning;
  e.tuning = tuning;
  if (!Push(e)) {
    return false;
  }
  queuedTuning_ = tuning;
  return true;
}

bool MidiPlayer::QueueMidi(int64_t frame, const uint8_t* message, uint32_t size) {
  if (size != kChannelMessageSize) {
    TuningOffsets tuning;
    if (!ReadTuningMessage(message, size, channels_, &tuning)) {
      return true;
    }
    if (!QueueTuning(frame, tuning)) {
      return false;
    }
    ++tuningMessages_;
    return true;
  }
  // Omni: every channel plays the same voices.
  const uint8_t status = message[0] & 0xF0;
  const uint8_t data1 = message[1] & 0x7F;
  const uint8_t data2 = message[2] & 0x7F;
  if (status == kStatusNoteOn && data2 != 0) {
    return Queue(frame, EventKind::kNoteOn, data1, data2);
  }
  if (status == kStatusNoteOn || status == kStatusNoteOff) {
    return Queue(frame, EventKind::kNoteOff, data1);
  }
  if (status == kStatusController) {
    return QueueController(frame, data1, data2);
  }
  if (status == kStatusPitchBend) {
    return Queue(frame, EventKind::kPitchBend, 0, 0, static_cast<uint16_t>(data1 | data2 << 7));
  }
  return true;
}

void MidiPlayer::SetGlobal(int parameter, int value) {
  int values[kMaxGlobals];
  for (int g = 0; g < globals_; ++g) {
    values[g] = driver_.Info().parameters[g]->noValue;
  }
  values[parameter] = value;
  driver_.SetGlobals(values);
}

void MidiPlayer::ApplySettings(const MidiSettings& s) {
  int values[kMaxGlobals];
  for (int g = 0; g < globals_; ++g) {
    const bool changed = !settingsApplied_ || s.globals[g] != applied_.globals[g];
    values[g] = changed ? s.globals[g] : driver_.Info().parameters[g]->noValue;
    if (changed) {
      current_[g] = s.globals[g];
    }
  }
  if (quickRelease_ && releaseParameter_ >= 0) {
    values[releaseParameter_] = driver_.Info().parameters[releaseParameter_]->noValue;  // taken up when it ends
  }
  driver_.SetGlobals(values);
  // One tick is one glide: the machine glides over a tick when a bend comes with BendTime 128.
  const int64_t tick = std::max<int64_t>(1, std::llround(static_cast<double>(s.glideMs) * sampleRate_ / 1000.0));
  driver_.SetGlideLength(static_cast<int32_t>(std::min<int64_t>(tick, INT32_MAX)));
  player_.SetPolyphony(s.polyphony);
  player_.SetLegatoControl(s.legato != 0);
  applied_ = s;
  settingsApplied_ = true;
}

void MidiPlayer::QuickRelease() {
  // The machine has no hard stop; its shortest release fades every voice within milliseconds.
  player_.ReleaseAll();
  if (releaseParameter_ < 0) {
    return;
  }
  SetGlobal(releaseParameter_, kQuickRelease);
  quickRelease_ = true;
}

void MidiPlayer::EndQuickRelease() {
  if (!quickRelease_) {
    return;
  }
  quickRelease_ = false;
  SetGlobal(releaseParameter_, current_[releaseParameter_]);
}

void MidiPlayer::ApplyPitch(bool keysMoved) {
  // The bend rounded to the nearest tenth of a cent, the tuning attributes' unit.
  const int bend =
      static_cast<int>(RoundedDivide(static_cast<int64_t>(bend_) * bendRangeCents_ * kTenthsPerCent, kBendCentre));
  const int offset = bend + channelTenths_;
  if (offset == tuningOffset_ && !keysMoved) {
    return;
  }
  tuningOffset_ = offset;
  Retune();
}

void MidiPlayer::ApplyChannelTuning(int fine, int coarse) {
  // Whole octaves transpose the keys: exact, and the attributes keep their reach (an octave either
  // way) for the bend and the base tuning. The rest, within half an octave, moves the attributes.
  const int semitones = coarse - kCoarseTuningCentre;
  const int octaves =
      static_cast<int>(std::floor(static_cast<double>(semitones + kSemitonesPerOctave / 2) / kSemitonesPerOctave));
  const int transpose = octaves * kSemitonesPerOctave;
  const int64_t fineTenths = RoundedDivide(
      static_cast<int64_t>(fine - kFineTuningCentre) * kCentsPerSemitone * kTenthsPerCent, kFineTuningCentre);
  channelTenths_ = (semitones - transpose) * kCentsPerSemitone * kTenthsPerCent + static_cast<int>(fineTenths);
  const bool keysMoved = transpose != player_.Transpose();
  player_.SetTranspose(transpose);
  ApplyPitch(keysMoved);
}

void MidiPlayer::Retune() {
  driver_.SetTuning(base_, tuningOffset_);
  for (int v = 0; v < kVoiceSlots; ++v) {
    const int key = player_.Key(v);
    // A sounding key that the transpose moves past the machine's notes keeps its note.
    if (key >= 0 && HasNoteByte(key + player_.Transpose())) {
      driver_.WriteRetune(v, NoteByte(key + player_.Transpose()));
    }
  }
  driver_.Tick();
}

void MidiPlayer::Apply(const TimedEvent& e) {
  switch (e.kind) {
    case EventKind::kNoteOn:
      EndQuickRelease();
      player_.NoteOn(e.key, e.value);
      break;
    case EventKind::kNoteOff: player_.NoteOff(e.key); break;
    case EventKind::kSustain: player_.SetSustain(e.value != 0); break;
    case EventKind::kLegatoPedal: player_.SetLegatoPedal(e.value != 0); break;
    case EventKind::kAllNotesOff:
    case EventKind::kTransportStop: player_.ReleaseAll(); break;
    case EventKind::kAllSoundOff: QuickRelease(); break;
    case EventKind::kResetControllers:
      player_.SetSustain(false);
      player_.SetLegatoPedal(false);
      bend_ = 0;
      ApplyPitch();
      break;
    case EventKind::kSettings: ApplySettings(e.settings); break;
    case EventKind::kSoundController: {
      const ParameterInfo& p = *driver_.Info().parameters[e.key];
      const int value =
          p.minimum + (e.value * (p.maximum - p.minimum) + kMaxControllerValue / 2) / kMaxControllerValue;
      current_[e.key] = value;
      if (!(quickRelease_ && e.key == releaseParameter_)) {
        SetGlobal(e.key, value);
      }
      break;
    }
    case EventKind::kPitchBend:
      bend_ = e.amount - kBendCentre;
      ApplyPitch();
      break;
    case EventKind::kTuning:
      base_ = e.tuning;
      Retune();
      break;
    case EventKind::kBendRange:
      // Held within the tuning's reach, so that the wheel stays linear over its whole travel.
      bendRangeCents_ = std::min<int>(e.amount, driver_.TuningReach() / kTenthsPerCent);
      ApplyPitch();
      break;
    case EventKind::kChannelTuning: ApplyChannelTuning(e.amount, e.value); break;
  }
}

bool MidiPlayer::Push(const TimedEvent& event) {
  if (queue_.Push(event)) {
    return true;
  }
  // The events already due would start the next run: applied now, in the same tick, they leave
  // room for what comes after them.
  while (!queue_.Empty() && queue_.Front().frame <= frame_) {
    Apply(queue_.Front());
    queue_.Pop();
  }
  return queue_.Push(event);
}

bool MidiPlayer::ReachesWaitingNote(int events) const {
  const uint32_t waiting = driver_.WaitingNotes();
  if (waiting == 0) {
    return false;
  }
  VoiceProbe probe;
  NotePlayer notes(player_, probe);
  for (int k = 0; k < events; ++k) {
    DryRun(notes, queue_.At(k));
  }
  return (probe.voices & waiting) != 0;
}

void MidiPlayer::ApplyDue() {
  // A panic never waits: it goes in this tick with everything due before it, and the notes that
  // have not started end with it.
  int panicked = 0;
  for (int k = 0; k < queue_.Count() && queue_.At(k).frame <= frame_; ++k) {
    if (IsPanic(queue_.At(k).kind)) {
      panicked = k + 1;
    }
  }
  // The events of one frame go together (a voice takes the last of them). Those of a later frame
  // wait one block more when they would reach a note that has not had its first call yet, so
  // that it sounds as it would alone; but only once, so that the lag stays within two blocks.
  while (!queue_.Empty() && queue_.Front().frame <= frame_) {
    const int64_t frame = queue_.Front().frame;
    int events = 1;
    while (events < queue_.Count() && queue_.At(events).frame == frame) {
      ++events;
    }
    if (panicked <= 0 && frame > frame_ - kMachineBlock && ReachesWaitingNote(events)) {
      return;
    }
    for (int k = 0; k < events; ++k) {
      Apply(queue_.Front());
      queue_.Pop();
    }
    panicked -= events;
  }
}

int MidiPlayer::RenderNext(float* out) {
  ApplyDue();
  // Up to the next event. A note's first call is a whole block, whatever comes within it: the
  // machine ends a voice whose level is below its silence threshold at the end of a block, and a
  // slow attack reaches that level only late in its first block. Every event inside that call is
  // already queued, so the calls do not depend on how the front end delivers them.
  int64_t length = kMachineBlock;
  if (!queue_.Empty() && !driver_.NoteWaiting()) {
    length = std::min<int64_t>(length, queue_.Front().frame - frame_);
  }
  const int count = static_cast<int>(length);
  silent_ = !driver_.Render(out, count);
  if (silent_) {
    player_.MachineSilent();
    EndQuickRelease();
  }
  frame_ += count;
  return count;
}
