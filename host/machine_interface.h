// The binary boundary between a tracker host and a machine library.
// A host compiled elsewhere sees exactly this: the operation table (the C++ virtual table of
// MachineBase, destructor first), the five pointer fields after it, the timing record it owns and
// the description records. Nothing here knows anything musical.
#pragma once

#include <cstddef>
#include <cstdint>

// Host-owned; the machine reads the rate and the tick length afresh at each use.
struct TimingInfo {
  int32_t hostReserved0;   // not read by machines
  int32_t hostReserved1;   // not read by machines
  int32_t sampleRate;      // samples per second
  int32_t samplesPerTick;  // output samples per tracker tick
};

static_assert(sizeof(TimingInfo) == 16);
static_assert(offsetof(TimingInfo, sampleRate) == 8);
static_assert(offsetof(TimingInfo, samplesPerTick) == 12);

// Windows hosts are built with MSVC and call the table as MSVC lays it out: one slot for the
// destructor (the scalar deleting destructor, which `delete` calls with flags 1), where g++'s
// Itanium layout has two. MinGW's g++ builds that table from an explicit Destroy in the
// destructor's place; MSVC itself, and clang for the MSVC ABI, from the destructor.
#if defined(_WIN32) && !defined(_MSC_VER)
#define MACHINE_TABLE_DESTROY 1
#else
#define MACHINE_TABLE_DESTROY 0
#endif

// Every machine object begins with this. The order of the virtual functions is the order of the
// host's operation table and must never change; the unnamed operations keep their default bodies.
// Each operation is called by the host from one thread at a time.
class MachineBase {
 public:
#if MACHINE_TABLE_DESTROY
  // [host] as MSVC's scalar deleting destructor: destroys the machine, and frees it when bit 0 of
  // flags is set (a host's `delete`); returns the object's address. The last call it receives.
  virtual void* Destroy(uint32_t flags) = 0;

 protected:
  // A host frees a machine through Destroy only.
  ~MachineBase() = default;

 public:
#else
  // [host] frees the machine; the last call it receives.
  virtual ~MachineBase() {}
#endif
  // [host set-up] after the timing pointer is set; the stream argument is unused by generators.
  virtual void Setup(void* stream) { (void)stream; }
  // [audio thread] once per tick, after the host wrote the tick's values into the blocks.
  virtual void ApplyTick() {}
  // [audio thread] fills count mono floats; false tells the host the block is silence.
  virtual bool Render(float* samples, int32_t count, int32_t mode) {
    (void)samples, (void)count, (void)mode;
    return false;
  }
  virtual bool Reserved5(float* a, float* b, int32_t c, int32_t d) {
    (void)a, (void)b, (void)c, (void)d;
    return false;
  }
  // [audio thread] the host stopped playing.
  virtual void StopAll() {}
  virtual void Reserved7(void* a) { (void)a; }
  // [host set-up] the attribute values were written; before the first note.
  virtual void ApplyAttributes() {}
  // [host UI] one of the description's commands, numbered from 0.
  virtual void RunCommand(int32_t index) { (void)index; }
  // [host] before the first tick and whenever the number of used tracks changes.
  virtual void SetTrackCount(int32_t count) { (void)count; }
  virtual void Reserved11(int32_t a) { (void)a; }
  virtual bool Reserved12(int32_t a) {
    (void)a;
    return false;
  }
  virtual void Reserved13(int32_t a, int32_t b, int32_t c) { (void)a, (void)b, (void)c; }
  virtual void Reserved14(void* a) { (void)a; }
  // [host UI or audio thread] a display text for a parameter value, or null for none.
  virtual const char* ValueText(int32_t parameter, int32_t value) {
    (void)parameter, (void)value;
    return nullptr;
  }
  virtual void* Reserved16() { return nullptr; }
  virtual bool Reserved17(void* a, void* b, int32_t c) {
    (void)a, (void)b, (void)c;
    return false;
  }
  virtual void Reserved18() {}
  virtual int32_t Reserved19(int32_t a) {
    (void)a;
    return -1;
  }

  uint8_t* globalValues = nullptr;     // set by the machine at construction
  uint8_t* trackValues = nullptr;      // set by the machine at construction
  int32_t* attributeValues = nullptr;  // set by the machine at construction
  TimingInfo* timing = nullptr;        // set by the host after construction
  void* hostData = nullptr;            // the host's; machines never touch it
};

// The records keep the platform's natural layout: these are the offsets a host compiled for the
// same pointer size reads, for 64-bit hosts and for 32-bit ones (Windows x86, WebAssembly).
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "the record layouts are those of 64-bit or 32-bit hosts");
constexpr bool kPointers64 = sizeof(void*) == 8;
static_assert(sizeof(MachineBase) == (kPointers64 ? 48 : 24));
// The host reads the pointer fields at these offsets behind the table pointer. offsetof on a
// class with virtual functions is conditionally supported; g++ and clang support it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(MachineBase, globalValues) == (kPointers64 ? 8 : 4));
static_assert(offsetof(MachineBase, trackValues) == (kPointers64 ? 16 : 8));
static_assert(offsetof(MachineBase, attributeValues) == (kPointers64 ? 24 : 12));
static_assert(offsetof(MachineBase, timing) == (kPointers64 ? 32 : 16));
static_assert(offsetof(MachineBase, hostData) == (kPointers64 ? 40 : 20));
#pragma GCC diagnostic pop

// Slot of each operation in the host's table, the unnamed ones included. The destructor takes two
// slots with g++'s Itanium C++ ABI (complete and deleting), so every later operation sits one
// further on than its place in the declaration order above; on Windows it takes one with MSVC's
// (the scalar deleting destructor, Destroy), and every operation sits at its place. A test calls
// the built library through these slots, so that a reordered declaration fails.
#if defined(_WIN32)
constexpr int kDestructorSlots = 1;
#else
constexpr int kDestructorSlots = 2;
#endif

enum MachineSlot : int {
  kSlotDestructorDeleting = kDestructorSlots - 1,  // the one a host's `delete` calls
  kSlotSetup = kDestructorSlots,
  kSlotApplyTick,
  kSlotRender,
  kSlotReserved5,
  kSlotStopAll,
  kSlotReserved7,
  kSlotApplyAttributes,
  kSlotRunCommand,
  kSlotSetTrackCount,
  kSlotReserved11,
  kSlotReserved12,
  kSlotReserved13,
  kSlotReserved14,
  kSlotValueText,
  kSlotReserved16,
  kSlotReserved17,
  kSlotReserved18,
  kSlotReserved19,
  kSlotCount,
};
static_assert(kSlotSetup == (kDestructorSlots == 2 ? 2 : 1));
static_assert(kSlotValueText == (kDestructorSlots == 2 ? 15 : 14));
static_assert(kSlotCount == (kDestructorSlots == 2 ? 20 : 19));

// What every host and machine of this interface agree on beyond the records.
constexpr uint8_t kNoteOff = 255;  // a note parameter's byte for the tracker's note-off key
// A Render result of false (silence) promises that the call's last kSilenceTail samples lie within
// ±kSilenceLevel; a host may then skip them.
constexpr int kSilenceTail = 32;
constexpr float kSilenceLevel = 0.00001f;
constexpr int kValueTextSize = 20;  // the buffer a host reads a value text from, terminator included

// Description records, with the platform's natural alignment.
enum ParameterKind : int32_t { kParameterNote = 0, kParameterByte = 2 };
enum MachineType : int32_t { kMachineGenerator = 1 };
constexpr int32_t kInterfaceVersion = 15;

struct ParameterInfo {
  int32_t kind;
  const char* name;
  const char* description;
  int32_t minimum;
  int32_t maximum;
  int32_t noValue;
  int32_t flags;
  int32_t defaultValue;
};

static_assert(sizeof(ParameterInfo) == (kPointers64 ? 48 : 32));
static_assert(offsetof(ParameterInfo, kind) == 0);
static_assert(offsetof(ParameterInfo, name) == (kPointers64 ? 8 : 4));
static_assert(offsetof(ParameterInfo, description) == (kPointers64 ? 16 : 8));
static_assert(offsetof(ParameterInfo, minimum) == (kPointers64 ? 24 : 12));
static_assert(offsetof(ParameterInfo, maximum) == (kPointers64 ? 28 : 16));
static_assert(offsetof(ParameterInfo, noValue) == (kPointers64 ? 32 : 20));
static_assert(offsetof(ParameterInfo, flags) == (kPointers64 ? 36 : 24));
static_assert(offsetof(ParameterInfo, defaultValue) == (kPointers64 ? 40 : 28));

struct AttributeInfo {
  const char* name;
  int32_t minimum;
  int32_t maximum;
  int32_t defaultValue;
};

static_assert(sizeof(AttributeInfo) == (kPointers64 ? 24 : 16));
static_assert(offsetof(AttributeInfo, name) == 0);
static_assert(offsetof(AttributeInfo, minimum) == (kPointers64 ? 8 : 4));
static_assert(offsetof(AttributeInfo, maximum) == (kPointers64 ? 12 : 8));
static_assert(offsetof(AttributeInfo, defaultValue) == (kPointers64 ? 16 : 12));

struct MachineInfo {
  int32_t type;
  int32_t version;
  int32_t flags;
  int32_t minTracks;
  int32_t maxTracks;
  int32_t globalParameterCount;
  int32_t trackParameterCount;
  const ParameterInfo* const* parameters;
  int32_t attributeCount;
  const AttributeInfo* const* attributes;
  const char* name;
  const char* shortName;
  const char* author;
  const char* commands;
  const void* lastPointer;
};

static_assert(sizeof(MachineInfo) == (kPointers64 ? 96 : 60));
static_assert(offsetof(MachineInfo, type) == 0);
static_assert(offsetof(MachineInfo, version) == 4);
static_assert(offsetof(MachineInfo, flags) == 8);
static_assert(offsetof(MachineInfo, minTracks) == 12);
static_assert(offsetof(MachineInfo, maxTracks) == 16);
static_assert(offsetof(MachineInfo, globalParameterCount) == 20);
static_assert(offsetof(MachineInfo, trackParameterCount) == 24);
static_assert(offsetof(MachineInfo, parameters) == (kPointers64 ? 32 : 28));
static_assert(offsetof(MachineInfo, attributeCount) == (kPointers64 ? 40 : 32));
static_assert(offsetof(MachineInfo, attributes) == (kPointers64 ? 48 : 36));
static_assert(offsetof(MachineInfo, name) == (kPointers64 ? 56 : 40));
static_assert(offsetof(MachineInfo, shortName) == (kPointers64 ? 64 : 44));
static_assert(offsetof(MachineInfo, author) == (kPointers64 ? 72 : 48));
static_assert(offsetof(MachineInfo, commands) == (kPointers64 ? 80 : 52));
static_assert(offsetof(MachineInfo, lastPointer) == (kPointers64 ? 88 : 56));

// The two entry points a machine library exports by name, with C linkage.
extern "C" {
typedef const MachineInfo* (*GetInfoFunction)();
typedef MachineBase* (*CreateMachineFunction)();
}
constexpr const char* kGetInfoSymbol = "GetInfo";
constexpr const char* kCreateMachineSymbol = "CreateMachine";
