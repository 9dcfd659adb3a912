if (!document.documentElement) return { error: 'Document not ready' };
const html = document.documentElement.outerHTML || '';
return { html: html, length: html.length };
