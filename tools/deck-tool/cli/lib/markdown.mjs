// The Markdown deck format (".qdf.md"): optional front matter between two
// "---" lines ("name:" and "theme:"), then slides separated by lines of
// "---". In a slide: "# " the title, "## " the subtitle, "- " or "* " bullets,
// "> " a quote whose last line may start with "— " or "-- " (the attribution),
// "metric: <value> | <label>", "notes: <text>", a fenced code block, an image
// "![alt](source)", a pipe table (first row: column titles), and any other
// lines as body text.

const isSeparator = (line) => /^-{3,}\s*$/.test(line);

function parseFrontMatter(lines) {
  const meta = {};
  if (lines.length === 0 || !isSeparator(lines[0])) return { meta, rest: lines };
  const end = lines.findIndex((line, i) => i > 0 && isSeparator(line));
  if (end < 0) return { meta, rest: lines };
  for (const line of lines.slice(1, end)) {
    const match = /^([A-Za-z]+)\s*:\s*(.*)$/.exec(line);
    if (match) meta[match[1].toLowerCase()] = match[2].trim();
  }
  return { meta, rest: lines.slice(end + 1) };
}

function splitSlides(lines) {
  const slides = [[]];
  let fenced = false;
  for (const line of lines) {
    if (/^\s*```/.test(line)) fenced = !fenced;
    if (!fenced && isSeparator(line)) slides.push([]);
    else slides[slides.length - 1].push(line);
  }
  return slides.filter((slide) => slide.some((line) => line.trim() !== ''));
}

const tableCells = (line) => line.trim().replace(/^\|/, '').replace(/\|$/, '').split('|').map((cell) => cell.trim());

function parseSlide(lines) {
  const slide = {};
  const text = [];
  const bullets = [];
  const quote = [];
  const table = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    let match;
    if (/^\s*```/.test(line)) {
      const code = [];
      for (i++; i < lines.length && !/^\s*```/.test(lines[i]); i++) code.push(lines[i]);
      slide.code = code.join('\n');
    } else if ((match = /^#\s+(.*)$/.exec(line))) slide.title = match[1].trim();
    else if ((match = /^##\s+(.*)$/.exec(line))) slide.subtitle = match[1].trim();
    else if ((match = /^\s*[-*]\s+(.*)$/.exec(line))) bullets.push(match[1]);
    else if ((match = /^>\s?(.*)$/.exec(line))) quote.push(match[1]);
    else if ((match = /^metric:\s*(.*)$/i.exec(line))) {
      const [value, label] = match[1].split('|').map((part) => part.trim());
      slide.metric = label ? { value, label } : value;
    } else if ((match = /^notes:\s*(.*)$/i.exec(line))) slide.notes = match[1].trim();
    else if ((match = /^!\[[^\]]*\]\(([^)\s]+)\)\s*$/.exec(line.trim()))) slide.image = match[1];
    else if (/^\s*\|/.test(line)) {
      if (!/^\s*\|?\s*:?-{2,}/.test(line)) table.push(tableCells(line));
    } else if (line.trim() !== '') text.push(line.trim());
  }
  if (text.length) slide.text = text.join('\n');
  if (bullets.length) slide.bullets = bullets;
  if (quote.length) {
    const last = quote[quote.length - 1];
    const by = /^(?:—|--)\s*(.+)$/.exec(last.trim());
    const body = (by ? quote.slice(0, -1) : quote).join(' ').trim();
    slide.quote = by ? { text: body, attribution: by[1] } : body;
  }
  if (table.length) slide.table = { columns: table[0], rows: table.slice(1) };
  return slide;
}

// Returns the deck object of a Markdown deck text.
export function markdownToDeck(source) {
  const lines = source.replace(/^\uFEFF/, '').split(/\r?\n/);
  const { meta, rest } = parseFrontMatter(lines);
  const slides = splitSlides(rest).map(parseSlide);
  const deck = { name: meta.name || slides[0]?.title || 'Untitled Deck', design: { theme: meta.theme || 'classic' }, slides };
  return deck;
}
