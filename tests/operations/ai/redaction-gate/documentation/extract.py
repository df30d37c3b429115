#!/usr/bin/env python3
"""The running text of a project's translated documentation, as a reader of its rendered pages
sees it: the prose of a book written in AsciiDoc (a checkout of one language's Git book) or of
the Python tutorial's gettext catalogues (a checkout of one language's translation; `--english`
takes the catalogues' own English), markup taken out and inline code kept as it is printed
(`os.open`, `f.read()`, `spam.py`). Listings and code blocks are left out: they are the same in
every language and no prose.

Each paragraph becomes one line. People the text names are marked as the redaction set marks
them (`[[name:Linus Torvalds]]`), so that what the measure counts as ordinary words is every other
word. With `--words N` a sample of about N words is written instead of the whole: paragraphs
spread evenly over the text, and every paragraph holding one of the `--must` strings.

    extract.py book DIR [--words N] [--must TEXT]...
    extract.py tutorial DIR [--english] [--words N] [--must TEXT]...
"""
import argparse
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
    ],
    key=len,
    reverse=True,
)
GROUPS = ["Monty Python"]

WORD = re.compile(r"[^\W\d_][\w'’]*")


def mark_people(text):
    # Links and e-mail addresses, which the finders hide by design: marked, the one not counted, the
    # other counted as an item to hide.
    text = re.sub(r"\b((?:https?|ftp)://[^\s<>\"'»“”]+[^\s<>\"'»“”.,;:!?)\]])", r"[[link:\1]]", text)
    text = re.sub(r"(?<![\w.:/\[])([\w.+-]+@[\w-]+(?:\.[\w-]+)+)", r"[[email:\1]]", text)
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
            if not original:
                continue
            text = original if english else (translation if translation and not fuzzy else "")
            text = " ".join(text.split())
            for pattern, by in INLINE_REST:
                text = pattern.sub(by, text)
            if text.strip():
                paragraphs.append(text.strip())
    return paragraphs


def sample(paragraphs, want, must):
    if want is None:
        return paragraphs
    total = sum(words(p) for p in paragraphs)
    forced = {i for i, p in enumerate(paragraphs) if any(m in p for m in must)}
    chosen = set(forced)
    got = sum(words(paragraphs[i]) for i in forced)
    # Runs of a few paragraphs evenly apart, so that what a text says first and what it says
    # later stand together, as a reader meets them.
    if got < want and total:
        step = max(1, int(total / (want - got)))
        seen = 0
        for i, p in enumerate(paragraphs):
            seen += words(p)
            if seen >= step:
                seen = 0
                for j in (i, i + 1, i + 2):
                    if j < len(paragraphs) and j not in chosen and got < want:
                        chosen.add(j)
                        got += words(paragraphs[j])
    return [paragraphs[i] for i in sorted(chosen)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kind", choices=["book", "tutorial"])
    parser.add_argument("root")
    parser.add_argument("--english", action="store_true")
    parser.add_argument("--words", type=int)
    parser.add_argument("--must", action="append", default=[])
    args = parser.parse_args()
    if args.kind == "book":
        paragraphs = book_paragraphs(args.root)
    else:
        paragraphs = tutorial_paragraphs(args.root, args.english)
    for p in sample(paragraphs, args.words, args.must):
        sys.stdout.write(mark_people(p) + "\n")


if __name__ == "__main__":
    main()
