// MathJax's own answer for a list of formulas, for the tests and the benchmark
// of the LaTeX bridge: MathJax from its npm package, not the bundle, with the
// options the bundle uses. Reads a JSON array of TeX sources from the file named
// by the first argument and prints one JSON array: for each formula its width,
// ascent and descent in em as the viewBox of MathJax's <svg> states them (in
// thousandths of an em, to a tenth), or {"error": text}.
// With "--time N" it typesets the list N times and prints the milliseconds
// instead: {"startMs": ..., "firstMs": ..., "warmPerSecond": ...}.
import {readFileSync} from 'node:fs';
import {performance} from 'node:perf_hooks';

const start = performance.now();
const {mathjax} = await import('mathjax-full/js/mathjax.js');
const {TeX} = await import('mathjax-full/js/input/tex.js');
const {SVG} = await import('mathjax-full/js/output/svg.js');
const {liteAdaptor} = await import('mathjax-full/js/adaptors/liteAdaptor.js');
const {RegisterHTMLHandler} = await import('mathjax-full/js/handlers/html.js');
const {AllPackages} = await import('mathjax-full/js/input/tex/AllPackages.js');
const {metricsOptions, texPackages} = await import('./math-options.js');

const args = process.argv.slice(2);
const sources = JSON.parse(readFileSync(args[0], 'utf8'));
const timeIndex = args.indexOf('--time');
const rounds = timeIndex >= 0 ? Number(args[timeIndex + 1]) : 0;

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const document = mathjax.document('', {
  InputJax: new TeX({packages: texPackages(AllPackages), formatError(jax, error) { throw error; }}),
  OutputJax: new SVG({fontCache: 'none'}),
});

function measure(source) {
  try {
    const svg = adaptor.firstChild(document.convert(source, metricsOptions));
    const [, minY, width, height] = adaptor.getAttribute(svg, 'viewBox').split(' ').map(Number);
    return {width: width / 1000, ascent: -minY / 1000, descent: (height + minY) / 1000};
  } catch (error) {
    return {error: String(error && error.message || error)};
  }
}

if (rounds > 0) {
  const loaded = performance.now();
  measure(sources[0]);
  const first = performance.now();
  for (let round = 0; round < rounds; round++) sources.forEach(measure);
  const done = performance.now();
  console.log(JSON.stringify({
    startMs: loaded - start,
    firstMs: first - loaded,
    warmPerSecond: (rounds * sources.length) / ((done - first) / 1000),
  }));
} else {
  console.log(JSON.stringify(sources.map(measure)));
}
