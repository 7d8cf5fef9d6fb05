// Opens report pages in headless Chromium and checks them from inside the page.
// Usage: node check-report.mjs MANIFEST.json
// The manifest lists pages with what each must show (see BrowserReportTest.cpp). plotly.js and
// MathJax are served from node_modules in place of their remote addresses; any other request
// is refused and counted as a failure. A page marked "offline" gets both requests failed as
// without a network, and must show its note instead. Exit status 0 when every page passes.
// A page is read once it has loaded (its scripts have run or failed), plotly.js has finished
// drawing it and MathJax has nothing left to do; no check races the clock. The deadline below
// only ends a check that hangs, so it is minutes: a busy machine makes pages slow, not wrong.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const PLOTLY_ADDRESS = 'https://cdn.plot.ly/plotly-latest.min.js';
const MATHJAX_ROOT = 'https://cdnjs.cloudflare.com/ajax/libs/mathjax/2.7.5/';
const plotlyFile = join(here, 'node_modules/plotly.js-dist-min/plotly.min.js');
const mathjaxFolder = join(here, 'node_modules/mathjax');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
// How long one page may take before its check counts as hung, and how many pages load at once.
const HANG_MS = Number(process.env.ZELM_BROWSER_HANG_SECONDS || 300) * 1000;
const PAGES_AT_ONCE = Math.max(1, Number(process.env.ZELM_BROWSER_PAGES_AT_ONCE || 2));

// The promise, or a rejection naming what hung once `ms` have passed.
function within(promise, ms, what) {
  let timer;
  const hang = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`hung: ${what} (no answer in ${Math.round(ms / 1000)} s)`)), ms);
  });
  return Promise.race([promise, hang]).finally(() => clearTimeout(timer));
}

// Runs in the page before its own scripts. When the plotly.js script has run (its load event),
// Plotly.react keeps the promise of the page's call, which settles once the figure is drawn,
// MathJax typesetting included. Nothing is defined while plotly.js is missing, so an offline
// page fails exactly as it would without the harness.
const DRAWN_HOOK = `(() => {
  const harness = {};
  Object.defineProperty(window, '__zelmHarness', { value: harness });
  document.addEventListener('load', (event) => {
    const plotly = window.Plotly;
    if (!(event.target instanceof HTMLScriptElement) || !plotly || harness.wrapped) return;
    harness.wrapped = true;
    const react = plotly.react;
    plotly.react = function (...args) {
      const drawing = react.apply(this, args);
      harness.drawn = Promise.resolve(drawing).then(() => 'drawn', (error) => \`Plotly.react failed: \${error}\`);
      return drawing;
    };
  }, true);
})()`;

// One DevTools protocol connection over Chromium's pipe (fd 3 in, fd 4 out, NUL-separated JSON).
class Browser {
  constructor() {
    this.profile = mkdtempSync(join(tmpdir(), 'zelm-chromium-'));
    this.process = spawn(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-dev-shm-usage', '--hide-scrollbars', '--remote-debugging-pipe',
      `--user-data-dir=${this.profile}`, 'about:blank',
    ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.process.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffer = '';
    this.process.stdio[4].on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const { resolve, reject } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(`${message.error.message} ${message.error.data || ''}`));
          else resolve(message.result);
        } else if (message.method) {
          for (const listener of this.listeners) listener(message);
        }
      }
    });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.process.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      setTimeout(() => {
        if (this.pending.delete(id)) reject(new Error(`hung: ${method} (no answer in ${HANG_MS / 1000} s)`));
      }, HANG_MS);
    });
  }

  async close() {
    try { await this.send('Browser.close'); } catch { this.process.kill('SIGKILL'); }
    await Promise.race([this.exited, new Promise((r) => setTimeout(r, 5000))]);
    if (this.process.exitCode === null) this.process.kill('SIGKILL');
    rmSync(this.profile, { recursive: true, force: true });
  }
}

const contentTypes = { '.js': 'application/javascript', '.json': 'application/json', '.css': 'text/css',
  '.svg': 'image/svg+xml', '.woff': 'font/woff', '.otf': 'font/otf', '.eot': 'application/octet-stream' };

function localFileFor(url) {
  if (url === PLOTLY_ADDRESS) return plotlyFile;
  if (url.startsWith(MATHJAX_ROOT)) {
    const path = url.slice(MATHJAX_ROOT.length).split('?')[0].split('#')[0];
    if (!path.includes('..')) return join(mathjaxFolder, path);
  }
  return null;
}

// The served files as the protocol carries them, read once: every page asks for the same ones.
const bodies = new Map();
function bodyOf(file) {
  if (!bodies.has(file)) bodies.set(file, readFileSync(file).toString('base64'));
  return bodies.get(file);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One trace's data as plotly.js holds it after drawing, against what the run wrote.
function checkTrace(got, want, problems) {
  const where = `trace ${want.index}`;
  if (!got) {
    problems.push(`no ${where}`);
    return;
  }
  for (const key of ['type', 'name', 'xaxis', 'yaxis']) {
    if (key in want && got[key] !== want[key]) problems.push(`${where} ${key}: ${got[key]}, expected ${want[key]}`);
  }
  for (const key of ['x', 'y']) {
    if (!want[key]) continue;
    const tolerance = want.tolerance?.[key] ?? 1e-9;
    const values = got[key] || [];
    if (values.length !== want[key].length || values.some((v, i) => !(Math.abs(v - want[key][i]) <= tolerance))) {
      problems.push(`${where} ${key}: ${JSON.stringify(values)}, expected ${JSON.stringify(want[key])} within ${tolerance}`);
    }
  }
  for (const key of ['text', 'labels', 'values']) {
    if (key in want && JSON.stringify(got[key]) !== JSON.stringify(want[key])) {
      problems.push(`${where} ${key}: ${JSON.stringify(got[key])}, expected ${JSON.stringify(want[key])}`);
    }
  }
  if ('valuesSum' in want) {
    const sum = (got.values || []).reduce((a, b) => a + b, 0);
    if (sum !== want.valuesSum) problems.push(`${where} values add up to ${sum}, expected ${want.valuesSum}`);
  }
}

// Offline, the failed loads and the missing plotly.js are expected; anything else is not.
function offlineProblems(problems) {
  return problems.filter((p) => !/^log error: Failed to load resource: net::ERR_INTERNET_DISCONNECTED /.test(p) &&
    !/^script error: ReferenceError: Plotly is not defined/.test(p));
}

async function checkPage(browser, page) {
  const problems = [];
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => browser.send(method, params, sessionId);
  // The loads that have fired, by loader: the blank page the tab opened with may still report
  // its own after the report page was asked for.
  const loadedLoaders = new Set();
  let onLoad = () => {};
  const listener = async (message) => {
    if (message.sessionId !== sessionId) return;
    const p = message.params;
    switch (message.method) {
      case 'Runtime.exceptionThrown':
        problems.push(`script error: ${p.exceptionDetails.exception?.description || p.exceptionDetails.text}`);
        break;
      case 'Runtime.consoleAPICalled':
        if (p.type === 'error' || p.type === 'assert') {
          problems.push(`console ${p.type}: ${p.args.map((a) => a.value ?? a.description).join(' ')}`);
        }
        break;
      case 'Log.entryAdded':
        // plotly.js draws the scrollbar of a table whose cells have no height with NaN
        // coordinates; the DOM check below makes sure nothing else carries one.
        if (p.entry.level === 'error' && !/^Error: <line> attribute y[12]: Expected length, "NaN"\.$/.test(p.entry.text)) {
          problems.push(`log error: ${p.entry.text} ${p.entry.url || ''}`);
        }
        break;
      case 'Page.javascriptDialogOpening':
        problems.push(`dialog opened: ${p.type} "${p.message}"`);
        send('Page.handleJavaScriptDialog', { accept: false }).catch(() => {});
        break;
      case 'Page.lifecycleEvent':
        if (p.name === 'load') {
          loadedLoaders.add(p.loaderId);
          onLoad();
        }
        break;
      case 'Fetch.requestPaused': {
        const url = p.request.url;
        if (url.startsWith('file:')) {
          send('Fetch.continueRequest', { requestId: p.requestId }).catch(() => {});
          break;
        }
        const file = localFileFor(url);
        if (file && page.offline) {
          send('Fetch.failRequest', { requestId: p.requestId, errorReason: 'InternetDisconnected' }).catch(() => {});
        } else if (file && existsSync(file)) {
          const body = bodyOf(file);
          const type = contentTypes[extname(file)] || 'application/octet-stream';
          send('Fetch.fulfillRequest', { requestId: p.requestId, responseCode: 200,
            responseHeaders: [{ name: 'Content-Type', value: type }, { name: 'Access-Control-Allow-Origin', value: '*' }],
            body }).catch((e) => problems.push(`serving ${url}: ${e.message}`));
        } else {
          problems.push(`unexpected request: ${url}`);
          send('Fetch.failRequest', { requestId: p.requestId, errorReason: 'BlockedByClient' }).catch(() => {});
        }
        break;
      }
      default:
        break;
    }
  };
  browser.listeners.push(listener);
  const deadline = Date.now() + HANG_MS;
  const waitFor = (promise, what) => within(promise, Math.max(0, deadline - Date.now()), what);
  try {
    await send('Runtime.enable');
    await send('Log.enable');
    await send('Page.enable');
    await send('Page.setLifecycleEventsEnabled', { enabled: true });
    await send('Fetch.enable', { patterns: [{ urlPattern: '*', requestStage: 'Request' }] });
    await send('Emulation.setDeviceMetricsOverride',
      { width: 1400, height: Math.max((page.height || 0) + 100, 1000), deviceScaleFactor: 1, mobile: false });
    if (!page.offline) await send('Page.addScriptToEvaluateOnNewDocument', { source: DRAWN_HOOK });
    const navigation = await send('Page.navigate', { url: pathToFileURL(page.path).href });
    if (navigation.errorText) throw new Error(`navigation failed: ${navigation.errorText}`);
    const loaded = new Promise((resolve) => {
      onLoad = () => { if (loadedLoaders.has(navigation.loaderId)) resolve(); };
      onLoad();
    });

    const evaluate = async (expression, what = 'reading the page') => {
      const { result, exceptionDetails } = await waitFor(send('Runtime.evaluate',
        { expression, returnByValue: true, awaitPromise: true }), what);
      if (exceptionDetails) throw new Error(`evaluation failed: ${exceptionDetails.exception?.description}`);
      return result.value;
    };
    // The load event comes once every script of the page has run, or failed to load: the
    // page's own script has then called Plotly.react, or could not.
    await waitFor(loaded, 'the page never finished loading');
    if (!page.offline) {
      const drawn = await evaluate(`window.__zelmHarness.drawn || 'Plotly.react was not called'`,
        'plotly.js never finished drawing');
      // Without plotly.js the page's script fails, which is reported already; a figure that was
      // not drawn is also reported below, by what the page shows.
      if (drawn !== 'drawn') problems.push(drawn);
    }
    // Let MathJax finish whatever it was asked to typeset before the page is read: its queue
    // runs this last, once its start-up and every typesetting asked for before are done.
    const mathjax = await evaluate(`new Promise((resolve) => {
        if (typeof MathJax === 'undefined' || !MathJax.Hub) return resolve(false);
        MathJax.Hub.Queue(() => resolve(true)); })`, 'MathJax never finished');
    if (!mathjax && !page.offline) problems.push('MathJax did not load, so the TeX check proves nothing');

    // The note that says why the page stays empty: shown exactly when the scripts could not load.
    const note = await evaluate(`(() => {
      const note = document.getElementById('offline-note');
      return note && note.offsetParent !== null && getComputedStyle(note).visibility !== 'hidden' ? note.innerText : '';
    })()`);
    if (page.offline) {
      if (!note.includes('needs network access to draw its charts')) problems.push(`offline note not shown: "${note}"`);
      problems.push(...offlineProblems(problems.splice(0)));
      return problems;
    }
    if (note) problems.push(`offline note shown on a page that loaded: "${note}"`);

    const seen = await evaluate(`(() => {
      const gd = document.querySelector('.js-plotly-plot');
      // A cell's text as shown: plotly.js wraps long texts at spaces into one line element each.
      const cellText = (e) => {
        const lines = e.querySelectorAll('.line');
        return lines.length ? Array.from(lines).map((l) => l.textContent).join(' ') : e.textContent;
      };
      if (!gd || !gd._fullLayout) return null;
      const axes = {};
      for (const name of Object.keys(gd._fullLayout)) {
        if (/^[xy]axis\\d*$/.test(name)) axes[name] = { domain: gd._fullLayout[name].domain, range: gd._fullLayout[name].range };
      }
      return {
        traces: gd.data.length,
        height: gd._fullLayout.height,
        pageId: gd.id,
        axes,
        legend: Array.from(document.querySelectorAll('.legendtext')).map((e) => e.textContent),
        cells: Array.from(document.querySelectorAll('.table .cell-text')).map(cellText),
        tables: Array.from(document.querySelectorAll('.table')).map((table) => {
          const columns = Array.from(table.querySelectorAll('.y-column'))
            .map((column) => Array.from(column.querySelectorAll('.cell-text')).map(cellText));
          const rows = [];
          for (let r = 0; r < Math.max(0, ...columns.map((c) => c.length)); r++) {
            const row = columns.map((c) => c[r] ?? '');
            if (row.some((cell) => cell !== '')) rows.push(row);
          }
          return rows;
        }),
        traceData: gd.data.map((t) => ({ type: t.type, name: t.name, xaxis: t.xaxis, yaxis: t.yaxis, x: t.x, y: t.y,
          text: t.text, labels: t.labels, values: t.values })),
        mathjaxOutput: document.querySelectorAll('.js-plotly-plot svg svg, .MathJax_SVG, mjx-container').length,
        inlineScripts: Array.from(document.scripts).filter((s) => !s.src).length,
        injected: document.querySelectorAll('b, br, img, iframe, [onerror], [onload]').length,
        notANumber: Array.from(document.querySelectorAll('*')).filter((e) => !e.matches('.table .scrollbar-glyph') &&
          Array.from(e.attributes).some((a) => /NaN/.test(a.value))).map((e) => e.tagName + '.' + e.getAttribute('class')),
        title: document.title,
      };
    })()`);
    if (!seen) {
      problems.push('the figure was never drawn');
    } else {
      const near = (a, b) => Array.isArray(a) && a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) < 1e-9);
      if (seen.traces !== page.traces) problems.push(`traces: ${seen.traces}, expected ${page.traces}`);
      if (seen.height !== page.height) problems.push(`height: ${seen.height}, expected ${page.height}`);
      if (seen.title !== 'Fidelane (ZELM)') problems.push(`title: ${seen.title}`);
      for (const [name, want] of Object.entries(page.axes)) {
        const got = seen.axes[name];
        if (!got) { problems.push(`no ${name}`); continue; }
        for (const key of ['domain', 'range']) {
          if (want[key] && !near(got[key], want[key])) {
            problems.push(`${name}.${key}: ${JSON.stringify(got[key])}, expected ${JSON.stringify(want[key])}`);
          }
        }
        // An automatic range must show all the data without shrinking it to a sliver.
        if (want.covers) {
          const [low, high] = want.covers;
          const slack = (high - low) * 0.25 + 1e-9;
          const [from, to] = got.range || [];
          if (!(from <= low && to >= high && from >= low - slack && to <= high + slack)) {
            problems.push(`${name}.range: ${JSON.stringify(got.range)} does not fit the data ${JSON.stringify(want.covers)}`);
          }
        }
      }
      const sorted = (list) => [...list].sort();
      if (JSON.stringify(sorted(seen.legend)) !== JSON.stringify(sorted(page.legend))) {
        problems.push(`legend: ${JSON.stringify(seen.legend)}, expected ${JSON.stringify(page.legend)}`);
      }
      for (const text of page.cells) {
        if (!seen.cells.includes(text)) problems.push(`no table cell ${JSON.stringify(text)} in ${JSON.stringify(seen.cells)}`);
      }
      if (page.tables && JSON.stringify(seen.tables) !== JSON.stringify(page.tables)) {
        problems.push(`tables: ${JSON.stringify(seen.tables)}, expected ${JSON.stringify(page.tables)}`);
      }
      for (const want of page.traceData || []) checkTrace(seen.traceData[want.index], want, problems);
      if (seen.mathjaxOutput !== 0) problems.push(`${seen.mathjaxOutput} TeX renderings on the page`);
      if (seen.inlineScripts !== 1) problems.push(`${seen.inlineScripts} inline scripts, expected 1`);
      if (seen.injected !== 0) problems.push(`${seen.injected} injected elements`);
      if (seen.notANumber.length) problems.push(`NaN attributes on ${seen.notANumber.join(', ')}`);
    }
    if (page.screenshot) {
      const { data } = await send('Page.captureScreenshot', { format: 'png' });
      writeFileSync(page.screenshot, Buffer.from(data, 'base64'));
    }
    // Hover labels as plotly.js draws them, one point at a time.
    for (const want of seen ? page.traceData || [] : []) {
      const trace = seen.traceData[want.index];
      for (const { point, lines } of want.hover || []) {
        await sleep(80);  // plotly.js puts off a hover that follows the last one within 50 ms
        const shown = await evaluate(`(() => {
          const gd = document.querySelector('.js-plotly-plot');
          Plotly.Fx.unhover(gd);
          Plotly.Fx.hover(gd, [{ curveNumber: ${want.index}, pointNumber: ${point} }],
                          ${JSON.stringify((trace?.xaxis || 'x') + (trace?.yaxis || 'y'))});
          return Array.from(document.querySelectorAll('.hoverlayer .hovertext')).map((label) => {
            const parts = label.querySelectorAll('.line');
            return parts.length ? Array.from(parts).map((l) => l.textContent) : [label.textContent];
          });
        })()`);
        if (!shown.some((label) => JSON.stringify(label) === JSON.stringify(lines))) {
          problems.push(`hover on trace ${want.index} point ${point}: ${JSON.stringify(shown)}, expected ${JSON.stringify(lines)}`);
        }
      }
    }
  } catch (error) {
    problems.push(error.message);
  } finally {
    browser.listeners = browser.listeners.filter((l) => l !== listener);
    await browser.send('Target.closeTarget', { targetId }).catch(() => {});
  }
  return problems;
}

async function main() {
  const manifest = JSON.parse(readFileSync(process.argv[2], 'utf8'));
  for (const file of [chromium, plotlyFile, join(mathjaxFolder, 'MathJax.js')]) {
    if (!existsSync(file)) {
      console.log(`missing ${file} (run tests/report/browser/install.sh)`);
      process.exit(2);
    }
  }
  const browser = new Browser();
  let failed = 0;
  try {
    // A few pages load side by side in their own tabs, the next as one is done; results are
    // reported in manifest order.
    const results = new Array(manifest.pages.length);
    const seconds = new Array(manifest.pages.length);
    let next = 0;
    const worker = async () => {
      while (next < manifest.pages.length) {
        const index = next++;
        const started = Date.now();
        results[index] = await checkPage(browser, manifest.pages[index]);
        seconds[index] = ((Date.now() - started) / 1000).toFixed(1);
      }
    };
    await Promise.all(Array.from({ length: Math.min(PAGES_AT_ONCE, manifest.pages.length) }, worker));
    for (const [index, page] of manifest.pages.entries()) {
      const problems = results[index];
      // A control page must show exactly the problems it was made with, so that a check
      // that cannot fail does not pass unnoticed.
      const expected = page.expectProblems || [];
      const missed = expected.filter((e) => !problems.some((p) => p.includes(e)));
      const unexpected = problems.filter((p) => !expected.some((e) => p.includes(e)));
      const pass = missed.length === 0 && unexpected.length === 0;
      if (!pass) failed++;
      console.log(`${pass ? 'ok  ' : 'FAIL'} ${page.path} (${seconds[index]} s)`);
      for (const problem of unexpected) console.log(`     ${problem}`);
      for (const problem of missed) console.log(`     not detected: ${problem}`);
    }
  } finally {
    await browser.close();
  }
  if (failed && browser.stderr) console.log(`chromium said:\n${browser.stderr.slice(-2000)}`);
  console.log(`${manifest.pages.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => { console.log(`FAIL ${error.stack}`); process.exit(1); });
