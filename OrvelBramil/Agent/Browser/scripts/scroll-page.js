let amount = Number(pixels);
if (!amount) amount = 480;
const dir = String(direction || '').toLowerCase() || 'down';
if (dir === 'up') {
  window.scrollBy(0, -amount);
} else if (dir === 'top') {
  window.scrollTo(0, 0);
} else if (dir === 'bottom') {
  const h = (document.documentElement && document.documentElement.scrollHeight) ||
            (document.body && document.body.scrollHeight) || 0;
  window.scrollTo(0, h);
} else {
  window.scrollBy(0, amount);
}
return { ok: true, direction: dir, amount: amount };
