// SPDX-License-Identifier: Apache-2.0
// Copies ES modules out of node_modules with every module they import by relative path; Node only.
//
// Usage: node vendor_modules.mjs NODE_MODULES OUT_DIR MODULE...
// Each MODULE (a path below NODE_MODULES, e.g. three/build/three.module.js)
// lands at the same path below OUT_DIR, and so does each module it reaches
// through `import ... from './x.js'`, `export ... from '../y.js'` or
// `import('./z.js')`. Bare names ('three') are left to the page's import
// map. So the page gets exactly the modules it loads, not the package.
import fs from 'node:fs';
import path from 'node:path';

const [nodeModules, outDir, ...entries] = process.argv.slice(2);
if (!nodeModules || !outDir || entries.length === 0) {
  console.error('usage: node vendor_modules.mjs NODE_MODULES OUT_DIR MODULE...');
  process.exit(2);
}

// Specifiers of static imports and re-exports, and of literal dynamic imports.
const kSpecifiers = [
  /\b(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g,
  /\bimport\s*['"]([^'"]+)['"]/g,
  /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g,
];

const seen = new Set();
const pending = entries.map((e) => path.normalize(e));
while (pending.length > 0) {
  const relative = pending.pop();
  if (seen.has(relative)) continue;
  seen.add(relative);
  const from = path.join(nodeModules, relative);
  const text = fs.readFileSync(from, 'utf8');
  const to = path.join(outDir, relative);
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.writeFileSync(to, text);
  for (const pattern of kSpecifiers) {
    for (const match of text.matchAll(pattern)) {
      const specifier = match[1];
      if (!specifier.startsWith('./') && !specifier.startsWith('../')) continue;
      const target = path.normalize(path.join(path.dirname(relative), specifier));
      if (target.startsWith('..')) throw new Error(`${relative}: ${specifier} leaves node_modules`);
      pending.push(target);
    }
  }
}
console.error(`vendor_modules: ${seen.size} modules into ${outDir}`);
