#!/usr/bin/env node
// qdf: validate decks, convert Markdown decks to deck JSON, export decks.
//
//   qdf validate <deck.qdf.json> [--fail-on error|warning]
//   qdf convert <deck.qdf.json|deck.qdf.md> -o <output> --format json|pptx|pdf|png [--base-dir <folder>]
//   qdf --version
//
// Exit status: 0 success, 1 a deck with problems or a failed conversion,
// 2 a usage error. pptx, pdf and png are drawn by "qdf-render", looked up on
// PATH. png writes one picture per slide beside the output: "talk.png" gives
// "talk-1.png", "talk-2.png", … Pictures come from the deck's folder only:
// --base-dir (an empty one for a deck without a folder), else the deck
// file's folder; each one drawn as a placeholder is named in a warning.
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync, renameSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, extname, join, resolve } from 'node:path';
import { validateDeck } from '../lib/validate.mjs';
import { markdownToDeck } from '../lib/markdown.mjs';

const VERSION = '0.37.1';
const USAGE = `usage: qdf validate <deck> [--fail-on error|warning]
       qdf convert <input> -o <output> --format json|pptx|pdf|png [--base-dir <folder>]`;

class UsageError extends Error {}

function parseArguments(argv) {
  const positional = [];
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '-o' || arg === '--output') options.output = argv[++i];
    else if (arg === '--format' || arg === '-f') options.format = argv[++i];
    else if (arg === '--fail-on') options.failOn = argv[++i];
    else if (arg === '--base-dir') options.baseDir = argv[++i] ?? '';
    else if (arg.startsWith('--format=')) options.format = arg.slice(9);
    else if (arg.startsWith('--fail-on=')) options.failOn = arg.slice(10);
    else if (arg.startsWith('--base-dir=')) options.baseDir = arg.slice(11);
    else if (arg.startsWith('-') && arg !== '-') throw new UsageError(`unknown option ${arg}`);
    else positional.push(arg);
  }
  return { positional, options };
}

function readDeck(path) {
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch (error) {
    throw new Error(`cannot read ${path}: ${error.code === 'ENOENT' ? 'no such file' : error.message}`);
  }
  if (/\.qdf\.md$/i.test(path)) return markdownToDeck(text);
  try {
    return JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch (error) {
    throw new Error(`${path} is not valid JSON: ${error.message}`);
  }
}

function validate(positional, options) {
  if (positional.length !== 1) throw new UsageError('validate takes one deck file');
  const failOn = options.failOn ?? 'error';
  if (failOn !== 'error' && failOn !== 'warning') throw new UsageError('--fail-on takes error or warning');
  const deck = readDeck(positional[0]);
  const problems = validateDeck(deck);
  for (const p of problems) console.log(`${p.level}: ${p.where}: ${p.message}`);
  const errors = problems.filter((p) => p.level === 'error').length;
  const warnings = problems.length - errors;
  if (errors > 0 || (failOn === 'warning' && warnings > 0)) {
    console.error(`validation failed: ${errors} error${errors === 1 ? '' : 's'}, ${warnings} warning${warnings === 1 ? '' : 's'}`);
    return 1;
  }
  const count = Array.isArray(deck.slides) ? deck.slides.length : 0;
  console.log(`valid: ${count} slide${count === 1 ? '' : 's'}${warnings ? `, ${warnings} warning${warnings === 1 ? '' : 's'}` : ''}`);
  return 0;
}

// Writes through a file beside the target, so a failed run leaves no half-written output.
function writeAtomically(output, writer) {
  const partial = join(dirname(output), `.${Date.now()}-${process.pid}.partial${extname(output)}`);
  try {
    writer(partial);
    renameSync(partial, output);
  } finally {
    rmSync(partial, { force: true });
  }
}

// Runs the renderer; returns the lines it printed (its warnings).
function runRenderer(args) {
  const run = spawnSync('qdf-render', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  if (run.error) throw new Error(run.error.code === 'ENOENT'
    ? 'the renderer qdf-render is not installed (run setup/npm/deck-tool.sh and build qdf-render)'
    : `the renderer could not start: ${run.error.message}`);
  if (run.status !== 0) throw new Error(run.stderr.trim() || `the renderer failed (exit ${run.status})`);
  return run.stdout.split('\n').filter((line) => line.trim() !== '');
}

// Draws the deck; returns the files written. A png export draws each slide
// into a folder beside the output first, so a failure leaves no pictures.
function render(deck, format, output, baseDir) {
  const work = mkdtempSync(join(tmpdir(), 'qdf-'));
  try {
    const input = join(work, 'deck.json');
    writeFileSync(input, JSON.stringify(deck), { mode: 0o600 });
    const args = (target) => ['--format', format, '--input', input, '--output', target, '--base-dir', baseDir];
    if (format !== 'png') {
      writeAtomically(output, (target) => runRenderer(args(target)).forEach((line) => console.log(line)));
      return [output];
    }
    const pictures = mkdtempSync(join(dirname(output), '.qdf-'));
    try {
      runRenderer(args(join(pictures, basename(output)))).forEach((line) => console.log(line));
      const number = (name) => Number(/-(\d+)\.png$/i.exec(name)?.[1] ?? 0);
      const names = readdirSync(pictures).sort((a, b) => number(a) - number(b));
      return names.map((name) => {
        const target = join(dirname(output), name);
        renameSync(join(pictures, name), target);
        return target;
      });
    } finally {
      rmSync(pictures, { recursive: true, force: true });
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

function convert(positional, options) {
  if (positional.length !== 1) throw new UsageError('convert takes one input file');
  if (!options.output) throw new UsageError('convert needs -o <output>');
  const format = (options.format ?? extname(options.output).slice(1)).toLowerCase();
  if (!['json', 'pptx', 'pdf', 'png'].includes(format)) throw new UsageError(`unsupported format "${format}"`);
  const input = positional[0];
  const deck = readDeck(input);
  const errors = validateDeck(deck).filter((p) => p.level === 'error');
  if (errors.length) throw new Error(errors.map((p) => `error: ${p.where}: ${p.message}`).join('\n'));
  const output = resolve(options.output);
  let written = [output];
  if (format === 'json') writeAtomically(output, (target) => writeFileSync(target, `${JSON.stringify(deck, null, 2)}\n`));
  else written = render(deck, format, output, options.baseDir ?? dirname(resolve(input)));
  for (const file of written) console.log(`wrote ${file}`);
  return 0;
}

function main(argv) {
  if (argv[0] === '--version' || argv[0] === '-v') {
    console.log(VERSION);
    return 0;
  }
  if (argv.length === 0 || argv[0] === '--help' || argv[0] === '-h') {
    console.log(USAGE);
    return argv.length === 0 ? 2 : 0;
  }
  const [command, ...rest] = argv;
  try {
    const { positional, options } = parseArguments(rest);
    if (command === 'validate') return validate(positional, options);
    if (command === 'convert') return convert(positional, options);
    throw new UsageError(`unknown command "${command}"`);
  } catch (error) {
    console.error(error instanceof UsageError ? `${error.message}\n${USAGE}` : error.message);
    return error instanceof UsageError ? 2 : 1;
  }
}

process.exitCode = main(process.argv.slice(2));
