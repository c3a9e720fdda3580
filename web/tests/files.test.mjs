// Files given to the page render as tickhost render renders them: a song or a MIDI file, a song in
// the tuning its tuning line names, and the WAV file the same to the byte; a file with a fault, or
// a song without its tuning file, says so as tickhost does.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { OpenPage, Serve, tickhost } from './harness.mjs';

let served, opened, folder;
before(async () => {
  served = await Serve();
  opened = await OpenPage(served.url);
  folder = mkdtempSync(join(tmpdir(), 'morvenda-files-'));
});
after(async () => {
  await opened?.browser.close();
  served?.server.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const kExamples = new URL('../../examples/', import.meta.url).pathname;

// tickhost render run in the file's folder, so that it names the files as the page does:
// { wav (the file's bytes), errors (its lines without tickhost's name before them and the count
// of errors after them) }.
function TickhostRender(path, rate) {
  const out = join(folder, `tickhost-${rate}.wav`);
  rmSync(out, { force: true });
  try {
    execFileSync(tickhost, ['render', basename(path), '-o', out, '--rate', `${rate}`, '-q'],
      { cwd: join(path, '..'), stdio: 'pipe' });
    return { wav: readFileSync(out), errors: '' };
  } catch (e) {
    const lines = e.stderr.toString().split('\n').filter((l) => l !== '' && !/^tickhost: .*: \d+ errors?$/.test(l));
    return { wav: null, errors: lines.map((l) => `${l.replace(/^tickhost: /, '')}\n`).join('') };
  }
}

// The page's render of the files chosen together (or dropped together on the page):
// { wav (the download's bytes), errors }.
async function PageRender(paths, rate, { drop = false } = {}) {
  const { page } = opened;
  await page.select('#song-rate', `${rate}`);
  await page.evaluate(() => { document.getElementById('song-errors').textContent = '\u2026'; });
  if (drop) {
    const files = paths.map((p) => ({ name: basename(p), base64: readFileSync(p).toString('base64') }));
    await page.evaluate((given) => {
      const dropped = new DataTransfer();
      for (const f of given) {
        dropped.items.add(new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name));
      }
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
    }, files);
  } else {
    await (await page.$('#song')).uploadFile(...paths);
  }
  await page.waitForFunction(() => document.getElementById('song-errors').textContent !== '\u2026', { timeout: 60000 });
  const shown = await page.evaluate(async () => {
    const link = document.getElementById('song-wav');
    const errors = document.getElementById('song-errors').textContent;
    if (link.hidden) return { errors };
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { errors, wav: btoa(text) };
  });
  return { errors: shown.errors, wav: shown.wav ? Buffer.from(shown.wav, 'base64') : null };
}

function AssertSameWav(web, native) {
  assert.ok(web.wav, `the page rendered nothing: ${web.errors}`);
  assert.equal(web.wav.length, native.wav.length);
  const first = web.wav.findIndex((b, i) => b !== native.wav[i]);
  assert.equal(first, -1, `the WAV files differ from byte ${first}`);
}

for (const rate of [48000, 44100]) {
  for (const name of ['arpeggio.mid', 'demo.song']) {
    test(`${name} at ${rate} Hz makes tickhost's WAV file, byte for byte`, async () => {
      const path = join(kExamples, name);
      const web = await PageRender([path], rate);
      AssertSameWav(web, TickhostRender(path, rate));
      assert.equal(web.errors, '');
    });
  }
}

test('a song renders in the tuning its tuning line names, from the files given with it', async () => {
  const song = join(kExamples, 'tuned.song');
  const web = await PageRender([song, join(kExamples, 'tunings/werckmeister3.scl')], 48000);
  AssertSameWav(web, TickhostRender(song, 48000));
});

test('a song and its scale dropped together render as when chosen', async () => {
  const song = join(kExamples, 'tuned.song');
  const web = await PageRender([song, join(kExamples, 'tunings/werckmeister3.scl')], 44100, { drop: true });
  AssertSameWav(web, TickhostRender(song, 44100));
});

// A song in its own folder, its tuning files in tunings/ beside it, as the examples are.
function SongFolder(name, tuningLine, files) {
  const at = join(folder, name.replace(/\..*/, ''));
  mkdirSync(join(at, 'tunings'), { recursive: true });
  const text = readFileSync(join(kExamples, 'tuned.song'), 'utf8').replace(/^tuning .*$/m, tuningLine);
  writeFileSync(join(at, name), text);
  const paths = [join(at, name)];
  for (const [file, content] of Object.entries(files)) {
    writeFileSync(join(at, 'tunings', file), content);
    paths.push(join(at, 'tunings', file));
  }
  return paths;
}

test('a song\'s scale and keyboard map both apply', async () => {
  const paths = SongFolder('mapped.song', 'tuning tunings/meantone.scl tunings/a432.kbm', {
    'meantone.scl': readFileSync(join(kExamples, 'tunings/meantone.scl')),
    'a432.kbm': readFileSync(join(kExamples, 'tunings/a432.kbm')),
  });
  const web = await PageRender(paths, 44100);
  const native = TickhostRender(paths[0], 44100);
  AssertSameWav(web, native);
  // Not the song's own tuning: the map moved it.
  assert.ok(!native.wav.equals(TickhostRender(join(kExamples, 'tuned.song'), 44100).wav));
});

const kBrokenScale = 'broken\n12\n100.0\nnot a pitch\n';

const kFaults = [
  // What is wrong, the song's tuning line, the files beside it and those given with it, and what the
  // page shows (null: what tickhost prints). A missing keyboard map is told at the line's start, as
  // tickhost tells a keyboard map it cannot read.
  { what: 'a song without the scale it names', song: 'alone.song', line: 'tuning tunings/werckmeister3.scl', files: {},
    given: [], shown: 'alone.song:10:8: tunings/werckmeister3.scl was not given: choose or drop werckmeister3.scl ' +
      'together with alone.song\n' },
  { what: 'a song without the keyboard map it names', song: 'unmapped.song', line: 'tuning tunings/m.scl tunings/a.kbm',
    files: { 'm.scl': readFileSync(join(kExamples, 'tunings/meantone.scl')) }, given: ['m.scl'],
    shown: 'unmapped.song:10:8: tunings/a.kbm was not given: choose or drop a.kbm together with unmapped.song\n' },
  { what: 'a song whose scale is broken', song: 'broken.song', line: 'tuning tunings/broken.scl',
    files: { 'broken.scl': kBrokenScale }, given: ['broken.scl'], shown: null },
];

for (const fault of kFaults) {
  test(`${fault.what} says so where`, async () => {
    const paths = SongFolder(fault.song, fault.line, fault.files);
    const web = await PageRender(paths.filter((p, i) => i === 0 || fault.given.includes(basename(p))), 48000);
    assert.equal(web.wav, null);
    const native = TickhostRender(paths[0], 48000);
    if (fault.shown === null) {
      assert.match(native.errors, /the tuning cannot be played/);
      assert.equal(web.errors, native.errors);
    } else {
      assert.equal(web.errors, fault.shown);
      // tickhost points at the same place when the file is not there.
      assert.equal(native.errors.split(': ')[0], fault.shown.split(': ')[0]);
    }
  });
}

test('a broken MIDI file shows tickhost\'s error', async () => {
  const path = join(folder, 'broken.mid');
  const arpeggio = readFileSync(join(kExamples, 'arpeggio.mid'));
  writeFileSync(path, arpeggio.subarray(0, arpeggio.length - 9));  // its last track cut short
  const web = await PageRender([path], 48000);
  assert.equal(web.wav, null);
  const native = TickhostRender(path, 48000);
  assert.match(native.errors, /^broken\.mid: byte \d+: /);
  assert.equal(web.errors, native.errors);
  assert.deepEqual(opened.problems, []);
});

test('a MIDI file longer than the page renders says how long it may be', async () => {
  // At 480 ticks a quarter and 120 quarters a minute, 960 ticks a second: its end at 601 s.
  const ticks = 601 * 960;
  const delta = [0x80 | (ticks >> 14), 0x80 | ((ticks >> 7) & 0x7f), ticks & 0x7f];
  const track = [...delta, 0xff, 0x2f, 0x00];
  const path = join(folder, 'long.mid');
  writeFileSync(path, Uint8Array.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0,
    0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, track.length, ...track]));
  const web = await PageRender([path], 48000);
  assert.equal(web.wav, null);
  assert.equal(web.errors, 'long.mid: lasts 601 s; the page renders MIDI files of up to 600 s (tickhost render ' +
    'takes longer ones)\n');
});
