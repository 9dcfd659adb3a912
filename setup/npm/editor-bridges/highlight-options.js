// Options shared by the bundled highlighter and the Node scripts that compare it
// with highlight.js run by Node.
export function highlightOptions(language) {
  return {language, ignoreIllegals: true};
}
