// The built page served from its folder (as any static server would) and opened in Debian's
// chromium, headless; puppeteer-core drives it and never downloads a browser.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import puppeteer from 'puppeteer-core';

export const tickhost =
  process.env.MORVENDA_TICKHOST ?? new URL('../../build/tickhost/tickhost', import.meta.url).pathname;
export const site = process.env.MORVENDA_WEB_SITE ?? new URL('../../build-web/site/', import.meta.url).pathname;
const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

export async function Serve() {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname));
    try {
      const body = await readFile(join(site, path.endsWith('/') ? `${path}index.html` : path));
      response.writeHead(200, { 'Content-Type': kTypes[extname(path) || '.html'] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://localhost:${server.address().port}/` };
}

// The page loaded, and every console error, page error and failed request it had.
export async function OpenPage(url) {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // Root in a container has no sandbox; the tests press keys without a person's gesture.
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request: ${r.url()}`));
  page.on('response', (r) => r.status() >= 400 && problems.push(`${r.status()}: ${r.url()}`));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.morvenda !== undefined, { timeout: 20000 });
  return { browser, page, problems };
}

// The fundamental of a steady tone, from its autocorrelation: the shortest lag that correlates
// nearly as well as the best (the best alone may be a multiple of the period), refined between
// its neighbours.
export function Pitch(samples, rate) {
  const n = samples.length;
  const minLag = Math.floor(rate / 4000);
  const maxLag = Math.floor(rate / 40);
  const r = new Float64Array(maxLag + 2);
  for (let lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    let sum = 0, a = 0, b = 0;
    for (let i = 0; i + lag < n; ++i) {
      sum += samples[i] * samples[i + lag];
      a += samples[i] * samples[i];
      b += samples[i + lag] * samples[i + lag];
    }
    r[lag] = sum / Math.sqrt(a * b || 1);
  }
  let best = minLag;
  for (let lag = minLag; lag <= maxLag; ++lag) if (r[lag] > r[best]) best = lag;
  let lag = minLag;
  while (!(r[lag] >= 0.9 * r[best] && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])) ++lag;
  const shift = (r[lag - 1] - r[lag + 1]) / (2 * (r[lag - 1] - 2 * r[lag] + r[lag + 1]) || 1);
  return rate / (lag + shift);
}

export function PeakDb(samples) {
  let peak = 0;
  for (const s of samples) peak = Math.max(peak, Math.abs(s));
  return 20 * Math.log10(peak);
}

// Cents from b to a.
export function Cents(a, b) { return 1200 * Math.log2(a / b); }

// The worklet's processor class, loaded in node with the globals an AudioWorkletGlobalScope gives
// it at `rate`.
export async function LoadProcessor(rate) {
  let registered = null;
  globalThis.sampleRate = rate;
  globalThis.currentFrame = 0;
  globalThis.AudioWorkletProcessor = class { constructor() { this.port = { postMessage() {}, onmessage: null }; } };
  globalThis.registerProcessor = (name, processor) => { registered = processor; };
  await import(new URL('worklet.js', `file://${site}`).href);
  return registered;
}
