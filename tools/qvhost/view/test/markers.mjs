// SPDX-License-Identifier: Apache-2.0
// Finding the object markers qvhost render draws in its PNG: 9-pixel squares in a 13-pixel dark rim.
//
// tools/qvhost/preview draws, on every object's origin and over everything
// else, a GL point of 13 pixels in (0.1, 0.1, 0.1) and on it one of 9
// pixels in the object's preview colour (kMarkerPixels, kMarkerRimPixels in
// preview.h). Unsmoothed GL points are squares, so a marker is a 9 x 9 block
// of one colour inside a ring, two pixels wide, of that grey. A marker
// centred on the window point (wx, wy) has its middle pixel at column
// wx - 0.5 and row height - wy - 0.5 (rows counted from the top). Uses pngjs.
import fs from 'node:fs';

import { requireFromBuild } from './support.mjs';

const kFill = 4; // half of 9, whole pixels either side of the middle
const kRim = 6; // half of 13
const kPerfect = (2 * kRim + 1) ** 2;

export function readPng(file) {
  const { PNG } = requireFromBuild('pngjs');
  return PNG.sync.read(fs.readFileSync(file));
}

function pixel(png, x, y) {
  if (x < 0 || y < 0 || x >= png.width || y >= png.height) return null;
  const i = 4 * (y * png.width + x);
  return [png.data[i], png.data[i + 1], png.data[i + 2]];
}

// 0.1 of 255, rounded either way, allowing for nothing else.
function isRim(p) {
  return p !== null && p.every((c) => c >= 20 && c <= 31) && Math.max(...p) - Math.min(...p) <= 3;
}

// How many of the 169 pixels about (x, y) look as a marker's would there.
function score(png, x, y) {
  const middle = pixel(png, x, y);
  if (middle === null || isRim(middle)) return 0;
  let s = 0;
  for (let dy = -kRim; dy <= kRim; ++dy) {
    for (let dx = -kRim; dx <= kRim; ++dx) {
      const p = pixel(png, x + dx, y + dy);
      if (Math.abs(dx) <= kFill && Math.abs(dy) <= kFill) {
        if (p !== null && !isRim(p) && p.every((c, i) => Math.abs(c - middle[i]) <= 8)) ++s;
      } else if (isRim(p)) {
        ++s;
      }
    }
  }
  return s;
}

// The middle pixel {x, y, score} of the best marker whose middle lies
// within `radius` pixels (each way) of (x, y), or null when nothing there
// scores at least 90% of a whole marker.
export function findMarker(png, x, y, radius) {
  let best = null;
  for (let cy = Math.round(y) - radius; cy <= Math.round(y) + radius; ++cy) {
    for (let cx = Math.round(x) - radius; cx <= Math.round(x) + radius; ++cx) {
      const s = score(png, cx, cy);
      if (!best || s > best.score) best = { x: cx, y: cy, score: s };
    }
  }
  return best && best.score >= 0.9 * kPerfect ? best : null;
}
