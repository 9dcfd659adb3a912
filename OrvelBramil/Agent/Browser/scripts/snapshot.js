if (!document.body) return { error: 'Document not ready' };
const cut = (s, n) => (s.length > n ? s.slice(0, n) : s);
const roleOf = (el) => {
  const written = el.getAttribute('role');
  if (written) return written;
  const tag = el.tagName.toLowerCase();
  if (tag === 'a') return 'link';
  if (tag === 'button' || tag === 'summary') return 'button';
  if (tag === 'input') {
    const type = String(el.type || '').toLowerCase();
    return type === 'submit' || type === 'button' ? 'button' : 'textbox';
  }
  if (tag === 'textarea') return 'textbox';
  if (tag === 'select') return 'combobox';
  if (el.isContentEditable) return 'textbox';
  return tag;
};
const nameOf = (el) => {
  let label = '';
  for (const attribute of ['aria-label', 'title', 'placeholder', 'name']) {
    const written = el.getAttribute(attribute);
    if (written) { label = written.trim(); break; }
  }
  if (label) return cut(label, 120);
  const text = (el.innerText || el.textContent || '').trim().replace(/\s+/g, ' ');
  return cut(text, 120);
};
const valueOf = (el) => {
  if ('value' in el && typeof el.value === 'string') return cut(el.value, 120);
  if (el.isContentEditable) return cut((el.innerText || '').trim(), 120);
  return '';
};
const cssPath = (el) => {
  if (el.id) {
    try {
      const own = '#' + CSS.escape(el.id);
      if (document.querySelectorAll(own).length === 1) return own;
    } catch (ignored) {}
  }
  const parts = [];
  let node = el;
  while (node && node.nodeType === 1 && parts.length < 8) {
    if (node.id) { parts.unshift('#' + CSS.escape(node.id)); break; }
    const tag = node.tagName.toLowerCase();
    let part = tag;
    const parent = node.parentElement;
    if (parent) {
      const same = Array.from(parent.children).filter((c) => c.tagName === node.tagName);
      if (same.length > 1) part += ':nth-of-type(' + (same.indexOf(node) + 1) + ')';
    }
    parts.unshift(part);
    if (tag === 'body' || node === document.documentElement) break;
    node = parent;
  }
  return parts.join(' > ');
};
const candidates = document.querySelectorAll(
  'a[href], button, input, select, textarea, summary, [role="button"], [role="link"], [role="textbox"], ' +
  '[role="checkbox"], [role="radio"], [role="menuitem"], [contenteditable="true"]');
const elements = [];
const selectors = {};
for (const el of candidates) {
  if (elements.length >= maxCount) break;
  const style = getComputedStyle(el);
  if (style.display === 'none' || style.visibility === 'hidden') continue;
  const box = el.getBoundingClientRect();
  if (box.width < 1 && box.height < 1) continue;
  const ref = 'e' + (elements.length + 1);
  selectors[ref] = cssPath(el);
  const tag = el.tagName.toLowerCase();
  const item = { ref: ref, role: roleOf(el), name: nameOf(el), tag: tag };
  const value = valueOf(el);
  if (value) item.value = value;
  if (tag === 'a' && el.hasAttribute('href')) item.href = cut(String(el.href), 200);
  if (tag === 'input') item.inputType = el.type;
  elements.push(item);
}
return { elements: elements, selectors: selectors, count: elements.length };
