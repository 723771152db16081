// SPDX-License-Identifier: Apache-2.0
// qvhost view's server over raw HTTP: the URL line, what it serves and as what, what it refuses, Ctrl-C.
//
// Node's standard library only (support.mjs); qvhost run writes the sets
// the server is pointed at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  eventually,
  example,
  freshDir,
  pageDir,
  rawGet,
  readTracks,
  run,
  runQvhost,
  startServing,
  startView,
  testDir,
} from './support.mjs';

let setDir;
let flightDir;
let view;

before(async () => {
  const out = freshDir('sets');
  setDir = path.join(out, 'legacy');
  flightDir = path.join(out, 'flight');
  await Promise.all([
    run([example('legacy_set1'), '--out', setDir, '--preview', 'first']),
    run([example('flight'), '--out', flightDir]),
  ]);
  view = await startView(setDir);
});

after(async () => {
  await view?.stop();
});

describe('the URL line', () => {
  test('is the first line on stdout: the loopback and a free port', () => {
    assert.match(view.lines[0], /^http:\/\/127\.0\.0\.1:\d+\/$/);
    assert.ok(view.port > 0 && view.port < 65536);
  });

  test('--port N listens there; a port in use is said and ends with 1', async () => {
    const port = await new Promise((resolve) => {
      const probe = net.createServer().listen(0, '127.0.0.1', () => {
        const p = probe.address().port;
        probe.close(() => resolve(p));
      });
    });
    const second = await startView(setDir, ['--port', String(port)]);
    try {
      assert.equal(second.url, `http://127.0.0.1:${port}/`);
      assert.equal((await rawGet(port, '/api/set')).status, 200);
      const taken = await runQvhost(['view', setDir, '--port', String(port)], { timeoutMs: 20000 });
      assert.equal(taken.status, 1, taken.stderr);
      assert.match(taken.stderr, /cannot listen on 127\.0\.0\.1:\d+/);
      assert.equal(taken.stdout, '', 'no URL line when nothing listens');
    } finally {
      await second.stop();
    }
  });
});

describe('what is served', () => {
  // Each file of the set byte for byte, with its type; the page's own files with theirs.
  const cases = [
    { target: '/set/scene.gltf', type: 'model/gltf+json', file: 'scene.gltf' },
    { target: '/set/scene.bin', type: 'application/octet-stream', file: 'scene.bin' },
    { target: '/set/tracks.csv', type: 'text/csv; charset=utf-8', file: 'tracks.csv' },
    { target: '/set/scene.czml', type: 'application/json', file: 'scene.czml' },
    { target: '/set/tour.kml', type: 'application/vnd.google-earth.kml+xml', file: 'tour.kml' },
    { target: '/set/preview_0000.png', type: 'image/png', file: 'preview_0000.png' },
    { target: '/', type: 'text/html; charset=utf-8', page: 'index.html' },
    { target: '/view.css', type: 'text/css; charset=utf-8', page: 'view.css' },
    { target: '/js/main.js', type: 'text/javascript; charset=utf-8', page: 'js/main.js' },
    {
      target: '/vendor/three/build/three.module.js',
      type: 'text/javascript; charset=utf-8',
      page: 'vendor/three/build/three.module.js',
    },
    { target: '/favicon.svg', type: 'image/svg+xml', page: 'favicon.svg' },
  ];
  for (const c of cases) {
    test(`${c.target} as ${c.type}`, async () => {
      const answer = await rawGet(view.port, c.target);
      assert.equal(answer.status, 200);
      assert.equal(answer.headers['content-type'], c.type);
      assert.equal(answer.headers['cache-control'], 'no-store');
      const expected = fs.readFileSync(c.file ? path.join(setDir, c.file) : path.join(pageDir, c.page));
      assert.ok(answer.body.equals(expected), `${c.target}: the body differs from the file`);
    });
  }

  test('/api/set lists the set and a token that changes when a run replaces the set', async () => {
    const before = JSON.parse((await rawGet(view.port, '/api/set')).body);
    assert.equal(before.present, true);
    const listed = before.files.map((f) => f.name);
    assert.deepEqual(listed, fs.readdirSync(setDir).sort());
    for (const f of before.files) assert.equal(f.size, fs.statSync(path.join(setDir, f.name)).size);
    const again = JSON.parse((await rawGet(view.port, '/api/set')).body);
    assert.equal(again.token, before.token, 'the token holds while the set does');

    await run([example('legacy_set1'), '--out', setDir, '--preview', 'first,last']);
    const after = JSON.parse((await rawGet(view.port, '/api/set')).body);
    assert.notEqual(after.token, before.token);
    assert.ok(after.files.some((f) => f.name === 'preview_0047.png'), 'the new set is listed');
  });

  test('/api/rows?frame=N gives the header and exactly the rows of frame N', async () => {
    const flight = await startView(flightDir);
    try {
      const text = fs.readFileSync(path.join(flightDir, 'tracks.csv'), 'utf8');
      const [header, ...rows] = text.split('\n').filter((l) => l.length > 0);
      const tracks = readTracks(path.join(flightDir, 'tracks.csv'));
      const last = Math.max(...tracks.keys());
      // The ends, the middle, neighbours of the middle, and frames not in the file.
      for (const frame of [0, 1, Math.floor(last / 2), Math.floor(last / 2) + 1, last - 1, last, last + 1, -1]) {
        const answer = await rawGet(flight.port, `/api/rows?frame=${frame}`);
        assert.equal(answer.status, 200, `frame ${frame}`);
        assert.equal(answer.headers['content-type'], 'text/csv; charset=utf-8');
        const expected = [header, ...rows.filter((r) => r.startsWith(`${frame},`))];
        assert.equal(answer.body.toString(), `${expected.join('\n')}\n`, `frame ${frame}`);
        assert.equal(expected.length - 1, tracks.get(frame)?.length ?? 0);
      }
      for (const bad of ['', 'x', '1.5', '12abc']) {
        assert.equal((await rawGet(flight.port, `/api/rows?frame=${bad}`)).status, 400, `frame=${bad}`);
      }
    } finally {
      await flight.stop();
    }
  });
});

describe('what is refused', () => {
  let planted;
  let secret;

  before(() => {
    // A file outside the set and links to it planted inside the set and
    // inside a copy of the page; a file of someone else's in the set.
    planted = freshDir('planted');
    secret = `secret ${Date.now()}`;
    const outside = path.join(planted, 'outside.txt');
    fs.writeFileSync(outside, secret);
    fs.symlinkSync(outside, path.join(setDir, 'preview_9999.png'));
    fs.symlinkSync(path.join(setDir, 'tracks.csv'), path.join(setDir, 'preview_9998.png'));
    fs.writeFileSync(path.join(setDir, 'notes.txt'), secret);
  });

  after(() => {
    for (const name of ['preview_9999.png', 'preview_9998.png', 'notes.txt']) {
      fs.rmSync(path.join(setDir, name), { force: true });
    }
  });

  const targets = [
    '/../tracks.csv',
    '/set/../tracks.csv',
    '/set/../../planted/outside.txt',
    '/set/%2e%2e/%2e%2e/planted/outside.txt',
    '/set/%2E%2E%2F%2E%2E%2Fplanted%2Foutside.txt',
    '/%2e%2e/%2e%2e/%2e%2e/etc/passwd',
    '/set/%252e%252e/tracks.csv',
    '/set//etc/passwd',
    '/set/%2fetc%2fpasswd',
    '//etc/passwd',
    '/etc/passwd',
    `/${'..%2f'.repeat(12)}etc/passwd`,
    '/js/../../../../../../etc/passwd',
    '/js/../index.html',
    '/./index.html',
    '/vendor/three/%2e%2e/%2e%2e/%2e%2e/index.html',
    '/set/.',
    '/set/',
    '/set/scene.gltf%00.png',
    '/set/scene.gltf/..',
    '/set/preview_9999.png',
    '/set/preview_9998.png',
    '/set/notes.txt',
    '/set/tracks.csv.tmp.abcdef',
    '/.hidden.js',
    '/js',
  ];
  for (const target of targets) {
    test(`GET ${target}: 404, and said on stderr`, async () => {
      const before = view.stderr().length;
      const answer = await rawGet(view.port, target);
      assert.equal(answer.status, 404);
      assert.ok(!answer.body.toString().includes(secret));
      assert.ok(!answer.body.toString().includes('root:'));
      // The refusal is logged (written before the answer; the pipe may bring it a little later).
      await eventually(
        () => /qvhost: refused GET "/.test(view.stderr().slice(before)),
        `a refusal of ${target} on stderr`,
        5000,
      );
    });
  }

  test('a link planted in the page is not followed (--assets)', async () => {
    const page = path.join(planted, 'page');
    fs.cpSync(pageDir, page, { recursive: true });
    fs.symlinkSync(path.join(planted, 'outside.txt'), path.join(page, 'js', 'secret.js'));
    fs.symlinkSync(path.join(planted), path.join(page, 'linked'));
    fs.writeFileSync(path.join(planted, 'inside.js'), secret);
    const other = await startView(setDir, ['--assets', page]);
    try {
      assert.equal((await rawGet(other.port, '/js/main.js')).status, 200, 'the copy serves');
      for (const target of ['/js/secret.js', '/linked/inside.js', '/linked/outside.txt']) {
        const answer = await rawGet(other.port, target);
        assert.equal(answer.status, 404, target);
        assert.ok(!answer.body.toString().includes(secret), target);
      }
      assert.match(other.stderr(), /refused GET "\/js\/secret\.js": a symbolic link/);
    } finally {
      await other.stop();
    }
  });

  test('a Host header other than the loopback server is refused (DNS rebinding)', async () => {
    const answer = await rawGet(view.port, '/set/tracks.csv', { host: `attacker.example:${view.port}` });
    assert.equal(answer.status, 404);
    assert.match(view.stderr(), /the Host header "attacker\.example:\d+" is not this server/);
    for (const host of [`localhost:${view.port}`, `127.0.0.1:${view.port}`]) {
      assert.equal((await rawGet(view.port, '/set/tracks.csv', { host })).status, 200, host);
    }
  });
});

describe('the command', () => {
  for (const signal of ['SIGINT', 'SIGTERM']) {
    test(`${signal} ends it with 0`, async () => {
      const served = await startView(setDir);
      assert.equal((await rawGet(served.port, '/api/set')).status, 200);
      const { status } = await served.stop(signal);
      assert.equal(status, 0, served.stderr());
      await assert.rejects(rawGet(served.port, '/api/set'), 'nothing listens afterwards');
    });
  }

  test('what is not an output set is refused with 2, a missing page with 1', async () => {
    const empty = freshDir('empty');
    const cases = [
      { args: [path.join(empty, 'missing')], status: 2, message: /not an output set/ },
      { args: [empty], status: 2, message: /not an output set/ },
      { args: [setDir, '--assets', empty], status: 1, message: /the viewer's page is not in/ },
      { args: [setDir, '--port', '70000'], status: 2, message: /--port/ },
    ];
    for (const c of cases) {
      const result = await runQvhost(['view', ...c.args], { timeoutMs: 20000 });
      assert.equal(result.status, c.status, `${c.args.join(' ')}: ${result.stderr}`);
      assert.match(result.stderr, c.message);
      assert.equal(result.stdout, '');
    }
  });

  test('--host elsewhere than the loopback warns that the set becomes readable there', async () => {
    // 192.0.2.1 (TEST-NET-1) is on no interface: the warning, then the bind fails.
    const result = await runQvhost(['view', setDir, '--host', '192.0.2.1'], { timeoutMs: 20000 });
    assert.match(result.stderr, /warning: --host 192\.0\.2\.1: not the loopback; the set .* becomes readable/);
    assert.equal(result.status, 1);
    assert.match(result.stderr, /cannot listen on 192\.0\.2\.1/);
  });

  test('run --view runs, says what it wrote, then serves the set', async () => {
    const out = path.join(freshDir('run-view'), 'legacy');
    const served = await startServing(['run', example('legacy_set1'), '--out', out, '--view'], {
      urlLine: 1,
    });
    try {
      assert.match(served.lines[0], /^qvhost: .*legacy_set1\.json: frames 0-47, 3 objects ->/);
      assert.match(served.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
      const summary = JSON.parse((await rawGet(served.port, '/api/set')).body);
      assert.ok(summary.files.some((f) => f.name === 'scene.gltf'));
    } finally {
      assert.equal((await served.stop()).status, 0);
    }
  });
});

// Where the sets are, for a look after a failure.
process.on('exit', () => console.log(`# sets under ${testDir}`));
