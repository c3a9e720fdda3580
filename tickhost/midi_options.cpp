/*
 * Declares the MIDI command-line options with CLI11 and tells, after parsing, whether one was
 * used. The list that AddMidiOptions returns is what AnyGiven reads, and that answer is what
 * NoMidiOptionsForASong takes when the input is a song.
 */
#include "tickhost/midi_options.h"

#include <algorithm>

#include "tickhost/command.h"

// CLI11 keeps pointers into *options and fills them while parsing, so the struct must outlive the
// parse. The help text shows the defaults it holds at this call.
std::vector<CLI::Option*> AddMidiOptions(CLI::App& command, MidiOptions* options) {
  return {
      command.add_option("--channels", options->channels,
                         "MIDI channels to play, such as 1,2,10-12 "
                         "(default: all)"),
      command.add_option("--polyphony", options->polyphony, "voices that take MIDI notes")
          ->check(CLI::Range(1, kVoiceSlots))
          ->capture_default_str(),
      command.add_option("--glide", options->glideMs, "length of a legato glide in ms")
          ->check(CLI::Range(MidiPlayer::kMinGlideMs, MidiPlayer::kMaxGlideMs))
          ->capture_default_str(),
      command.add_flag("--legato", options->legato, "a note while another is held glides to it"),
      command
          .add_option("--set", options->sets,
                      "a sound parameter for a MIDI file, NAME=VALUE as a hex "
                      "byte like a song cell, such as Decay=40, or .. to leave it (repeatable)")
          // One value per --set, so that the input after it stays the input.
          ->allow_extra_args(false),
  };
}

// Meaningful only after parsing; a default value typed out counts as given too.
bool AnyGiven(const std::vector<CLI::Option*>& options) {
  return std::any_of(options.begin(), options.end(), [](const CLI::Option* o) { return o->count() > 0; });
}

bool NoMidiOptionsForASong(bool midiOptionGiven) {
  if (midiOptionGiven) PrintError("--channels, --polyphony, --glide, --legato and --set apply to MIDI files only");
  return !midiOptionGiven;
}
