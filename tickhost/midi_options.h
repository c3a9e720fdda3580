// The options a MIDI file takes wherever tickhost plays one (render, play and plot): the
// plug-in's controls and the seven sound parameters.
#pragma once

#include <CLI/CLI.hpp>
#include <vector>

#include "tickhost/midi_render.h"

// Adds --channels, --polyphony, --glide, --legato and --set; returns them, so that a command can
// tell whether any was given.
std::vector<CLI::Option*> AddMidiOptions(CLI::App& command, MidiOptions* options);
// Whether any of the options was given.
bool AnyGiven(const std::vector<CLI::Option*>& options);
// Where the input is not a MIDI file: says that the MIDI options were given in vain and returns
// false when any was; true otherwise.
bool NoMidiOptionsForASong(bool midiOptionGiven);
