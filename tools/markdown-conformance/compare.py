#!/usr/bin/python3
"""How often the HTML export reads a block as cmark-gfm does, over real files.

    compare.py MARKDOWN_HTML [--corpus DIR]... [--out DIR] [--examples N]

Gathers the Markdown files (*.md, *.markdown, *.md.gz) under the corpus
folders (by default the installed packages' documentation: /usr/share/doc,
/usr/share, /usr/lib, /usr/local, /opt), drops repeats by content, exports
each through MARKDOWN_HTML (the markdown-html tool of this folder) and through
cmark-gfm with its table, strikethrough, autolink and tasklist extensions,
splits both results into top-level blocks, reduces each block to what a reader
sees (its elements and text; attributes, classes, links' targets, line breaks
against spaces and the paragraphs of loose list items left out) and aligns the
two sequences. A cmark-gfm block agrees when the aligned export block reads the
same. Prints the figure and every class of difference with its count; with
--out, writes each class's examples there.
"""

import argparse
import collections
import difflib
import gzip
import hashlib
import html.parser
import os
import re
import subprocess
import sys
import tempfile

DEFAULT_ROOTS = ["/usr/share/doc", "/usr/share", "/usr/lib", "/usr/local", "/opt"]
VOID = {"br", "img", "hr", "input", "col", "meta", "link", "wbr", "source"}
BLOCKS = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "pre", "blockquote", "table", "thead",
          "tbody", "tr", "th", "td", "hr", "div", "figure", "details", "summary", "figcaption", "dl", "dt", "dd"}
TIGHT = re.compile(r"\s*(</?(?:%s)\b[^>]*>)\s*" % "|".join(sorted(BLOCKS)))
BOXES = re.compile("^[\u2610\u2611] ?")


class Node:
    def __init__(self, tag, attrs=None):
        self.tag = tag
        self.attrs = dict(attrs or [])
        self.children = []


class TreeBuilder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("root")
        self.stack = [self.root]

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs)
        self.stack[-1].children.append(node)
        if tag not in VOID:
            self.stack.append(node)

    def handle_startendtag(self, tag, attrs):
        self.stack[-1].children.append(Node(tag, attrs))

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, 0, -1):
            if self.stack[i].tag == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        self.stack[-1].children.append(data)

    def handle_comment(self, data):
        if "raw HTML omitted" in data:
            self.stack[-1].children.append(Node("rawhtml"))


def parse(text):
    builder = TreeBuilder()
    builder.feed(text)
    builder.close()
    return builder.root


def language(pre):
    lang = pre.attrs.get("data-lang") or pre.attrs.get("lang")
    for child in pre.children:
        if isinstance(child, Node) and child.tag == "code":
            cls = child.attrs.get("class", "")
            if cls.startswith("language-"):
                lang = cls[len("language-"):]
    return lang or ""


def raw_text(node):
    if isinstance(node, str):
        return node
    if node.tag == "br":
        return "\n"
    return "".join(raw_text(c) for c in node.children)


def squeeze(text):
    return re.sub(r"\s+", " ", text).strip()


def reads(node, in_item=False):
    """What a reader sees of a node, as one comparable string."""
    if isinstance(node, str):
        # Text angle brackets must not read as the elements this string writes.
        return node.replace("<", "\u2039").replace(">", "\u203a")
    tag = node.tag
    if tag == "pre":
        code = raw_text(node)
        # cmark-gfm ends every code block's text with a line feed; the export does not.
        if code.endswith("\n") and node.attrs.get("class") != "qvn-code":
            code = code[:-1]
        return "<pre %s>%s</pre>" % (language(node), code.replace("<", "\u2039").replace(">", "\u203a"))
    if tag in ("br",):
        return " "
    if tag in ("input", "col", "colgroup"):
        return ""
    if tag == "img":
        return "[image %s]" % squeeze(node.attrs.get("alt", ""))
    if tag == "rawhtml":
        return "<raw>"
    inner = "".join(reads(c, tag == "li") for c in node.children)
    if tag in ("span", "a", "figure", "figcaption", "code") and tag != "code":
        return inner
    if tag == "p" and in_item:
        return " " + inner + " "
    if tag == "li":
        inner = BOXES.sub("", squeeze(inner))
    if tag in BLOCKS:
        inner = squeeze(TIGHT.sub(r"\1", inner))
        if tag == "ol" and node.attrs.get("start", "1") != "1":
            return "<ol %s>%s</ol>" % (node.attrs["start"], inner)
        return "<%s>%s</%s>" % (tag, inner, tag)
    return "<%s>%s</%s>" % (tag, re.sub(r"\s+", " ", inner), tag)


def top_blocks(root):
    """Top-level blocks; a details element's children count as blocks of their own."""
    out = []
    for child in root.children:
        if isinstance(child, str):
            if child.strip():
                out.append(("p", squeeze(child)))
            continue
        if child.tag == "details":
            out.extend(top_blocks(child))
            continue
        if child.tag == "summary":
            out.append(("rawhtml", "<raw>"))
            continue
        if child.tag == "figure":
            # A lone image: the export's figure against cmark-gfm's paragraph.
            out.append(("p", "<p>%s</p>" % squeeze(reads(child))))
            continue
        out.append((child.tag, reads(child)))
    return out


def words(blocks):
    return collections.Counter(w for _, s in blocks for w in re.findall(r"\w+", re.sub(r"<[^>]*>", " ", s)))


def plain(s):
    return squeeze(re.sub(r"<[^>]*>", " ", s))


def best_match(block, ours):
    """The export block that reads most like `block`, with how alike (0 to 1)."""
    best, score = None, 0.0
    text = plain(block[1])[:600]
    for candidate in ours:
        other = plain(candidate[1])[:600]
        m = difflib.SequenceMatcher(None, text, other, autojunk=False)
        if m.real_quick_ratio() <= score or m.quick_ratio() <= score:
            continue
        r = m.ratio()
        if r > score:
            best, score = candidate, r
    return best, score


def inline_cause(a, b):
    """What makes two blocks of one kind read differently: the first inline rule
    that the differing stretches show (cmark-gfm's `a` against the export's `b`)."""
    m = difflib.SequenceMatcher(None, a, b, autojunk=False)
    ours = "".join(b[j1:j2] for op, i1, i2, j1, j2 in m.get_opcodes() if op != "equal")
    peer = "".join(a[i1:i2] for op, i1, i2, j1, j2 in m.get_opcodes() if op != "equal")
    if re.search(r"\]\[", ours) or re.search(r"^\[[^\]]*\]:", b):
        return "reference links shown as their markup"
    if "\u2039" in ours and "\u203a" in ours and re.search(r"\u2039(https?:|mailto:|[^\u203a ]+@)", b):
        return "angle-bracket autolinks shown with their brackets"
    if "](" in ours:
        return "link or image markup shown as text"
    if "$" in peer and "<code>" in ours:
        return "dollar signs read as inline math"
    if "&" in ours or "&" in peer:
        return "entity references shown as written"
    if "\\" in ours:
        return "backslash escapes or hard breaks shown"
    if re.search(r"</?(em|strong)>", peer + ours) or re.search(r"[*_]", ours + peer):
        return "emphasis read otherwise"
    if "<code>" in peer + ours or "`" in ours + peer:
        return "code spans read otherwise"
    if "<del>" in peer + ours or "~" in ours + peer:
        return "strikethrough read otherwise"
    if re.search(r"https?:|www\.", a + b):
        return "bare addresses read otherwise"
    return "other inline difference"


def classify(block, ours):
    """The class of one cmark-gfm block that no export block reads like, beside
    the export blocks of the same stretch of the document."""
    tag, seen = block
    if tag == "rawhtml" or "<raw>" in seen:
        return "raw HTML: cmark-gfm omits it (safe mode), the export shows it as text"
    lost = words([block]) - words(ours)
    if sum(lost.values()) > 0 and (not ours or sum(lost.values()) * 2 >= sum(words([block]).values())):
        return "lost text: %s missing" % tag
    match, score = best_match(block, ours)
    if match is None or score < 0.3:
        return "lost text: %s missing" % tag
    other = match[0]
    if tag == "pre" and other != "pre":
        return "code shown as text (pre read as %s)" % other
    if other == "pre" and tag != "pre":
        return "text shown as code (%s read as pre)" % tag
    if sum(lost.values()) > 0:
        return "lost text: words of a %s missing" % tag
    if tag == other:
        if plain(seen) == plain(match[1]):
            if re.sub(r"</?(em|strong|del|code)>", "", seen) == re.sub(r"</?(em|strong|del|code)>", "", match[1]):
                return "inline emphasis or code spans differ (%s)" % tag
            return "same text, other structure (%s)" % tag
        if tag in ("ul", "ol", "blockquote") and len(plain(match[1])) < len(plain(seen)):
            return "%s ends early" % ("quote" if tag == "blockquote" else "list")
        return "inline: %s (in %s)" % (inline_cause(seen, match[1]), "list" if tag in ("ul", "ol") else tag)
    if tag in ("ul", "ol") and other in ("ul", "ol"):
        return "list kind differs"
    return "%s read as %s" % (tag, other)


def corpus(roots):
    seen = set()
    files = []
    for root in roots:
        for folder, dirs, names in os.walk(root):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(names):
                if not (name.endswith(".md") or name.endswith(".markdown") or name.endswith(".md.gz")):
                    continue
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    data = gzip.open(path).read() if name.endswith(".gz") else open(path, "rb").read()
                except OSError:
                    continue
                digest = hashlib.sha256(data).hexdigest()
                if digest in seen or not data.strip():
                    continue
                seen.add(digest)
                files.append((path, data))
    return files


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tool")
    ap.add_argument("--corpus", action="append")
    ap.add_argument("--out")
    ap.add_argument("--examples", type=int, default=8)
    args = ap.parse_args()
    files = corpus(args.corpus or DEFAULT_ROOTS)
    with tempfile.TemporaryDirectory(prefix="md-conformance-") as work:
        return measure(args, files, work)


def measure(args, files, work):
    copies = []
    for i, (path, data) in enumerate(files):
        copy = os.path.join(work, "%04d.md" % i)
        with open(copy, "wb") as f:
            f.write(data.decode("utf-8", "replace").encode("utf-8"))
        copies.append(copy)
    for start in range(0, len(copies), 200):
        subprocess.run([args.tool] + copies[start:start + 200], check=True)
    total = agreed = 0
    classes = collections.Counter()
    examples = collections.defaultdict(list)
    for (path, _), copy in zip(files, copies):
        cm_html = subprocess.run(["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e",
                                  "tasklist", copy], capture_output=True, check=True).stdout.decode("utf-8", "replace")
        with open(copy + ".html", encoding="utf-8", errors="replace") as f:
            our_html = f.read()
        cm = top_blocks(parse(cm_html))
        ours = top_blocks(parse(our_html))
        matcher = difflib.SequenceMatcher(None, [s for _, s in cm], [s for _, s in ours], autojunk=False)
        total += len(cm)
        for op, i1, i2, j1, j2 in matcher.get_opcodes():
            if op == "equal":
                agreed += i2 - i1
                continue
            if i2 == i1:
                # Export blocks with no cmark-gfm block: counted with their neighbour's class.
                continue
            for k, block in enumerate(cm[i1:i2]):
                # The export blocks near the same place in the stretch.
                at = j1 + (k * (j2 - j1)) // (i2 - i1)
                near = ours[max(j1, at - 6):min(j2, at + 7)]
                name = classify(block, near)
                classes[name] += 1
                if len(examples[name]) < args.examples:
                    examples[name].append((path, [block], [best_match(block, near)[0] or ("", "")]))
    print("files %d, cmark-gfm blocks %d, agreeing %d (%.1f %%)" % (len(files), total, agreed,
                                                                    100.0 * agreed / max(total, 1)))
    for name, count in classes.most_common():
        print("%6d  %s" % (count, name))
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, "examples.txt"), "w", encoding="utf-8") as f:
            for name, count in classes.most_common():
                f.write("=== %s (%d)\n" % (name, count))
                for path, a, b in examples[name]:
                    f.write("--- %s\n  cmark-gfm:\n" % path)
                    for t, s in a:
                        f.write("    %s\n" % s[:400])
                    f.write("  export:\n")
                    for t, s in b:
                        f.write("    %s\n" % s[:400])
    return 0


if __name__ == "__main__":
    sys.exit(main())
