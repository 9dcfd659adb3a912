// Options shared by the bundled highlighter and the Node scripts that compare it
// with highlight.js run by Node.
export function highlightOptions(language) {
  return {language, ignoreIllegals: true};
}

// Automatic detection tries only the languages of highlight.js's common build
// (lib/common.js, checked by build-bundles.mjs), as its browser build does: every
// language it ships can be named, but trying all of them on each block costs
// five times as long and finds rarer languages for ordinary code.
export const autoDetectLanguages = [
  'xml', 'bash', 'c', 'cpp', 'csharp', 'css', 'markdown', 'diff', 'ruby', 'go', 'graphql', 'ini',
  'java', 'javascript', 'json', 'kotlin', 'less', 'lua', 'makefile', 'perl', 'objectivec', 'php',
  'php-template', 'plaintext', 'python', 'python-repl', 'r', 'rust', 'scss', 'shell', 'sql', 'swift',
  'yaml', 'typescript', 'vbnet', 'wasm',
];
