// The machine in the audio thread: the WebAssembly module's synthesizer, played by the host kit's
// MIDI player inside it. The page sends MIDI through the port, each message with the time on the
// context's clock at which it is to sound; a message is handed to the player at its frame within
// the block, or at the block's start when its time has passed. process() allocates nothing: the
// events wait in rings made once, and the module's memory never grows, so its views stay valid.

import { Instantiate } from './engine.js';

const kRing = 4096;  // events waiting; a full ring drops the newest, as the player's queue does

class MorvendaProcessor extends AudioWorkletProcessor {
  // processorOptions: wasm (the module's bytes or a compiled module), events (messages to take
  // before the first block, for offline renders).
  constructor(options) {
    super();
    const { wasm, events = [] } = options.processorOptions;
    const module = wasm instanceof WebAssembly.Module ? wasm : new WebAssembly.Module(wasm);
    const { x, started } = Instantiate(module, sampleRate);
    this.x = x;
    this.started = started;
    this.maxBlock = x.web_max_block();
    this.midi = new Uint8Array(x.memory.buffer, x.web_midi_buffer(), 3);
    this.out = new Float32Array(x.memory.buffer, x.web_output(), this.maxBlock);
    this.frames = new Float64Array(kRing);
    this.bytes = new Uint8Array(kRing * 3);
    this.sizes = new Uint8Array(kRing);
    this.head = 0;
    this.count = 0;
    this.tuning = new Int16Array(x.memory.buffer, x.web_tuning_buffer(), 12);
    this.tuningWaits = false;
    this.port.onmessage = (e) => this.Receive(e.data);
    for (const event of events) this.Receive(event);
    this.port.postMessage({ type: 'ready', started });
  }

  // { type: 'midi', time: seconds on the context's clock, data: up to 3 bytes }
  // { type: 'control', index, value }: from the next block on
  // { type: 'tuning', tenths: twelve offsets from C to B }: from the next block on
  Receive(m) {
    if (m.type === 'tuning') {
      for (let k = 0; k < 12; ++k) this.tuning[k] = m.tenths[k];
      this.tuningWaits = true;
    } else if (m.type === 'control') {
      this.x.web_set_control(m.index, m.value);
    } else if (m.type === 'midi' && m.data.length >= 1 && m.data.length <= 3) {
      this.Insert(Math.max(0, Math.round(m.time * sampleRate)), m.data);
    }
  }

  // Into time order: later messages mostly come last, so the walk back is short. Equal times keep
  // their order of arrival.
  Insert(frame, data) {
    if (this.count === kRing) return;
    let i = this.count++;
    while (i > 0 && this.frames[(this.head + i - 1) % kRing] > frame) {
      this.Move((this.head + i - 1) % kRing, (this.head + i) % kRing);
      --i;
    }
    const at = (this.head + i) % kRing;
    this.frames[at] = frame;
    this.sizes[at] = data.length;
    for (let b = 0; b < data.length; ++b) this.bytes[at * 3 + b] = data[b];
  }

  Move(from, to) {
    this.frames[to] = this.frames[from];
    this.sizes[to] = this.sizes[from];
    for (let b = 0; b < 3; ++b) this.bytes[to * 3 + b] = this.bytes[from * 3 + b];
  }

  process(inputs, outputs) {
    const channels = outputs[0];
    const frames = Math.min(channels[0].length, this.maxBlock);
    if (!this.started) return true;
    const end = currentFrame + frames;
    if (this.tuningWaits) this.tuningWaits = this.x.web_queue_tuning(0) !== 1;
    while (this.count > 0 && this.frames[this.head] < end) {
      const at = this.head;
      for (let b = 0; b < this.sizes[at]; ++b) this.midi[b] = this.bytes[at * 3 + b];
      this.x.web_queue_midi(Math.max(0, this.frames[at] - currentFrame), this.sizes[at]);
      this.head = (this.head + 1) % kRing;
      --this.count;
    }
    this.x.web_run(frames);
    for (let c = 0; c < channels.length; ++c) {
      const channel = channels[c];
      for (let i = 0; i < frames; ++i) channel[i] = this.out[i];
    }
    return true;
  }
}

registerProcessor('morvenda', MorvendaProcessor);
