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
el.click();
return { ok: true };
