//@include destination-of
const taken = globalThis.orvelSnapshot;
const el = taken && taken.id === snapshot ? taken.elements.get(ref) : undefined;
if (!el || !el.isConnected) return { ok: false, error: 'Element not found for ref' };
el.scrollIntoView({ block: 'center', inline: 'nearest' });
if (typeof el.focus === 'function') el.focus();
// The person was told where the click leads; a page that changed it since is not followed.
if (expected !== null) {
  const now = destinationOf(el, null);
  if (originOfDestination(now) !== originOfDestination(expected ? { url: expected } : null))
    return { ok: false, error: 'The element now leads somewhere else than when it was checked; nothing was clicked. Take a fresh browserSnapshot.' };
}
// An SVG element has no click() of its own: it gets the event a click sends.
const click = () => (typeof el.click === 'function' ? el.click()
  : el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, view: window })));
if (actHeldTo(el, null, expected, click))
  return { ok: false, error: 'The page changed where the element leads as it was clicked; the browser did not follow it. Take a fresh browserSnapshot.' };
return { ok: true };
