// The page in a real browser: it loads clean, a key sounds at its note, a preset changes the sound.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { Cents, OpenPage, PeakDb, Pitch, Serve } from './harness.mjs';

let served, opened;
before(async () => {
  served = await Serve();
  opened = await OpenPage(served.url);
});
after(async () => {
  await opened?.browser.close();
  served?.server.close();
});

const kA4 = 69;  // 440 Hz in the machine's default tuning

test('the page loads with no console error', async () => {
  await opened.page.waitForFunction(() => document.getElementById('status').textContent.startsWith('ready'));
  assert.deepEqual(opened.problems, []);
});

test('the controls show the machine\'s value texts and the factory presets', async () => {
  const shown = await opened.page.evaluate(() => ({
    controls: document.querySelectorAll('#controls input').length,
    presets: document.querySelectorAll('#preset option').length - 1,
    texts: [...document.querySelectorAll('#controls output')].slice(0, 7).map((o) => o.textContent),
  }));
  assert.equal(shown.controls, 11);  // seven sound controls, polyphony, glide, legato, gain
  assert.equal(shown.presets, 18);
  for (const text of shown.texts) assert.notEqual(text, '');
});

test('a key of the computer keyboard sounds at its note', async () => {
  const { page } = opened;
  // KeyY in the upper row: A of the octave above the lower row's C4, so A5.
  await page.keyboard.down('KeyY');
  await page.waitForFunction(() => window.morvenda.Level() > -40, { timeout: 10000 });
  const captured = await page.evaluate(() => window.morvenda.Capture());
  await page.keyboard.up('KeyY');
  const pitch = Pitch(Float32Array.from(captured.samples), captured.rate);
  assert.ok(Math.abs(Cents(pitch, 880)) < 20, `pitch ${pitch} Hz`);
  assert.deepEqual(opened.problems, []);
});

async function RenderNote(page, note, preset) {
  return Float32Array.from(
    await page.evaluate(async (n, p) => {
      const m = window.morvenda;
      if (p) m.ApplyPreset(m.description.presets.find((x) => x.name === p));
      const samples = await m.RenderOffline({ events: [[0.01, 0x90, n, 100]], seconds: 0.5 });
      return Array.from(samples);
    }, note, preset));
}

test('an offline render of a note is at its pitch', async () => {
  const samples = await RenderNote(opened.page, kA4);
  assert.ok(PeakDb(samples) > -30, `peak ${PeakDb(samples)} dB`);
  const pitch = Pitch(samples.subarray(12000, 24000), 48000);
  assert.ok(Math.abs(Cents(pitch, 440)) < 20, `pitch ${pitch} Hz`);
});

test('a preset changes the sound', async () => {
  const { page } = opened;
  const names = await page.evaluate(() => window.morvenda.description.presets.map((p) => p.name));
  const first = await RenderNote(page, kA4, names[0]);
  const other = await RenderNote(page, kA4, names[names.length - 1]);
  assert.ok(first.some((s, i) => s !== other[i]), `${names[0]} and ${names[names.length - 1]} sound alike`);
  assert.deepEqual(opened.problems, []);
});
