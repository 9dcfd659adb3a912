import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, existsSync, readdirSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { markdownToDeck } from '../lib/markdown.mjs';
import { validateDeck } from '../lib/validate.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const qdf = join(here, '..', 'bin', 'qdf.mjs');
const run = (args, cwd) => spawnSync(process.execPath, [qdf, ...args], { encoding: 'utf8', cwd });
const folder = () => mkdtempSync(join(tmpdir(), 'qdf-test-'));
// Set-up builds the renderer: under CI (CI set to anything but "", "0" or
// "false") its absence fails the tests that need it.
const hasRenderer = spawnSync('qdf-render', ['--help'], { stdio: 'ignore' }).error === undefined;
const peersRequired = !['', '0', 'false'].includes(process.env.CI ?? '');
const needsRenderer = { skip: !hasRenderer && !peersRequired && 'qdf-render is not on PATH' };
// A 1 x 1 PNG.
const pixel = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
// Width and height from a PNG's header.
const pngSize = (path) => { const b = readFileSync(path); return [b.readUInt32BE(16), b.readUInt32BE(20)]; };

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

test('convert: pptx, pdf and png through the renderer, images found beside the deck', needsRenderer, () => {
  const dir = folder();
  writeFileSync(join(dir, 'pixel.png'), pixel);
  const input = deckFile(dir, { name: 'Pics', slides: [{ title: 'Picture', image: 'pixel.png' }, { title: 'Two' }] });
  for (const [format, magic] of [['pptx', 'PK'], ['pdf', '%PDF']]) {
    const output = join(dir, `deck.${format}`);
    const result = run(['convert', input, '-o', output, '--format', format], tmpdir());
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stdout.trim(), `wrote ${output}`);
    assert.equal(readFileSync(output).subarray(0, magic.length).toString('latin1'), magic);
  }
  const pptx = readFileSync(join(dir, 'deck.pptx')).toString('latin1');
  assert.match(pptx, /ppt\/media\/image1\.png/);
});

test('convert: png writes one picture per slide, numbered after the output', needsRenderer, () => {
  const dir = folder();
  const slides = Array.from({ length: 11 }, (_, i) => ({ title: `Slide ${i + 1}` }));
  const input = deckFile(dir, { slides });
  const result = run(['convert', input, '-o', join(dir, 'talk.png'), '--format', 'png']);
  assert.equal(result.status, 0, result.stderr);
  const expected = slides.map((_, i) => join(dir, `talk-${i + 1}.png`));
  assert.deepEqual(result.stdout.trim().split('\n'), expected.map((path) => `wrote ${path}`));
  for (const path of expected) assert.deepEqual(pngSize(path), [1920, 1080], path);
  assert.deepEqual(readdirSync(dir).sort(), ['deck.qdf.json', ...expected.map((path) => path.slice(dir.length + 1))].sort());

  // A deck without slides still gives its one title picture.
  const empty = deckFile(dir, { name: 'Nothing yet' }, 'empty.qdf.json');
  assert.equal(run(['convert', empty, '-o', join(dir, 'empty.png')]).status, 0);
  assert.deepEqual(pngSize(join(dir, 'empty-1.png')), [1920, 1080]);
});

test('convert: pictures come from the deck\'s folder only, and the others are named', needsRenderer, () => {
  const dir = folder();
  const elsewhere = folder();
  writeFileSync(join(dir, 'pixel.png'), pixel);
  writeFileSync(join(elsewhere, 'stray.png'), pixel);
  writeFileSync(join(elsewhere, 'private.png'), pixel);
  symlinkSync(join(elsewhere, 'private.png'), join(dir, 'link.png'));
  const sources = ['pixel.png', 'stray.png', '/etc/shadow', 'file:///etc/passwd', `${elsewhere}/private.png`,
    'link.png', '../' + elsewhere.split('/').pop() + '/private.png', 'https://example.com/a.png', 'deck.qdf.json'];
  const input = deckFile(dir, { slides: sources.map((image, i) => ({ title: `${i}`, image })) });
  const output = join(dir, 'deck.pptx');
  // Run from the folder that holds "stray.png": the working folder is not looked in.
  const result = run(['convert', input, '-o', output], elsewhere);
  assert.equal(result.status, 0, result.stderr);
  const lines = result.stdout.trim().split('\n');
  assert.deepEqual(lines, [
    'warning: slides[1].image: stray.png is not in the deck\'s folder; a placeholder is drawn',
    'warning: slides[2].image: /etc/shadow is outside the deck\'s folder; a placeholder is drawn',
    'warning: slides[3].image: file:///etc/passwd is outside the deck\'s folder; a placeholder is drawn',
    `warning: slides[4].image: ${elsewhere}/private.png is outside the deck's folder; a placeholder is drawn`,
    'warning: slides[5].image: link.png is outside the deck\'s folder; a placeholder is drawn',
    `warning: slides[6].image: ${sources[6]} is outside the deck's folder; a placeholder is drawn`,
    'warning: slides[7].image: https://example.com/a.png is not fetched; a placeholder is drawn',
    'warning: slides[8].image: deck.qdf.json is not a picture that could be read; a placeholder is drawn',
    `wrote ${output}`,
  ]);
  const pptx = readFileSync(output).toString('latin1');
  assert.match(pptx, /ppt\/media\/image1\.png/);
  assert.doesNotMatch(pptx, /ppt\/media\/image2/);

  // A deck without a folder (an empty --base-dir) resolves no relative picture.
  const bare = run(['convert', input, '-o', join(dir, 'bare.pdf'), '--base-dir', '']);
  assert.equal(bare.status, 0, bare.stderr);
  assert.match(bare.stdout, /^warning: slides\[0\]\.image: pixel\.png is relative, but the deck has no folder; a placeholder is drawn$/m);
});

test('convert: a failed render leaves no output behind', needsRenderer, () => {
  const dir = folder();
  const input = deckFile(dir, { slides: [{ title: 'x' }] });
  const output = join(dir, 'no-such-folder', 'deck.pdf');
  const result = run(['convert', input, '-o', output, '--format', 'pdf']);
  assert.equal(result.status, 1);
  assert.equal(existsSync(output), false);
});
