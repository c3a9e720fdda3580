/*
 * Gathers a sound into a summary of bounded size and draws the sheet from it. SheetSummary::Add
 * takes the samples in order and keeps them as they are while they are few; past kSheetKeptSamples
 * it folds them into minimum and maximum spans and a streaming spectrogram. DrawSheet, called once
 * all samples are added, asks the summary for one value set per pixel column and paints the
 * panels, axes, marks and legend. LayoutOf places everything, and the axis functions at the end
 * use the same layout and label code as the drawing, so their positions match the picture.
 */
#include "tickhost/pictures/picture_sheet.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "analysis/level_colours.h"
#include "analysis/stft.h"
#include "tickhost/number_text.h"
#include "tickhost/pictures/fftw_transform.h"
#include "tickhost/pictures/picture_file.h"

namespace {

// The sheet's frame, in pixels.
constexpr double kTitleHeight = 34.0;
constexpr double kMarkBand = 20.0;     // pattern names above the waveform
constexpr double kLeftMargin = 64.0;   // frequency and level labels
constexpr double kRightMargin = 96.0;  // the colour legend
constexpr double kBottomMargin = 40.0;
constexpr double kPanelGap = 10.0;
constexpr double kWaveShare = 0.25;       // of the height both panels share
// At 0.9, samples up to about 1.11 times full scale still fit in the panel; DrawWave cuts off what
// lies beyond.
constexpr double kFullScaleHeight = 0.9;  // of a half panel: a clipped render shows above the guide
constexpr double kTitleSize = 17.0;
constexpr double kLabelSize = 12.0;
constexpr double kLabelRise = 1.5 * kLabelSize;  // between labels stacked on an axis, at least
constexpr double kMinLabelGap = 90.0;            // pixels between time labels, at least

const Rgb kGuide = {0.55, 0.55, 0.55};

using Box = SheetBox;

// Where the two panels lie, in whole pixels, and the top of the frequency axis. Both boxes share x
// and width, which keeps their time axes aligned.
struct Layout {
  Box wave;
  Box spectrum;
  double maxHz;
};

// A 1600 x 900 sheet gives x = 64, width = 1600 - 64 - 96 = 1440 and top = 54. The panels share
// 900 - 54 - 50 = 796 pixels: the waveform takes 199, and the spectrogram starts at 263 with the
// other 597, ending 40 above the sheet's edge.
Layout LayoutOf(const SheetOptions& options, int32_t sampleRate) {
  const int x = static_cast<int>(kLeftMargin);
  const int width = options.width - x - static_cast<int>(kRightMargin);
  const int top = static_cast<int>(kTitleHeight + kMarkBand);
  const int shared = options.height - top - static_cast<int>(kBottomMargin + kPanelGap);
  const int wave = static_cast<int>(shared * kWaveShare);
  Layout layout;
  layout.wave = {x, top, width, wave};
  layout.spectrum = {x, top + wave + static_cast<int>(kPanelGap), width, shared - wave};
  // Without a limit of its own, the axis ends at the Nyquist frequency.
  layout.maxHz = options.maxHz > 0.0 ? options.maxHz : sampleRate / 2.0;
  return layout;
}

void SetColour(cairo_t* cr, const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void Line(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

// A level in dBFS to a tenth; a level that rounds to full scale reads 0.0, never -0.0.
std::string LevelText(double linear) {
  // Capped where a float's power ends, about +380 dB: a wild file's samples still print a number.
  const std::string text = Format("%.1f", SpectrumDb(static_cast<float>(std::min(linear * linear, 1e38))));
  return (text == "-0.0" ? std::string("0.0") : text) + " dBFS";
}

void DrawTitle(cairo_t* cr, const SheetSummary& sheet) {
  const SheetInput& input = sheet.Input();
  SetColour(cr, kSheetText);
  DrawText(cr, kLeftMargin, kTitleHeight - 10.0, 0.0, kTitleSize,
           SheetTitle(input.name, input.sampleRate, sheet.Count(), sheet.Peak(), sheet.Rms()));
}

// Guides at 0 dBFS and -6 dBFS, the level a mix usually peaks below.
struct Guide {
  // Linear amplitude, where 1 is full scale.
  double level;
  const char* label;
  bool dashed;
};
// The second level is 10^(-6/20), the amplitude 6 dB under full scale.
const Guide kGuides[] = {{1.0, "0 dB", false}, {0.5011872336, "-6 dB", true}};

// The y of a linear level, with negative levels below the middle. The half pixel puts a line one
// pixel wide on the centre of a pixel row; on a whole number it would blur over two rows. For a
// panel at y = 54 and 199 high, level 1 gives 153.5 - 89.55 = 63.95, so 64.5.
double GuideY(const Box& box, double level) {
  const double middle = box.y + box.height / 2.0;
  return std::round(middle - level * box.height / 2.0 * kFullScaleHeight) + 0.5;
}

// Labels of the upper guides; on a low panel, where they would touch, -6 dB labels its lower guide.
std::vector<SheetLabel> GuideLabels(const Box& box) {
  const double full = GuideY(box, kGuides[0].level);
  double six = GuideY(box, kGuides[1].level);
  // The two upper guides lie about 0.22 of the panel's height apart, so this happens on panels
  // lower than about 80 pixels.
  if (six - full < kLabelRise) six = GuideY(box, -kGuides[1].level);
  return {{full, kGuides[0].label}, {six, kGuides[1].label}};
}

void DrawWave(cairo_t* cr, const SheetSummary& sheet, const Box& box) {
  SetColour(cr, kSheetPanel);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_fill(cr);
  const double middle = box.y + box.height / 2.0;
  const double fullScale = box.height / 2.0 * kFullScaleHeight;
  // WaveColumns returns the samples as they were added, so the scale is applied here.
  const float scale = sheet.Input().scale;
  std::vector<float> low, high;
  sheet.WaveColumns(box.width, &low, &high);
  cairo_set_line_width(cr, 1.0);
  SetColour(cr, kSheetWave);
  // Without samples no column is drawn; the one pixel minimum would otherwise paint a line through
  // an empty panel.
  for (int c = 0; c < box.width && sheet.Count() > 0; ++c) {
    // y grows downwards, so the maximum gives the top edge. Both ends are held to the panel so
    // that a clipped signal does not run into the marks or the spectrogram.
    const double top = std::max(static_cast<double>(box.y), middle - high[c] * scale * fullScale);
    const double bottom = std::min(static_cast<double>(box.y + box.height), middle - low[c] * scale * fullScale);
    // At least one pixel tall, so that quiet passages still show as a line.
    cairo_rectangle(cr, box.x + c, top, 1.0, std::max(1.0, bottom - top));
  }
  cairo_fill(cr);
  for (const Guide& g : kGuides) {
    const double dash = 4.0;
    // A dash count of 0 makes the line solid, whatever the dash array holds.
    cairo_set_dash(cr, &dash, g.dashed ? 1 : 0, 0.0);
    SetColour(cr, kGuide, 0.8);
    for (double sign : {-1.0, 1.0})
      Line(cr, box.x, GuideY(box, sign * g.level), box.x + box.width, GuideY(box, sign * g.level));
  }
  // The dash stays set in the context, and the axis lines drawn later must be solid.
  cairo_set_dash(cr, nullptr, 0, 0.0);
  SetColour(cr, kSheetText);
  // The 4 pixels added to each label's y lower the baseline, so that the text sits about level
  // with its guide.
  for (const SheetLabel& label : GuideLabels(box))
    DrawText(cr, box.x - 6.0, label.at + 4.0, 1.0, kLabelSize, label.text);
}

void DrawSpectrogram(cairo_t* cr, const SheetSpectrogram& data, const Box& box, double dbRange) {
  // The colours are worked out once per step, so each pixel costs only a table lookup.
  uint32_t palette[kLevelSteps];
  for (int k = 0; k < kLevelSteps; ++k) palette[k] = LevelStepPixel(k);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, data.columns, data.rows);
  // cairo wants a flush before its pixels are touched directly and a mark_dirty after; without
  // them it may draw from stale data.
  cairo_surface_flush(image);
  unsigned char* pixels = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int row = 0; row < data.rows; ++row) {
    // The stride is in bytes and may be larger than four times the width, so each row's start is
    // computed from it.
    auto* line = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(row) * stride);
    for (int c = 0; c < data.columns; ++c) {
      // 0 dB maps to 1 and -dbRange to 0: with a range of 90, -45 dB gives 0.5. Quieter cells give
      // a negative level, so the table lookup relies on LevelStep returning an index below
      // kLevelSteps for these too.
      const double level = 1.0 + data.rowDb[static_cast<size_t>(row) * data.columns + c] / dbRange;
      line[c] = palette[LevelStep(level)];
    }
  }
  cairo_surface_mark_dirty(image);
  cairo_set_source_surface(cr, image, box.x, box.y);
  cairo_paint(cr);
  // The context holds its own reference to the image as its source; this gives up ours.
  cairo_surface_destroy(image);
}

std::string OctaveLabel(double hz) { return hz >= 1000.0 ? Format("%gk", hz / 1000.0) : Format("%.0f", hz); }

// Octaves from 1 kHz, the usual labelling of a spectrum's axis, from the bottom up; an octave
// whose label would touch the one below goes unlabelled (its line stays).
std::vector<SheetLabel> OctaveLabels(const Box& box, double minHz, double maxHz, bool all) {
  const double octaves = std::log2(maxHz / minHz);
  std::vector<SheetLabel> labels;
  // These 21 octaves run from about 1 Hz to 1024 kHz; those outside the axis are skipped below.
  for (int k = -10; k <= 10; ++k) {
    const double hz = 1000.0 * std::exp2(k);
    if (hz < minHz || hz > maxHz) continue;
    // Every octave gets the same height. From 20 to 20480 Hz there are 10 octaves and 1 kHz lies
    // 5.64 above the bottom, so in a box at y = 263 and 597 high it lands at 263 + 597 * 0.436,
    // giving 523.5.
    const double y = std::round(box.y + box.height * (1.0 - std::log2(hz / minHz) / octaves)) + 0.5;
    // y falls as k rises, so the difference is the gap to the last label kept, not to the last
    // octave tried.
    if (!all && !labels.empty() && labels.back().at - y < kLabelRise) continue;
    labels.push_back({y, OctaveLabel(hz)});
  }
  return labels;
}

void DrawFrequencyAxis(cairo_t* cr, const Box& box, double minHz, double maxHz) {
  cairo_set_line_width(cr, 1.0);
  SetColour(cr, kSheetText, 0.25);
  for (const SheetLabel& line : OctaveLabels(box, minHz, maxHz, true))
    Line(cr, box.x, line.at, box.x + box.width, line.at);
  SetColour(cr, kSheetText);
  for (const SheetLabel& label : OctaveLabels(box, minHz, maxHz, false))
    DrawText(cr, box.x - 6.0, label.at + 4.0, 1.0, kLabelSize, label.text);
  DrawText(cr, box.x - 6.0, box.y + box.height + 34.0, 1.0, kLabelSize, "Hz");
}

// The first step that is at least least; steps must rise. Past the end it takes a whole multiple
// of the last one: 5000 with a last step of 3600 gives 7200.
double NiceStep(double least, const double* steps, int count) {
  for (int k = 0; k < count; ++k) {
    if (steps[k] >= least) return steps[k];
  }
  return steps[count - 1] * std::ceil(least / steps[count - 1]);
}

// h:mm:ss, or m:ss under an hour.
std::string ClockText(double seconds, bool hours) {
  const long long whole = std::llround(seconds);
  char text[32];
  if (hours) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

SheetAxis TimeAxisIn(const Box& box, double seconds) {
  static const double kSteps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1,   2,    5,   10,
                                  15,   30,   60,   120, 300, 600, 900, 1800, 3600};
  SheetAxis axis;
  axis.caption = "seconds";
  // No length means no labels; this also keeps the division by seconds below from dividing by
  // zero.
  if (seconds <= 0.0) return axis;
  // The first argument is the time that kMinLabelGap pixels cover. For 180 seconds on 1440 pixels
  // it is 11.25, so the step is 15 seconds and the labels stand 120 pixels apart.
  const double step = NiceStep(seconds * kMinLabelGap / box.width, kSteps, static_cast<int>(std::size(kSteps)));
  // Past a minute, whole seconds read better as a clock than as a count of seconds.
  const bool clock = step >= 1.0 && seconds >= 60.0;
  const bool hours = seconds >= 3600.0;
  if (clock) axis.caption = hours ? "h:mm:ss" : "m:ss";
  // Each time is computed from k rather than summed, so rounding errors do not build up along the
  // axis.
  for (int k = 0; k * step <= seconds; ++k) {
    const double x = std::round(box.x + box.width * (k * step / seconds)) + 0.5;
    const std::string text = clock ? ClockText(k * step, hours) : Format(step < 1.0 ? "%.2f" : "%.0f", k * step);
    axis.labels.push_back({x, text});
  }
  return axis;
}

void DrawTimeAxis(cairo_t* cr, const Layout& layout, double seconds) {
  const Box& box = layout.spectrum;
  const double bottom = box.y + box.height;
  const SheetAxis axis = TimeAxisIn(box, seconds);
  if (axis.labels.empty()) return;
  cairo_set_line_width(cr, 1.0);
  SetColour(cr, kSheetText);
  for (const SheetLabel& label : axis.labels) {
    Line(cr, label.at, bottom, label.at, bottom + 5.0);
    DrawText(cr, label.at, bottom + 18.0, 0.5, kLabelSize, label.text);
  }
  DrawText(cr, box.x + box.width, bottom + 34.0, 1.0, kLabelSize, axis.caption);
}

void DrawMarks(cairo_t* cr, const SheetInput& input, int64_t samples, const Layout& layout) {
  // At least 1, so that marks on an empty sound do not divide by zero.
  const double count = std::max<double>(1.0, static_cast<double>(samples));
  const double top = layout.wave.y;
  const double bottom = layout.spectrum.y + layout.spectrum.height;
  double labelEnd = -1e9;  // labels that would overlap the previous one are left out
  cairo_set_line_width(cr, 1.0);
  for (const SheetMark& mark : input.marks) {
    const double x = std::round(layout.wave.x + layout.wave.width * (mark.sample / count)) + 0.5;
    SetColour(cr, kSheetText, 0.45);
    Line(cr, x, top - 6.0, x, bottom);
    // The line above is drawn for every mark; only the label is dropped. The test compares with
    // the last label drawn, so it expects marks in rising sample order.
    if (x >= labelEnd && !mark.label.empty()) {
      SetColour(cr, kSheetText);
      DrawText(cr, x + 3.0, top - 5.0, 0.0, kLabelSize, mark.label);
      cairo_text_extents_t extents;
      cairo_text_extents(cr, mark.label.c_str(), &extents);
      // Each text starts 3 pixels right of its line, so this leaves at least 10 clear pixels
      // between two labels.
      labelEnd = x + extents.x_advance + 10.0;
    }
  }
}

void DrawLegend(cairo_t* cr, const Box& box, double dbRange) {
  static const double kSteps[] = {3, 6, 12, 24, 48};
  const double x = box.x + box.width + 16.0;
  const double width = 16.0;
  for (int y = 0; y < box.height; ++y) {
    // Each pixel row is coloured by the level at its middle, through the same LevelStep as the
    // spectrogram, so that the legend's colours match the picture's.
    SetColour(cr, LevelStepColour(LevelStep(1.0 - (y + 0.5) / box.height)));
    cairo_rectangle(cr, x, box.y + y, width, 1.0);
    cairo_fill(cr);
  }
  // Labels need 24 pixels each: a range of 90 dB on 597 pixels asks for at least 3.6 dB, so the
  // step is 6.
  const double step = NiceStep(dbRange * 24.0 / box.height, kSteps, static_cast<int>(std::size(kSteps)));
  SetColour(cr, kSheetText);
  cairo_set_line_width(cr, 1.0);
  // The small tolerance keeps the lowest label when dbRange falls a rounding error short of a
  // multiple of the step.
  for (int k = 0; k * step <= dbRange + 1e-9; ++k) {
    const double y = std::round(box.y + box.height * (k * step / dbRange)) + 0.5;
    Line(cr, x + width, y, x + width + 4.0, y);
    // k is negated as an integer, so the first label reads 0 and not -0.
    DrawText(cr, x + width + 7.0, y + 4.0, 0.0, kLabelSize, Format("%.0f", -k * step));
  }
  DrawText(cr, x, box.y - 6.0, 0.0, kLabelSize, "dB");
}

// Reads the spectra column by column, but stores them by rows, the order in which DrawSpectrogram
// fills its image.
SheetSpectrogram SpectrogramIn(SheetSummary& sheet, const Box& box, double minHz, double maxHz) {
  const Spectrogram spectrogram = sheet.SpectrogramColumns(box.width);
  const LogFrequencyRows axis(spectrogram, box.height, minHz, maxHz);
  SheetSpectrogram data;
  data.columns = box.width;
  data.rows = box.height;
  data.rowDb.resize(static_cast<size_t>(data.columns) * data.rows);
  for (int row = 0; row < data.rows; ++row) data.rowHz.push_back(axis.RowHz(row));
  std::vector<float> column(data.rows);
  for (int c = 0; c < data.columns; ++c) {
    axis.Read(spectrogram.Column(c), column.data());
    for (int row = 0; row < data.rows; ++row)
      data.rowDb[static_cast<size_t>(row) * data.columns + c] = column[row];
  }
  return data;
}

// Wave spans per picture column, at least: a column's edges fall within a thirty-second of it.
constexpr int kWaveSpansPerColumn = 32;
// Spectrogram spans per column, at most: two, so that every column holds a span's middle.
constexpr int kSpectrumSpansPerColumn = 2;
// Samples are summarised in blocks of at most this many, which bounds the scaled copy.
constexpr int64_t kSummaryChunk = 1 << 16;

}  // namespace

SheetSummary::SheetSummary(const SheetInput& input, const SheetOptions& options)
    : input_(input), options_(options) {
  // Options a command has not checked yet still make a summary; DrawSheet refuses them.
  columns_ = std::max(1, LayoutOf(options, input.sampleRate).spectrum.width);
}

SheetSummary::~SheetSummary() = default;

double SheetSummary::Rms() const {
  return count_ > 0 ? std::sqrt(sumOfSquares_ / static_cast<double>(count_)) : 0.0;
}

// Peak and sum of squares are taken from every sample, scaled, whichever way the samples are
// stored. The block that would exceed the limit is not kept: the samples held so far are
// summarised first, then this block, so the order stays that of the sound.
void SheetSummary::Add(const float* samples, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const double x = static_cast<double>(samples[i]) * input_.scale;
    peak_ = std::max(peak_, std::fabs(x));
    sumOfSquares_ += x * x;
  }
  count_ += count;
  if (summing_) {
    Summarise(samples, count);
    return;
  }
  if (static_cast<int64_t>(kept_.size()) + count <= kSheetKeptSamples) {
    kept_.insert(kept_.end(), samples, samples + count);
    return;
  }
  StartSummary();
  Summarise(samples, count);
}

void SheetSummary::StartSummary() {
  // Taken from kept_ and not from count_, which already includes the block being added.
  const int64_t known = static_cast<int64_t>(kept_.size());
  // A width of 1440 columns allows 46080 spans; the span length doubles until the kept samples fit
  // in that many.
  const int64_t waveSpans = static_cast<int64_t>(columns_) * kWaveSpansPerColumn;
  while ((known + waveSpan_ - 1) / waveSpan_ > waveSpans) waveSpan_ *= 2;
  // Both summaries are taken whole now, so that they never reallocate and their size is the bound.
  lowest_.reserve(static_cast<size_t>(waveSpans));
  highest_.reserve(static_cast<size_t>(waveSpans));
  spectrum_ = std::make_unique<StreamingSpectrogram>(MakeFftwTransform, SpectrogramFrameSize(input_.sampleRate),
                                                     input_.sampleRate, columns_ * kSpectrumSpansPerColumn, known);
  scaled_.reserve(static_cast<size_t>(kSummaryChunk));
  summing_ = true;
  Summarise(kept_.data(), known);
  // Swapping with an empty vector gives the memory back, which clear() would not do. It must
  // follow Summarise, which reads these samples.
  std::vector<float>().swap(kept_);
}

// Extends both summaries by count samples that directly follow the summed_ ones already taken in.
// The wave spans hold samples as given, while the spectrogram gets scaled ones.
void SheetSummary::Summarise(const float* samples, int64_t count) {
  const int64_t waveSpans = static_cast<int64_t>(columns_) * kWaveSpansPerColumn;
  for (int64_t done = 0; done < count;) {
    const int64_t n = std::min(kSummaryChunk, count - done);
    const float* block = samples + done;
    for (int64_t i = 0; i < n;) {
      // One merge is enough: samples arrive without gaps, so the index is at most waveSpans, and
      // merging halves it. With 46080 spans of 256 samples, sample 11796480 triggers it and leaves
      // 23040 spans of 512.
      if ((summed_ + i) / waveSpan_ >= waveSpans) MergeWaveSpans();
      const int64_t span = (summed_ + i) / waveSpan_;
      // The span's end, counted from the start of this block. With spans of 256 and summed_ = 300,
      // the first run belongs to span 1 and ends at 512 - 300 = 212.
      const int64_t runEnd = std::min(n, (span + 1) * waveSpan_ - summed_);
      const auto [low, high] = std::minmax_element(block + i, block + runEnd);
      const size_t k = static_cast<size_t>(span);
      // Spans fill in order, so k is either the next new span or one that an earlier block left
      // partly filled.
      if (k == lowest_.size()) {
        lowest_.push_back(*low);
        highest_.push_back(*high);
      } else {
        lowest_[k] = std::min(lowest_[k], *low);
        highest_[k] = std::max(highest_[k], *high);
      }
      i = runEnd;
    }
    scaled_.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) scaled_[i] = block[i] * input_.scale;
    spectrum_->Add(scaled_.data(), n);
    summed_ += n;
    done += n;
  }
}

// Joins neighbouring spans in place. Entry k is written after 2k and 2k + 1 are read, so going
// upwards loses nothing. With an odd count the last span pairs with itself: 5 spans become 3.
void SheetSummary::MergeWaveSpans() {
  const size_t spans = lowest_.size();
  const size_t merged = (spans + 1) / 2;
  for (size_t k = 0; k < merged; ++k) {
    const size_t second = std::min(2 * k + 1, spans - 1);
    lowest_[k] = std::min(lowest_[2 * k], lowest_[second]);
    highest_[k] = std::max(highest_[2 * k], highest_[second]);
  }
  lowest_.resize(merged);
  highest_.resize(merged);
  // Span indices are found by dividing by waveSpan_, so it must double whenever the lists are
  // halved.
  waveSpan_ *= 2;
}

// Counts reserved capacity, not just what is filled. The temporary copy in SpectrogramColumns is
// not included.
size_t SheetSummary::Bytes() const {
  size_t bytes =
      (kept_.capacity() + lowest_.capacity() + highest_.capacity() + scaled_.capacity()) * sizeof(float);
  if (spectrum_ != nullptr) bytes += spectrum_->Bytes();
  return bytes;
}

void SheetSummary::WaveColumns(int columns, std::vector<float>* low, std::vector<float>* high) const {
  low->assign(static_cast<size_t>(columns), 0.0f);
  high->assign(static_cast<size_t>(columns), 0.0f);
  // Until the summary starts, kept_ holds all count_ samples, so the extremes are exact.
  if (!summing_) {
    ColumnExtremes(kept_.data(), count_, columns, low->data(), high->data());
    return;
  }
  for (int c = 0; c < columns; ++c) {
    const int64_t begin = count_ * c / columns;
    // With more columns than samples a column could be empty; it then takes one sample.
    const int64_t end = std::max(begin + 1, count_ * (c + 1) / columns);
    // The spans that start in the column; the one under its start when none does.
    const int64_t spans = static_cast<int64_t>(lowest_.size());
    // Rounds up to the first span starting in the column. With spans of 256, samples 1000 to 1600
    // take spans 4 to 6, while samples 1030 to 1200 contain no start and fall back to span 4.
    const int64_t first = (begin + waveSpan_ - 1) / waveSpan_;
    const int64_t last = std::min(spans, (end + waveSpan_ - 1) / waveSpan_);
    const int64_t from = first < last ? first : std::min(spans - 1, begin / waveSpan_);
    const int64_t to = first < last ? last : from + 1;
    (*low)[c] = *std::min_element(lowest_.begin() + from, lowest_.begin() + to);
    (*high)[c] = *std::max_element(highest_.begin() + from, highest_.begin() + to);
  }
}

Spectrogram SheetSummary::SpectrogramColumns(int columns) {
  if (summing_) return spectrum_->Columns(columns);
  // Uses the same frame size as the streaming spectrogram, so both ways resolve frequencies alike.
  SpectrogramMaker maker(MakeFftwTransform, SpectrogramFrameSize(input_.sampleRate), input_.sampleRate);
  std::vector<float> scaled(kept_.size());
  std::transform(kept_.begin(), kept_.end(), scaled.begin(), [this](float s) { return s * input_.scale; });
  return maker.Make(scaled.data(), static_cast<int64_t>(scaled.size()), columns);
}

SheetSpectrogram SheetSpectrogramOf(SheetSummary& sheet) {
  const SheetOptions& options = sheet.Options();
  const Layout layout = LayoutOf(options, sheet.Input().sampleRate);
  return SpectrogramIn(sheet, layout.spectrum, options.minHz, layout.maxHz);
}

bool DrawSheet(SheetSummary& sheet, const std::string& path, std::string* error) {
  const SheetInput& input = sheet.Input();
  const SheetOptions& options = sheet.Options();
  // Checked before the file is opened, so that refused options leave an existing picture alone.
  const std::string wrong = CheckSheetOptions(options, input.sampleRate);
  if (!wrong.empty()) {
    *error = path + ": " + wrong;
    return false;
  }
  PictureFile file;
  if (!file.Open(path, options.width, options.height, error)) return false;
  cairo_t* cr = file.Cairo();
  const Layout layout = LayoutOf(options, input.sampleRate);
  // The order matters, as later steps paint over earlier ones: the spectrogram is an opaque image,
  // so the frequency lines and marks must follow it.
  SetColour(cr, kSheetBackground);
  cairo_paint(cr);
  DrawTitle(cr, sheet);
  DrawWave(cr, sheet, layout.wave);
  DrawSpectrogram(cr, SpectrogramIn(sheet, layout.spectrum, options.minHz, layout.maxHz), layout.spectrum,
                  options.dbRange);
  DrawFrequencyAxis(cr, layout.spectrum, options.minHz, layout.maxHz);
  DrawTimeAxis(cr, layout, static_cast<double>(sheet.Count()) / input.sampleRate);
  DrawMarks(cr, input, sheet.Count(), layout);
  DrawLegend(cr, layout.spectrum, options.dbRange);
  return file.Finish(error);
}

SheetBox SheetSpectrumBox(const SheetOptions& options, int32_t sampleRate) {
  return LayoutOf(options, sampleRate).spectrum;
}

SheetAxis SheetTimeAxis(const SheetOptions& options, int32_t sampleRate, double seconds) {
  return TimeAxisIn(LayoutOf(options, sampleRate).spectrum, seconds);
}

// Returns the labels as printed, without the octaves whose label was dropped for lack of room.
SheetAxis SheetFrequencyAxis(const SheetOptions& options, int32_t sampleRate) {
  const Layout layout = LayoutOf(options, sampleRate);
  return {OctaveLabels(layout.spectrum, options.minHz, layout.maxHz, false), "Hz"};
}

SheetAxis SheetLevelAxis(const SheetOptions& options, int32_t sampleRate) {
  return {GuideLabels(LayoutOf(options, sampleRate).wave), ""};
}

// Peak and RMS are linear. Peak 1 and RMS 0.5 read "peak 0.0 dBFS" and "RMS -6.0 dBFS"; a peak of
// 0 has no level in dB and reads "silent".
std::string SheetTitle(const std::string& name, int32_t sampleRate, int64_t count, double peak, double rms) {
  const std::string levels = peak > 0.0 ? "peak " + LevelText(peak) + "    RMS " + LevelText(rms) : "silent";
  return name + "    " + std::to_string(sampleRate) + " Hz    " +
         Format("%.2f s", static_cast<double>(count) / sampleRate) + "    " + levels;
}
