#include "web/file_render.h"

#include <algorithm>

#include "conductor/conductor.h"
#include "formats/input_kind.h"
#include "formats/midi_file.h"
#include "formats/scala.h"
#include "formats/song.h"
#include "formats/song_tuning.h"
#include "hostkit/machine_output.h"
#include "hostkit/midi_player.h"
#include "hostkit/printable_text.h"
#include "web/web_export.h"

namespace {

// tickhost render's release tail (--tail's default).
constexpr double kTailSeconds = 30.0;
// The most files given with a render (a song names two); the page leaves out any more.
constexpr size_t kGivenLimit = 64;

std::vector<GivenFile> givenFiles;

// What a tuning line names in its song's folder, by its name alone: the page knows no folders.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AddLine(const std::string& line, std::string* messages) { *messages += line + "\n"; }

// tickhost's writer: the render's gain on the tracker scale, one multiply per sample.
SampleSink Collect(double gainDb, std::vector<float>* samples) {
  const float scale = OutputScale(gainDb);
  return [scale, samples](const float* block, int count) {
    for (int i = 0; i < count; ++i) samples->push_back(block[i] * scale);
    return true;
  };
}

bool RenderSongFile(const MachineLibrary& library, const std::string& name, const std::string& text,
                    const std::vector<GivenFile>& given, int32_t sampleRate, std::vector<float>* samples,
                    std::string* messages) {
  CompiledSong compiled = CompileSong(text, LayoutOf(*library.info));
  for (const SongError& e : compiled.errors) AddLine(FormatSongError(name, e), messages);
  if (!compiled.errors.empty()) return false;
  Song& song = compiled.song;
  const TuningFileSource source = [&](const std::string& named, std::string* label, std::string* scala,
                                      std::string* why) {
    const std::string base = BaseName(named);
    const auto file = std::find_if(given.begin(), given.end(), [&](const GivenFile& f) { return f.name == base; });
    if (file == given.end()) {
      *why = PrintableText(named) + " was not given: choose or drop " + PrintableText(base) + " together with " +
             PrintableText(name);
      return false;
    }
    if (file->text.size() > kScalaFileLimit.bytes) {
      *why = "cannot read " + PrintableText(named) + ": larger than " +
             std::to_string(kScalaFileLimit.bytes >> 20) + " MiB, the limit for " + kScalaFileLimit.what;
      return false;
    }
    // Named as tickhost names it when the song is in the folder it runs in.
    *label = named;
    *scala = file->text;
    return true;
  };
  std::vector<std::string> lines;
  if (!ApplySongTuning(name, source, &song, &lines)) {
    for (const std::string& line : lines) AddLine(line, messages);
    return false;
  }
  const RenderSettings settings{sampleRate, kTailSeconds};
  samples->reserve(static_cast<size_t>(LongestRender(song, settings)));
  const RenderOutcome outcome = RenderSong(library, song, settings, Collect(song.gainDb, samples));
  if (!outcome.ok) AddLine(outcome.error, messages);
  return outcome.ok;
}

bool RenderMidiFile(const MachineLibrary& library, const std::string& name, const std::string& bytes,
                    int32_t sampleRate, std::vector<float>* samples, std::string* messages) {
  MidiFile file;
  MidiFileError error;
  if (!ReadMidiFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &file, &error)) {
    AddLine(PrintableText(FormatMidiError(name, error)), messages);
    return false;
  }
  for (const MidiFileWarning& warning : file.warnings)
    AddLine(PrintableText(FormatMidiWarning(name, warning)), messages);
  const double seconds = file.Seconds(file.endTick);
  if (!(seconds <= kPageMidiSeconds)) {
    AddLine(PrintableText(name) + ": lasts " + std::to_string(static_cast<int64_t>(seconds)) +
                " s; the page renders MIDI files of up to " + std::to_string(static_cast<int>(kPageMidiSeconds)) +
                " s (tickhost render takes longer ones)",
            messages);
    return false;
  }
  // tickhost's defaults for a MIDI file: every channel, the description's values, 16 voices, the
  // 100 ms glide, no legato, equal temperament, and the plug-in's gain.
  MidiRenderSettings settings;
  settings.sampleRate = sampleRate;
  settings.tailLimitSeconds = kTailSeconds;
  settings.player = MidiPlayer::DefaultSettings(*library.info);
  samples->reserve(static_cast<size_t>(LongestMidiRender(file, settings)));
  const RenderOutcome outcome = RenderMidi(library, file, settings, Collect(MidiPlayer::kDefaultGainDb, samples));
  if (!outcome.ok) AddLine(outcome.error, messages);
  return outcome.ok;
}

}  // namespace

bool RenderFile(const MachineLibrary& library, const std::string& name, const std::string& bytes,
                const std::vector<GivenFile>& given, int32_t sampleRate, std::vector<float>* samples,
                std::string* messages) {
  return KindOf(bytes.substr(0, KindBytes()), name) == InputKind::kMidi
             ? RenderMidiFile(library, name, bytes, sampleRate, samples, messages)
             : RenderSongFile(library, name, bytes, given, sampleRate, samples, messages);
}

// The files given with the next render: web_given_add makes room for one and returns the buffer
// of its name, web_given_text then that of its text, for the page to write; a null buffer past
// kGivenLimit files.
WEB_EXPORT void web_given_clear() { givenFiles.clear(); }
WEB_EXPORT char* web_given_add(int nameSize, int textSize) {
  if (givenFiles.size() >= kGivenLimit || nameSize < 0 || textSize < 0) return nullptr;
  GivenFile& file = givenFiles.emplace_back();
  file.name.assign(static_cast<size_t>(nameSize), '\0');
  file.text.assign(static_cast<size_t>(textSize), '\0');
  return file.name.data();
}
WEB_EXPORT char* web_given_text() { return givenFiles.empty() ? nullptr : givenFiles.back().text.data(); }

const std::vector<GivenFile>& GivenFiles() { return givenFiles; }
