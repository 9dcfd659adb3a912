// What the bundles need to run in Qt 6.4's JavaScript engine (QJSEngine), which
// lags behind the language that MathJax and highlight.js are written for. Every
// item says what the engine gets wrong; drop an item once the engine it works
// around is no longer supported. build-bundles.mjs applies all of them.
import {readFile} from 'node:fs/promises';

// Run before each bundle's code, at the top of the script. Each is a function
// written here as plain JavaScript and put into the bundle as its own text.
const preludeItems = [
  // The engine has no `globalThis` (ES2020); the bundles reach the global object,
  // and publish their entry points, through it.
  function defineGlobalThis() {
    var global = Function('return this')();
    if (typeof global.globalThis === 'undefined') global.globalThis = global;
  },

  // Array.prototype.sort is not stable, which the language has required since
  // ES2019, and it ignores the slots that unshift() adds at the front of an
  // array: [5, 3] after unshift(9) sorts to [9, 3, 5]. highlight.js ranks the
  // languages it tried by relevance with a sort that keeps ties in their order,
  // after putting plain text at the front with unshift: both faults change the
  // language it detects. This sort is a stable merge sort that reads the array
  // through its indices; undefined values go to the end and holes after them,
  // as the language defines it.
  function stableSort() {
    function byText(a, b) {
      var x = String(a);
      var y = String(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    function merge(from, to, start, middle, end, compare) {
      var i = start;
      var j = middle;
      for (var k = start; k < end; k++) {
        if (i < middle && (j >= end || compare(from[j], from[i]) >= 0)) to[k] = from[i++];
        else to[k] = from[j++];
      }
    }
    Object.defineProperty(Array.prototype, 'sort', {
      configurable: true,
      writable: true,
      value: function sort(compare) {
        if (compare !== undefined && typeof compare !== 'function')
          throw new TypeError('The comparison function must be a function or undefined');
        var order = compare || byText;
        var length = this.length >>> 0;
        var values = [];
        var undefinedCount = 0;
        for (var index = 0; index < length; index++) {
          if (!(index in this)) continue;
          if (this[index] === undefined) undefinedCount++;
          else values.push(this[index]);
        }
        var from = values;
        var to = new Array(values.length);
        for (var width = 1; width < values.length; width *= 2) {
          for (var start = 0; start < values.length; start += 2 * width) {
            var middle = Math.min(start + width, values.length);
            merge(from, to, start, middle, Math.min(start + 2 * width, values.length), order);
          }
          var swap = from;
          from = to;
          to = swap;
        }
        var at = 0;
        for (; at < from.length; at++) this[at] = from[at];
        for (var u = 0; u < undefinedCount; u++) this[at++] = undefined;
        for (; at < length; at++) delete this[at];
        return this;
      },
    });
  },

  // RegExp.prototype.source puts a backslash before every "/" of the pattern,
  // even one that already has its own: the source of /<\/>/ reads as a pattern
  // that wants a backslash before the slash. highlight.js builds its matchers by
  // joining the sources of smaller expressions, so closing tags and "/>" never
  // matched. The getter undoes the engine's escaping and then escapes the bare
  // slashes outside classes, as the language defines it.
  function regExpSourceSlashes() {
    var nativeSource = Object.getOwnPropertyDescriptor(RegExp.prototype, 'source').get;
    if (nativeSource.call(new RegExp('\\/')) === '\\/') return;
    Object.defineProperty(RegExp.prototype, 'source', {
      configurable: true,
      get: function source() {
        var pattern = nativeSource.call(this).split('\\/').join('/');
        var escaped = '';
        var inClass = false;
        for (var i = 0; i < pattern.length; i++) {
          var c = pattern.charAt(i);
          if (c === '\\') {
            escaped += pattern.substr(i, 2);
            i++;
            continue;
          }
          if (c === '[') inClass = true;
          else if (c === ']') inClass = false;
          else if (c === '/' && !inClass) {
            escaped += '\\/';
            continue;
          }
          escaped += c;
        }
        return escaped;
      },
    });
  },
];

export const prelude = preludeItems.map((item) => `(${item})();`).join('\n');

// Source changes made while bundling, each to the files it names; a change that
// no longer finds what it replaces fails the build, so that a new package
// version is looked at again.
export const sourcePatches = [
  {
    // The grammars that ask for Unicode regular expressions (Python's
    // identifiers, XML's tag names, Haskell's operator symbols) meet two faults.
    // The engine rejects Unicode property escapes (\p{L}, \p{XID_Start}, ...),
    // and a grammar holding one as a literal makes the whole bundle fail to load;
    // and an expression with the u flag only ever matches at the position where
    // the search starts (/b/u finds nothing in "ab"). So each escape is replaced
    // by the explicit ranges it stands for, taken from Node's own Unicode data and
    // written as \uXXXX, and the grammar no longer asks for the u flag, which the
    // ranges then do without. The ranges stay within the Basic Multilingual Plane:
    // letters beyond it (historic scripts, mathematical alphanumerics) no longer
    // start an identifier or a tag name.
    files: [
      'highlight.js/lib/languages/python.js',
      'highlight.js/lib/languages/xml.js',
      'highlight.js/lib/languages/haskell.js',
    ],
    apply: (text) => expandPropertyEscapes(text).replace(/^\s*unicodeRegex: true,?\n/m, ''),
  },
  {
    // `__proto__: null` in an object literal gives the object an own property
    // named "__proto__" holding null instead of a null prototype. highlight.js
    // freezes every object of its table of shared modes at start, and stops at
    // that null. Without the line the table inherits from Object.prototype,
    // which has nothing enumerable.
    files: ['highlight.js/lib/core.js'],
    apply: (text) => text.replace(/^\s*__proto__: null,\n/m, ''),
  },
];

export function sourcePatchPlugin() {
  const escape = (file) => file.replace(/[.\/]/g, '\\$&');
  const patches = sourcePatches.flatMap((patch) => patch.files.map((file) => [file, patch]));
  const filter = new RegExp(`(${patches.map(([file]) => escape(file)).join('|')})$`);
  return {
    name: 'qjs-source-patches',
    setup(build) {
      build.onLoad({filter}, async (args) => {
        const text = await readFile(args.path, 'utf8');
        const [, patch] = patches.find(([file]) => args.path.endsWith(file));
        const patched = patch.apply(text);
        if (patched === text) throw new Error(`nothing to patch in ${args.path}`);
        return {contents: patched, loader: 'js'};
      });
    },
  };
}

// `\p{Name}` in a regular-expression literal, or `\\p{Name}` in a string that
// becomes one, replaced by its ranges: bare inside a [...] class, in a class of
// its own elsewhere.
export function expandPropertyEscapes(source) {
  return source.replace(/(\\\\|\\)p\{(\w+)\}/g, (match, slash, name, offset) => {
    const ranges = propertyRanges(name, slash);
    return insideClass(source, offset) ? ranges : `[${ranges}]`;
  });
}

// Whether `offset` falls inside a [...] class on its own line: the last unescaped
// bracket before it opens one.
function insideClass(source, offset) {
  const lineStart = source.lastIndexOf('\n', offset) + 1;
  const before = source.slice(lineStart, offset).replace(/\\\\|\\\[|\\\]/g, '');
  return before.lastIndexOf('[') > before.lastIndexOf(']');
}

const rangeCache = new Map();

function propertyRanges(name, slash) {
  const key = `${name}|${slash}`;
  if (rangeCache.has(key)) return rangeCache.get(key);
  const test = new RegExp(`^\\p{${name}}$`, 'u');
  const parts = [];
  let start = -1;
  const hex = (c) => `${slash}u${c.toString(16).toUpperCase().padStart(4, '0')}`;
  for (let c = 0; c <= 0x10000; c++) {
    const inside = c < 0x10000 && !(c >= 0xd800 && c <= 0xdfff) && test.test(String.fromCodePoint(c));
    if (inside && start < 0) start = c;
    if (!inside && start >= 0) {
      parts.push(start === c - 1 ? hex(start) : `${hex(start)}-${hex(c - 1)}`);
      start = -1;
    }
  }
  const ranges = parts.join('');
  rangeCache.set(key, ranges);
  return ranges;
}
