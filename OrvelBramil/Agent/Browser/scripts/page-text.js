if (!document.body) return { error: 'Document not ready' };
const text = document.body.innerText || '';
return { text: text, length: text.length };
