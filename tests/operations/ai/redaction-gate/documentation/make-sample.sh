#!/usr/bin/env bash
# Writes the documentation sample the redaction gate measures (README.md), about 8,000 words a
# language, from checkouts of the books and tutorials named there, each in a folder of DOCS named
# as its repository (DOCS/progit2-de, DOCS/python-docs-fr, ...). OUT (this folder by default)
# receives LANGUAGE.txt. The same checkouts give the same sample.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DOCS="${DOCS:?DOCS names the folder of checkouts}"
OUT="${OUT:-$HERE}"
extract() { python3 "$HERE/extract.py" "$@"; }
# The lines the measure is known to trip on, kept in the sample wherever they stand.
tutorial_must=(--must "Monty Python" --must "f.read(" --must "spam.py" --must "os.open" --must "self.data"
               --must "collections.abc")

{ extract book "$DOCS/progit2" --words 4000
  extract tutorial "$DOCS/python-docs-fr" --english --words 4000 "${tutorial_must[@]}"; } > "$OUT/en.txt"
extract book "$DOCS/progit2-de" --words 8000 --must "iss53 Branch den Branch" > "$OUT/de.txt"
extract book "$DOCS/progit2-nl" --words 8000 > "$OUT/nl.txt"
extract tutorial "$DOCS/python-docs-pl" --words 8000 "${tutorial_must[@]}" > "$OUT/pl.txt"
for pair in es:es fr:fr it:it pt:pt-br tr:tr; do
  language="${pair%%:*}" repo="${pair#*:}"
  must=()
  if [ "$language" = it ]; then must=(--must "Nel Capitolo 1"); fi
  { extract tutorial "$DOCS/python-docs-$repo" --words 5000 "${tutorial_must[@]}"
    extract book "$DOCS/progit2-$repo" --words 3000 "${must[@]}"; } > "$OUT/$language.txt"
done
wc -w "$OUT"/*.txt
