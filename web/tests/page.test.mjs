// The page in a real browser: it loads clean, a key sounds at its note, a preset changes the sound.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Cents, OpenPage, PeakDb, Pitch, Serve, tickhost } from './harness.mjs';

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

test('a key of the on-screen keyboard sounds at its note', async () => {
  const { page } = opened;
  await page.waitForFunction(() => window.morvenda.Level() < -60, { timeout: 10000 });
  const key = await page.$(`#keyboard [data-note="${kA4}"]`);
  await key.scrollIntoView();
  const box = await key.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.8);
  await page.mouse.down();
  await page.waitForFunction(() => window.morvenda.Level() > -40, { timeout: 10000 });
  const captured = await page.evaluate(() => window.morvenda.Capture());
  await page.mouse.up();
  const pitch = Pitch(Float32Array.from(captured.samples), captured.rate);
  assert.ok(Math.abs(Cents(pitch, 440)) < 20, `pitch ${pitch} Hz`);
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

// A scale that raises A by a semitone (degree 9 at 1000 cents), the rest equal-tempered.
const kRaisedA = '! raised-a.scl\nA a semitone up\n 12\n!\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n' +
  '1000.0\n1050.0\n1100.0\n2/1\n';
const kBroken = 'broken\n12\n100.0\nnot a pitch\n';

async function ChooseScala(page, name, text) {
  const folder = mkdtempSync(join(tmpdir(), 'morvenda-scala-'));
  try {
    writeFileSync(join(folder, name), text);
    await (await page.$('#scala')).uploadFile(join(folder, name));
    await page.waitForFunction((n) => document.getElementById('tuning-name').textContent.includes(n) ||
      document.getElementById('tuning-errors').textContent !== '', {}, name);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test('a chosen scale retunes', async () => {
  const { page } = opened;
  await ChooseScala(page, 'raised-a.scl', kRaisedA);
  const pitch = Pitch((await RenderNote(page, kA4)).subarray(12000, 24000), 48000);
  assert.ok(Math.abs(Cents(pitch, 440 * 2 ** (1 / 12))) < 20, `pitch ${pitch} Hz`);
  await page.click('#equal');
  const equal = Pitch((await RenderNote(page, kA4)).subarray(12000, 24000), 48000);
  assert.ok(Math.abs(Cents(equal, 440)) < 20, `pitch ${equal} Hz after equal temperament`);
  assert.deepEqual(opened.problems, []);
});

test('a broken scale shows its error where it is', async () => {
  const { page } = opened;
  await ChooseScala(page, 'broken.scl', kBroken);
  const errors = await page.$eval('#tuning-errors', (e) => e.textContent);
  assert.match(errors, /^broken\.scl:4: /);
  assert.equal(await page.$eval('#tuning-name', (e) => e.textContent), 'equal temperament');
});

// tickhost render's samples of a file, as the bytes of 32-bit floats.
function TickhostRender(path, rate) {
  const folder = mkdtempSync(join(tmpdir(), 'morvenda-render-'));
  try {
    execFileSync(tickhost, ['render', path, '-o', join(folder, 'out.raw'), '--rate', `${rate}`, '-q'], { stdio: 'pipe' });
    return readFileSync(join(folder, 'out.raw'));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const kDemo = new URL('../../examples/demo.song', import.meta.url).pathname;

for (const rate of [48000, 44100]) {
  test(`the demo song's render at ${rate} Hz equals tickhost's, sample for sample`, async () => {
    const { page } = opened;
    await page.select('#song-rate', `${rate}`);
    await (await page.$('#song')).uploadFile(kDemo);
    await page.waitForFunction((r) => window.morvenda.lastRender?.rate === r, { timeout: 60000 }, rate);
    const base64 = await page.evaluate(async () => {
      const bytes = new Uint8Array(window.morvenda.lastRender.samples.buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
    const web = Buffer.from(base64, 'base64');
    const native = TickhostRender(kDemo, rate);
    assert.equal(web.length, native.length);
    assert.ok(web.equals(native), 'the samples differ');
    assert.equal(await page.$eval('#song-errors', (e) => e.textContent), '');
  });
}

test('a broken song shows its errors as tickhost prints them', async () => {
  const { page } = opened;
  const folder = mkdtempSync(join(tmpdir(), 'morvenda-song-'));
  try {
    const path = join(folder, 'broken.song');
    writeFileSync(path, 'not a song\n');
    await (await page.$('#song')).uploadFile(path);
    await page.waitForFunction(() => document.getElementById('song-errors').textContent !== '', { timeout: 10000 });
    const shown = await page.$eval('#song-errors', (e) => e.textContent);
    let printed = '';
    try {
      execFileSync(tickhost, ['render', path, '-o', join(folder, 'out.raw')], { stdio: 'pipe' });
    } catch (e) {
      printed = e.stderr.toString();
    }
    // tickhost names the file by its path and ends with a count; the page names it by its name.
    const lines = printed.split('\n').filter((l) => l.startsWith(path)).map((l) => l.replace(path, 'broken.song'));
    assert.ok(lines.length > 0, printed);
    assert.equal(shown, lines.map((l) => `${l}\n`).join(''));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
