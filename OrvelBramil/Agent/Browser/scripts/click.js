const el = document.querySelector(selector);
if (!el) return { ok: false, error: 'Element not found for ref' };
el.scrollIntoView({ block: 'center', inline: 'nearest' });
if (typeof el.focus === 'function') el.focus();
el.click();
return { ok: true };
