// The current wavetable cycle, as the engine's own generator builds it from Waveform, Strength and
// Lowpass, and (fainter, in red) as the voices' two-stage read gives it at Shape: the instrument
// window's wave, from the same code (web_wave_cycle). Redrawn on the page's thread when one of
// those controls changes, at most once per frame, never per audio block.

const kSymbols = ['waveform', 'strength', 'lowpass', 'shape'];
const kMargin = 6;

export class WaveView {
  // canvas: where it draws; x: the page's instance of the module; controls: the description's;
  // values: the controls' current values, which the page keeps up to date.
  constructor(canvas, x, controls, values) {
    this.canvas = canvas;
    this.x = x;
    this.values = values;
    this.indices = kSymbols.map((s) => controls.findIndex((c) => c.symbol === s));
    this.waiting = false;
    this.Draw();
  }

  // The control at index has changed.
  Changed(index) {
    if (!this.indices.includes(index) || this.waiting) return;
    this.waiting = true;
    requestAnimationFrame(() => {
      this.waiting = false;
      this.Draw();
    });
  }

  Draw() {
    const { x, canvas } = this;
    const length = x.web_wave_length();
    const at = x.web_wave_cycle(...this.indices.map((i) => this.values[i]));
    const cycles = new Int16Array(x.memory.buffer, at, 2 * length);
    const g = canvas.getContext('2d');
    const { width, height } = canvas;
    const middle = height / 2;
    const half = height / 2 - kMargin;
    const peak = x.web_wave_peak();
    g.fillStyle = 'rgb(0, 0, 5)';
    g.fillRect(0, 0, width, height);
    g.fillStyle = 'rgba(217, 217, 217, 0.25)';
    g.fillRect(0, Math.floor(middle), width, 1);
    const line = (from, colour, lineWidth) => {
      g.strokeStyle = colour;
      g.lineWidth = lineWidth;
      g.beginPath();
      for (let i = 0; i < length; ++i) {
        const px = (width * i) / (length - 1);
        const py = middle - (half * cycles[from + i]) / peak;
        if (i === 0) g.moveTo(px, py);
        else g.lineTo(px, py);
      }
      g.stroke();
    };
    // The read at Shape under the table itself, which stays the brighter line.
    line(length, 'rgba(242, 102, 140, 0.8)', 1);
    line(0, 'rgb(89, 204, 242)', 2);
  }
}
