#!/usr/bin/env python3
"""The running text of a project's translated documentation, as a reader of its rendered pages
sees it: the prose of a book written in AsciiDoc (a checkout of one language's Git book), of
the Python tutorial's gettext catalogues (a checkout of one language's translation; `--english`
takes the catalogues' own English), or of an office suite's help pages (the HTML help as a
distribution installs it, /usr/share/libreoffice/help, and one language's folder in it), markup
taken out and inline code kept as it is printed (`os.open`, `f.read()`, `spam.py`). Listings and
code blocks are left out: they are the same in every language and no prose.

Each paragraph becomes one line. People the text names are marked as the redaction set marks
them (`[[name:Linus Torvalds]]`), so that what the measure counts as ordinary words is every other
word. With `--words N` a sample of about N words is written instead of the whole: paragraphs
spread evenly over the text, and every paragraph holding one of the `--must` strings.

    extract.py book DIR [--words N] [--must TEXT]...
    extract.py tutorial DIR [--english] [--words N] [--must TEXT]...
    extract.py help DIR --language LANG [--words N] [--must TEXT]...
"""
import argparse
import bisect
import html.parser
import itertools
import os
import re
import sys

# The people the books and the tutorial name, and the people of their examples (the authors of a
# project's history, the names in a queue or a table of the code), in each language's spelling:
# hidden as people, and not counted among the ordinary words. Longest first, so that a full name
# is marked before its parts; a German or Dutch genitive "s" goes with the name, an apostrophe's
# ending stays after it ("John's", "John'un"). And the comedy group the tutorial's language is
# named after, which is no one but no ordinary word either: marked apart, neither counted nor held
# against the measure (the language's name met again alone, "Python", is an ordinary word).
PEOPLE = sorted(
    [
        "Linus Torvalds", "Junio Hamano", "Junio C Hamano", "Scott Chacon", "Ben Straub", "Shawn Pearce",
        "Guido van Rossum", "Tim Peters", "Tim Pope", "Martin Fowler", "Drew DeVault", "Felipe Contreras",
        "Kenneth Reitz", "Sherlock Holmes", "Jessica Smith", "John Smith", "Michael Palin", "John Cleese",
        "Josie", "Jessica", "Becky", "Josephine", "Josefina", "Joséphine", "Scott", "Torvalds", "Chacon",
        "Schacon", "Hamano", "Hans", "Éléonore", "景太郎", "John", "Tony", "Jeff", "Louise", "Bob", "Joe",
        "Paul", "Ahmet", "Mehmet", "Sjoerd", "Jack", "Terry", "Graham", "Eric", "Erik", "Michael", "João",
        "Miguel", "Tiago", "George", "Georg", "Georga", "Bill", "Billa", "Manfred", "Manfreda",
        # The office suite's help: the guests of a birthday party in a table of the spreadsheet's
        # database functions, and whose party it is, in each translation's own names; the people
        # its examples greet, quote, or keep in a file or a folder.
        "Andy", "Betty", "Charles", "Daniel", "Eva", "Frank", "Greta", "Harry", "Irene", "Andreas",
        "Bettina", "Carl", "Harald", "Ingrid", "Igrid", "Jens", "Andrés", "Beatriz", "Carlos", "Franco",
        "Henrique", "André", "Franck", "Aïcha", "Pierre", "Irène", "Andrea", "Elisabetta", "Carlo",
        "Daniele", "Enrico", "Luca", "Juan", "Bettie", "Karel", "Danny", "Grietje", "Harrie", "Bete",
        "Francisco", "John Doe", "Doe", "Müller", "López", "Rossi", "Kowalski", "Maria", "Fred", "Alice",
        "Confucius", "Confucio", "Konfuzius",
    ],
    key=len,
    reverse=True,
)
GROUPS = ["Monty Python"]

WORD = re.compile(r"[^\W\d_][\w'’]*")


# Dates written with the month's name, which the finders hide by design as they hide links: a day
# and its month, with or without the year ("1. Januar 2017", "December 30, 1899", "1 de enero de
# 2017", "15 Ocak"), in each language of the set.
MONTHS = (
    "January February March April May June July August September October November December "
    "Januar Februar März Mai Juni Juli Oktober Dezember "
    "janvier février mars avril mai juin juillet août septembre octobre novembre décembre "
    "enero febrero marzo abril mayo junio julio agosto septiembre setiembre octubre noviembre diciembre "
    "gennaio febbraio aprile maggio giugno luglio settembre ottobre dicembre "
    "januari februari maart mei augustus "
    "stycznia lutego marca kwietnia maja czerwca lipca sierpnia września października listopada grudnia "
    "janeiro fevereiro março maio junho julho setembro outubro novembro dezembro "
    "Ocak Şubat Mart Nisan Mayıs Haziran Temmuz Ağustos Eylül Ekim Kasım Aralık"
).split()
MONTH = "(?:" + "|".join(sorted(set(MONTHS), key=len, reverse=True)) + ")"
DATES = re.compile(
    r"(?<![\w\[:.])(?:\d{1,2}(?:\.|er|º)?\s+(?:de\s+)?(?i:" + MONTH + r")(?:,?\s+(?:de\s+)?\d{4})?"
    r"|" + MONTH + r"\s+\d{1,2}(?:st|nd|rd|th)?(?:,\s*\d{4})?)(?![\w\]])")


def mark_people(text):
    # Links and e-mail addresses, which the finders hide by design: marked, the one not counted, the
    # other counted as an item to hide. Dates the same, counted as items.
    text = re.sub(r"\b((?:https?|ftp)://[^\s<>\"'»“”]+[^\s<>\"'»“”.,;:!?)\]])", r"[[link:\1]]", text)
    text = re.sub(r"(?<![\w.:/@\[])(www\.[\w-]+(?:\.[\w-]+)+(?:/[^\s<>\"'»“”]*[^\s<>\"'»“”.,;:!?)\]])?)",
                  r"[[link:\1]]", text)
    text = re.sub(r"(?<![\w.:/\[])([\w.+-]+@[\w-]+(?:\.[\w-]+)+)", r"[[email:\1]]", text)
    text = DATES.sub(lambda m: "[[date:" + m.group(0) + "]]", text)
    people = re.compile(r"(?<![\w\[:])((?:" + "|".join(re.escape(p) for p in PEOPLE) + r")s?)(?![\w\]])")
    text = people.sub(lambda m: "[[name:" + m.group(1) + "]]", text)
    # A preface signed with the given name alone after a dash ("— Ben"), and Ben among the
    # collaborators of an example (Turkish "Ben" is "I").
    text = re.sub(r"(?<=[–—] )(Ben|Scott)_?(?=\s*$)", r"[[name:\1]]", text)
    text = re.sub(r"(?<![\w\[:])Ben(?=, Jeff)", r"[[name:Ben]]", text)
    groups = re.compile(r"(?<![\w\[:])((?:" + "|".join(re.escape(g) for g in GROUPS) + r")\w*)")
    return groups.sub(lambda m: "[[org:" + m.group(1) + "]]", text)


def words(text):
    return len(WORD.findall(re.sub(r"\[\[[a-z]+:([^\]]*)\]\]", r"\1", text)))


# ---- the Git book (AsciiDoc)

INLINE_ASCIIDOC = [
    (re.compile(r"\(\(\([^)]*\)\)\)"), ""),  # index terms
    (re.compile(r"<<[^,>]*,([^>]*)>>"), r"\1"),  # a cross reference with its text
    (re.compile(r"<<[^>]*>>"), ""),
    # A link: its text, or where it has none ("[^]" only opens a new window) the address itself.
    (re.compile(r"((?:https?|ftp|link|mailto):[^\s\[]*)\[([^\]]*)\]"),
     lambda m: m.group(2).rstrip("^") or re.sub(r"^(?:link|mailto):", "", m.group(1))),
    (re.compile(r"(?:footnote|kbd|pass|menu|btn|image):[^\[\s]*\[([^\]]*)\]"), r"\1"),
    (re.compile(r"\{[a-zA-Z_-]+\}"), ""),  # attributes
    (re.compile(r"`\+?([^`]*?)\+?`"), r"\1"),  # inline code
    (re.compile(r"\+\+\+?([^+]*)\+\+\+?"), r"\1"),
    (re.compile(r"\*\*?([^*\n]+?)\*\*?"), r"\1"),  # strong, emphasis
    (re.compile(r"(?<![\w])__?([^_\n]+?)__?(?![\w])"), r"\1"),
    (re.compile(r"(?<![\w])#([^#\n]+)#(?![\w])"), r"\1"),
    (re.compile(r"<\d+>"), ""),  # callouts
]


def asciidoc_files(root, name, seen):
    """The book's files in reading order, following its includes."""
    path = os.path.join(root, name)
    if path in seen or not os.path.isfile(path):
        return []
    seen.add(path)
    files = [path]
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"include::([^\[]+)\[", line)
            if m:
                target = m.group(1)
                if not target.startswith("/"):
                    base = root if name.count("/") == 0 else os.path.dirname(path)
                    candidate = os.path.normpath(os.path.join(base, target))
                    if not os.path.isfile(candidate):
                        candidate = os.path.normpath(os.path.join(root, target))
                    files += asciidoc_files(root, os.path.relpath(candidate, root), seen)
    return files


def book_paragraphs(root):
    paragraphs = []
    for path in asciidoc_files(root, "progit.asc", set()):
        if os.path.basename(path).lower() in ("license.asc", "contributors.asc", "index.asc"):
            continue
        block = None  # the delimiter of the listing or comment the lines are in
        current = []

        def close():
            if current:
                paragraphs.append(" ".join(current))
                current.clear()

        with open(path, encoding="utf-8") as f:
            for raw in f:
                line = raw.rstrip("\n")
                stripped = line.strip()
                if block:
                    if stripped == block:
                        block = None
                    continue
                if re.fullmatch(r"(-{4,}|\.{4,}|/{4,}|\+{4,}|`{3,}.*)", stripped):
                    close()
                    block = stripped if not stripped.startswith("```") else "```"
                    continue
                if not stripped or stripped.startswith(("//", "include::", "image::", "ifdef::", "ifndef::",
                                                        "endif::", "toc::", "|===", "'''")) or \
                        re.match(r"^\[.*\]$", stripped) or re.match(r"^:[\w-]+:", stripped):
                    close()
                    continue
                if stripped in ("====", "****", "____", "--"):
                    close()
                    continue
                heading = re.match(r"^=+\s+(.*)", stripped)
                if heading:
                    close()
                    paragraphs.append(heading.group(1))
                    continue
                stripped = re.sub(r"^(?:[*.\-]+|\d+\.|<\d+>)\s+", "", stripped)  # list items
                stripped = re.sub(r"^(NOTE|TIP|WARNING|IMPORTANT|CAUTION):\s*", "", stripped)
                stripped = re.sub(r"^\.(?=\S)", "", stripped)  # a block title
                stripped = stripped.strip("|").strip()
                if stripped.endswith(" +"):
                    stripped = stripped[:-2]
                for pattern, by in INLINE_ASCIIDOC:
                    stripped = pattern.sub(by, stripped)
                if stripped:
                    current.append(stripped)
        close()
    return paragraphs


# ---- the Python tutorial (gettext catalogues of reStructuredText)

TUTORIAL = ["appetite", "interpreter", "introduction", "controlflow", "datastructures", "modules",
            "inputoutput", "errors", "classes", "stdlib", "stdlib2", "venv", "whatnow", "interactive",
            "floatingpoint", "appendix"]

INLINE_REST = [
    (re.compile(r":[\w:+-]+:`([^`<]*?)\s*<[^`>]*>`"), r"\1"),  # a role with a target: its text
    (re.compile(r":[\w:+-]+:`[~!]?([^`]*)`"), r"\1"),  # a role: what it names
    (re.compile(r"``([^`]*)``"), r"\1"),  # inline code
    (re.compile(r"`([^`<]*?)\s*<[^`>]*>`__?"), r"\1"),  # a link's text
    (re.compile(r"`([^`]*)`_{0,2}"), r"\1"),
    (re.compile(r"\*\*([^*]+)\*\*"), r"\1"),
    (re.compile(r"(?<![\w*])\*([^*\s][^*]*)\*"), r"\1"),
    (re.compile(r"\|([^|\s][^|]*)\|"), r"\1"),
    (re.compile(r"\\ "), ""),
    (re.compile(r"\\(.)"), r"\1"),
    (re.compile(r"::$"), ":"),
]


def po_entries(path):
    """The catalogue's entries: (original, translation, fuzzy), plurals and contexts aside."""
    entries = []
    msgid = msgstr = None
    fuzzy = False
    field = None

    def unquote(s):
        return bytes(s[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")

    def flush():
        nonlocal msgid, msgstr, fuzzy
        if msgid is not None and msgstr is not None:
            entries.append((msgid, msgstr, fuzzy))
        msgid = msgstr = None
        fuzzy = False

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("#,") and "fuzzy" in line:
                flush()
                fuzzy = True
            elif line.startswith("msgid "):
                if msgid is not None:
                    keep = fuzzy
                    flush()
                    fuzzy = keep
                msgid, field = unquote(line[6:]), "id"
            elif line.startswith("msgstr "):
                msgstr, field = unquote(line[7:]), "str"
            elif line.startswith('"') and field:
                if field == "id":
                    msgid += unquote(line)
                else:
                    msgstr += unquote(line)
            elif not line:
                flush()
                field = None
    flush()
    return entries


def tutorial_paragraphs(root, english):
    paragraphs = []
    for name in TUTORIAL:
        path = os.path.join(root, "tutorial", name + ".po")
        if not os.path.isfile(path):
            continue
        for original, translation, fuzzy in po_entries(path):
            # A paragraph's lines are joined in its entry; a listing keeps its line breaks or starts
            # at the prompt, and the catalogues hold listings too where their comments and strings
            # are translated.
            if not original or "\n" in original or original.startswith(">>> "):
                continue
            text = original if english else (translation if translation and not fuzzy else "")
            text = " ".join(text.split())
            for pattern, by in INLINE_REST:
                text = pattern.sub(by, text)
            if text.strip():
                paragraphs.append(text.strip())
    return paragraphs


# ---- the office suite's help (HTML pages, one folder a language)

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Node:
    def __init__(self, tag, attrs):
        self.tag, self.attrs, self.children = tag, dict(attrs), []

    def classes(self):
        return (self.attrs.get("class") or "").split()


class Tree(html.parser.HTMLParser):
    """The page as a tree, as loosely as a browser reads it: a closing tag closes what is open
    down to its own, a stray one is ignored."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#root", [])
        self.open = [self.root]

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs)
        self.open[-1].children.append(node)
        if tag not in VOID:
            self.open.append(node)

    def handle_startendtag(self, tag, attrs):
        self.open[-1].children.append(Node(tag, attrs))

    def handle_endtag(self, tag):
        for i in range(len(self.open) - 1, 0, -1):
            if self.open[i].tag == tag:
                del self.open[i:]
                return

    def handle_data(self, data):
        self.open[-1].children.append(data)


# Code as a block (Basic, Python, SQL, formulas of the math editor), left out as listings are.
HELP_CODE = {"bascode", "pycode", "sqlcode", "smathcode", "code", "codeintable"}
HELP_BLOCKS = {"p", "h1", "h2", "h3", "h4", "h5", "h6"}


def help_variant(switch):
    """Of a switch's variants (one for each system or each module, all hidden until the page's
    script shows one), the one a reader on Linux meets: the Unix one, else the default, else the
    first."""
    variants = [c for c in switch.children if isinstance(c, Node)]
    for prefix in ("UNIX", "default"):
        for v in variants:
            if (v.attrs.get("id") or "").startswith(prefix):
                return v
    return variants[0] if variants else None


def help_text(node, out):
    for child in node.children:
        if isinstance(child, str):
            out.append(child)
            continue
        if child.tag in ("script", "style", "pre", "img", "meta") or HELP_CODE & set(child.classes()):
            continue
        if {"switch", "switchinline"} & set(child.classes()):
            variant = help_variant(child)
            if variant is not None:
                help_text(variant, out)
            continue
        if "hidden" in child.attrs:
            continue
        help_text(child, out)


def help_blocks(node, paragraphs):
    for child in node.children:
        if not isinstance(child, Node):
            continue
        if child.tag in ("script", "style", "pre", "footer", "meta") or HELP_CODE & set(child.classes()) or \
                child.attrs.get("id") in ("SearchFrame", "DonationFrame"):
            continue
        if {"switch", "switchinline"} & set(child.classes()):
            variant = help_variant(child)
            if variant is not None:
                help_blocks(variant, paragraphs)
            continue
        if "hidden" in child.attrs:
            continue
        if child.tag in HELP_BLOCKS:
            out = []
            help_text(child, out)
            text = " ".join("".join(out).split())
            if text:
                paragraphs.append(text)
            continue
        help_blocks(child, paragraphs)


def help_page(path):
    tree = Tree()
    with open(path, encoding="utf-8") as f:
        tree.feed(f.read())
    tree.close()

    def display_area(node):
        for child in node.children:
            if isinstance(child, Node):
                if child.attrs.get("id") == "DisplayArea":
                    return child
                found = display_area(child)
                if found is not None:
                    return found
        return None

    paragraphs = []
    area = display_area(tree.root)
    if area is not None:
        help_blocks(area, paragraphs)
    return paragraphs


def help_paragraphs(root, language):
    """Every page of one language's help in the order of their paths, a page's paragraphs in
    its order. A paragraph the translation left in English (the same as on the English page, and
    more than two words) is left out: it is no text of the language; and so is a page whose
    paragraphs are mostly left so, with its labels and cells."""
    top = os.path.join(root, language, "text")
    pages = sorted(os.path.relpath(os.path.join(d, f), top) for d, _, files in os.walk(top)
                   for f in files if f.endswith(".html"))
    paragraphs = []
    for page in pages:
        own = help_page(os.path.join(top, page))
        english = set()
        if language != "en-US":
            original = os.path.join(root, "en-US", "text", page)
            if os.path.isfile(original):
                english = set(help_page(original))
        prose = [p for p in own if words(p) > 2]
        translated = [p for p in prose if p not in english]
        if len(translated) * 2 < len(prose):
            continue  # a page left mostly in English: its labels and cells are English too
        paragraphs += [p for p in own if p not in english or words(p) <= 2]
    return paragraphs


def sample(paragraphs, want, must):
    if want is None:
        return paragraphs
    counts = [words(p) for p in paragraphs]
    starts = list(itertools.accumulate([0] + counts[:-1]))
    total = sum(counts)
    forced = {i for i, p in enumerate(paragraphs) if any(m in p for m in must)}
    need = want - sum(counts[i] for i in forced)

    # Runs of a few paragraphs evenly apart from the first page to the last, so that what a text
    # says first and what it says later stand together, as a reader meets them: as few runs as
    # give the words wanted, each at the paragraph that holds the middle word of its stretch.
    def runs(k):
        chosen = set()
        for r in range(k):
            i = bisect.bisect_right(starts, total * (2 * r + 1) // (2 * k)) - 1
            chosen.update(j for j in (i, i + 1, i + 2) if j < len(counts) and j not in forced)
        return chosen

    chosen, before = set(), set()
    k = 0
    while need > 0 and k < len(paragraphs) and sum(counts[j] for j in chosen) < need:
        k += 1
        before, chosen = chosen, runs(k)
    # The count of runs that comes nearest the words wanted, below or above.
    if need - sum(counts[j] for j in before) < sum(counts[j] for j in chosen) - need:
        chosen = before
    return [paragraphs[i] for i in sorted(chosen | forced)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kind", choices=["book", "tutorial", "help"])
    parser.add_argument("root")
    parser.add_argument("--english", action="store_true")
    parser.add_argument("--language", help="the help's folder of one language: de, en-US, pt-BR, ...")
    parser.add_argument("--words", type=int)
    parser.add_argument("--must", action="append", default=[])
    args = parser.parse_args()
    if args.kind == "book":
        paragraphs = book_paragraphs(args.root)
    elif args.kind == "help":
        if not args.language:
            parser.error("help needs --language")
        paragraphs = help_paragraphs(args.root, args.language)
    else:
        paragraphs = tutorial_paragraphs(args.root, args.english)
    for p in sample(paragraphs, args.words, args.must):
        sys.stdout.write(mark_people(p) + "\n")


if __name__ == "__main__":
    main()
