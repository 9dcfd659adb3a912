// Where activating `el` takes the page before any script of the page runs:
// a link's address, or for a control that sends its form (a submit button,
// or a field when `typed` is given, which then stands for its value) the
// address the form goes to, for a form sent by GET with its data in the query
// as the browser writes it. Null when it loads no address known now: a
// "javascript:" link, a jump within this page, an element of no link or form.
const destinationOf = (el, typed) => {
  const here = new URL(location.href);
  const withoutHash = (url) => { const copy = new URL(url.href); copy.hash = ''; return copy.href; };
  const link = el.closest ? el.closest('a[href], area[href]') : null;
  if (link) {
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (e) { return null; }
    if (url.protocol === 'javascript:') return null;
    if (url.hash && withoutHash(url) === withoutHash(here)) return null;
    return { url: url.href, method: 'get' };
  }
  const tag = el.tagName.toLowerCase();
  const type = String(el.type || '').toLowerCase();
  const submitter = (tag === 'button' && type === 'submit') || (tag === 'input' && (type === 'submit' || type === 'image'));
  const form = submitter || typed !== null ? el.form : null;
  if (!form) return null;
  const attribute = (name) => (submitter && el.hasAttribute('form' + name) ? el.getAttribute('form' + name) : form.getAttribute(name));
  const method = String(attribute('method') || 'get').toLowerCase();
  if (method === 'dialog') return null;
  let url;
  try { url = new URL(attribute('action') || location.href, document.baseURI); } catch (e) { return null; }
  if (url.protocol === 'javascript:') return null;
  if (method !== 'post') {
    const data = new FormData(form);
    if (typed !== null && el.name) data.set(el.name, typed);
    if (submitter && el.name) data.append(el.name, el.value || '');
    const query = new URLSearchParams();
    for (const [name, value] of data) query.append(name, typeof value === 'string' ? value : value.name);
    url.search = query.toString();
  }
  return { url: url.href, method: method === 'post' ? 'post' : 'get' };
};
// The site a destination is on; the page's own for none. What a check made
// before an action and the action itself must agree on.
const originOfDestination = (destination) => {
  try { return new URL(destination ? destination.url : location.href).origin; } catch (e) { return ''; }
};
