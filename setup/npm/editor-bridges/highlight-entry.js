// The code highlighter of the code bridge: highlight.js with every language it
// ships, detecting among the common ones. Bundled by build-bundles.mjs into one script for QJSEngine, where the
// bridge calls ScrivletHighlight.highlight(code, language) and
// ScrivletHighlight.highlightAuto(code); each answers {html, language} or null.
import hljs from 'highlight.js';
import {autoDetectLanguages, highlightOptions} from './highlight-options.js';

function answer(result) {
  return {html: result.value, language: result.language || null};
}

function highlight(code, language) {
  if (!hljs.getLanguage(language)) return null;
  try {
    return answer(hljs.highlight(String(code), highlightOptions(language)));
  } catch (error) {
    return null;
  }
}

function highlightAuto(code) {
  try {
    return answer(hljs.highlightAuto(String(code), autoDetectLanguages));
  } catch (error) {
    return null;
  }
}

globalThis.ScrivletHighlight = {highlight, highlightAuto, version: hljs.versionString};
