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
const candidates = document.querySelectorAll(
  'a[href], button, input, select, textarea, summary, [role="button"], [role="link"], [role="textbox"], ' +
  '[role="checkbox"], [role="radio"], [role="menuitem"], [contenteditable="true"]');
const elements = [];
// The refs name the elements themselves, kept in this script world where the
// page can neither see nor change them: two look-alike elements never share
// a ref, and a ref never moves to another element.
const marked = new Map();
for (const el of candidates) {
  if (elements.length >= maxCount) break;
  const style = getComputedStyle(el);
  if (style.display === 'none' || style.visibility === 'hidden') continue;
  const box = el.getBoundingClientRect();
  if (box.width < 1 && box.height < 1) continue;
  const ref = 'e' + (elements.length + 1);
  marked.set(ref, el);
  const tag = el.tagName.toLowerCase();
  const item = { ref: ref, role: roleOf(el), name: nameOf(el), tag: tag };
  const value = valueOf(el);
  if (value) item.value = value;
  if (tag === 'a' && el.hasAttribute('href')) item.href = cut(String(el.href), 200);
  if (tag === 'input') item.inputType = el.type;
  elements.push(item);
}
globalThis.orvelSnapshot = { id: snapshot, elements: marked };
return { elements: elements, count: elements.length };
