// Web MIDI's time stamps: a message's time on performance.now()'s clock becomes a time on the audio
// context's clock through its output time stamp, and the worklet applies a message whose time has
// passed at the start of its next block. No MIDI device is needed: the mapping is a pure function,
// and the worklet runs in node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { LoadProcessor, site } from './harness.mjs';

const { MidiContextTime, MidiLead } = await import(new URL('midi_input.js', `file://${site}`).href);

const kRate = 48000;
const kQuantum = 128;
// The context heard its time 2.0 s at 10 s on the performance clock, and has rendered to 2.05 s.
const kStamp = { contextTime: 2.0, performanceTime: 10000 };
const kNow = 2.05;
const kLead = 0.06;

test('a message\'s time stamp maps to the context\'s clock, one lead later', () => {
  const cases = [
    // timeStamp (ms), stamp, the context time it is due at
    { what: 'at the stamp', at: 10000, stamp: kStamp, due: 2.06 },
    { what: '10 ms before it', at: 9990, stamp: kStamp, due: 2.05 },
    { what: '30 ms after it', at: 10030, stamp: kStamp, due: 2.09 },
    { what: 'long past: before the block being rendered', at: 9000, stamp: kStamp, due: 1.06 },
    { what: 'far ahead: held at now + lead', at: 20000, stamp: kStamp, due: kNow + kLead },
    { what: 'no time stamp', at: undefined, stamp: kStamp, due: kNow },
    { what: 'a stamp before the context ran', at: 10000, stamp: { contextTime: 0, performanceTime: 0 }, due: kNow },
    { what: 'a stamp that is not a number', at: 10000, stamp: { contextTime: NaN, performanceTime: 10000 }, due: kNow },
  ];
  for (const c of cases) {
    const due = MidiContextTime(c.at, c.stamp, kNow, kLead);
    assert.ok(Math.abs(due - c.due) < 1e-9, `${c.what}: due at ${due}, not ${c.due}`);
  }
});

test('two messages keep the time between them, to the frame', () => {
  const first = Math.round(MidiContextTime(10000, kStamp, kNow, kLead) * kRate);
  const second = Math.round(MidiContextTime(10012.5, kStamp, kNow, kLead) * kRate);
  assert.equal(second - first, 600);  // 12.5 ms at 48000 Hz
});

test('the lead is the context\'s latency and one block', () => {
  const lead = MidiLead({ baseLatency: 0.01, outputLatency: 0.02, sampleRate: kRate });
  assert.ok(Math.abs(lead - (0.03 + kQuantum / kRate)) < 1e-12, `lead ${lead}`);
  // A browser without the estimates.
  assert.equal(MidiLead({ sampleRate: kRate }), kQuantum / kRate);
});

// Ten silent blocks, then a note received at the eleventh due at frame `due`: the blocks from there.
function RenderFrom(Processor, wasm, due) {
  const processor = new Processor({ processorOptions: { wasm } });
  const block = new Float32Array(kQuantum);
  const start = 10 * kQuantum;
  for (let at = 0; at < start; at += kQuantum) {
    globalThis.currentFrame = at;
    processor.process([], [[block]]);
  }
  processor.Receive({ type: 'midi', time: due / kRate, data: [0x90, 69, 100] });
  const out = new Float32Array(8 * kQuantum);
  for (let at = 0; at < out.length; at += kQuantum) {
    globalThis.currentFrame = start + at;
    processor.process([], [[out.subarray(at, at + kQuantum)]]);
  }
  return out;
}

test('a message whose time has passed sounds from the next block\'s start', async () => {
  const Processor = await LoadProcessor(kRate);
  const wasm = readFileSync(join(site, 'morvenda.wasm'));
  const start = 10 * kQuantum;
  const atStart = RenderFrom(Processor, wasm, start);
  assert.ok(atStart.some((s) => Math.abs(s) > 0.01), 'the note is silent');
  assert.deepEqual(RenderFrom(Processor, wasm, start - 700), atStart);
  // One due inside the block sounds later by its offset.
  const inside = RenderFrom(Processor, wasm, start + 40);
  assert.notDeepEqual(inside, atStart);
  assert.deepEqual(inside.subarray(40), atStart.subarray(0, atStart.length - 40));
});
