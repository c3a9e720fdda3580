// The page's audio worklet, run in node without a browser, renders the same bits as the native
// machine: tickhost render of the same notes as a MIDI file. The worklet's output is the machine's
// one look-ahead block later.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LoadProcessor, site, tickhost } from './harness.mjs';

const kRate = 48000;
const kQuantum = 128;  // the Web Audio render quantum
// At the file's default tempo (120 quarters a minute) and 480 ticks a quarter, a tick is 50 frames
// at 48000 Hz: every event falls on a whole frame, the same for both.
const kFramesPerTick = 50;
const kDivision = 480;

// Ticks and messages: notes that overlap, a legato pedal, a bend, a sustain pedal, a controller,
// and events inside a machine block as well as on its edges.
const kEvents = [
  [0, [0xc0, 0]],
  [0, [0x90, 60, 100]],
  [7, [0x90, 64, 90]],
  [64, [0xe0, 0x00, 0x50]],
  [96, [0x80, 60, 0]],
  [100, [0xb0, 64, 127]],
  [131, [0x90, 67, 80]],
  [200, [0x80, 64, 0]],
  [233, [0xb0, 74, 30]],
  [300, [0x80, 67, 0]],
  [301, [0xb0, 64, 0]],
  [320, [0x90, 72, 127]],
  [400, [0x80, 72, 0]],
];
const kEndTick = 800;

function VariableLength(n) {
  const bytes = [n & 0x7f];
  for (n >>= 7; n > 0; n >>= 7) bytes.unshift(0x80 | (n & 0x7f));
  return bytes;
}

function MidiFile() {
  const track = [];
  let last = 0;
  for (const [tick, message] of [...kEvents, [kEndTick, [0xff, 0x2f, 0x00]]]) {
    track.push(...VariableLength(tick - last), ...message);
    last = tick;
  }
  const length = [24, 16, 8, 0].map((s) => (track.length >> s) & 0xff);
  return Uint8Array.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, kDivision >> 8, kDivision & 0xff,
    0x4d, 0x54, 0x72, 0x6b, ...length, ...track]);
}

test('the worklet renders the native machine\'s samples', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'morvenda-web-'));
  try {
    writeFileSync(join(folder, 'notes.mid'), MidiFile());
    execFileSync(tickhost, ['render', join(folder, 'notes.mid'), '-o', join(folder, 'notes.raw'), '--rate', `${kRate}`],
      { stdio: 'pipe' });
    const raw = readFileSync(join(folder, 'notes.raw'));
    const native = new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);

    const Processor = await LoadProcessor(kRate);
    const wasm = readFileSync(join(site, 'morvenda.wasm'));
    const events = kEvents.map(([tick, data]) => ({ type: 'midi', time: (tick * kFramesPerTick) / kRate, data }));
    const processor = new Processor({ processorOptions: { wasm, events } });
    const lookahead = 32;
    const compared = kEndTick * kFramesPerTick;  // to the end of the file, before tickhost's stop
    const web = new Float32Array(Math.ceil((compared + lookahead) / kQuantum) * kQuantum);
    for (let at = 0; at < web.length; at += kQuantum) {
      globalThis.currentFrame = at;
      processor.process([], [[web.subarray(at, at + kQuantum)]]);
    }
    assert.ok(native.length >= compared, `tickhost rendered ${native.length} frames`);
    const a = new Uint32Array(native.buffer.slice(native.byteOffset, native.byteOffset + compared * 4));
    const b = new Uint32Array(web.buffer.slice(lookahead * 4, (lookahead + compared) * 4));
    const first = a.findIndex((bits, i) => bits !== b[i]);
    assert.equal(first, -1, `first differing frame ${first}: native ${native[first]}, web ${web[first + lookahead]}`);
    assert.ok(native.some((s) => Math.abs(s) > 0.01), 'the notes are silent');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
