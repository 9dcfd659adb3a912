// Options shared by the bundled typesetter and the Node scripts that check it
// against MathJax itself, so that both typeset alike.

// Inline (text-style) math at MathJax's default em and ex sizes; the bridge scales
// the em-based box to the requested font size.
export const metricsOptions = {display: false, em: 16, ex: 8, containerWidth: 80 * 16};

// Every TeX package but the two that turn errors and unknown macros into drawn
// text: a formula that does not read must draw nothing.
export function texPackages(all) {
  return all.filter((name) => name !== 'noerrors' && name !== 'noundefined');
}
