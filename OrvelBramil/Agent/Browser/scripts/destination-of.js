// The address a link names, resolved against the page: an HTML link's href,
// an SVG link's href or xlink:href. Null for an element that names none,
// undefined for one that names no address the browser could follow.
const linkAddress = (link) => {
  const written = link.getAttribute('href') ?? link.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
  if (written === null) return null;
  try { return new URL(written, document.baseURI); } catch (e) { return undefined; }
};
const isLink = (node) => (node.localName === 'a' || node.localName === 'area') && linkAddress(node) !== null;
const isSubmitter = (node) => {
  const tag = node.localName;
  const type = String(node.type || '').toLowerCase();
  return (tag === 'button' && type === 'submit') || (tag === 'input' && (type === 'submit' || type === 'image'));
};
// What a click on `el` sets going, as the browser finds it: the element or
// the nearest around it that a click follows or sends (a link, a submit
// button: a span inside either is a click on it), and for a label the control
// it names, which the label clicks in turn.
const activatedBy = (el, throughLabels = true) => {
  for (let node = el; node; node = node.parentElement) {
    if (isLink(node) || isSubmitter(node)) return node;
    if (throughLabels && node.localName === 'label' && node.control) return activatedBy(node.control, false);
  }
  return el;
};
// Where sending `form` takes the page: for a form sent by GET, with its data
// in the query as the browser writes it, the submitter's own and, when a
// field's `typed` text is given, that text as the field's value.
const formDestination = (form, submitter, field, typed) => {
  const attribute = (name) => (submitter && submitter.hasAttribute('form' + name) ? submitter.getAttribute('form' + name) : form.getAttribute(name));
  const method = String(attribute('method') || 'get').toLowerCase();
  if (method === 'dialog') return null;
  let url;
  try { url = new URL(attribute('action') || location.href, document.baseURI); } catch (e) { return null; }
  if (url.protocol === 'javascript:') return null;
  if (method !== 'post') {
    const data = new FormData(form);
    if (field && field.name) data.set(field.name, typed);
    if (submitter && submitter.name) data.append(submitter.name, submitter.value || '');
    const query = new URLSearchParams();
    for (const [name, value] of data) query.append(name, typeof value === 'string' ? value : value.name);
    url.search = query.toString();
  }
  return { url: url.href, method: method === 'post' ? 'post' : 'get' };
};
// Where activating `clicked` takes the page before any script of the page
// runs: a link's address, or for a control that sends its form (a submit
// button, or a field when `typed` is given, which then stands for its value)
// the address the form goes to. Null when it loads no address known now: a
// "javascript:" link, a jump within this page, an element of no link or form.
const destinationOf = (clicked, typed) => {
  const el = typed === null ? activatedBy(clicked) : clicked;
  if (isLink(el)) {
    const url = linkAddress(el);
    if (!url || url.protocol === 'javascript:') return null;
    const withoutHash = (address) => { const copy = new URL(address.href); copy.hash = ''; return copy.href; };
    if (url.hash && withoutHash(url) === withoutHash(new URL(location.href))) return null;
    return { url: url.href, method: 'get' };
  }
  if (isSubmitter(el)) return el.form ? formDestination(el.form, el, null, null) : null;
  return typed !== null && el.form ? formDestination(el.form, null, el, typed) : null;
};
// Whether activating `clicked` opens a new window rather than moving this
// page: a link or a form sent to "_blank", or to a named window that neither
// this window (a page may name itself) nor a frame of this page is.
const opensNewWindow = (clicked, typed) => {
  const el = typed === null ? activatedBy(clicked) : clicked;
  let target = null;
  if (isLink(el)) target = el.getAttribute('target');
  else if (isSubmitter(el) && el.form) target = el.hasAttribute('formtarget') ? el.getAttribute('formtarget') : el.form.getAttribute('target');
  else if (typed !== null && el.form) target = el.form.getAttribute('target');
  else return false;
  if (!target) {
    const base = document.querySelector('base[target]');
    target = base ? base.getAttribute('target') : '';
  }
  target = String(target).trim();
  const keyword = target.toLowerCase();
  if (keyword === '' || keyword === '_self' || keyword === '_parent' || keyword === '_top') return false;
  if (keyword === '_blank') return true;
  if (target === window.name) return false;
  return !Array.from(document.querySelectorAll('iframe[name], frame[name]')).some((frame) => frame.getAttribute('name') === target);
};
// The site a destination is on; the page's own for none. What a check made
// before an action and the action itself must agree on.
const originOfDestination = (destination) => {
  try { return new URL(destination ? destination.url : location.href).origin; } catch (e) { return ''; }
};
// Runs `act` (a click, a form sent) so that the page's own handlers of it,
// which run first, cannot send it elsewhere than `expected` (an address, ""
// for none, null for no check): a last look, once they have run and before
// the browser follows a link or sends a form, cancels one that now leads to
// another site. True when it held one back.
const actHeldTo = (clicked, typed, expected, act) => {
  if (expected === null) { act(); return false; }
  const allowed = originOfDestination(expected ? { url: expected } : null);
  let held = false;
  const lastLook = (event) => {
    if (event.defaultPrevented) return;
    let leads = '';
    try {
      const form = event.type === 'submit' ? event.target : null;
      leads = originOfDestination(form ? formDestination(form, event.submitter, typed !== null ? clicked : null, typed)
                                       : destinationOf(event.target, null));
    } catch (e) { leads = ''; }
    if (leads === allowed) return;
    event.preventDefault();
    held = true;
  };
  // Listeners on the window in the bubbling phase, added now, run after all
  // of the page's own for the event and before the browser's default action.
  window.addEventListener('click', lastLook);
  window.addEventListener('submit', lastLook);
  try { act(); } finally {
    window.removeEventListener('click', lastLook);
    window.removeEventListener('submit', lastLook);
  }
  return held;
};
