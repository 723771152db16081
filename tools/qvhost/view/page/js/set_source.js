// SPDX-License-Identifier: Apache-2.0
// The output set as the server offers it: its summary and change token, a frame's tracks rows.
//
// The server (tools/qvhost/serve) answers /api/set with {present, token,
// files} and /api/rows?frame=N with tracks.csv's header and the rows of
// frame N. Only fetch; no DOM, no three.js.

export const kSceneUrl = 'set/scene.gltf';

export async function fetchSetSummary() {
  const response = await fetch('api/set', { cache: 'no-store' });
  if (!response.ok) throw new Error(`api/set: ${response.status}`);
  return response.json();
}

// Calls onChange(summary) whenever the set's token differs from the one
// last seen (the first poll counts as a change), every `intervalMs`. The
// set may be missing for a moment while a run replaces it; that is passed
// on as {present: false}. Returns a function that stops the polling.
export function watchSet(onChange, intervalMs = 1000) {
  let lastToken = null;
  let timer = 0;
  let stopped = false;
  async function poll() {
    try {
      const summary = await fetchSetSummary();
      const token = summary.present ? summary.token : '';
      if (token !== lastToken) {
        lastToken = token;
        onChange(summary);
      }
    } catch (error) {
      // The server gone (qvhost stopped): keep the page as it is.
      if (lastToken !== 'unreachable') {
        lastToken = 'unreachable';
        onChange({ present: false, token: '', files: [], unreachable: true });
      }
    }
    if (!stopped) timer = setTimeout(poll, intervalMs);
  }
  poll();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

// One CSV line as tracks.csv writes it: fields separated by commas, a
// field quoted when it holds a comma, a quote or a line break (quotes
// doubled inside).
export function parseCsvLine(line) {
  const fields = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') {
        field += '"';
        ++i;
      } else if (c === '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c === '"') {
      quoted = true;
    } else if (c === ',') {
      fields.push(field);
      field = '';
    } else {
      field += c;
    }
  }
  fields.push(field);
  return fields;
}

// Splits CSV text into records, keeping line breaks inside quoted fields.
function csvRecords(text) {
  const records = [];
  let start = 0;
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    if (text[i] === '"') quoted = !quoted;
    else if (text[i] === '\n' && !quoted) {
      records.push(text.slice(start, i));
      start = i + 1;
    }
  }
  if (start < text.length) records.push(text.slice(start));
  return records;
}

// The rows of one frame: {header: [column names], rows: [{column: text}]}.
// Columns are taken by name, so columns a later run adds (longitude,
// latitude, height) come along. Null when the set has no tracks.csv.
export async function fetchFrameRows(frame) {
  const response = await fetch(`api/rows?frame=${frame}`, { cache: 'no-store' });
  if (response.status === 404) return null;
  if (!response.ok) throw new Error(`api/rows: ${response.status}`);
  const records = csvRecords(await response.text());
  const header = parseCsvLine(records[0] ?? '');
  const rows = records.slice(1).map((line) => {
    const fields = parseCsvLine(line);
    const row = {};
    header.forEach((name, i) => {
      row[name] = fields[i] ?? '';
    });
    return row;
  });
  return { frame, header, rows };
}
