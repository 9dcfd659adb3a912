//@include destination-of
const taken = globalThis.orvelSnapshot;
const el = taken && taken.id === snapshot ? taken.elements.get(ref) : undefined;
if (!el || !el.isConnected) return { ok: false, error: 'Element not found for ref' };
el.scrollIntoView({ block: 'center', inline: 'nearest' });
if (typeof el.focus === 'function') el.focus();
if ('value' in el) {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
} else if (el.isContentEditable) {
  el.textContent = text;
  el.dispatchEvent(new InputEvent('input', { bubbles: true, data: text }));
} else {
  return { ok: false, error: 'Element is not editable' };
}
if (submit) {
  // The person was told where the form goes; a page that changed it since is not sent.
  if (expected !== null) {
    const now = destinationOf(el, text);
    if (originOfDestination(now) !== originOfDestination(expected ? { url: expected } : null))
      return { ok: false, error: 'The form now goes somewhere else than when it was checked; the text was typed but not sent. Take a fresh browserSnapshot.' };
  }
  const send = () => {
    if (el.form && typeof el.form.requestSubmit === 'function') {
      el.form.requestSubmit();
    } else {
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true }));
      el.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', code: 'Enter', bubbles: true }));
    }
  };
  if (actHeldTo(el, text, expected, send))
    return { ok: false, error: 'The page changed where the form goes as it was sent; the text was typed but not sent. Take a fresh browserSnapshot.' };
}
return { ok: true };
