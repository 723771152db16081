// SPDX-License-Identifier: Apache-2.0
// Validates glTF files with the Khronos validator; exits 1 when any has an error.
//
// Usage: node validate_gltf.mjs NODE_MODULES_DIR FILE.gltf ...
// Prints every message (errors, warnings, infos, hints) with its pointer.
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const [modules, ...files] = process.argv.slice(2);
if (!modules || files.length === 0) {
  console.error('usage: node validate_gltf.mjs NODE_MODULES_DIR FILE.gltf ...');
  process.exit(2);
}
const require = createRequire(path.join(path.resolve(modules), 'index.js'));
const validator = require('gltf-validator');

let failed = false;
for (const file of files) {
  const data = new Uint8Array(await readFile(file));
  const report = await validator.validateBytes(data, {
    uri: file,
    maxIssues: 0,
    externalResourceFunction: (uri) =>
      readFile(path.resolve(path.dirname(file), decodeURIComponent(uri))).then((b) => new Uint8Array(b)),
  });
  const issues = report.issues;
  for (const m of issues.messages) {
    const severity = ['error', 'warning', 'info', 'hint'][m.severity] ?? String(m.severity);
    console.log(`${file}: ${severity}: ${m.code}: ${m.message} (${m.pointer ?? ''})`);
  }
  console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
              `${issues.numInfos} infos, ${issues.numHints} hints`);
  if (issues.numErrors > 0) failed = true;
}
process.exit(failed ? 1 : 0);
