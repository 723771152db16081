// SPDX-License-Identifier: Apache-2.0
// The viewer's page in headless chromium against what qvhost run and render wrote of the same scenes.
//
// Two examples are run (flight, orbit) and served by qvhost view; the page
// is asked through its hook (window.qvView) and driven as a user drives it
// (the scrubber, keys, the camera list, clicks). Poses are compared with
// tracks.csv, views through a camera with the markers in qvhost render's
// PNG of the same frame, and every request the page makes must go to the
// loopback server. Uses support.mjs and markers.mjs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { findMarker, readPng } from './markers.mjs';
import {
  eventually,
  example,
  freshDir,
  launchChromium,
  openViewer,
  readTracks,
  run,
  runQvhost,
  scrubTo,
  startView,
  testDir,
} from './support.mjs';

// Agreement with tracks.csv: positions to 1 mm, directions to 1e-6 rad.
const kMetres = 1e-3;
const kRadians = 1e-6;
// Agreement with qvhost render at 960 x 540: 2 pixels.
const kPixels = 2;
const kImage = { width: 960, height: 540 };

const sets = {};
const views = [];
const pages = [];
let browser;

async function viewer(view) {
  const page = await openViewer(browser, view);
  pages.push(page);
  return page;
}

before(async () => {
  const out = freshDir('sets');
  await Promise.all(
    ['flight', 'orbit'].map(async (name) => {
      const dir = path.join(out, name);
      await run([example(name), '--out', dir, '--preview', 'first,middle,last']);
      sets[name] = { dir, tracks: readTracks(path.join(dir, 'tracks.csv')) };
    }),
  );
  for (const name of Object.keys(sets)) {
    sets[name].view = await startView(sets[name].dir);
    views.push(sets[name].view);
  }
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const view of views) await view.stop();
});

const sub = (a, b) => a.map((x, i) => x - b[i]);
const dot = (a, b) => a.reduce((s, x, i) => s + x * b[i], 0);
const norm = (a) => Math.sqrt(dot(a, a));
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const angle = (a, b) => Math.atan2(norm(cross(a, b)), dot(a, b));
const column = (m, c) => [m[4 * c], m[4 * c + 1], m[4 * c + 2]];
const rowVector = (row, prefix) => ['x', 'y', 'z'].map((c) => row[`${prefix}_${c}`]);

describe('poses', () => {
  for (const name of ['flight', 'orbit']) {
    test(`${name}: every object and camera at the first, a middle and the last frame is tracks.csv's`, async () => {
      const { tracks, view } = sets[name];
      const page = await viewer(view);
      const frames = [...tracks.keys()];
      const first = Math.min(...frames);
      const last = Math.max(...frames);
      assert.equal(await page.evaluate(() => window.qvView.firstFrame), first);
      assert.equal(await page.evaluate(() => window.qvView.lastFrame), last);
      let worstMetres = 0;
      let worstRadians = 0;
      for (const frame of [first, Math.floor((first + last) / 2), last]) {
        await scrubTo(page, frame);
        const rows = tracks.get(frame);
        const shown = await page.evaluate(() =>
          window.qvView.objects().map((o) => ({ ...o, m: window.qvView.planetMatrix(o.name) })),
        );
        assert.deepEqual(
          shown.map((o) => o.name).sort(),
          rows.map((r) => r.name).sort(),
          'the page shows every object and camera of tracks.csv',
        );
        assert.ok(Math.abs((await page.evaluate(() => window.qvView.time)) - rows[0].time) < 1e-9);
        for (const row of rows) {
          const o = shown.find((s) => s.name === row.name);
          const where = `${name} frame ${frame} ${row.name}`;
          const metres = norm(sub(column(o.m, 3), rowVector(row, 'position')));
          assert.ok(metres <= kMetres, `${where}: position off by ${metres} m`);
          worstMetres = Math.max(worstMetres, metres);
          const pairs = [];
          if (o.camera) {
            assert.equal(row.type, 'Camera');
            // glTF cameras look down -Z with +Y up; up as the host takes it, square to the view.
            const view = rowVector(row, 'view');
            const up = rowVector(row, 'up');
            const v = view.map((x) => x / norm(view));
            const squareUp = sub(up, v.map((x) => x * dot(up, v)));
            pairs.push(['view', column(o.m, 2).map((x) => -x), view], ['up', column(o.m, 1), squareUp]);
          } else {
            for (const [i, axis] of ['x_axis', 'y_axis', 'z_axis'].entries()) {
              const expected = rowVector(row, axis);
              const scale = norm(column(o.m, i)) / norm(expected);
              assert.ok(Math.abs(scale - 1) <= 1e-6, `${where}: ${axis} length off by ${scale - 1}`);
              pairs.push([axis, column(o.m, i), expected]);
            }
          }
          for (const [label, shownVector, expected] of pairs) {
            const radians = angle(shownVector, expected);
            assert.ok(radians <= kRadians, `${where}: ${label} off by ${radians} rad`);
            worstRadians = Math.max(worstRadians, radians);
          }
        }
      }
      console.log(`# ${name}: worst position ${(worstMetres * 1e3).toFixed(3)} mm, direction ${worstRadians.toExponential(2)} rad`);
    });
  }
});

describe('looking through a camera', () => {
  const cases = [
    { name: 'flight', camera: 'Chase camera', frame: 600 },
    { name: 'flight', camera: 'Overview camera', frame: 300 },
    { name: 'orbit', camera: 'Orbit camera', frame: 720 },
  ];
  for (const c of cases) {
    test(`${c.name}, through ${c.camera} at frame ${c.frame}: objects where qvhost render draws them`, async () => {
      const { dir, tracks, view } = sets[c.name];
      const image = path.join(testDir, `${c.name}-${c.frame}.png`);
      const rendered = await runQvhost([
        'render', example(c.name), '--frame', String(c.frame), '--camera', c.camera,
        '--size', `${kImage.width}x${kImage.height}`, image,
      ]);
      assert.equal(rendered.status, 0, rendered.stderr);
      const png = readPng(image);

      const page = await viewer(view);
      await page.selectOption('#camera', c.camera);
      await scrubTo(page, c.frame);
      const active = await page.evaluate(() => window.qvView.activeCamera());
      assert.equal(active.name, c.camera);
      // The field of view and aspect ratio the run wrote.
      const gltf = JSON.parse(fs.readFileSync(path.join(dir, 'scene.gltf'), 'utf8'));
      const lens = gltf.cameras.find((k) => k.name === c.camera).perspective;
      assert.ok(Math.abs(active.fovDegrees - (lens.yfov * 180) / Math.PI) < 1e-9);
      assert.ok(Math.abs(active.aspect - lens.aspectRatio) < 1e-12);
      assert.ok(Math.abs(active.aspect - kImage.width / kImage.height) < 1e-12);

      const rows = tracks.get(c.frame);
      const eye = rowVector(rows.find((r) => r.name === c.camera), 'position');
      const expected = [];
      for (const row of rows) {
        // render leaves out the camera looked through and what stands at its eye.
        if (row.name === c.camera || norm(sub(rowVector(row, 'position'), eye)) < 1) continue;
        const [x, y, z] = await page.evaluate((n) => window.qvView.project(n), row.name);
        const at = { name: row.name, x: ((x + 1) / 2) * kImage.width - 0.5, y: ((1 - y) / 2) * kImage.height - 0.5 };
        // In front of the camera and far enough inside for the whole marker.
        const inside = z > -1 && z < 1 && at.x > 8 && at.y > 8 && at.x < kImage.width - 9 && at.y < kImage.height - 9;
        if (inside) expected.push(at);
      }
      let compared = 0;
      for (const at of expected) {
        // Markers on one another hide each other's rims; those are left out.
        if (expected.some((o) => o !== at && Math.hypot(o.x - at.x, o.y - at.y) < 14)) continue;
        const found = findMarker(png, at.x, at.y, 8);
        assert.ok(found, `${at.name}: no marker in ${image} within 8 px of (${at.x.toFixed(1)}, ${at.y.toFixed(1)})`);
        const off = Math.hypot(found.x - at.x, found.y - at.y);
        assert.ok(off <= kPixels, `${at.name}: the page puts it ${off.toFixed(2)} px from render's marker`);
        console.log(`# ${c.camera} frame ${c.frame} ${at.name}: ${off.toFixed(2)} px`);
        ++compared;
      }
      assert.ok(compared >= 1, `no object in view to compare through ${c.camera}`);
    });
  }
});

describe('the timeline', () => {
  test('scrubbing to frame N shows frame N, its number and its scene time', async () => {
    const { tracks, view } = sets.orbit;
    const page = await viewer(view);
    for (const frame of [100, 1439, 0, 777]) {
      await scrubTo(page, frame);
      const label = await page.textContent('#frame-label');
      assert.match(label, new RegExp(`^frame ${frame} \\(`));
      const time = tracks.get(frame)[0].time;
      assert.match(label, new RegExp(`t = ${time.toFixed(3)} s`));
      assert.ok(Math.abs((await page.evaluate(() => window.qvView.time)) - time) < 1e-9);
      assert.equal(Number(await page.inputValue('#scrubber')), frame);
    }
  });

  test('keys: Home, End, arrows step a frame, Shift ten; the buttons likewise', async () => {
    const page = await viewer(sets.orbit.view);
    await page.focus('#canvas');
    const frame = () => page.evaluate(() => window.qvView.frame);
    const steps = [
      ['End', 1439], ['Home', 0], ['ArrowRight', 1], ['Shift+ArrowRight', 11],
      ['ArrowLeft', 10], ['ArrowLeft', 9], ['Shift+ArrowLeft', 0], ['ArrowLeft', 0],
    ];
    for (const [key, expected] of steps) {
      await page.keyboard.press(key);
      assert.equal(await frame(), expected, `after ${key}`);
    }
    for (const [button, expected] of [['#last', 1439], ['#back', 1438], ['#first', 0], ['#forward', 1]]) {
      await page.click(button);
      assert.equal(await frame(), expected, `after ${button}`);
    }
  });

  test('play advances at the scene frame rate times the speed from when it began; space pauses on a whole frame', async (t) => {
    const { view, tracks } = sets.orbit;
    // A browser of its own: the clock is installed in the whole context.
    const own = await launchChromium();
    const page = await openViewer(own, view, { clock: true });
    pages.push(page);
    t.after(() => own.close());
    await scrubTo(page, 0);
    // From here the page's time moves only when the test moves it, one
    // animation frame every 16 ms.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const kPlayed = 1.5;
    const kTick = 0.016;
    for (const speed of [1, 4]) {
      await page.selectOption('#speed', String(speed));
      await page.focus('#canvas');
      const startPose = await page.evaluate(() => window.qvView.worldMatrix('Orbit camera'));
      // Play begins between two ticks: the time before it is not played.
      await page.clock.runFor(10);
      const startTime = await page.evaluate(() => window.qvView.time);
      await page.keyboard.press(' ');
      assert.equal(await page.evaluate(() => window.qvView.playing), true);
      await page.clock.runFor(kPlayed * 1000);
      // Scene seconds played: the time is fractional while playing; the last
      // tick falls within one tick of the end.
      const played = (await page.evaluate(() => window.qvView.time)) - startTime;
      assert.ok(played <= speed * kPlayed + 1e-9 && played > speed * (kPlayed - kTick) - 1e-9,
        `speed ${speed}: ${played.toFixed(4)} scene s in ${kPlayed} s, expected ${speed * kPlayed} less at most one tick`);
      await page.keyboard.press(' ');
      assert.equal(await page.evaluate(() => window.qvView.playing), false);
      const paused = await page.evaluate(() => window.qvView.frame);
      assert.ok(Math.abs((await page.evaluate(() => window.qvView.time)) - tracks.get(paused)[0].time) < 1e-9,
        'paused on a whole frame, its time');
      assert.notDeepEqual(await page.evaluate(() => window.qvView.worldMatrix('Orbit camera')), startPose,
        'the camera moved while playing');
    }
  });
});

describe('selection and readout', () => {
  test('a click on an object selects it; the readout is its tracks.csv row and its distance to the view', async () => {
    const { tracks, view } = sets.flight;
    const page = await viewer(view);
    await scrubTo(page, 600);
    const point = await page.evaluate(() => window.qvView.clientPoint('Follower'));
    assert.ok(point, 'the follower is in the orbit view');
    await page.mouse.click(point.x, point.y);
    assert.equal(await page.evaluate(() => window.qvView.selected), 'Follower');
    await eventually(
      async () => !(await page.evaluate(() => window.qvView.readout().planet)).includes('glTF'),
      'the readout has the frame\'s row of tracks.csv',
    );
    const readout = await page.evaluate(() => window.qvView.readout());
    const numbers = (text) => text.match(/-?\d+(\.\d+)?/g).map(Number);
    const row = tracks.get(600).find((r) => r.name === 'Follower');
    assert.equal(readout.name, 'Follower');
    assert.equal(readout.type, 'QV_Path');
    assert.match(readout.frame, /^600 \(t = 25\.000 s\)$/);
    const planet = numbers(readout.planet);
    assert.ok(norm(sub(planet, rowVector(row, 'position'))) < 1e-3, `planet ${readout.planet}`);
    const m = await page.evaluate(() => window.qvView.worldMatrix('Follower'));
    assert.ok(norm(sub(numbers(readout.local), column(m, 3))) < 1e-3, `local ${readout.local}`);
    const eye = column((await page.evaluate(() => window.qvView.activeCamera())).worldMatrix, 3);
    assert.ok(Math.abs(numbers(readout.distance)[0] - norm(sub(column(m, 3), eye))) < 1e-3);
    assert.ok(norm(sub(numbers(readout.x_axis), rowVector(row, 'x_axis'))) < 1e-6);
    // The run's own longitude, latitude and height columns, as the run wrote them.
    for (const name of ['longitude', 'latitude', 'height']) {
      assert.equal(Number(readout[name]), row[name], `${name} ${readout[name]}`);
    }
    // A click on nothing keeps the selection.
    await page.mouse.click(5, 200);
    assert.equal(await page.evaluate(() => window.qvView.selected), 'Follower');

    // The picture for the README: the flight at frame 600, the follower selected.
    await page.screenshot({ path: path.join(testDir, 'qvhost_view.png') });
  });

  test('a set written before tracks.csv had longitude, latitude and height shows none', async () => {
    // The flight's set with the six geographic columns taken out, as an older run wrote it.
    const dir = path.join(freshDir('no-lon-lat'), 'flight');
    fs.cpSync(sets.flight.dir, dir, { recursive: true });
    const lines = fs.readFileSync(path.join(dir, 'tracks.csv'), 'utf8').split('\n');
    const header = lines[0].split(',');
    const first = header.indexOf('longitude');
    assert.ok(first > 0, 'the run writes a longitude column');
    const narrowed = lines.map((line) => (line === '' ? line : line.split(',').slice(0, first).join(',')));
    fs.writeFileSync(path.join(dir, 'tracks.csv'), narrowed.join('\n'));
    const view = await startView(dir);
    views.push(view);
    const page = await viewer(view);
    await scrubTo(page, 600);
    const point = await page.evaluate(() => window.qvView.clientPoint('Follower'));
    await page.mouse.click(point.x, point.y);
    await eventually(
      async () => !(await page.evaluate(() => window.qvView.readout().planet)).includes('glTF'),
      'the readout has the frame\'s row of tracks.csv',
    );
    const readout = await page.evaluate(() => window.qvView.readout());
    assert.equal(readout.longitude, undefined, 'no longitude column, no longitude');
    assert.equal(readout.height, undefined, 'no height column, no height');
  });
});

describe('a set replaced', () => {
  test('is loaded again by itself, keeping the view; the reload button loads it again', async () => {
    const dir = path.join(freshDir('replaced'), 'flight');
    await run([example('flight'), '--out', dir, '--preview', 'first']);
    const view = await startView(dir);
    views.push(view);
    const page = await viewer(view);
    const hook = (f) => page.evaluate(f);
    const token = await hook(() => window.qvView.token);
    await page.selectOption('#camera', 'Chase camera');
    await scrubTo(page, 1000);
    assert.deepEqual(await hook(() => window.qvView.previews()), ['preview_0000.png']);

    // Another run into the same --out: the set is swapped in whole by a rename.
    // Some of the frames: a part, whose "first" and "last" are the scene's.
    await run([example('flight'), '--out', dir, '--frames', '0-599', '--preview', 'first,599']);
    await eventually(async () => (await hook(() => window.qvView.token)) !== token, 'the new set is loaded');
    await eventually(() => hook(() => window.qvView.loaded), 'the new set is shown');
    assert.equal(await hook(() => window.qvView.lastFrame), 599);
    assert.equal(await hook(() => window.qvView.frame), 599, 'the frame kept inside the new range');
    assert.equal((await hook(() => window.qvView.activeCamera())).name, 'Chase camera', 'the view kept');
    assert.deepEqual(await hook(() => window.qvView.previews()), ['preview_0000.png', 'preview_0599.png']);
    assert.equal(await hook(() => window.qvView.loads), 2);

    await page.click('#reload');
    await eventually(async () => (await hook(() => window.qvView.loads)) === 3, 'the reload button loads again');
  });
});

describe('offline', () => {
  test('every request of every page went to its loopback server and was answered', async () => {
    assert.ok(pages.length >= 5, 'the pages above were opened');
    const origins = new Set(views.map((v) => v.origin));
    for (const page of pages) {
      assert.deepEqual(page.errors, [], 'no error on the page');
      for (const r of page.requests) {
        const { origin, hostname } = new URL(r.url);
        assert.ok(origins.has(origin) && hostname === '127.0.0.1', `a request to ${r.url}`);
        assert.equal(r.status, 200, `${r.url}: answered ${r.status} (${r.failure})`);
        // Chromium reports a fetch whose body was read to its end through a
        // stream reader (three.js's FileLoader) as ERR_ABORTED when the reader
        // lets go before the network side says it is complete; the answer
        // was whole (200, and the glTF parsed). Anything else is a failure.
        assert.ok(r.failure === null || r.failure === 'net::ERR_ABORTED', `${r.url}: ${r.failure}`);
      }
    }
    // The first page loaded everything from there: page, modules, set.
    const first = pages[0].requests.map((r) => new URL(r.url).pathname);
    for (const p of ['/', '/js/main.js', '/vendor/three/build/three.module.js', '/set/scene.gltf', '/set/scene.bin', '/api/set']) {
      assert.ok(first.includes(p), `${p} requested`);
    }
  });
});
