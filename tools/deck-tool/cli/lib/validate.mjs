// Checks a parsed deck. Errors make the deck unusable; warnings mark what the
// slide canvas would draw differently from what the author likely meant.

const KNOWN_THEMES = new Set(['classic', 'clean', 'minimal', 'dark', 'midnight', 'noir', 'dark1',
  'warm', 'sand', 'sunset', 'cool-horizon', 'horizon', 'ocean']);

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function themeOf(deck) {
  const design = deck.design;
  if (!isObject(design)) return undefined;
  if (typeof design.theme === 'string') return design.theme;
  if (isObject(design.theme) && typeof design.theme.id === 'string') return design.theme.id;
  return undefined;
}

// Returns [{ level: 'error' | 'warning', where, message }].
export function validateDeck(deck) {
  const problems = [];
  const add = (level, where, message) => problems.push({ level, where, message });
  if (!isObject(deck)) {
    add('error', 'deck', 'the top level is not a JSON object');
    return problems;
  }
  if (deck.name !== undefined && typeof deck.name !== 'string') add('warning', 'name', 'is not a string');
  if (deck.design !== undefined && !isObject(deck.design)) add('warning', 'design', 'is not an object');
  const theme = themeOf(deck);
  if (theme !== undefined && !KNOWN_THEMES.has(theme.toLowerCase()))
    add('warning', 'design.theme', `"${theme}" is not a known theme; classic is used`);
  if (deck.slides === undefined) {
    add('warning', 'slides', 'the deck has no slides');
    return problems;
  }
  if (!Array.isArray(deck.slides)) {
    add('error', 'slides', 'is not an array');
    return problems;
  }
  if (deck.slides.length === 0) add('warning', 'slides', 'the deck has no slides');
  deck.slides.forEach((slide, i) => {
    const where = `slides[${i}]`;
    if (!isObject(slide)) {
      add('error', where, 'is not an object');
      return;
    }
    const title = slide.title;
    if (title === undefined || title === '') add('warning', `${where}.title`, 'the slide has no title');
    if (slide.bullets !== undefined &&
        (!Array.isArray(slide.bullets) || slide.bullets.some((b) => typeof b !== 'string')))
      add('warning', `${where}.bullets`, 'is not a list of strings');
    if (Array.isArray(slide.bullets) && slide.bullets.length > 12)
      add('warning', `${where}.bullets`, `${slide.bullets.length} bullets; only 12 fit on a slide`);
    if (slide.notes !== undefined && typeof slide.notes !== 'string') add('warning', `${where}.notes`, 'is not a string');
    if (slide.table !== undefined) {
      const table = isObject(slide.table) && isObject(slide.table.data) ? slide.table.data : slide.table;
      if (!isObject(table) || (!Array.isArray(table.columns) && !Array.isArray(table.rows)))
        add('warning', `${where}.table`, 'has neither columns nor rows');
      else if (Array.isArray(table.rows) && table.rows.length > 8)
        add('warning', `${where}.table`, `${table.rows.length} rows; only 8 fit on a slide`);
    }
  });
  return problems;
}
