// The picture of a render: its waveform (the lowest and highest sample of each column) and its
// spectrogram on a logarithmic frequency axis, computed in the module by the analysis tickhost's
// sheets use (analysis/), through the engine's FFT, and painted on two canvases. Columns and rows
// are the canvases' pixels; the colours are the sheets' own.

// As tickhost's sheet draws them: full scale at 0.9 of a half panel, so that a clipped render
// shows above its guide, and guides at 0 dBFS and -6 dBFS.
const kFullScaleHeight = 0.9;
const kGuides = [1.0, 0.5011872336];
const kWave = 'rgb(115, 204, 217)';
const kPanel = 'rgb(0, 0, 5)';
const kGuide = 'rgba(140, 140, 140, 0.8)';
const kText = 'rgb(217, 217, 217)';

function DrawWave(canvas, low, high) {
  const g = canvas.getContext('2d');
  const { width, height } = canvas;
  g.fillStyle = kPanel;
  g.fillRect(0, 0, width, height);
  const middle = height / 2;
  const fullScale = (height / 2) * kFullScaleHeight;
  g.fillStyle = kWave;
  for (let c = 0; c < width; ++c) {
    const top = Math.max(0, middle - high[c] * fullScale);
    const bottom = Math.min(height, middle - low[c] * fullScale);
    // At least one pixel tall, so that quiet passages still show as a line.
    g.fillRect(c, top, 1, Math.max(1, bottom - top));
  }
  g.strokeStyle = kGuide;
  kGuides.forEach((level, k) => {
    g.setLineDash(k === 0 ? [] : [4, 4]);
    for (const sign of [-1, 1]) {
      const y = Math.round(middle - sign * level * fullScale) + 0.5;
      g.beginPath();
      g.moveTo(0, y);
      g.lineTo(width, y);
      g.stroke();
    }
  });
  g.setLineDash([]);
}

// Octaves from 1 kHz, as the sheet labels them, each with a faint line.
function DrawOctaves(canvas, minHz, maxHz) {
  const g = canvas.getContext('2d');
  const octaves = Math.log2(maxHz / minHz);
  g.font = '11px sans-serif';
  for (let k = -10; k <= 10; ++k) {
    const hz = 1000 * 2 ** k;
    if (hz < minHz || hz > maxHz) continue;
    const y = Math.round(canvas.height * (1 - Math.log2(hz / minHz) / octaves)) + 0.5;
    g.fillStyle = 'rgba(217, 217, 217, 0.25)';
    g.fillRect(0, y - 0.5, canvas.width, 1);
    g.fillStyle = kText;
    g.fillText(hz >= 1000 ? `${hz / 1000}k` : `${hz}`, 3, y - 2);
  }
}

// Draws the samples (full scale 1) rendered at rate on the two canvases, with x the page's
// instance of the module. False when the module cannot draw at these sizes.
export function DrawRenderPicture(x, samples, rate, waveCanvas, spectrumCanvas) {
  const columns = spectrumCanvas.width;
  const rows = spectrumCanvas.height;
  const at = x.web_picture_samples(samples.length);  // before the view: it may grow the memory
  new Float32Array(x.memory.buffer, at, samples.length).set(samples);
  if (waveCanvas.width !== columns || x.web_picture(rate, columns, rows) !== 1) return false;
  // Views made after the call: the memory may have grown, and moved, in it.
  const low = new Float32Array(x.memory.buffer, x.web_picture_low(), columns);
  const high = new Float32Array(x.memory.buffer, x.web_picture_high(), columns);
  const pixels = new Uint8ClampedArray(x.memory.buffer, x.web_picture_pixels(), columns * rows * 4);
  DrawWave(waveCanvas, low, high);
  spectrumCanvas.getContext('2d').putImageData(new ImageData(pixels.slice(), columns, rows), 0, 0);
  // The axis, for whoever reads the canvas (RowHz).
  spectrumCanvas.dataset.minHz = x.web_picture_min_hz();
  spectrumCanvas.dataset.maxHz = rate / 2;
  DrawOctaves(spectrumCanvas, x.web_picture_min_hz(), rate / 2);
  return true;
}

// The centre frequency of a row of a spectrogram canvas, as the module lays the rows out.
export function RowHz(canvas, row) {
  const [minHz, maxHz, rows] = [Number(canvas.dataset.minHz), Number(canvas.dataset.maxHz), canvas.height];
  return minHz * 2 ** ((Math.log2(maxHz / minHz) * (rows - row - 0.5)) / rows);
}
