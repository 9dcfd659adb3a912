import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, existsSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { markdownToDeck } from '../lib/markdown.mjs';
import { validateDeck } from '../lib/validate.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const qdf = join(here, '..', 'bin', 'qdf.mjs');
const run = (args, cwd) => spawnSync(process.execPath, [qdf, ...args], { encoding: 'utf8', cwd });
const folder = () => mkdtempSync(join(tmpdir(), 'qdf-test-'));
const hasRenderer = spawnSync('qdf-render', ['--help'], { stdio: 'ignore' }).error === undefined;

function deckFile(dir, deck, name = 'deck.qdf.json') {
  const path = join(dir, name);
  writeFileSync(path, typeof deck === 'string' ? deck : JSON.stringify(deck));
  return path;
}

test('validate: a clean deck passes and says how many slides it has', () => {
  const path = deckFile(folder(), { name: 'Q3', design: { theme: 'Ocean' }, slides: [{ title: 'One' }] });
  const result = run(['validate', path, '--fail-on', 'warning']);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout.trim(), 'valid: 1 slide');
});

test('validate: warnings fail only with --fail-on warning; errors always fail', () => {
  const dir = folder();
  const warned = deckFile(dir, { slides: [{ text: 'no title' }], design: { theme: 'neon' } });
  let result = run(['validate', warned]);
  assert.equal(result.status, 0);
  assert.match(result.stdout, /warning: slides\[0\]\.title: the slide has no title/);
  assert.match(result.stdout, /"neon" is not a known theme/);
  result = run(['validate', warned, '--fail-on', 'warning']);
  assert.equal(result.status, 1);
  assert.match(result.stderr, /validation failed: 0 errors, 2 warnings/);

  const broken = deckFile(dir, { slides: [{ title: 'a' }, 3] }, 'broken.qdf.json');
  result = run(['validate', broken]);
  assert.equal(result.status, 1);
  assert.match(result.stdout, /error: slides\[1\]: is not an object/);

  result = run(['validate', deckFile(dir, '{"slides": [', 'bad.qdf.json')]);
  assert.equal(result.status, 1);
  assert.match(result.stderr, /is not valid JSON/);
  result = run(['validate', join(dir, 'missing.qdf.json')]);
  assert.equal(result.status, 1);
  assert.match(result.stderr, /no such file/);
});

test('usage errors exit with 2', () => {
  assert.equal(run(['validate']).status, 2);
  assert.equal(run(['convert', 'a.qdf.json', '-o', 'b.svg', '--format', 'svg']).status, 2);
  assert.equal(run(['frobnicate']).status, 2);
  assert.equal(run(['--version']).stdout.trim(), '0.37.1');
});

test('markdown decks become deck objects', () => {
  const deck = markdownToDeck([
    '---', 'name: Launch', 'theme: dark', '---',
    '# Why now', '## The short version', 'Markets moved.', '- faster', '* cheaper', 'notes: pause here',
    '---',
    '# Proof', '> It just works.', '> — Ada', 'metric: 42 | teams', '![chart](chart.png)',
    '---',
    '# Numbers', '| Region | Sales |', '|---|---|', '| North | 3 |', '```', 'let x = 1', '---', '```',
  ].join('\n'));
  assert.deepEqual(deck, {
    name: 'Launch',
    design: { theme: 'dark' },
    slides: [
      { title: 'Why now', subtitle: 'The short version', notes: 'pause here', text: 'Markets moved.', bullets: ['faster', 'cheaper'] },
      { title: 'Proof', metric: { value: '42', label: 'teams' }, image: 'chart.png', quote: { text: 'It just works.', attribution: 'Ada' } },
      { title: 'Numbers', code: 'let x = 1\n---', table: { columns: ['Region', 'Sales'], rows: [['North', '3']] } },
    ],
  });
  assert.deepEqual(validateDeck(deck), []);
});

test('convert: a markdown deck to json', () => {
  const dir = folder();
  const input = deckFile(dir, '# Hello\n- a\n---\n# Bye\n', 'talk.qdf.md');
  const output = join(dir, 'out', '..', 'talk.qdf.json');
  const result = run(['convert', input, '-o', output, '--format', 'json']);
  assert.equal(result.status, 0, result.stderr);
  const deck = JSON.parse(readFileSync(output, 'utf8'));
  assert.equal(deck.name, 'Hello');
  assert.deepEqual(deck.slides.map((s) => s.title), ['Hello', 'Bye']);
});

test('convert: pptx, pdf and png through the renderer, images found beside the deck', { skip: !hasRenderer && 'qdf-render is not on PATH' }, () => {
  const dir = folder();
  const image = join(dir, 'pixel.png');
  // A 1 x 1 PNG.
  writeFileSync(image, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64'));
  const input = deckFile(dir, { name: 'Pics', slides: [{ title: 'Picture', image: 'pixel.png' }, { title: 'Two' }] });
  for (const [format, magic] of [['pptx', 'PK'], ['pdf', '%PDF'], ['png', '\x89PNG']]) {
    const output = join(dir, `deck.${format}`);
    const result = run(['convert', input, '-o', output, '--format', format], tmpdir());
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stdout.trim(), `wrote ${output}`);
    assert.equal(readFileSync(output).subarray(0, magic.length).toString('latin1'), magic);
  }
  const pptx = readFileSync(join(dir, 'deck.pptx')).toString('latin1');
  assert.match(pptx, /ppt\/media\/image1\.png/);
});

test('convert: a failed render leaves no output behind', { skip: !hasRenderer && 'qdf-render is not on PATH' }, () => {
  const dir = folder();
  const input = deckFile(dir, { slides: [{ title: 'x' }] });
  const output = join(dir, 'no-such-folder', 'deck.pdf');
  const result = run(['convert', input, '-o', output, '--format', 'pdf']);
  assert.equal(result.status, 1);
  assert.equal(existsSync(output), false);
});
