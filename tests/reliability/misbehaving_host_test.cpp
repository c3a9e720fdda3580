// A host that breaks the rules gets bounded, defined behaviour: out-of-range tuning attributes,
// which the machine takes as they come, still give finite, bounded audio without undefined
// arithmetic (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "hostkit/song_player.h"
#include "machine/output_bound.h"
#include "tests/hosted_machine.h"

namespace {

TEST(MisbehavingHost, TuningFarOutsideItsRangeStaysBounded) {
  // Far above, the pitch overflows to infinity and a glide between infinities is NaN; far below, it
  // underflows to 0 Hz.
  const int32_t attributes[] = {INT32_MIN, -1000000, -1, 24001, 1000000, INT32_MAX};
  MachineLibrary& library = BuiltMachineLibrary();
  std::vector<float> out(kLargestBlock);
  const RenderChecks checks{OutputBound(false), true};
  for (int32_t attribute : attributes) {
    SCOPED_TRACE(testing::Message() << "attribute " << attribute);
    DrivenMachine m(library.getInfo, library.createMachine, 44100, 1102, 4);
    for (int k = 0; k < m.Info().attributeCount; ++k) {
      m.Machine()->attributeValues[k] = attribute;
    }
    m.Machine()->ApplyAttributes();
    // A note, a note gliding to another, a glide alone, on a low and a high note.
    m.SetValue(kNote, 0, 0x11);
    m.SetValue(kNote, 1, 0x9C);
    m.SetValue(kBend, 1, 0x15);
    m.SetValue(kBend, 2, 0x9C);
    m.SetValue(kNote, 3, 0x45);
    m.SetValue(kBend, 3, 0x45);
    m.ApplyTick();
    RenderFault fault;
    for (int block = 0; block < 8; ++block) {
      ASSERT_TRUE(CheckRender(out.data(), 2027, m.Render(out.data(), 2027), checks, fault))
          << fault.what << " at sample " << fault.sample;
    }
  }
}

}  // namespace

namespace {

TEST(MisbehavingHost, ConstantVoiceOutputFadesWithoutSubnormals) {
  // Shape 0, below its range, reads one table element whatever the phase; held at full level the
  // voices' sum is a constant, which the DC blocker takes geometrically towards zero for as long
  // as the note sounds.
  MachineLibrary& library = BuiltMachineLibrary();
  std::vector<float> out(kLargestBlock);
  const RenderChecks checks{OutputBound(false), true};
  for (int32_t rate : {8000, 44100, 192000}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    DrivenMachine m(library.getInfo, library.createMachine, rate, rate / 40, 1);
    m.SetValue(kShape, 0, 0);
    m.SetValue(kDecay, 0, 128);
    m.SetValue(kNote, 0, 0x41);
    m.ApplyTick();
    RenderFault fault;
    // Long enough for the blocker's pole 1 - 190/rate to take full scale below the smallest normal.
    const long samples = 100L * rate / 190 + rate;
    for (long done = 0; done < samples; done += 1000) {
      ASSERT_TRUE(CheckRender(out.data(), 1000, m.Render(out.data(), 1000), checks, fault))
          << fault.what << ": " << fault.value << " at sample " << done + fault.sample;
    }
  }
}

}  // namespace
