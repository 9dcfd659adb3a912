// A stand-in for the highlight.js bundle with answers chosen by the tests:
// "known" is the only language, and code containing "fail" has no answer.
function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}
this.ScrivletHighlight = {
  highlight: function (code, language) {
    if (language !== 'known') return null;
    return {html: '<span class="hljs-keyword">' + escapeHtml(code) + '</span>', language: language};
  },
  highlightAuto: function (code) {
    if (code.indexOf('fail') >= 0) return null;
    return {html: '<span class="hljs-string">' + escapeHtml(code) + '</span>', language: 'auto-' + code.length};
  },
};
