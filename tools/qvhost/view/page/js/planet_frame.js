// SPDX-License-Identifier: Apache-2.0
// The glTF's local frame and the planet frame: the scene's extras read, matrices mapped back.
//
// qvhost writes its glTF in a local frame at a local origin O (Y up, -Z
// north, +X east; docs/qvhost.md, "scene.gltf"), so that float32 samples
// keep millimetres near the action. The scene's extras.planetFrame holds O
// and the planet-frame images X, Y, Z of the local axes (orthonormal): a
// local point p is the planet point O + p.x X + p.y Y + p.z Z, a vector the
// same without O. Planet frame: metres from the planet centre, +z towards
// the north pole. Matrices here are 16 numbers, column-major (three.js's
// order): columns 0-2 the axes' images, column 3 the position.
// Pure functions, no three.js.

// The timing and frame of the scene from the glTF JSON (scenes[0].extras).
// Throws when the extras are not there: then it is no scene qvhost wrote.
export function readSceneExtras(json) {
  const extras = json?.scenes?.[json.scene ?? 0]?.extras;
  if (!extras || !extras.planetFrame) {
    throw new Error('scene.gltf has no planetFrame in its extras: not a scene qvhost wrote');
  }
  const f = extras.planetFrame;
  return {
    planetFrame: { origin: f.origin, x: f.x, y: f.y, z: f.z },
    firstFrame: extras.firstFrame,
    lastFrame: extras.lastFrame,
    frameRate: extras.frameRate,
    startSeconds: extras.startSeconds ?? 0,
    // Animation time 0: the scene's first frame (a part of a split run has
    // the whole run's times), startSeconds = timeBase / frameRate.
    timeBase: Math.round((extras.startSeconds ?? 0) * extras.frameRate),
  };
}

// B v: a local vector's planet-frame image.
export function planetVector(frame, v) {
  return [0, 1, 2].map((i) => frame.x[i] * v[0] + frame.y[i] * v[1] + frame.z[i] * v[2]);
}

// O + B p: a local point's planet-frame position.
export function planetPoint(frame, p) {
  const v = planetVector(frame, p);
  return [frame.origin[0] + v[0], frame.origin[1] + v[1], frame.origin[2] + v[2]];
}

// A local-to-page matrix (16 numbers, column-major) as local-to-planet:
// the axes' columns turned by B, the position mapped as a point.
export function toPlanetMatrix(frame, m) {
  const out = new Array(16).fill(0);
  for (let c = 0; c < 3; ++c) {
    const v = planetVector(frame, [m[4 * c], m[4 * c + 1], m[4 * c + 2]]);
    out[4 * c] = v[0];
    out[4 * c + 1] = v[1];
    out[4 * c + 2] = v[2];
  }
  const p = planetPoint(frame, [m[12], m[13], m[14]]);
  out[12] = p[0];
  out[13] = p[1];
  out[14] = p[2];
  out[15] = 1;
  return out;
}
