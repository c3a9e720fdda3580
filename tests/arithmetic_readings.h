// The engine's arithmetic where its precision is a choice: note pitches, tuning, envelope
// coefficients, rate-derived settings and wavetables, read out as exact bit patterns. Stored once
// as golden data, these make any later change of a formula, a constant or a compiler flag fail
// loudly instead of quietly changing how songs sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Reading {
  std::string name;
  std::vector<uint64_t> bits;  // doubles and floats as their bit patterns, integers as values
};

// 64-bit FNV-1a of a wavetable's kTableLength values as little-endian 16-bit words, continuing
// from `hash`, so that many tables chain into one.
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
uint64_t TableHash(const int16_t* table, uint64_t hash = kFnvOffset);

// Every reading of the current build, in a fixed order.
std::vector<Reading> CurrentReadings();
