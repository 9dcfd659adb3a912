//@include destination-of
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
const candidateSelector =
  'a[href], button, input, select, textarea, summary, [role="button"], [role="link"], [role="textbox"], ' +
  '[role="checkbox"], [role="radio"], [role="menuitem"], [contenteditable="true"]';
const elements = [];
// The refs name the elements themselves, kept in this script world where the
// page can neither see nor change them: two look-alike elements never share
// a ref, and a ref never moves to another element.
const marked = new Map();
// A very large page is read for a bounded time: what was read by then is the
// answer, marked as not covering the whole page.
const started = performance.now();
let truncated = false;
// The box first: an element that is not displayed has none, and the box is
// much cheaper to read than the computed style, which only a shown element
// still needs.
const listed = (el) => {
  const box = el.getBoundingClientRect();
  if (box.width < 1 && box.height < 1) return false;
  const style = getComputedStyle(el);
  return style.display !== 'none' && style.visibility !== 'hidden';
};
// The candidates of one document in document order, and where a frame of the
// same origin stands, its own (a frame of another origin cannot be read).
// False once the snapshot is full or out of time.
const scan = (doc) => {
  for (const el of doc.querySelectorAll(candidateSelector + ', iframe, frame')) {
    if (performance.now() - started > budgetMs) { truncated = true; return false; }
    const tag = el.tagName.toLowerCase();
    if ((tag === 'iframe' || tag === 'frame') && !el.matches(candidateSelector)) {
      let inner = null;
      try { inner = el.contentDocument; } catch (e) { inner = null; }
      if (inner && inner.body && !scan(inner)) return false;
      continue;
    }
    if (!listed(el)) continue;
    // One more element than can be listed: the page has more than the answer.
    if (elements.length >= maxCount) { truncated = true; return false; }
    const ref = 'e' + (elements.length + 1);
    marked.set(ref, el);
    const item = { ref: ref, role: roleOf(el), name: nameOf(el), tag: tag };
    const value = valueOf(el);
    if (value) item.value = value;
    if (tag === 'a' && linkAddress(el)) item.href = cut(linkAddress(el).href, 200);
    if (tag === 'input') item.inputType = el.type;
    elements.push(item);
  }
  return true;
};
scan(document);
globalThis.orvelSnapshot = { id: snapshot, elements: marked };
return { elements: elements, count: elements.length, truncated: truncated };
