if (!document.body) return { error: 'Document not ready' };
// The page's text, then the text of each frame of the same origin in document
// order (frames within frames too); a frame of another origin cannot be read.
const texts = [];
const read = (doc) => {
  if (!doc || !doc.body) return;
  const text = doc.body.innerText || '';
  if (text) texts.push(text);
  for (const frame of doc.querySelectorAll('iframe, frame')) {
    let inner = null;
    try { inner = frame.contentDocument; } catch (e) { inner = null; }
    read(inner);
  }
};
read(document);
const text = texts.join('\n\n');
return { text: text, length: text.length };
