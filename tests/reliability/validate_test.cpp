// tickhost validate against machine libraries with one fault each (broken_machine.cpp built once
// per fault): every fault fails the check it belongs to, and the run ends. The run is in this
// process through RunValidation, whose settings are the test's handles: a time limit of a second
// for the machine that hangs, and a fork that fails.
#include "tickhost/validate/validate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Report {
  int exitCode;
  std::string text;
};

Report Validate(const char* machine, const ValidationSettings& settings = {}) {
  std::FILE* out = std::tmpfile();
  Report report{RunValidation(machine, out, settings), ""};
  std::rewind(out);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), out)) > 0;) report.text.append(buffer, n);
  std::fclose(out);
  return report;
}

// Each pattern is a line's start, optionally followed by "..." and a later part of the same line.
void ExpectLines(const Report& report, std::initializer_list<const char*> patterns) {
  const std::string text = "\n" + report.text;
  for (const char* pattern : patterns) {
    const char* gap = std::strstr(pattern, "...");
    std::string start = "\n";
    start.append(pattern, gap != nullptr ? gap - pattern : std::strlen(pattern));
    const char* later = gap != nullptr ? gap + 3 : "";
    bool found = false;
    for (size_t at = text.find(start); at != std::string::npos && !found; at = text.find(start, at + 1)) {
      found = text.substr(at, text.find('\n', at + 1) - at).find(later) != std::string::npos;
    }
    EXPECT_TRUE(found) << "no line like \"" << pattern << "\" in\n" << report.text;
  }
}

struct FaultCase {
  const char* name;
  const char* library;
  std::initializer_list<const char*> expected;
};

TEST(Validate, FailsEachFaultInItsCheck) {
  const FaultCase cases[] = {
      {"loud samples before the final block of a silent call",
       BROKEN_LOUD_SILENCE,
       {"FAIL rates: 32000 Hz... -- block size 2027: sound in the last 32 samples of a Render reporting silence",
        "FAIL events: delays and other bytes beyond their range as notes start -- tick 0: sound in the last 32 "
        "samples"}},
      {"NaN only after a byte above its maximum",
       BROKEN_OUT_OF_RANGE_BYTE,
       {"ok   values: random values in every parameter each tick",
        "FAIL values: out-of-range bytes in every parameter each tick -- not finite",
        "FAIL values: extreme values in every parameter each tick -- not finite"}},
      {"no-value code at the range's maximum",
       BROKEN_NO_VALUE_AT_MAXIMUM,
       {"FAIL load: description: ranges, no-value codes and defaults sane -- parameter 0: no-value code inside"}},
      {"no-value code at the range's minimum",
       BROKEN_NO_VALUE_AT_MINIMUM,
       {"FAIL load: description: ranges, no-value codes and defaults sane -- parameter 1: no-value code inside"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Report report = Validate(c.library);
    EXPECT_EQ(report.exitCode, 1);
    ExpectLines(report, c.expected);
  }
}

TEST(Validate, KillsAGroupThatOutlivesItsTimeLimit) {
  ValidationSettings settings;
  settings.secondsPerGroup = 1;
  const Report report = Validate(BROKEN_HANG, settings);
  EXPECT_EQ(report.exitCode, 1);
  ExpectLines(report, {"ok   load: loads with RTLD_NOW and has both entry points",
                       "FAIL lifecycle: 100 instances created, played and destroyed -- timed out (no result "
                       "within 1 s)",
                       "FAIL determinism: two instances at one rate give bit-identical output -- timed out"});
}

// A machine whose every Setup sets the rate of all its instances is deterministic at one rate:
// the validator warns of it, and passes it.
TEST(Validate, WarnsOfAProcessWideRateAndPassesTheMachine) {
  const Report report = Validate(BROKEN_PROCESS_WIDE_RATE);
  EXPECT_EQ(report.exitCode, 0);
  ExpectLines(report, {"ok   determinism: two instances at one rate give bit-identical output",
                       "warn determinism: another instance at another rate changes this one's pitch "
                       "(process-wide rate state) -- an instance set up at 96000 Hz changed what one at "
                       "44100 Hz plays (first difference at sample ...): the rate is kept for the whole "
                       "process. That matters in a host that runs instances at different rates",
                       "33 passed, 0 failed (1 passed with a warning)"});
}

int forkCalls = 0;

// Fails the fourth group's fork (values) as a system out of processes does.
pid_t ForkFailingFourth() {
  if (++forkCalls == 4) {
    errno = EAGAIN;
    return -1;
  }
  return fork();
}

TEST(Validate, ReportsAGroupWhoseProcessCouldNotStart) {
  ValidationSettings settings;
  settings.startChild = ForkFailingFourth;
  const Report report = Validate(MORVENDA_MACHINE_PATH, settings);
  EXPECT_EQ(report.exitCode, 1);
  ExpectLines(report,
              {"FAIL values: random values in every parameter each tick -- could not start the group's "
               "process: Resource temporarily unavailable",
               "FAIL values: value texts null or terminated for any parameter and value -- could not start",
               "ok   rates: 768000 Hz", "ok   events: delays and other bytes beyond their range as notes start",
               "ok   determinism: two instances at one rate give bit-identical output", "29 passed, 4 failed"});
}

}  // namespace
