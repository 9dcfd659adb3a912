// The math typesetter of the LaTeX bridge: TeX in, SVG and MathJax's own box
// metrics out. Bundled by build-bundles.mjs into one script for QJSEngine, where
// the bridge calls ScrivletMath.typeset(source).
import {mathjax} from 'mathjax-full/js/mathjax.js';
import {TeX} from 'mathjax-full/js/input/tex.js';
import {SVG} from 'mathjax-full/js/output/svg.js';
import {liteAdaptor} from 'mathjax-full/js/adaptors/liteAdaptor.js';
import {RegisterHTMLHandler} from 'mathjax-full/js/handlers/html.js';
import {AllPackages} from 'mathjax-full/js/input/tex/AllPackages.js';
import {metricsOptions, texPackages} from './math-options.js';

// MathJax computes the box when it makes the root <svg>; keep it for the caller
// rather than reading it back from rounded attributes.
let lastBox = null;
const createRoot = SVG.prototype.createRoot;
SVG.prototype.createRoot = function (wrapper) {
  const {w, h, d} = wrapper.getOuterBBox();
  lastBox = {w, h, d};
  return createRoot.call(this, wrapper);
};

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const document = mathjax.document('', {
  InputJax: new TeX({
    packages: texPackages(AllPackages),
    // A formula with an error is not drawn at all, rather than as a red message.
    formatError(jax, error) { throw error; },
  }),
  OutputJax: new SVG({fontCache: 'none'}),
});

function typeset(source) {
  lastBox = null;
  try {
    const node = document.convert(String(source), metricsOptions);
    const svg = adaptor.firstChild(node);
    if (!svg || !lastBox) return {error: 'no output'};
    // The bridge maps the viewBox onto its own frame: sizes in ex, and the CSS
    // alignment, mean nothing to an SVG renderer outside a page.
    const viewBox = adaptor.getAttribute(svg, 'viewBox');
    if (viewBox) {
      const [, , width, height] = viewBox.split(' ');
      adaptor.setAttribute(svg, 'width', width);
      adaptor.setAttribute(svg, 'height', height);
    }
    adaptor.removeAttribute(svg, 'style');
    return {svg: adaptor.outerHTML(svg), width: lastBox.w, ascent: lastBox.h, descent: lastBox.d};
  } catch (error) {
    return {error: String(error && error.message || error)};
  }
}

globalThis.ScrivletMath = {typeset, version: mathjax.version};
