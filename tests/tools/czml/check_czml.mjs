// SPDX-License-Identifier: Apache-2.0
// Loads a scene.czml with Cesium's CzmlDataSource in Node and compares it with expected values.
//
// Usage: node check_czml.mjs NODE_MODULES_DIR EXPECTED.json
// EXPECTED.json (written by tests/tools/geo_outputs_test.cc from GeographicLib):
//   {"czml": path, "documentName": ..., "epoch": ISO, "frameRate": f, "firstSeconds": s,
//    "lastSeconds": s, "metres": tolerance, "radians": tolerance,
//    "entities": [{"id", "name", "samples": [{"t": seconds after the epoch,
//                  "ecef": [x, y, z], "q": [x, y, z, w]}]}],
//    "landmarks": [{"id", "t", "longitude", "latitude", "degrees": tolerance}]}
// Prints one JSON line with the worst errors; exits 0 when all are within the tolerances, 1
// when any is not, 2 when Cesium cannot be loaded (the test then fails saying why).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, expectedPath] = process.argv.slice(2);
if (!modules || !expectedPath) {
  console.error('usage: node check_czml.mjs NODE_MODULES_DIR EXPECTED.json');
  process.exit(2);
}

// What Cesium touches of a browser while it loads in Node: the Image constructor (its
// feature checks make one); nothing is drawn.
globalThis.Image = class {
  constructor() {
    this.onload = undefined;
    this.onerror = undefined;
  }
};

let Cesium;
try {
  Cesium = await import(pathToFileURL(path.join(path.resolve(modules), 'cesium', 'Source', 'Cesium.js')));
} catch (e) {
  console.error(`cannot load cesium from ${modules}: ${e.message} (scripts/test-setup.sh installs it with npm ci)`);
  process.exit(2);
}

const expected = JSON.parse(readFileSync(expectedPath, 'utf8'));
const failures = [];
const fail = (message) => {
  if (failures.length < 20) failures.push(message);
};

const source = await Cesium.CzmlDataSource.load(JSON.parse(readFileSync(expected.czml, 'utf8')));
if (source.name !== expected.documentName) {
  fail(`document name ${JSON.stringify(source.name)}, expected ${JSON.stringify(expected.documentName)}`);
}
const epoch = Cesium.JulianDate.fromIso8601(expected.epoch);
const at = (seconds) => Cesium.JulianDate.addSeconds(epoch, seconds, new Cesium.JulianDate());

// The clock: from the first frame to the last (within the microseconds the text rounds to),
// one frame per tick, looping.
const clock = source.clock;
if (!clock) {
  fail('no clock');
} else {
  const startError = Cesium.JulianDate.secondsDifference(clock.startTime, at(expected.firstSeconds));
  const stopError = Cesium.JulianDate.secondsDifference(clock.stopTime, at(expected.lastSeconds));
  if (!(startError <= 0 && startError > -1e-6)) fail(`clock start off by ${startError} s`);
  if (!(stopError >= 0 && stopError < 1e-6)) fail(`clock stop off by ${stopError} s`);
  if (clock.clockStep !== Cesium.ClockStep.TICK_DEPENDENT) fail(`clock step ${clock.clockStep}`);
  if (clock.clockRange !== Cesium.ClockRange.LOOP_STOP) fail(`clock range ${clock.clockRange}`);
  if (Math.abs(clock.multiplier - 1 / expected.frameRate) > 1e-15) fail(`multiplier ${clock.multiplier}`);
}

let worstMetres = 0;
let worstRadians = 0;
let samples = 0;
for (const entity of expected.entities) {
  const e = source.entities.getById(entity.id);
  if (!e) {
    fail(`no entity ${JSON.stringify(entity.id)}`);
    continue;
  }
  if (e.name !== entity.name) fail(`${entity.id}: name ${JSON.stringify(e.name)}`);
  if (!e.path || !e.label || e.label.text.getValue(at(0)) !== entity.name) {
    fail(`${entity.id}: no path or no label with its name`);
  }
  for (const s of entity.samples) {
    const time = at(s.t);
    const p = e.position.getValue(time);
    const q = e.orientation.getValue(time);
    if (!p || !q) {
      fail(`${entity.id} at ${s.t} s: no position or orientation`);
      continue;
    }
    const metres = Math.hypot(p.x - s.ecef[0], p.y - s.ecef[1], p.z - s.ecef[2]);
    // The angle between the two rotations: 2 acos |q . q'|, from the vector part of
    // q' q^-1 for accuracy near 0.
    const [x, y, z, w] = s.q;
    const rx = w * q.x - x * q.w - y * q.z + z * q.y;
    const ry = w * q.y + x * q.z - y * q.w - z * q.x;
    const rz = w * q.z - x * q.y + y * q.x - z * q.w;
    const rw = Math.abs(w * q.w + x * q.x + y * q.y + z * q.z);
    const radians = 2 * Math.atan2(Math.hypot(rx, ry, rz), rw);
    worstMetres = Math.max(worstMetres, metres);
    worstRadians = Math.max(worstRadians, radians);
    samples += 1;
    if (!(metres <= expected.metres)) fail(`${entity.id} at ${s.t} s: position off by ${metres} m`);
    if (!(radians <= expected.radians)) fail(`${entity.id} at ${s.t} s: orientation off by ${radians} rad`);
  }
}

let worstDegrees = 0;
for (const landmark of expected.landmarks ?? []) {
  const e = source.entities.getById(landmark.id);
  const p = e?.position.getValue(at(landmark.t));
  if (!p) {
    fail(`no landmark ${JSON.stringify(landmark.id)}`);
    continue;
  }
  const c = Cesium.Cartographic.fromCartesian(p);
  const lon = Cesium.Math.toDegrees(c.longitude);
  const lat = Cesium.Math.toDegrees(c.latitude);
  const degrees = Math.max(Math.abs(lon - landmark.longitude), Math.abs(lat - landmark.latitude));
  worstDegrees = Math.max(worstDegrees, degrees);
  if (!(degrees <= landmark.degrees)) {
    fail(`${landmark.id}: at ${lon} E, ${lat} N, expected ${landmark.longitude} E, ${landmark.latitude} N`);
  }
}

console.log(JSON.stringify({ samples, worstMetres, worstRadians, worstDegrees, failures }));
process.exit(failures.length === 0 ? 0 : 1);
