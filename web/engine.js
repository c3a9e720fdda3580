// The WebAssembly module's calls that both the page and its audio worklet make: instantiating it
// and reading what it describes.

// Every import of emscripten's stand-alone module is a C library call that only an error path
// makes (writing a message, closing a file); it does nothing here.
export function Stubs(module) {
  const imports = {};
  for (const i of WebAssembly.Module.imports(module)) {
    imports[i.module] = imports[i.module] || {};
    imports[i.module][i.name] = () => 0;
  }
  return imports;
}

// The module's exports, its C++ set up, its synthesizer started at this rate.
export function Instantiate(module, sampleRate) {
  const x = new WebAssembly.Instance(module, Stubs(module)).exports;
  x._initialize();
  const started = x.web_start(sampleRate) === 1;
  return { x, started };
}

// ASCII text from the module's memory, up to its zero (TextDecoder is not offered to worklets).
export function Text(memory, pointer) {
  const bytes = new Uint8Array(memory.buffer);
  let s = '';
  for (let p = pointer; bytes[p] !== 0; ++p) s += String.fromCharCode(bytes[p]);
  return s;
}

// The plug-in's control kinds (lv2/ports.h ControlKind), by their numbers.
export const Kind = { machineValue: 0, integer: 1, toggle: 2, decibels: 3, cents: 4 };

// What the page shows: the controls as the plug-in has them, each machine value's own text, the
// factory presets from the table every front end reads.
export function Describe(x) {
  const controls = [];
  for (let c = 0; c < x.web_control_count(); ++c) {
    const control = {
      symbol: Text(x.memory, x.web_control_symbol(c)),
      name: Text(x.memory, x.web_control_name(c)),
      kind: x.web_control_kind(c),
      minimum: x.web_control_minimum(c),
      maximum: x.web_control_maximum(c),
      defaultValue: x.web_control_default(c),
    };
    if (c < x.web_global_count()) {
      control.texts = [];
      for (let v = control.minimum; v <= control.maximum; ++v) control.texts.push(Text(x.memory, x.web_value_text(c, v)));
    }
    controls.push(control);
  }
  const presets = [];
  for (let p = 0; p < x.web_preset_count(); ++p) {
    const values = [];
    for (let g = 0; g < x.web_global_count(); ++g) values.push(x.web_preset_value(p, g));
    presets.push({
      name: Text(x.memory, x.web_preset_name(p)),
      label: Text(x.memory, x.web_preset_label(p)),
      description: Text(x.memory, x.web_preset_description(p)),
      values,
    });
  }
  return { controls, presets, globals: x.web_global_count(), lookahead: x.web_lookahead() };
}

// A song rendered as tickhost render makes it: { samples } (a Float32Array), or { errors } as
// tickhost prints them. name and text: bytes (UTF-8).
export function RenderSong(x, name, text, sampleRate) {
  new Uint8Array(x.memory.buffer, x.web_song_name(name.length), name.length).set(name);
  new Uint8Array(x.memory.buffer, x.web_song_text(text.length), text.length).set(text);
  if (x.web_render_song(sampleRate) !== 1) {
    const bytes = new Uint8Array(x.memory.buffer, x.web_render_errors());
    return { errors: new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0))) };
  }
  // A copy: the memory may grow, and move, at the next call.
  return { samples: new Float32Array(x.memory.buffer, x.web_rendered(), x.web_rendered_count()).slice() };
}
