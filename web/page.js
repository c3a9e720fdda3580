// The page: the controls and presets the module describes, the computer keyboard, the on-screen
// keyboard and Web MIDI, all sent to the audio worklet as time-stamped MIDI. The audio starts at
// the first key or click (browsers start sound only on a gesture).
import { Describe, Instantiate, Kind } from './engine.js';
import { IsTuningFile, RenderFile, WavFile } from './files.js';
import { MidiContextTime, MidiLead } from './midi_input.js';
import { DrawRenderPicture } from './pictures.js';
import { WaveView } from './wave_view.js';

// The two-row tracker layout, by physical key: the lower row from C of the octave, the upper row
// an octave higher.
const kLowerRow = ['KeyZ', 'KeyS', 'KeyX', 'KeyD', 'KeyC', 'KeyV', 'KeyG', 'KeyB', 'KeyH', 'KeyN', 'KeyJ', 'KeyM',
  'Comma', 'KeyL', 'Period', 'Semicolon', 'Slash'];
const kUpperRow = ['KeyQ', 'Digit2', 'KeyW', 'Digit3', 'KeyE', 'KeyR', 'Digit5', 'KeyT', 'Digit6', 'KeyY', 'Digit7',
  'KeyU', 'KeyI', 'Digit9', 'KeyO', 'Digit0', 'KeyP', 'BracketLeft', 'Equal', 'BracketRight'];
const kPedalKey = 'Space';
const kVelocity = 100;
const kMinOctave = 0;
const kMaxOctave = 8;
const kScreenKeys = 25;  // two octaves and the C above, from the lower row's C
const kSustain = 64;

const wasmBytes = await (await fetch('morvenda.wasm')).arrayBuffer();
const wasmModule = await WebAssembly.compile(wasmBytes);
// The page's own instance: the description, and the Scala reader (never the audio thread's work).
const reader = Instantiate(wasmModule, 48000).x;
let description = Describe(reader);
let tuning = null;  // twelve offsets in tenths of a cent, C to B, or null: equal temperament
const scalaFiles = [null, null];  // the scale, the keyboard map: { name, bytes }
const values = description.controls.map((c) => c.defaultValue);
let octave = 4;
let context = null;
let node = null;
let analyser = null;
let starting = null;
const held = new Map();  // what is sounding, by what holds it (a key code, a pointer): its note

const $ = (id) => document.getElementById(id);

function Status(text) { $('status').textContent = text; }

function ControlMessages() {
  const messages = values.map((value, index) => ({ type: 'control', index, value }));
  return tuning ? [...messages, { type: 'tuning', tenths: tuning }] : messages;
}

// The processor's node on a context, with the current controls and any messages to start with.
async function MakeNode(audio, events = []) {
  await audio.audioWorklet.addModule('worklet.js');
  const made = new AudioWorkletNode(audio, 'morvenda', {
    numberOfInputs: 0,
    outputChannelCount: [audio.destination.channelCount >= 2 ? 2 : 1],
    processorOptions: { wasm: wasmModule, events: [...ControlMessages(), ...events] },
  });
  await new Promise((resolve, reject) => {
    made.port.onmessage = (e) => (e.data.started ? resolve() : reject(new Error('the machine did not start')));
    made.onprocessorerror = () => reject(new Error('the audio worklet failed'));
  });
  return made;
}

function Start() {
  starting ??= (async () => {
    context = new AudioContext({ latencyHint: 'interactive' });
    ShowRate(context.sampleRate);
    node = await MakeNode(context);
    analyser = new AnalyserNode(context, { fftSize: 2048 });
    node.connect(analyser);
    analyser.connect(context.destination);
    await context.resume();
    Status(`playing at ${context.sampleRate} Hz`);
    $('start').disabled = true;
    StartMidi();
    requestAnimationFrame(Meter);
  })().catch((e) => Status(`no sound: ${e.message}`));
  return starting;
}

function Send(data, time = context?.currentTime) {
  if (node) node.port.postMessage({ type: 'midi', time, data });
}

async function NoteOn(holder, note) {
  if (note < 0 || note > 127 || held.has(holder)) return;
  held.set(holder, note);
  ScreenKey(note, true);
  await Start();
  Send([0x90, note, kVelocity]);
}

function NoteOff(holder) {
  const note = held.get(holder);
  if (note === undefined) return;
  held.delete(holder);
  if (![...held.values()].includes(note)) ScreenKey(note, false);
  Send([0x80, note, 0]);
}

async function Pedal(down) {
  $('pedal').checked = down;
  await Start();
  Send([0xb0, kSustain, down ? 127 : 0]);
}

function SetControl(index, value) {
  values[index] = value;
  waveView.Changed(index);
  if (node) node.port.postMessage({ type: 'control', index, value });
}

// --- sound: the controls and the presets

function ShowValue(control, value) {
  // Where the machine has no text for a value, a host shows the number.
  if (control.texts) return control.texts[value - control.minimum] || `${value}`;
  if (control.kind === Kind.toggle) return value ? 'on' : 'off';
  if (control.kind === Kind.decibels) return `${value.toFixed(1)} dB`;
  return control.symbol === 'glide' ? `${value} ms` : `${value}`;
}

const inputs = [];
function BuildControls() {
  description.controls.forEach((control, index) => {
    const label = document.createElement('label');
    label.textContent = control.name;
    const input = document.createElement('input');
    input.id = `control-${control.symbol}`;
    label.htmlFor = input.id;
    const shown = document.createElement('output');
    if (control.kind === Kind.toggle) {
      input.type = 'checkbox';
      input.checked = values[index] !== 0;
    } else {
      input.type = 'range';
      input.min = control.minimum;
      input.max = control.maximum;
      input.step = control.kind === Kind.decibels ? 0.5 : 1;
      input.value = values[index];
    }
    const read = () => (input.type === 'checkbox' ? (input.checked ? 1 : 0) : Number(input.value));
    input.addEventListener('input', () => {
      SetControl(index, read());
      shown.textContent = ShowValue(inputs[index].control, read());
    });
    shown.textContent = ShowValue(control, values[index]);
    inputs.push({ input, shown, control });
    $('controls').append(label, input, shown);
  });
}

function ApplyPreset(preset) {
  preset.values.forEach((value, index) => {
    const { input, shown, control } = inputs[index];
    input.value = value;
    shown.textContent = ShowValue(control, value);
    SetControl(index, value);
  });
  $('preset-description').textContent = preset.description;
}

// Decay's and Release's texts are times at the rate: those of the sound card's rate, once known.
function ShowRate(rate) {
  description = Describe(Instantiate(wasmModule, rate).x);
  inputs.forEach((shown, index) => {
    shown.control = description.controls[index];
    shown.shown.textContent = ShowValue(shown.control, values[index]);
  });
}

function BuildPresets() {
  const select = $('preset');
  const none = new Option('(controls as set)', '');
  select.append(none, ...description.presets.map((p) => new Option(p.label, p.name)));
  select.addEventListener('change', () => {
    const preset = description.presets.find((p) => p.name === select.value);
    if (preset) ApplyPreset(preset);
  });
}

// --- playing: the computer keyboard, the screen's keyboard, Web MIDI

function KeyNote(code) {
  const lower = kLowerRow.indexOf(code);
  if (lower >= 0) return 12 * (octave + 1) + lower;
  const upper = kUpperRow.indexOf(code);
  return upper >= 0 ? 12 * (octave + 2) + upper : -1;
}

function ShowOctave() {
  $('octave').textContent = `C${octave}`;
  BuildScreenKeys();
}

function ShiftOctave(by) {
  octave = Math.min(kMaxOctave, Math.max(kMinOctave, octave + by));
  ShowOctave();
}

const kBlack = [false, true, false, true, false, false, true, false, true, false, true, false];
function BuildScreenKeys() {
  const board = $('keyboard');
  board.replaceChildren();
  const whites = Array.from({ length: kScreenKeys }, (_, i) => !kBlack[i % 12]).filter(Boolean).length;
  const width = 100 / whites;
  let white = 0;
  for (let i = 0; i < kScreenKeys; ++i) {
    const note = 12 * (octave + 1) + i;
    const key = document.createElement('div');
    key.className = `key ${kBlack[i % 12] ? 'black' : 'white'}`;
    key.dataset.note = note;
    if (kBlack[i % 12]) {
      key.style.left = `${(white - 0.3) * width}%`;
      key.style.width = `${0.6 * width}%`;
    } else {
      key.style.left = `${white++ * width}%`;
      key.style.width = `${width}%`;
    }
    if ([...held.values()].includes(note)) key.classList.add('down');
    board.append(key);
  }
}

function ScreenKey(note, down) {
  const key = $('keyboard').querySelector(`[data-note="${note}"]`);
  if (key) key.classList.toggle('down', down);
}

function BindScreenKeys() {
  const board = $('keyboard');
  const holder = (e) => `pointer-${e.pointerId}`;
  board.addEventListener('pointerdown', (e) => {
    const note = Number(e.target.dataset?.note ?? NaN);
    if (Number.isNaN(note)) return;
    board.setPointerCapture(e.pointerId);
    NoteOn(holder(e), note);
  });
  // A finger or the mouse slides from key to key.
  board.addEventListener('pointermove', (e) => {
    if (!held.has(holder(e))) return;
    const under = document.elementFromPoint(e.clientX, e.clientY);
    const note = Number(under?.dataset?.note ?? NaN);
    if (!Number.isNaN(note) && note !== held.get(holder(e))) {
      NoteOff(holder(e));
      NoteOn(holder(e), note);
    }
  });
  for (const type of ['pointerup', 'pointercancel']) board.addEventListener(type, (e) => NoteOff(holder(e)));
}

function BindKeys() {
  window.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement && e.target.type !== 'checkbox') return;
    if (e.target instanceof HTMLSelectElement) return;
    if (e.code === 'ArrowUp' || e.code === 'ArrowDown') {
      ShiftOctave(e.code === 'ArrowUp' ? 1 : -1);
      e.preventDefault();
    } else if (e.code === kPedalKey) {
      if (!e.repeat) Pedal(true);
      e.preventDefault();
    } else if (!e.repeat && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const note = KeyNote(e.code);
      if (note >= 0) NoteOn(e.code, note);
    }
  });
  window.addEventListener('keyup', (e) => {
    if (e.code === kPedalKey) Pedal(false);
    else NoteOff(e.code);
  });
  // Keys let go while the page had no focus would hang.
  window.addEventListener('blur', () => [...held.keys()].forEach(NoteOff));
}

async function StartMidi() {
  if (!navigator.requestMIDIAccess) {
    $('midi-status').textContent = 'no Web MIDI in this browser';
    return;
  }
  try {
    const access = await navigator.requestMIDIAccess();
    const listen = () => {
      const lead = MidiLead(context);
      // A browser without output time stamps plays each message when it comes.
      const stamp = () => context.getOutputTimestamp?.() ?? { contextTime: 0, performanceTime: 0 };
      const timeOf = (m) => MidiContextTime(m.timeStamp, stamp(), context.currentTime, lead);
      for (const input of access.inputs.values()) {
        input.onmidimessage = (m) => Send(Array.from(m.data).slice(0, 3), timeOf(m));
      }
      $('midi-status').textContent = `MIDI inputs: ${access.inputs.size}`;
    };
    access.onstatechange = listen;
    listen();
  } catch (e) {
    $('midi-status').textContent = `no MIDI: ${e.message}`;
  }
}

// --- tuning: a Scala scale and a keyboard map, read by the host kit's reader in the module

// Copies a file's name and text into the module; the text up to one byte past the limit, which
// tells a file too large. Returns the two sizes (-1 for a file not given).
function PutScala(kind) {
  const file = scalaFiles[kind];
  if (!file) return [0, -1];
  const name = new TextEncoder().encode(file.name).subarray(0, reader.web_name_limit());
  new Uint8Array(reader.memory.buffer, reader.web_scala_name(kind), name.length).set(name);
  const text = file.bytes.subarray(0, reader.web_scala_limit() + 1);
  new Uint8Array(reader.memory.buffer, reader.web_scala_text(kind), text.length).set(text);
  return [name.length, text.length];
}

function ReadTuning() {
  const [scaleName, scaleSize] = PutScala(0);
  const [keyboardName, keyboardSize] = PutScala(1);
  const ok = scaleSize >= 0 || keyboardSize >= 0
    ? reader.web_read_tuning(scaleName, scaleSize, keyboardName, keyboardSize) === 1 : true;
  const errors = $('tuning-errors');
  if (!ok) {
    const bytes = new Uint8Array(reader.memory.buffer, reader.web_tuning_errors());
    errors.textContent = new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
    return false;
  }
  errors.textContent = '';
  tuning = scaleSize >= 0 || keyboardSize >= 0 ? Array.from({ length: 12 }, (_, k) => reader.web_tuning_offset(k)) : null;
  $('tuning-name').textContent = scalaFiles.filter(Boolean).map((f) => f.name).join(' + ') || 'equal temperament';
  if (node) node.port.postMessage({ type: 'tuning', tenths: tuning ?? new Array(12).fill(0) });
  return true;
}

// The tuning stays as it was when the files cannot be played; so do the files it came from.
async function TakeFiles(files) {
  const before = [...scalaFiles];
  const scala = [...files].filter((file) => IsTuningFile(file.name));
  const rendered = [...files].filter((file) => !IsTuningFile(file.name));
  // Tuning files given with a song are those its tuning line may name; alone, they tune the keys.
  for (const file of rendered) await TakeSong(file, scala);
  if (rendered.length > 0 || scala.length === 0) return;
  for (const file of scala) {
    const kind = /\.kbm$/i.test(file.name) ? 1 : 0;
    scalaFiles[kind] = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
  }
  if (!ReadTuning()) before.forEach((file, kind) => (scalaFiles[kind] = file));
}

function BindTuning() {
  $('scala').addEventListener('change', async (e) => {
    await TakeFiles(e.target.files);
    e.target.value = '';
  });
  $('equal').addEventListener('click', () => {
    scalaFiles.fill(null);
    ReadTuning();
  });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    TakeFiles(e.dataTransfer.files);
  });
}

// --- songs and MIDI files: rendered as tickhost render makes them, to play or to download as a WAV file

let lastRender = null;
async function TakeSong(file, given = []) {
  const rate = Number($('song-rate').value);
  const result = await RenderFile(reader, file, given, rate);
  $('song-errors').textContent = result.errors ?? result.warnings;
  const link = $('song-wav');
  if (link.href) URL.revokeObjectURL(link.href);
  if (result.errors) {
    lastRender = null;
    link.hidden = true;
    $('render-picture').hidden = true;
    $('song-play').disabled = true;
    return;
  }
  lastRender = { samples: result.samples, rate, name: file.name };
  $('render-picture').hidden = !DrawRenderPicture(reader, result.samples, rate, $('render-wave'), $('render-spectrum'));
  link.href = URL.createObjectURL(WavFile(result.samples, rate));
  link.download = file.name.replace(/\.[^.]*$/, '') + '.wav';
  link.textContent = `${link.download} (${(result.samples.length / rate).toFixed(2)} s)`;
  link.hidden = false;
  $('song-play').disabled = false;
}

async function PlaySong() {
  if (!lastRender) return;
  await Start();
  const buffer = new AudioBuffer({ length: lastRender.samples.length, sampleRate: lastRender.rate });
  buffer.copyToChannel(lastRender.samples, 0);
  const source = new AudioBufferSourceNode(context, { buffer });
  source.connect(analyser);
  source.start();
}

function BindSongs() {
  // The same file chosen again renders again (at another rate, or changed on disk).
  $('song').addEventListener('change', async (e) => {
    await TakeFiles(e.target.files);
    e.target.value = '';
  });
  $('song-play').addEventListener('click', PlaySong);
}

// --- the level meter

const samples = new Float32Array(2048);
function Level() {
  if (!analyser) return -Infinity;
  analyser.getFloatTimeDomainData(samples);
  let peak = 0;
  for (const s of samples) peak = Math.max(peak, Math.abs(s));
  return 20 * Math.log10(peak);
}

// What the meter last saw, for the tests.
function Capture() {
  Level();
  return { samples: Array.from(samples), rate: context.sampleRate };
}

function Meter() {
  $('level').value = Math.max(-60, Level());
  requestAnimationFrame(Meter);
}

// --- for the tests and for scripts: an offline render of timed MIDI with the current controls

async function RenderOffline({ events, seconds, rate = 48000 }) {
  const audio = new OfflineAudioContext(1, Math.round(seconds * rate), rate);
  const made = await MakeNode(audio, events.map(([time, ...data]) => ({ type: 'midi', time, data })));
  made.connect(audio.destination);
  return (await audio.startRendering()).getChannelData(0);
}

BuildControls();
const waveView = new WaveView($('wave-cycle'), reader, description.controls, values);
BuildPresets();
ShowOctave();
BindScreenKeys();
BindKeys();
BindTuning();
BindSongs();
$('start').addEventListener('click', Start);
$('pedal').addEventListener('change', (e) => Pedal(e.target.checked));
$('octave-down').addEventListener('click', () => ShiftOctave(-1));
$('octave-up').addEventListener('click', () => ShiftOctave(1));
window.morvenda = {
  get description() { return description; },
  Start,
  Level,
  Capture,
  RenderOffline,
  get lastRender() { return lastRender; },
  ApplyPreset,
  SetControl,
  values,
};
Status('ready: press a key');
