const taken = globalThis.orvelSnapshot;
const el = taken && taken.id === snapshot ? taken.elements.get(ref) : undefined;
if (!el || !el.isConnected) return { ok: false, error: 'Element not found for ref' };
el.scrollIntoView({ block: 'center', inline: 'nearest' });
return { ok: true };
