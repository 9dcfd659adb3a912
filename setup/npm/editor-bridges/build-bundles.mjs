// Builds the two scripts that the editor bridges run in QJSEngine, from the
// pinned npm packages installed beside this file (setup/npm/editor-bridges.sh
// copies this folder next to its node_modules and runs it there):
//   <out>/scrivlet-math.js        MathJax (TeX to SVG), entry math-entry.js
//   <out>/scrivlet-highlight.js   highlight.js with all its languages
//   <out>/highlight-styles/       highlight.js's named themes, "<name>.css"
// Usage: node build-bundles.mjs <out folder>
import {build} from 'esbuild';
import {cp, mkdir, readFile, rm} from 'node:fs/promises';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {autoDetectLanguages} from './highlight-options.js';
import {prelude, sourcePatchPlugin} from './qjs-compat.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [out] = process.argv.slice(2);
const modules = path.join(here, 'node_modules');
if (!out) {
  console.error('usage: node build-bundles.mjs <out>');
  process.exit(2);
}

const common = {
  bundle: true,
  format: 'iife',
  platform: 'neutral',
  mainFields: ['main', 'module'],
  // The newest language level the engine reads; esbuild lowers what is newer
  // (object spread, class fields, optional chaining).
  target: 'es2017',
  banner: {js: prelude},
  plugins: [sourcePatchPlugin()],
  legalComments: 'eof',
  logLevel: 'warning',
};

// The languages detection tries are those of highlight.js's common build.
const commonBuild = await readFile(path.join(modules, 'highlight.js', 'lib', 'common.js'), 'utf8');
const commonLanguages = [...commonBuild.matchAll(/registerLanguage\('([\w-]+)'/g)].map((m) => m[1]);
if (commonLanguages.sort().join() !== [...autoDetectLanguages].sort().join()) {
  console.error(`highlight-options.js: the detected languages differ from lib/common.js: ${commonLanguages}`);
  process.exit(1);
}

await rm(out, {recursive: true, force: true});
await mkdir(out, {recursive: true});
await build({
  ...common,
  entryPoints: [path.join(here, 'math-entry.js')],
  outfile: path.join(out, 'scrivlet-math.js'),
});
await build({
  ...common,
  entryPoints: [path.join(here, 'highlight-entry.js')],
  outfile: path.join(out, 'scrivlet-highlight.js'),
});
await cp(path.join(modules, 'highlight.js', 'styles'), path.join(out, 'highlight-styles'), {
  recursive: true,
  filter: (file) => !file.endsWith('.min.css'),
});
