//@include destination-of
const taken = globalThis.orvelSnapshot;
const el = taken && taken.id === snapshot ? taken.elements.get(ref) : undefined;
if (!el || !el.isConnected) return { ok: false, error: 'Element not found for ref' };
return { ok: true, destination: destinationOf(el, typed) };
