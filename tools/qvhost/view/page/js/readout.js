// SPDX-License-Identifier: Apache-2.0
// The readout of the selected object at the shown frame: where it is, its axes, how far the camera is.
//
// Positions in the page's local frame come from the scene as it is shown;
// planet-frame positions and axes, and any column tracks.csv has beyond the
// ones qvhost writes today (longitude, latitude, height, ...), come from
// the frame's row of tracks.csv (double precision) once it has arrived,
// else from the scene mapped through planetFrame. DOM only.
const kKnownColumns = new Set([
  'frame', 'time', 'name', 'type',
  ...['position', 'x_axis', 'y_axis', 'z_axis', 'view', 'up'].flatMap((p) => ['x', 'y', 'z'].map((c) => `${p}_${c}`)),
]);
// Shown first when a run writes them.
const kPlanetColumns = ['longitude', 'latitude', 'height'];

const metres = (v) => `${v.toFixed(3)} m`;
const vector = (v, digits) => v.map((x) => x.toFixed(digits)).join(', ');
const rowVector = (row, prefix) => ['x', 'y', 'z'].map((c) => Number(row[`${prefix}_${c}`]));

export class Readout {
  constructor(body) {
    this.body = body;
  }

  // `info`: {name, isCamera, frame, seconds, local: [x, y, z],
  // planetMatrix: 16 numbers, viewName, distance, row (or null)}.
  show(info) {
    if (!info) {
      this.body.textContent = 'nothing selected: click an object, or pick one below';
      return;
    }
    const lines = [];
    const add = (label, value, key) => lines.push([label, value, key ?? label]);
    const { row } = info;
    add('object', info.name, 'name');
    if (row?.type) add('type', row.type);
    add('frame', `${info.frame} (t = ${info.seconds.toFixed(3)} s)`, 'frame');
    add('local', `${vector(info.local, 3)} m`, 'local');
    const m = info.planetMatrix;
    const planet = row ? rowVector(row, 'position') : [m[12], m[13], m[14]];
    add('planet', `${vector(planet, 3)} m${row ? '' : ' (from the glTF)'}`, 'planet');
    for (const column of kPlanetColumns) {
      if (row && column in row && row[column] !== '') add(column, row[column], column);
    }
    for (const column of Object.keys(row ?? {})) {
      if (!kKnownColumns.has(column) && !kPlanetColumns.includes(column)) add(column, row[column], column);
    }
    if (info.isCamera) {
      const view = row ? rowVector(row, 'view') : [-m[8], -m[9], -m[10]];
      const up = row ? rowVector(row, 'up') : [m[4], m[5], m[6]];
      add('view', vector(view, 6), 'view');
      add('up', vector(up, 6), 'up');
    } else {
      const axes = ['x', 'y', 'z'].map((a, i) => (row ? rowVector(row, `${a}_axis`) : [m[4 * i], m[4 * i + 1], m[4 * i + 2]]));
      ['x', 'y', 'z'].forEach((a, i) => add(`${a} axis`, vector(axes[i], 6), `${a}_axis`));
    }
    add(`to ${info.viewName}`, metres(info.distance), 'distance');

    const table = document.createElement('table');
    for (const [label, value, key] of lines) {
      const tr = table.insertRow();
      tr.dataset.key = key;
      tr.insertCell().textContent = label;
      const cell = tr.insertCell();
      cell.textContent = value;
      if (key === 'name') cell.className = 'name';
    }
    this.body.replaceChildren(table);
  }
}
