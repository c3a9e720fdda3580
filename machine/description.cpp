/*
 * Constant tables describe the machine to the host, and two accessors hand them out by reference.
 * The host starts from one top record and follows its pointers through two pointer lists to the
 * parameter and attribute records. The machine reads the same parameter records: Setup feeds each
 * global's default through ApplyGlobal, so a default changed here also changes the sound of a host
 * that sends no globals.
 */
#include "machine/description.h"

#include "machine/constants.h"

namespace {

constexpr int32_t kGlobalFlags = 2;  // the host's meaning; it stands on the global parameters only

// Row order must follow ParameterIndex, because Parameter indexes this array directly. The last
// column is the default: Shape 32 becomes 32 × 4096 = 131072 in ApplyGlobal. The track rows'
// defaults are not used by Setup, which starts voices at its own velocity. A note range of 1 to
// 156 still holds gaps: 13 has a low nibble that names no note, and ApplyTracks drops it.
const ParameterInfo kParameters[kParameterCount] = {
    {kParameterByte, "Waveform", "Waveform", 0, 254, kByteNoValue, kGlobalFlags, 0},
    {kParameterByte, "Strength", "Strength", 0, 128, kByteNoValue, kGlobalFlags, 128},
    {kParameterByte, "Lowpass", "Lowpass", 1, 128, kByteNoValue, kGlobalFlags, 128},
    {kParameterByte, "Shape", "Shape", 1, 128, kByteNoValue, kGlobalFlags, 32},
    {kParameterByte, "Attack", "Attack", 0, 128, kByteNoValue, kGlobalFlags, 6},
    {kParameterByte, "Decay", "Decay", 0, 128, kByteNoValue, kGlobalFlags, 32},
    {kParameterByte, "Release", "Release", 0, 127, kByteNoValue, kGlobalFlags, 32},
    {kParameterNote, "Note", "Note", 1, 156, kNoteNoValue, 0, 0},
    {kParameterByte, "Velocity", "Trigger velocity", 0, 128, kByteNoValue, 0, 128},
    {kParameterByte, "Delay", "Trigger delay", 0, 127, kByteNoValue, 0, 0},
    {kParameterNote, "Bend", "Bend to note", 1, 156, kNoteNoValue, 0, 0},
    // The one byte parameter whose no-value code is 0: a tick without a value glides one tick.
    {kParameterByte, "BendTime", "Bend time", 1, 128, kBendTimeNoValue, 0, 128},
};

// Entry i must point to row i, and a forgotten entry would still compile, as a null pointer.
const ParameterInfo* const kParameterList[kParameterCount] = {
    &kParameters[0], &kParameters[1], &kParameters[2], &kParameters[3], &kParameters[4],  &kParameters[5],
    &kParameters[6], &kParameters[7], &kParameters[8], &kParameters[9], &kParameters[10], &kParameters[11],
};

// Entry k tunes note name k + 1, as in ApplyAttributes: 12100 in the A entry gives 12.1 + 9 − 12 =
// 9.1 semitones above C.
const AttributeInfo kAttributeTable[kAttributeCount] = {
    {"C offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"C# offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"D offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"D# offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"E offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"F offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"F# offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"G offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"G# offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"A offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"A# offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
    {"B offset (cents/10)", kAttributeMinimum, kAttributeMaximum, kDefaultAttribute},
};

const AttributeInfo* const kAttributeList[kAttributeCount] = {
    &kAttributeTable[0], &kAttributeTable[1], &kAttributeTable[2],  &kAttributeTable[3],
    &kAttributeTable[4], &kAttributeTable[5], &kAttributeTable[6],  &kAttributeTable[7],
    &kAttributeTable[8], &kAttributeTable[9], &kAttributeTable[10], &kAttributeTable[11],
};

// The two parameter counts split the one list: the first 7 entries are globals, the next 5 repeat
// for each track.
const MachineInfo kInfo = {
    kMachineGenerator,
    kInterfaceVersion,
    0,  // flags
    kMinTracks,
    kMaxTracks,
    kGlobalParameterCount,
    kTrackParameterCount,
    kParameterList,
    kAttributeCount,
    kAttributeList,
    "zt morvenda2",
    "morvenda2",
    "the zt morvenda2 developers",
    "About zt morvenda2...",
    nullptr,
};

}  // namespace

const MachineInfo& MachineDescription() { return kInfo; }

// The index is not checked, so it must lie within 0..11.
const ParameterInfo& Parameter(int index) { return kParameters[index]; }
