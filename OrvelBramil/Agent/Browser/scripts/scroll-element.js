const el = document.querySelector(selector);
if (!el) return { ok: false, error: 'Element not found for ref' };
el.scrollIntoView({ block: 'center', inline: 'nearest' });
return { ok: true };
