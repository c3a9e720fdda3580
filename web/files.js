// Files given to the page: a song or a MIDI file rendered as tickhost render renders it, with the
// tuning files a song's tuning line names taken from those given with it, and the WAV file of a
// render as tickhost writes it.
import { RenderSong } from './engine.js';

// Scala scales and keyboard maps; every other file is rendered, and told a song or a MIDI file
// by its bytes, as tickhost tells them.
export function IsTuningFile(name) { return /\.(scl|kbm)$/i.test(name); }

const encoder = new TextEncoder();

function Put(x, pointer, bytes) { new Uint8Array(x.memory.buffer, pointer, bytes.length).set(bytes); }

// { samples (a Float32Array), warnings (text, maybe empty) } or { errors }, each line as tickhost
// prints it. given: the tuning files chosen or dropped with the file.
export async function RenderFile(x, file, given, rate) {
  x.web_given_clear();
  for (const tuning of given) {
    const name = encoder.encode(tuning.name);
    // One byte past the limit tells a file too large.
    const text = new Uint8Array(await tuning.arrayBuffer()).subarray(0, x.web_scala_limit() + 1);
    const at = x.web_given_add(name.length, text.length);
    if (at === 0) break;
    Put(x, at, name);
    Put(x, x.web_given_text(), text);
  }
  const result = RenderSong(x, encoder.encode(file.name), new Uint8Array(await file.arrayBuffer()), rate);
  x.web_given_clear();
  if (result.samples) {
    const bytes = new Uint8Array(x.memory.buffer, x.web_render_errors());
    result.warnings = new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  }
  return result;
}

// Mono 32-bit float samples as tickhost render writes them by default, through libsndfile without
// a peak chunk: the format, the frame count ('fact') and the 'PAD ' chunk libsndfile puts before
// the data, so that the whole file is the same to the byte.
export function WavFile(samples, rate) {
  const kHeader = 80;
  const header = new DataView(new ArrayBuffer(kHeader));
  const text = (at, s) => [...s].forEach((c, i) => header.setUint8(at + i, c.charCodeAt(0)));
  const bytes = samples.length * 4;
  text(0, 'RIFF');
  header.setUint32(4, kHeader - 8 + bytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 3, true);  // IEEE float
  header.setUint16(22, 1, true);
  header.setUint32(24, rate, true);
  header.setUint32(28, rate * 4, true);
  header.setUint16(32, 4, true);
  header.setUint16(34, 32, true);
  text(36, 'fact');
  header.setUint32(40, 4, true);
  header.setUint32(44, samples.length, true);
  text(48, 'PAD ');
  header.setUint32(52, 16, true);  // sixteen zeros
  text(72, 'data');
  header.setUint32(76, bytes, true);
  return new Blob([header, samples], { type: 'audio/wav' });
}
