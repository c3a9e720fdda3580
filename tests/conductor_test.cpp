// The conductor's lanes, of a song and of a MIDI file alike: a render over a lane counts the
// performance and its tail, and a lane skipped silently to a place goes on there as the render does.
#include "conductor/conductor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/hosted_machine.h"
#include "tests/play_songs.h"

namespace {

constexpr int32_t kRate = 48000;

// A song of 24 rows on its lane.
struct SongLaneKind {
  using LaneType = SongLane;
  std::unique_ptr<PlayScript> script = TestScript(TestSongText(0x00, "C-5", 24), kRate);
  bool Init(SongLane& lane, std::string* error) const {
    return lane.Init(BuiltMachineLibrary(), script.get(), PlaySettings{}, error);
  }
  // A song's ticks are rendered whole before the stop.
  static constexpr int64_t kPastTheStop = 0;
};

// The test MIDI file of key 60 on its lane.
struct MidiLaneKind {
  using LaneType = MidiLane;
  std::unique_ptr<MidiScript> script = TestMidiScript(60, kRate);
  bool Init(MidiLane& lane, std::string* error) const {
    return lane.Init(BuiltMachineLibrary(), script.get(), error);
  }
  // The run the stop falls in is played to its end before the tail.
  static constexpr int64_t kPastTheStop = kMachineBlock;
};

template <class Kind>
class LaneOfEither : public testing::Test {
 protected:
  // The lane's render to the end of its tail, the machine's samples.
  std::vector<float> RenderFrom(typename Kind::LaneType& lane, RenderOutcome* outcome = nullptr) {
    std::vector<float> samples;
    const RenderOutcome done = Render(lane, [&samples](const float* block, int count) {
      samples.insert(samples.end(), block, block + count);
      return true;
    });
    EXPECT_TRUE(done.ok);
    if (outcome != nullptr) *outcome = done;
    return samples;
  }
  void SetUpLane(typename Kind::LaneType& lane) {
    std::string error;
    ASSERT_TRUE(kind_.Init(lane, &error)) << error;
  }
  Kind kind_;
};

using Kinds = testing::Types<SongLaneKind, MidiLaneKind>;
TYPED_TEST_SUITE(LaneOfEither, Kinds, KindName<SongLaneKind>);

TYPED_TEST(LaneOfEither, RenderCountsThePerformanceAndItsTail) {
  typename TypeParam::LaneType lane;
  ASSERT_NO_FATAL_FAILURE(this->SetUpLane(lane));
  RenderOutcome outcome;
  const std::vector<float> samples = this->RenderFrom(lane, &outcome);
  EXPECT_EQ(outcome.songSamples + outcome.tailSamples, static_cast<int64_t>(samples.size()));
  EXPECT_GE(outcome.songSamples, lane.Length());
  EXPECT_LE(outcome.songSamples, lane.Length() + TypeParam::kPastTheStop);
  EXPECT_GT(outcome.tailSamples, 0);
  EXPECT_FALSE(outcome.tailCut);  // the release dies away long before 30 s
  EXPECT_TRUE(lane.Done());
  EXPECT_EQ(lane.Next(std::vector<float>(kLaneBlockMax).data()), 0);
}

TYPED_TEST(LaneOfEither, SkipsToAPlaceAndGoesOnAsTheRenderDoes) {
  typename TypeParam::LaneType whole;
  ASSERT_NO_FATAL_FAILURE(this->SetUpLane(whole));
  const std::vector<float> rendered = this->RenderFrom(whole);
  const int64_t length = whole.Length();
  for (const int64_t place : {int64_t{0}, int64_t{1000}, length / 2, length}) {
    SCOPED_TRACE(place);
    typename TypeParam::LaneType lane;
    ASSERT_NO_FATAL_FAILURE(this->SetUpLane(lane));
    lane.SkipTo(place);
    // The block the place falls in is played whole.
    const int64_t from = lane.Place();
    EXPECT_GE(from, place);
    EXPECT_LT(from, place + kLaneBlockMax);
    const std::vector<float> rest = this->RenderFrom(lane);
    ASSERT_EQ(rest.size(), rendered.size() - static_cast<size_t>(from));
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), rendered.begin() + from));
  }
}

}  // namespace
