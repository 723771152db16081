// SPDX-License-Identifier: Apache-2.0
// What the viewer's tests share: qvhost run and view started and stopped, chromium, tracks.csv, raw HTTP.
//
// Uses Node's standard library, and from the build tree's node_modules
// (QV_VIEW_NPM_DIR, installed by the build from package-lock.json)
// playwright-core and pngjs. The environment comes from CTest
// (tools/qvhost/view/CMakeLists.txt): QVHOST, QV_VIEW_NPM_DIR,
// QV_VIEW_PAGE_DIR, QV_VIEW_TEST_DIR, QV_SOURCE_DIR. What a test needs and cannot start it
// throws for, saying why: such a test fails, it is never skipped.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

function need(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest (tools/qvhost/view/CMakeLists.txt)`);
  return value;
}

export const qvhost = need('QVHOST');
export const sourceDir = need('QV_SOURCE_DIR');
export const testDir = need('QV_VIEW_TEST_DIR');
// The page as the build put it (share/qvhost/view), where qvhost finds it by default.
export const pageDir = need('QV_VIEW_PAGE_DIR');
const npmDir = need('QV_VIEW_NPM_DIR');

// The npm packages of the tests, from the build tree (not the source tree).
export function requireFromBuild(name) {
  const require = createRequire(path.join(npmDir, 'package.json'));
  try {
    return require(name);
  } catch (error) {
    throw new Error(
      `${name} is not installed in ${npmDir}/node_modules: the build runs npm ci there ` +
        `(tools/qvhost/view/build_page.sh); it said why it could not (${error.message})`,
    );
  }
}

export function example(name) {
  return path.join(sourceDir, 'examples', `${name}.json`);
}

// A fresh directory below the test directory.
export function freshDir(name) {
  const dir = path.join(testDir, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// Runs qvhost to the end: {status, stdout, stderr}. One that has not ended
// after `timeoutMs` is killed and fails the test.
export function runQvhost(args, { timeoutMs = 120000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(qvhost, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`qvhost ${args.join(' ')}: still running after ${timeoutMs} ms\n${stderr}`));
    }, timeoutMs);
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stdout, stderr });
    });
  });
}

// qvhost run, which must succeed.
export async function run(args) {
  const result = await runQvhost(['run', ...args]);
  if (result.status !== 0) {
    throw new Error(`qvhost run ${args.join(' ')}: status ${result.status}\n${result.stderr}`);
  }
  return result;
}

// Starts `qvhost ARGS` (view, or run --view) and waits for the URL line:
// {url, port, origin, child, lines (stdout before it), stderr(), stop(signal) -> exit status}.
export function startServing(args, { urlLine = 0 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(qvhost, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((done) => child.on('exit', (status, signal) => done({ status, signal })));
    const lines = [];
    const reader = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`qvhost ${args.join(' ')}: no URL line within 120 s\n${stderr}`));
    }, 120000);
    exited.then(({ status }) => {
      clearTimeout(timer);
      reject(new Error(`qvhost ${args.join(' ')} ended (status ${status}) before its URL line\n${stderr}`));
    });
    reader.on('line', (line) => {
      lines.push(line);
      if (lines.length !== urlLine + 1) return;
      clearTimeout(timer);
      const url = new URL(line);
      resolve({
        url: line,
        port: Number(url.port),
        origin: url.origin,
        child,
        lines,
        stderr: () => stderr,
        // Sends `signal` and waits for the exit: {status, signal}.
        async stop(signal = 'SIGINT') {
          if (child.exitCode === null && child.signalCode === null) child.kill(signal);
          return exited;
        },
      });
    });
  });
}

export function startView(setDir, extra = []) {
  return startServing(['view', setDir, ...extra]);
}

// tracks.csv as Map(frame -> [row objects by column name]), numbers as numbers.
export function readTracks(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.length > 0);
  const header = lines[0].split(',');
  const frames = new Map();
  for (const line of lines.slice(1)) {
    // The examples' names hold no commas or quotes.
    const fields = line.split(',');
    const row = {};
    header.forEach((name, i) => {
      const text = fields[i] ?? '';
      row[name] = name === 'name' || name === 'type' || text === '' ? text : Number(text);
    });
    if (!frames.has(row.frame)) frames.set(row.frame, []);
    frames.get(row.frame).push(row);
  }
  return frames;
}

// Debian's chromium, headless, software GL (SwiftShader through ANGLE), a
// fresh empty profile, nothing of Chrome's own networking; from PATH.
export function findChromium() {
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const candidate = path.join(dir || '.', 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  throw new Error('chromium is not on PATH (Debian package chromium; scripts/setup.sh installs it)');
}

export async function launchChromium() {
  const { chromium } = requireFromBuild('playwright-core');
  const executablePath = findChromium();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qvhost-view-chromium-'));
  try {
    const context = await chromium.launchPersistentContext(profile, {
      executablePath,
      headless: true,
      viewport: { width: 1280, height: 720 },
      deviceScaleFactor: 1,
      args: [
        '--headless',
        '--disable-gpu',
        '--use-angle=swiftshader',
        '--enable-unsafe-swiftshader',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
    return {
      context,
      async close() {
        await context.close();
        fs.rmSync(profile, { recursive: true, force: true });
      },
    };
  } catch (error) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw new Error(`chromium (${executablePath}) did not start headless: ${error.message}`);
  }
}

// A page of `view` with every request recorded: page.requests, one
// {url, status, failure} per request (status of its answer, failure as
// chromium reports it); page.errors, what the page threw. Nothing but
// `view`'s own origin is let through: any other request is aborted (and
// recorded), so a test sees what would have left the machine.
// With { clock: true } the page's time (performance.now, animation frames,
// timers) is playwright's clock, which the test may pause and move.
export async function openViewer(browser, view, { clock = false } = {}) {
  const page = await browser.context.newPage();
  if (clock) await page.clock.install();
  const records = new Map();
  const record = (r) => {
    if (!records.has(r)) records.set(r, { url: r.url(), status: null, failure: null });
    return records.get(r);
  };
  page.on('request', (r) => record(r));
  page.on('response', (r) => {
    record(r.request()).status = r.status();
  });
  page.on('requestfailed', (r) => {
    record(r).failure = r.failure()?.errorText ?? 'failed';
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.route('**/*', (route) => {
    if (new URL(route.request().url()).origin === view.origin) return route.continue();
    record(route.request()).failure = 'not the loopback server: aborted by the test';
    return route.abort();
  });
  await page.goto(view.url);
  await page.waitForFunction(() => window.qvView?.loaded === true || window.qvView?.error, null, {
    timeout: 60000,
  });
  const error = await page.evaluate(() => window.qvView.error);
  if (error) throw new Error(`the page could not load the set: ${error}`);
  return Object.assign(page, {
    errors,
    get requests() {
      return [...records.values()];
    },
  });
}

// Moves the scrubber to `frame` as a user does (an input event) and waits
// until the page shows it.
export async function scrubTo(page, frame) {
  await page.evaluate((f) => {
    const scrubber = document.getElementById('scrubber');
    scrubber.value = String(f);
    scrubber.dispatchEvent(new Event('input', { bubbles: true }));
  }, frame);
  await page.waitForFunction((f) => window.qvView.frame === f, frame);
}

// One HTTP/1.1 GET with the target exactly as given (no client
// normalising "..", "%2e" or "//"): {status, headers, body (Buffer)}.
export function rawGet(port, target, { host = `127.0.0.1:${port}` } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.on('connect', () => {
      socket.write(`GET ${target} HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
    });
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('end', () => {
      const all = Buffer.concat(chunks);
      const split = all.indexOf('\r\n\r\n');
      if (split < 0) return reject(new Error(`GET ${target}: no HTTP answer`));
      const head = all.subarray(0, split).toString('latin1').split('\r\n');
      const status = Number(head[0].split(' ')[1]);
      const headers = {};
      for (const line of head.slice(1)) {
        const colon = line.indexOf(':');
        headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
      }
      resolve({ status, headers, body: all.subarray(split + 4) });
    });
  });
}

// Waits until `predicate()` holds (polling), or fails after `ms` saying `what`.
export async function eventually(predicate, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await predicate()) return;
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
