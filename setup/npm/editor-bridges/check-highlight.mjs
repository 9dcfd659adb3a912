// highlight.js's own answer, for the tests and the benchmark of the code bridge:
// highlight.js from its npm package, not the bundle, called as the bundle calls
// it. Reads a JSON array of {"code": ..., "language": ... or null} from the file
// named by the first argument and prints one JSON array of the HTML that
// highlight.js gives for each (a named language that it does not know gives
// null), with the language it detected: [{"html": ..., "language": ...}].
// With "--time N" it highlights the list N times and prints
// {"perSecond": [one figure per sample]}.
import {readFileSync} from 'node:fs';
import {performance} from 'node:perf_hooks';
import hljs from 'highlight.js';
import {autoDetectLanguages, highlightOptions} from './highlight-options.js';

const args = process.argv.slice(2);
const samples = JSON.parse(readFileSync(args[0], 'utf8'));
const timeIndex = args.indexOf('--time');
const rounds = timeIndex >= 0 ? Number(args[timeIndex + 1]) : 0;

function highlight({code, language}) {
  if (language === null || language === undefined) {
    const result = hljs.highlightAuto(code, autoDetectLanguages);
    return {html: result.value, language: result.language || null};
  }
  if (!hljs.getLanguage(language)) return {html: null, language: null};
  const result = hljs.highlight(code, highlightOptions(language));
  return {html: result.value, language: result.language || null};
}

if (rounds > 0) {
  const perSecond = samples.map((sample) => {
    highlight(sample);
    const begin = performance.now();
    for (let round = 0; round < rounds; round++) highlight(sample);
    return rounds / ((performance.now() - begin) / 1000);
  });
  console.log(JSON.stringify({perSecond}));
} else {
  console.log(JSON.stringify(samples.map(highlight)));
}
