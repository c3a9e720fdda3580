/*
 * Judges a machine library by loading and playing it in child processes, one for each group of
 * checks. The parent starts all groups at once, gathers what they write to their pipes and prints
 * the results in group order, so a crash costs only the checks its group had not yet reported.
 * Within a child the library is loaded once and the checks run one after another, the playing ones
 * on machines they make themselves. A result travels as one line of text with no check name in it,
 * so parent and child must walk the same list in the same order.
 */
#include "tickhost/validate/validate.h"

#include <elf.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "host/machine_interface.h"
#include "hostkit/host_driver.h"
#include "hostkit/input_file.h"
#include "hostkit/machine_library.h"
#include "hostkit/printable_text.h"
#include "hostkit/song_player.h"
#include "tickhost/command.h"

namespace {

constexpr int kTextLimit = 256;  // a description text longer than this counts as unterminated
constexpr int kDescribedTrackLimit = 64;
constexpr int kNoteKind = 0;
// Sets the tick length a new machine is given: 44100 / 40 is 1102.5, cut to 1102 samples, and 8000
// Hz gives 200.
constexpr double kTicksPerSecond = 40.0;
constexpr int32_t kRates[] = {8000,  11025,  16000,  22050,  32000,  44100,  48000, 88200,
                              96000, 176400, 192000, 352800, 384000, 705600, 768000};
// Zero is not passed on as a fixed block size: CheckRate takes it as the sign to put empty renders
// between ordinary blocks. The check names built in Groups repeat this list as text, so change
// both together.
constexpr int kBlockSizes[] = {0, 1, 10, 17, 32, 256, 1536, 2027, 16384};
constexpr int kTicksPerRate = 12;
constexpr int kInstances = 100;
constexpr const char* kWarning = "warning: ";

// A check returns an empty string when it passed, else what failed, or kWarning and why it only
// warns; the argument is the entry's.
struct CheckEntry {
  std::string name;
  std::string (*run)(MachineLibrary&, int argument);
  // The sample rate for CheckRate and a yes-or-no for CheckRandomValues; the other checks ignore
  // it.
  int argument;
};

// Makes a machine with the given number of tracks, or with the description's maximum when tracks
// is 0. The driver object can exist with no machine inside it; that case becomes a null pointer
// here, so callers have one thing to test. The description must not be null.
std::unique_ptr<DrivenMachine> NewMachine(MachineLibrary& library, int32_t rate, int tracks = 0) {
  const MachineInfo& info = *library.getInfo();
  auto m = std::make_unique<DrivenMachine>(library.getInfo, library.createMachine, rate,
                                           static_cast<int32_t>(rate / kTicksPerSecond),
                                           tracks > 0 ? tracks : info.maxTracks);
  return m->Machine() != nullptr ? std::move(m) : nullptr;
}

std::string Describe(const RenderFault& fault) {
  char text[160];
  std::snprintf(text, sizeof(text), "%s: %g at sample %ld of a %d-sample Render returning %s", fault.what,
                static_cast<double>(fault.value), fault.sample, fault.count, fault.result ? "true" : "false");
  return text;
}

// Every block finite and normal, and silence reported only for a silent last block.
const RenderChecks kBlockChecks{0.0, true};

// A song player whose songs leave the value texts to their own check, so that a faulty text does
// not hide the faults of the audio path.
SongPlayer Player(uint64_t seed, SongValues values, SongPlayer::Rates rates = {}) {
  // Set after the caller's rates have come in, so it holds whatever they ask for.
  rates.valueTextsPerCall = 0;
  SongPlayer player(seed, values);
  player.SetRates(rates);
  return player;
}

// Plays ticks of a seeded song, every Render call checked; empty when all held.
std::string PlaySong(DrivenMachine& m, SongPlayer& player, int ticks) {
  // PlayCheckedTick gets no buffer length, so the buffer is sized for the largest block.
  std::vector<float> out(kLargestBlock);
  RenderFault fault;
  for (int t = 0; t < ticks; ++t) {
    // Machine and player keep their state from one call to the next, so a caller can play a song
    // one tick at a time and test other things in between, as CheckRate does.
    if (!player.PlayCheckedTick(m, out.data(), kBlockChecks, fault)) {
      return Describe(fault);
    }
  }
  return "";
}

// ---- load and description ----

// Far beyond any machine library; the loader has mapped it already.
constexpr InputLimit kMachineLibraryLimit{size_t{256} << 20, "a machine library"};

std::string ElfExports(const std::string& path, std::set<std::string>& names) {
  std::string bytes, reason;
  if (!ReadInputFile(path, kMachineLibraryLimit, &bytes, &reason)) return "cannot read " + path + ": " + reason;
  // The size is tested first because the magic number and the class byte are read straight from
  // the buffer. Only the 64-bit class is accepted, since the structures below have that layout.
  if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64) {
    return "not a 64-bit ELF file";
  }
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  if (header->e_shoff + static_cast<uint64_t>(header->e_shnum) * sizeof(Elf64_Shdr) > bytes.size()) {
    return "section table outside the file";
  }
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  for (int s = 0; s < header->e_shnum; ++s) {
    // For a dynamic symbol table sh_link is the index of the section holding its names, so it must
    // be a valid index before it is followed.
    if (sections[s].sh_type != SHT_DYNSYM || sections[s].sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& strings = sections[sections[s].sh_link];
    if (sections[s].sh_offset + sections[s].sh_size > bytes.size() ||
        strings.sh_offset + strings.sh_size > bytes.size()) {
      return "symbol table outside the file";
    }
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[s].sh_offset);
    for (size_t i = 0; i < sections[s].sh_size / sizeof(Elf64_Sym); ++i) {
      const int binding = ELF64_ST_BIND(symbols[i].st_info);
      // Undefined symbols are imports, and local ones are not offered to other modules, so neither
      // counts as an export. A symbol whose name lies outside the string table is passed over
      // without a message.
      if (symbols[i].st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
          symbols[i].st_name >= strings.sh_size) {
        continue;
      }
      names.insert(std::string(bytes.data() + strings.sh_offset + symbols[i].st_name));
    }
  }
  return "";
}

// Reached only when the library loaded with both entry points; the group reports why not otherwise.
std::string CheckLoads(MachineLibrary&, int) { return ""; }

std::string CheckExports(MachineLibrary& library, int) {
  std::set<std::string> names;
  const std::string error = ElfExports(library.file, names);
  if (!error.empty()) return error;
  std::string extra;
  for (const std::string& name : names) {
    if (name != kGetInfoSymbol && name != kCreateMachineSymbol) extra += (extra.empty() ? "" : ", ") + name;
  }
  // A missing entry point is reported ahead of surplus names, so a library with both problems
  // shows the more serious one.
  if (names.count(kGetInfoSymbol) == 0 || names.count(kCreateMachineSymbol) == 0) {
    return "GetInfo or CreateMachine is not exported";
  }
  return extra.empty() ? "" : "also exports " + extra;
}

// Null counts as unterminated, so callers test optional texts for null themselves. The search
// covers 256 bytes with the terminator included: 255 characters pass, 256 do not.
bool Terminated(const char* text) { return text != nullptr && std::memchr(text, '\0', kTextLimit) != nullptr; }

std::string CheckCounts(MachineLibrary& library, int) {
  const MachineInfo* info = library.getInfo();
  if (info == nullptr) return "GetInfo returned null";
  // Compares addresses, not contents: a second record with the same values fails too.
  if (library.getInfo() != info) return "GetInfo returned another record on its second call";
  if (info->minTracks < 0 || info->minTracks > info->maxTracks || info->maxTracks > kDescribedTrackLimit) {
    return "track range " + std::to_string(info->minTracks) + ".." + std::to_string(info->maxTracks);
  }
  // The counts are tested for being negative one by one, because a sum can hide it: -1 and 5 give
  // a plausible 4.
  if (info->globalParameterCount < 0 || info->trackParameterCount < 0 || info->attributeCount < 0 ||
      info->globalParameterCount + info->trackParameterCount > kMaxDescribedParameters) {
    return "parameter or attribute counts out of range";
  }
  const int parameters = info->globalParameterCount + info->trackParameterCount;
  if (parameters > 0 && info->parameters == nullptr) return "no parameter array";
  for (int p = 0; p < parameters; ++p) {
    if (info->parameters[p] == nullptr) return "parameter " + std::to_string(p) + " is null";
  }
  if (info->attributeCount > 0 && info->attributes == nullptr) return "no attribute array";
  for (int a = 0; a < info->attributeCount; ++a) {
    if (info->attributes[a] == nullptr) return "attribute " + std::to_string(a) + " is null";
  }
  return "";
}

// The checks of a group all run, even after CheckCounts has found a fault, and this one follows
// the pointers tested there. If a bad pointer ends the child here, the parent reports that against
// this check and the ones after it.
std::string CheckRanges(MachineLibrary& library, int) {
  const MachineInfo& info = *library.getInfo();
  for (int p = 0; p < info.globalParameterCount + info.trackParameterCount; ++p) {
    const ParameterInfo& q = *info.parameters[p];
    const int limit = ParameterSize(q) == 2 ? 65535 : 255;
    const std::string which = "parameter " + std::to_string(p) + ": ";
    if (q.minimum < 0 || q.minimum > q.maximum || q.maximum > limit) return which + "range";
    // A code inside the range could not be told from a real value. With a range of 0 to 127, a
    // code of 255 passes and 127 fails.
    if (q.noValue >= q.minimum && q.noValue <= q.maximum) return which + "no-value code inside the range";
    // The default may also be the no-value code, which the test above has placed outside the
    // range.
    if ((q.defaultValue < q.minimum || q.defaultValue > q.maximum) && q.defaultValue != q.noValue) {
      return which + "default outside the range";
    }
  }
  for (int a = 0; a < info.attributeCount; ++a) {
    const AttributeInfo& q = *info.attributes[a];
    if (q.minimum > q.maximum || q.defaultValue < q.minimum || q.defaultValue > q.maximum) {
      return "attribute " + std::to_string(a) + ": range or default";
    }
  }
  return "";
}

std::string CheckTexts(MachineLibrary& library, int) {
  const MachineInfo& info = *library.getInfo();
  if (!Terminated(info.name) || !Terminated(info.shortName)) return "machine name";
  // Author and command texts may be null, unlike the names and the parameter descriptions.
  if (info.author != nullptr && !Terminated(info.author)) return "author";
  if (info.commands != nullptr && !Terminated(info.commands)) return "commands";
  for (int p = 0; p < info.globalParameterCount + info.trackParameterCount; ++p) {
    if (!Terminated(info.parameters[p]->name) || !Terminated(info.parameters[p]->description)) {
      return "parameter " + std::to_string(p);
    }
  }
  for (int a = 0; a < info.attributeCount; ++a) {
    if (!Terminated(info.attributes[a]->name)) return "attribute " + std::to_string(a);
  }
  return "";
}

// ---- lifecycle ----

std::string CheckHundredInstances(MachineLibrary& library, int) {
  std::vector<std::unique_ptr<DrivenMachine>> machines;
  std::vector<float> out(256);
  for (int i = 0; i < kInstances; ++i) {
    // Earlier machines stay alive while new ones are made, so up to a hundred exist together.
    // There are 15 rates, so instance 15 starts again at 8000 Hz and neighbours in the list differ
    // in rate.
    machines.push_back(NewMachine(library, kRates[i % std::size(kRates)]));
    if (machines.back() == nullptr) return "CreateMachine returned null for instance " + std::to_string(i);
    machines.back()->ApplyTick();
    RenderFault fault;
    // Render is called as an argument, so the buffer is filled before CheckRender looks at it.
    // Both must be given the same count, or the check would read samples this call did not write.
    if (!CheckRender(out.data(), 256, machines.back()->Render(out.data(), 256), kBlockChecks, fault)) {
      return Describe(fault);
    }
  }
  machines.clear();
  return "";
}

std::string CheckSetupOrder(MachineLibrary& library, int) {
  for (int32_t rate : {8000, 44100, 96000, 768000}) {
    auto m = NewMachine(library, rate);
    if (m == nullptr) return "CreateMachine returned null";
    // The rate doubles as the seed, so the songs differ between rates but stay the same from run
    // to run.
    SongPlayer player = Player(rate, SongValues::kValid);
    const std::string error = PlaySong(*m, player, 20);
    if (!error.empty()) return std::to_string(rate) + " Hz: " + error;
  }
  return "";
}

std::string CheckTrackCountChanges(MachineLibrary& library, int) {
  auto m = NewMachine(library, 44100);
  if (m == nullptr) return "CreateMachine returned null";
  SongPlayer::Rates rates;
  rates.trackCountOneIn = 2;  // up and down between most blocks, while notes sound
  SongPlayer player = Player(7, SongValues::kValid, rates);
  // Against a tick of 1102 samples, blocks of 100 put several render calls into each tick, and so
  // several chances for the track count to change.
  player.SetFixedBlock(100);
  return PlaySong(*m, player, 200);
}

// ---- rates and block sizes ----

std::string CheckRate(MachineLibrary& library, int rate) {
  // Each size gets a new machine and player, so what one size leaves behind cannot colour the next
  // result.
  for (int size : kBlockSizes) {
    auto m = NewMachine(library, rate);
    if (m == nullptr) return "CreateMachine returned null";
    SongPlayer player = Player(static_cast<uint64_t>(rate) + size, SongValues::kValid);
    // At 8000 Hz a tick is 200 samples, so a block of 256 would not fit; the tick is lengthened
    // below for such sizes and left alone for shorter ones.
    if (size > 0) player.SetFixedBlock(size);
    // A tick at least one block long, so that every call asks for the whole block size.
    m->Timing().samplesPerTick = std::max(m->Timing().samplesPerTick, size);
    std::string error;
    if (size > 0) {
      error = PlaySong(*m, player, kTicksPerRate);
    } else {
      // Empty blocks between ordinary ones.
      std::vector<float> out(kLargestBlock);
      RenderFault fault;
      for (int t = 0; t < kTicksPerRate && error.empty(); ++t) {
        // Long blocks and single samples alternate by tick, so the empty render that follows meets
        // the machine after both kinds.
        player.SetFixedBlock(t % 2 == 0 ? 2027 : 1);
        if (!CheckRender(out.data(), 0, m->Render(out.data(), 0), kBlockChecks, fault)) error = Describe(fault);
        if (error.empty()) error = PlaySong(*m, player, 1);
      }
    }
    if (!error.empty()) return "block size " + std::to_string(size) + ": " + error;
  }
  return "";
}

// ---- parameter values ----

std::string CheckRandomValues(MachineLibrary& library, int anyByte) {
  auto m = NewMachine(library, 44100);
  if (m == nullptr) return "CreateMachine returned null";
  SongPlayer::Rates rates;
  rates.waveChangeOneIn = 2;
  // The same machine plays all four songs, so each later song starts from the state the previous
  // one left, with voices possibly still sounding.
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    SongPlayer player = Player(seed * 31, anyByte != 0 ? SongValues::kAnyByte : SongValues::kValid, rates);
    const std::string error = PlaySong(*m, player, 200);
    if (!error.empty()) return error;
  }
  return "";
}

std::string CheckExtremeValues(MachineLibrary& library, int) {
  auto m = NewMachine(library, 48000);
  if (m == nullptr) return "CreateMachine returned null";
  const MachineInfo& info = m->Info();
  std::vector<float> out(kLargestBlock);
  RenderFault fault;
  // Every parameter of every track at the same edge in each tick: minimum, maximum, 0, 255, the
  // no-value code, and the values just outside the range.
  for (int tick = 0; tick < 120; ++tick) {
    m->ClearTick();
    for (int p = 0; p < info.globalParameterCount + info.trackParameterCount; ++p) {
      const ParameterInfo& q = *info.parameters[p];
      const int edges[] = {q.minimum, q.maximum, 0, 255, q.noValue, q.minimum - 1, q.maximum + 1};
      // The parameter number shifts the choice, so neighbouring parameters sit at different edges
      // in one tick while all tracks of a parameter share a value. At tick 0 parameter 0 gets its
      // minimum and parameter 1 its maximum; at tick 1 they get maximum and 0. After seven ticks a
      // parameter has met all its edges, and 120 ticks repeat that 17 times.
      const int value = edges[(tick + p) % std::size(edges)];
      // A global parameter is set once, as track 0; a track parameter is set on every track the
      // machine can have.
      for (int t = 0; t < (p < info.globalParameterCount ? 1 : info.maxTracks); ++t) m->SetValue(p, t, value);
    }
    m->ApplyTick();
    const int count = m->Timing().samplesPerTick;
    if (!CheckRender(out.data(), count, m->Render(out.data(), count), kBlockChecks, fault)) return Describe(fault);
  }
  return "";
}

std::string CheckValueTexts(MachineLibrary& library, int) {
  auto m = NewMachine(library, 44100);
  if (m == nullptr) return "CreateMachine returned null";
  const MachineInfo& info = m->Info();
  const int parameters = info.globalParameterCount + info.trackParameterCount;
  // Runs one index past each end of the parameter list, because the machine must cope with numbers
  // it never described.
  for (int p = -1; p <= parameters; ++p) {
    // Steps by one from -1 to 256, then doubles and adds one: 513, 1027, 2055 and so on up to
    // 32895. The next, 65791, is past the limit, so the wide values are sampled and not all tried.
    for (int v = -1; v <= 65536; v = v < 256 ? v + 1 : v * 2 + 1) {
      if (!CheckValueText(m->Machine()->ValueText(p, v))) {
        return "parameter " + std::to_string(p) + " value " + std::to_string(v) +
               ": not terminated within 20 bytes";
      }
    }
  }
  return "";
}

// ---- inconsistent events ----

// Track columns by role, from the description: the first note column plays notes, the second is
// the glide target, and every byte column takes the script's byte in turn (a trigger delay, a
// glide time or a velocity far beyond its range all meet the notes).
struct Columns {
  // Indices into the whole parameter list, globals included; -1 when the machine has no such
  // column.
  int note = -1, bend = -1;
  std::vector<int> bytes;
};

// Track parameters follow the global ones in the description, so the search starts after those.
// With three globals and track columns note, note, byte, the result is note 3, bend 4 and bytes
// {5}. A third note column matches no branch and gets no values.
Columns FindColumns(const MachineInfo& info) {
  Columns c;
  for (int p = info.globalParameterCount; p < info.globalParameterCount + info.trackParameterCount; ++p) {
    const ParameterInfo& q = *info.parameters[p];
    if (q.kind == kNoteKind && c.note < 0) {
      c.note = p;
    } else if (q.kind == kNoteKind && c.bend < 0) {
      c.bend = p;
    } else if (q.kind != kNoteKind) {
      c.bytes.push_back(p);
    }
  }
  return c;
}

// A scripted pattern: per tick, the values of the note, bend and byte columns on every track
// (-1: no value), rendered in odd blocks.
struct ScriptTick {
  int note, bend, byte;
};

// The machine must have a note column, which PlayScript makes sure of before calling; the bend and
// byte columns may be -1 and are then left unset. Every call makes its own machine, so each byte
// column is tried from a fresh start.
std::string PlayScriptWithByteIn(MachineLibrary& library, const ScriptTick* script, int ticks, int byteColumn) {
  auto m = NewMachine(library, 44100);
  if (m == nullptr) return "CreateMachine returned null";
  const Columns c = FindColumns(m->Info());
  std::vector<float> out(kLargestBlock);
  RenderFault fault;
  for (int i = 0; i < ticks; ++i) {
    m->ClearTick();
    for (int t = 0; t < m->Info().maxTracks; ++t) {
      if (script[i].note >= 0) m->SetValue(c.note, t, script[i].note);
      if (script[i].bend >= 0 && c.bend >= 0) m->SetValue(c.bend, t, script[i].bend);
      if (script[i].byte >= 0 && byteColumn >= 0) m->SetValue(byteColumn, t, script[i].byte);
    }
    m->ApplyTick();
    for (int done = 0, spt = m->Timing().samplesPerTick; done < spt;) {
      // The position picks the next length, between 17 and 417, and the last block is cut to end
      // with the tick. A tick of 1102 samples is rendered as 17, 217, 417, 117, 317 and 17.
      const int count = std::min(spt - done, 17 + (done % 5) * 100);
      if (!CheckRender(out.data(), count, m->Render(out.data(), count), kBlockChecks, fault)) {
        return "tick " + std::to_string(i) + ": " + Describe(fault);
      }
      done += count;
    }
  }
  return "";
}

// The script once with its bytes in each byte column of the tracks, or once without where the
// machine has none.
std::string PlayScript(MachineLibrary& library, const ScriptTick* script, int ticks) {
  const Columns c = FindColumns(*library.getInfo());
  if (c.note < 0) return "";  // nothing to play: no note column
  std::vector<int> columns = c.bytes;
  // The placeholder makes the loop run once, with the script's bytes sent nowhere.
  if (columns.empty()) columns.push_back(-1);
  for (int column : columns) {
    const std::string error = PlayScriptWithByteIn(library, script, ticks, column);
    if (!error.empty()) {
      return column < 0 ? error : std::string(library.getInfo()->parameters[column]->name) + " column: " + error;
    }
  }
  return "";
}

constexpr int kC4 = 0x41, kE4 = 0x45;

// The first two offs reach tracks that have played nothing. The last two follow a single note, so
// the second of them finds it already released.
std::string CheckNoteOffWithoutNote(MachineLibrary& library, int) {
  const ScriptTick script[] = {{kNoteOff, -1, -1}, {kNoteOff, -1, -1}, {-1, -1, -1}, {kC4, -1, -1},
                               {kNoteOff, -1, -1}, {kNoteOff, -1, -1}, {-1, -1, -1}};
  return PlayScript(library, script, std::size(script));
}

// Each new note comes one tick after an off, while a release may still be running. The fifth tick
// also changes the pitch and sends a byte; the seventh repeats that note without one.
std::string CheckRetriggerInRelease(MachineLibrary& library, int) {
  const ScriptTick script[] = {{kC4, -1, -1}, {kNoteOff, -1, -1}, {kC4, -1, -1}, {kNoteOff, -1, -1},
                               {kE4, -1, 64}, {kNoteOff, -1, -1}, {kE4, -1, -1}, {-1, -1, -1}};
  return PlayScript(library, script, std::size(script));
}

// The target equals the note when both arrive together, then is sent again on its own. Later the
// glide column gets an off, and a target comes with note 0, which is sent as a value because only
// negative numbers mean none. Without a second note column the targets are dropped.
std::string CheckGlideToSameNote(MachineLibrary& library, int) {
  const ScriptTick script[] = {{kC4, kC4, -1},     {-1, kC4, -1}, {kE4, kE4, -1},
                               {-1, kNoteOff, -1}, {0, kC4, -1},  {-1, -1, -1}};
  return PlayScript(library, script, std::size(script));
}

// Bytes beyond their range in each byte column as notes start: for a trigger delay, longer than a tick.
std::string CheckBytesBeyondRangeWithNotes(MachineLibrary& library, int) {
  // Two of the bytes come with notes and two with offs. The empty ticks between and after them
  // give a delay longer than one tick time to run out while its effect is still being rendered.
  const ScriptTick script[] = {{kC4, -1, 200}, {-1, -1, -1},        {kNoteOff, -1, 254}, {kE4, kC4, 128},
                               {-1, -1, -1},   {kNoteOff, -1, 129}, {-1, -1, -1},        {-1, -1, -1}};
  return PlayScript(library, script, std::size(script));
}

// ---- determinism ----

std::vector<float> RenderSeeded(DrivenMachine& m, uint64_t seed, int ticks) {
  SongPlayer player = Player(seed, SongValues::kValid);
  std::vector<float> out(kLargestBlock), samples;
  for (int t = 0; t < ticks; ++t) {
    // Joins the blocks into one run of samples, so two renders can be compared whole. The values
    // are not tested for faults here; only their sameness matters to the callers.
    player.PlayTick(m, out.data(), [&](const float* x, int count, bool) {
      samples.insert(samples.end(), x, x + count);
      return true;
    });
  }
  return samples;
}

// Empty when the two renders are the same bits, else where they first differ.
std::string FirstDifference(const std::vector<float>& first, const std::vector<float>& second) {
  // Equal lengths are settled first, which keeps the index valid for both in the loop.
  if (first.size() != second.size()) return "the two renders differ in length";
  for (size_t i = 0; i < first.size(); ++i) {
    // Compares bits, because == would call 0.0 and -0.0 the same and a NaN different from itself.
    if (std::memcmp(&first[i], &second[i], sizeof(float)) != 0) {
      return "first difference at sample " + std::to_string(i);
    }
  }
  return "";
}

constexpr int32_t kOwnRate = 44100;
constexpr int32_t kOtherRate = 96000;

// The second instance plays after the first changed its waves, so state shared between instances
// would show; nothing else is set up in between.
std::string CheckTwoInstances(MachineLibrary& library, int) {
  auto a = NewMachine(library, kOwnRate);
  // Made before the first one plays, so its set-up cannot undo anything the playing leaves behind.
  auto b = NewMachine(library, kOwnRate);
  if (a == nullptr || b == nullptr) return "CreateMachine returned null";
  const std::vector<float> first = RenderSeeded(*a, 99, 200);
  return FirstDifference(first, RenderSeeded(*b, 99, 200));
}

// Many tracker machines keep their rate for the whole process, which a host running one rate never
// notices; so a difference here is a warning, not a failure.
std::string CheckOtherRateInstance(MachineLibrary& library, int) {
  auto a = NewMachine(library, kOwnRate);
  auto b = NewMachine(library, kOwnRate);
  if (a == nullptr || b == nullptr) return "CreateMachine returned null";
  const std::vector<float> first = RenderSeeded(*a, 99, 200);
  // Made and played only after both others exist. Were the second instance made later, its own
  // set-up could put the shared rate back and hide the change.
  auto other = NewMachine(library, kOtherRate);
  if (other == nullptr) return "CreateMachine returned null";
  RenderSeeded(*other, 5, 50);
  // A machine whose instances already differ at one rate can show a difference here as well, so
  // read this result together with that of the two-instance check.
  const std::string difference = FirstDifference(first, RenderSeeded(*b, 99, 200));
  if (difference.empty()) return "";
  return kWarning + std::string("an instance set up at ") + std::to_string(kOtherRate) +
         " Hz changed what one at " + std::to_string(kOwnRate) + " Hz plays (" + difference +
         "): the rate is kept for the whole process. That matters in a host that runs instances at "
         "different rates at once (two devices, an offline render beside playback), not in one that "
         "runs a single rate";
}

// ---- groups ----

struct Group {
  const char* name;
  std::vector<CheckEntry> checks;
};

// Groups run side by side in separate processes, while the checks within one share a process, a
// loaded library and a time limit. A check that may crash or take long therefore affects those
// listed after it in its group.
std::vector<Group> Groups() {
  std::vector<Group> groups = {
      {"load",
       {{"loads with RTLD_NOW and has both entry points", CheckLoads, 0},
        {"exports only GetInfo and CreateMachine", CheckExports, 0},
        {"description: counts match the arrays, one record", CheckCounts, 0},
        {"description: ranges, no-value codes and defaults sane", CheckRanges, 0},
        {"description: every text terminated", CheckTexts, 0}}},
      {"lifecycle",
       {{"100 instances created, played and destroyed", CheckHundredInstances, 0},
        {"set-up in the host's order at 8000 to 768000 Hz", CheckSetupOrder, 0},
        {"track count up and down while voices sound", CheckTrackCountChanges, 0}}},
      {"rates", {}},
      {"values",
       {{"random values in every parameter each tick", CheckRandomValues, 0},
        {"extreme values in every parameter each tick", CheckExtremeValues, 0},
        {"out-of-range bytes in every parameter each tick", CheckRandomValues, 1},
        {"value texts null or terminated for any parameter and value", CheckValueTexts, 0}}},
      {"events",
       {{"note-off without a note", CheckNoteOffWithoutNote, 0},
        {"retrigger during the release", CheckRetriggerInRelease, 0},
        {"glide to the same note", CheckGlideToSameNote, 0},
        {"delays and other bytes beyond their range as notes start", CheckBytesBeyondRangeWithNotes, 0}}},
      {"determinism",
       {{"two instances at one rate give bit-identical output", CheckTwoInstances, 0},
        {"another instance at another rate changes this one's pitch (process-wide rate state)",
         CheckOtherRateInstance, 0}}},
  };
  // Index 2 is the rates group, left empty above; a group inserted before it would shift the index
  // and send these checks elsewhere.
  for (int32_t rate : kRates) {
    groups[2].checks.push_back(
        {std::to_string(rate) + " Hz, blocks of 0, 1, 10, 17, 32, 256, 1536, 2027, 16384", CheckRate, rate});
  }
  return groups;
}

// The first letter is the verdict and the reason starts at the third character, which is where the
// parent cuts. A reason of "warning: slow" is sent as "W slow".
std::string ResultLine(const std::string& error) {
  if (error.empty()) return "P";
  if (error.rfind(kWarning, 0) == 0) return "W " + error.substr(std::strlen(kWarning));
  return "F " + error;
}

// In the child: runs the group's checks in order and writes one result line per check:
// "P", "W why" or "F reason".
[[noreturn]] void RunGroupInChild(const Group& group, const std::string& path, int report) {
  MachineLibrary library;
  std::string loadError;
  // The library is loaded here and not in the parent, so a crash while loading ends only this
  // group's child.
  const bool loaded = OpenEntryPoints(path, &library, &loadError);
  for (const CheckEntry& check : group.checks) {
    // After a failed load every check still gets its line, each with the load error as the reason.
    std::string error = loaded ? check.run(library, check.argument) : loadError;
    // A line break inside a reason would count as the end of a result and shift all later results
    // to the wrong checks.
    for (char& ch : error) ch = ch == '\n' ? ' ' : ch;
    const std::string line = ResultLine(error) + "\n";
    // Written at once and without a stdio buffer, so the results so far reach the parent even if
    // the next check crashes.
    if (write(report, line.data(), line.size()) < 0) break;
  }
  // Leaves without running exit handlers or flushing stdio, so the library's clean-up at exit
  // cannot spoil results already sent, and output buffered before the child started is not written
  // twice.
  _exit(0);
}

// One group's child as the parent sees it: its report so far, and why it stopped short.
struct RunningGroup {
  // Stays negative when no process was started; RunValidation then waits for nothing and uses the
  // failure text set by StartGroup.
  pid_t child = -1;
  int report = -1;  // the read end of its pipe, -1 once read to the end
  std::string text;
  std::string failure;  // why checks without a result failed; empty: from the exit status
};

void StartGroup(const Group& group, const std::string& path, const ValidationSettings& settings,
                RunningGroup& running) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    running.failure = std::string("could not open the group's pipe: ") + std::strerror(errno);
    return;
  }
  running.child = settings.startChild();
  if (running.child < 0) {
    running.failure = std::string("could not start the group's process: ") + std::strerror(errno);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return;
  }
  if (running.child == 0) {
    close(pipeEnds[0]);
    RunGroupInChild(group, path, pipeEnds[1]);
  }
  // While the parent holds the write end, reading can never reach the end of the report. Closing
  // it before the next group starts also keeps later children from inheriting it.
  close(pipeEnds[1]);
  running.report = pipeEnds[0];
}

// Reads every group's report until all are complete or the time limit has passed; a group still
// running then is killed, since a machine may ignore any signal it could catch.
void CollectReports(std::vector<RunningGroup>& groups, int secondsPerGroup) {
  using Clock = std::chrono::steady_clock;
  // One deadline serves all groups, since they run at the same time. The steady clock keeps it
  // unaffected by changes to the system time.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(secondsPerGroup);
  for (;;) {
    std::vector<pollfd> open;
    for (const RunningGroup& g : groups) {
      if (g.report >= 0) open.push_back({g.report, POLLIN, 0});
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (open.empty() || left <= 0) break;
    // An interrupted wait is no error: revents is still 0 in every entry, so nothing is read and
    // the loop goes round with the time that is left.
    if (poll(open.data(), open.size(), static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (RunningGroup& g : groups) {
      const auto ready = std::find_if(open.begin(), open.end(), [&](const pollfd& p) { return p.fd == g.report; });
      // Any event counts, not just readable data, because a child that has gone may show only as a
      // hang-up. The read below then returns 0 and closes the report.
      if (ready == open.end() || ready->revents == 0) continue;
      char buffer[4096];
      // One read per round is enough, as poll reports again whatever is left. A read may stop in
      // the middle of a line, so the text is only joined here and split once everything is in.
      const ssize_t n = read(g.report, buffer, sizeof(buffer));
      if (n > 0) {
        g.text.append(buffer, n);
      } else if (n == 0 || errno != EINTR) {
        close(g.report);
        g.report = -1;
      }
    }
  }
  for (RunningGroup& g : groups) {
    // A report still open belongs to a group that has not finished. Lines it sent before are kept,
    // so only the checks without a result take the time-out as their reason.
    if (g.report >= 0) {
      kill(g.child, SIGKILL);
      close(g.report);
      g.report = -1;
      g.failure = "timed out (no result within " + std::to_string(secondsPerGroup) + " s)";
    }
  }
}

// Explains a child that ended with results missing. Without a signal it must have exited by
// itself: a machine calling exit(3) gives "exited with status 3 before reporting".
std::string Termination(int status) {
  if (WIFSIGNALED(status)) return std::string("crashed (") + strsignal(WTERMSIG(status)) + ")";
  return "exited with status " + std::to_string(WEXITSTATUS(status)) + " before reporting";
}

}  // namespace

int RunValidation(const std::string& machinePath, std::FILE* out, const ValidationSettings& settings) {
  const std::vector<Group> groups = Groups();
  // A child starts with a copy of any unwritten output, which would appear a second time if the
  // machine called exit.
  std::fflush(out);
  // All groups at once, each in its own child; results are printed in order.
  std::vector<RunningGroup> running(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) StartGroup(groups[g], machinePath, settings, running[g]);
  CollectReports(running, settings.secondsPerGroup);
  int passed = 0, failed = 0, warned = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (running[g].child > 0) {
      int status = 0;
      // Tried again when a signal interrupts the wait, since status is only set once the child has
      // been collected.
      while (waitpid(running[g].child, &status, 0) < 0 && errno == EINTR) {
      }
      // A time-out reason is kept; otherwise the killed child would be reported as crashed.
      if (running[g].failure.empty()) running[g].failure = Termination(status);
    }
    const std::string& text = running[g].text;
    size_t at = 0;
    for (const CheckEntry& check : groups[g].checks) {
      // Results are matched to checks by position. Once no complete line is left, the position
      // stays put and all remaining checks fail for the same reason: a group of three that sent
      // only "P" and then crashed shows one pass and two crashes. A last line without its line
      // break counts as no result.
      const size_t end = text.find('\n', at);
      std::string result;
      if (end == std::string::npos) {
        result = "F " + running[g].failure;
      } else {
        result = text.substr(at, end - at);
        at = end + 1;
      }
      const bool ok = result == "P";
      const bool warning = result.rfind("W ", 0) == 0;
      (ok || warning ? passed : failed) += 1;
      // A warning is counted among the passed as well, so two clean passes and one warning print
      // as 3 passed with 1 of them noted.
      warned += warning ? 1 : 0;
      // Reasons can carry text from the library, such as its symbol and parameter names, so they
      // go through PrintableText before they reach the output.
      std::fprintf(out, "%s %s: %s%s%s\n",
                   ok        ? "ok  "
                   : warning ? "warn"
                             : "FAIL",
                   groups[g].name, check.name.c_str(), ok ? "" : " -- ",
                   ok ? "" : PrintableText(result.substr(2)).c_str());
    }
  }
  std::fprintf(out, "%d passed, %d failed", passed, failed);
  if (warned > 0) std::fprintf(out, " (%d passed with a warning)", warned);
  std::fprintf(out, "\n");
  return failed == 0 ? 0 : 1;
}

// The returned code of the run is handed back through MachineCommand, which supplies the machine's
// path; the report goes to standard output.
CommandRun SetUpValidate(CLI::App& command) {
  return MachineCommand([](const std::string& machinePath) { return RunValidation(machinePath, stdout); })(
      command);
}
