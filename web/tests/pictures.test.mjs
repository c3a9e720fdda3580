// The page's pictures in a real browser: the wavetable cycle follows the sound's controls, and a
// song's render shows its waveform and its spectrogram, with a held note's energy on its row.
// The last test keeps a screenshot of the page (MORVENDA_WEB_SCREENSHOT, else web-page.png beside
// the site's folder), which docs/web-page.png is taken from.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Cents, OpenPage, Serve, site } from './harness.mjs';

let served, opened;
before(async () => {
  served = await Serve();
  opened = await OpenPage(served.url);
});
after(async () => {
  await opened?.browser.close();
  served?.server.close();
});

// A canvas's pixels as a data URL, and how many colours it holds.
const Look = (page, id) => page.$eval(`#${id}`, (canvas) => {
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const colours = new Set(new Uint32Array(data.buffer));
  return { url: canvas.toDataURL(), colours: colours.size };
});

async function SetSlider(page, symbol, value) {
  await page.$eval(`#control-${symbol}`, (input, v) => {
    input.value = v;
    input.dispatchEvent(new Event('input'));
  }, value);
}

async function WaitForRedraw(page, id, before) {
  await page.waitForFunction((i, b) => document.getElementById(i).toDataURL() !== b, { timeout: 10000 }, id, before);
}

test('the wavetable cycle is drawn, and redrawn when Waveform changes or a preset is chosen', async () => {
  const { page } = opened;
  const first = await Look(page, 'wave-cycle');
  assert.ok(first.colours > 10, `${first.colours} colours`);
  await SetSlider(page, 'waveform', 100);
  await WaitForRedraw(page, 'wave-cycle', first.url);
  const changed = await Look(page, 'wave-cycle');
  await SetSlider(page, 'waveform', 0);
  await WaitForRedraw(page, 'wave-cycle', changed.url);
  assert.equal((await Look(page, 'wave-cycle')).url, first.url, 'the same Waveform draws the same cycle');
  const preset = await page.evaluate(() => {
    const m = window.morvenda;
    const p = m.description.presets.find((x) => x.values.slice(0, 4).some((v, i) => v !== m.values[i]));
    document.getElementById('preset').value = p.name;
    document.getElementById('preset').dispatchEvent(new Event('change'));
    return p.name;
  });
  await WaitForRedraw(page, 'wave-cycle', first.url).catch(() => assert.fail(`preset ${preset} drew no other cycle`));
  assert.deepEqual(opened.problems, []);
});

async function UploadSong(page, path) {
  await page.$eval('#render-picture', (e) => (e.hidden = true));
  await (await page.$('#song')).uploadFile(path);
  await page.waitForFunction(() => !document.getElementById('render-picture').hidden ||
    document.getElementById('song-errors').textContent !== '', { timeout: 60000 });
  assert.equal(await page.$eval('#song-errors', (e) => e.textContent), '');
}

const kDemo = new URL('../../examples/demo.song', import.meta.url).pathname;

test('the demo song\'s render shows its waveform and spectrogram', async () => {
  const { page } = opened;
  await page.select('#song-rate', '48000');
  await UploadSong(page, kDemo);
  const wave = await Look(page, 'render-wave');
  const spectrum = await Look(page, 'render-spectrum');
  // The wave's panel, the wave and its guides; the spectrogram's 32 level colours and its labels.
  assert.ok(wave.colours >= 3, `the waveform has ${wave.colours} colours`);
  assert.ok(spectrum.colours >= 20, `the spectrogram has ${spectrum.colours} colours`);
  assert.deepEqual(opened.problems, []);
});

// A-6 (440 Hz at the machine's tuning) held on a plain sawtooth, whose loudest harmonic is the
// first.
const kHeld = 'tickhost-song 1\ntempo 120 4\ntracks 1\npattern held 16\n' +
  '00 00 80 20 00 80 20 | A-6 80 00 ... ..\norder held\n';

test('a held note\'s render shows its energy on its pitch\'s row', async () => {
  const { page } = opened;
  const folder = mkdtempSync(join(tmpdir(), 'morvenda-held-'));
  try {
    writeFileSync(join(folder, 'held.song'), kHeld);
    await UploadSong(page, join(folder, 'held.song'));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  // The brightest run of rows in the middle half of the columns (the note holds there), by the
  // sum of each pixel's channels: the colour scale brightens with the level.
  const found = await page.evaluate(async () => {
    const { RowHz } = await import('./pictures.js');
    const canvas = document.getElementById('render-spectrum');
    const { width, height } = canvas;
    const { data } = canvas.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, width, height);
    const light = [];
    for (let row = 0; row < height; ++row) {
      let sum = 0;
      for (let c = Math.floor(width / 4); c < Math.floor((3 * width) / 4); ++c) {
        const at = 4 * (row * width + c);
        sum += data[at] + data[at + 1] + data[at + 2];
      }
      light.push(sum);
    }
    const best = Math.max(...light);
    const first = light.indexOf(best);
    let last = first;
    while (light[last + 1] === best) ++last;
    return { hz: RowHz(canvas, (first + last) / 2), rows: last - first + 1 };
  });
  assert.ok(Math.abs(Cents(found.hz, 440)) < 50, `the brightest rows (${found.rows}) are at ${found.hz} Hz`);
});

test('the module refuses a picture it cannot draw, and draws no samples as silence', async () => {
  const answers = await opened.page.evaluate(async () => {
    const { Instantiate } = await import('./engine.js');
    const x = Instantiate(await WebAssembly.compile(await (await fetch('morvenda.wasm')).arrayBuffer()), 48000).x;
    const drawn = (count, rate, columns, rows) => (x.web_picture_samples(count), x.web_picture(rate, columns, rows));
    const refused = [[0, 48000, 0, 10], [0, 48000, 10, 0], [0, 48000, 4097, 10], [0, 0, 10, 10], [0, 400000, 10, 10]]
      .map((c) => drawn(...c));
    const silent = drawn(0, 48000, 4, 3);
    const pixels = new Uint32Array(x.memory.buffer, x.web_picture_pixels(), 12);
    return { refused, silent, negative: x.web_picture_samples(-1), colours: new Set(pixels).size };
  });
  assert.deepEqual(answers, { refused: [0, 0, 0, 0, 0], silent: 1, negative: 0, colours: 1 });
});

test('a screenshot of the page with its pictures', async () => {
  const { page } = opened;
  await UploadSong(page, kDemo);
  await page.setViewport({ width: 1000, height: 800 });
  const path = process.env.MORVENDA_WEB_SCREENSHOT ?? join(site, '..', 'web-page.png');
  await page.screenshot({ path, fullPage: true });
  assert.deepEqual(opened.problems, []);
});
