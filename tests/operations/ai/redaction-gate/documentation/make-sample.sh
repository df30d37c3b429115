#!/usr/bin/env bash
# Writes the documentation sample the redaction gate measures (README.md), about 8,000 words a
# language: the office suite's help from HELP (/usr/share/libreoffice/help by default, where
# Debian's libreoffice-help-de, -en-us, -es, -fr, -it, -nl, -pt-br and -tr put it), and the Python
# tutorial from checkouts of its translations, each in a folder of DOCS named as its repository
# (DOCS/python-docs-fr, ...). OUT (this folder by default) receives LANGUAGE-help.txt and
# LANGUAGE-tutorial.txt, a file for each source and its licence; the test reads each as a text of
# its own and counts a language's together. The same packages and checkouts give the same sample.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DOCS="${DOCS:?DOCS names the folder of checkouts}"
HELP="${HELP:-/usr/share/libreoffice/help}"
OUT="${OUT:-$HERE}"
extract() { python3 "$HERE/extract.py" "$@"; }
# The lines the measure is known to trip on, kept in the sample wherever they stand.
tutorial_must=(--must "Monty Python" --must "f.read(" --must "spam.py" --must "os.open" --must "self.data"
               --must "collections.abc")

# In the help, the same in every translation: file names, dotted names of an interface and of a
# module, product names, an address without its scheme.
help_must=(--must "master.odm" --must "tar.gz" --must "soffice.bin" --must "com.sun.star.sheet.FunctionAccess"
           --must "com.sun.star.lang.XEventListener" --must "xml.etree.ElementTree"
           --must "Microsoft Word, Microsoft Excel" --must "www.dmaths.org")
# And where a translation has it, the paragraph that introduces the people of the spreadsheet's
# database examples (the Turkish help leaves that page in English).
party() {
  case "$1" in
    en-US) echo "A1:E10 contains fictitious" ;; de) echo "A1:E10 enthält fiktive" ;;
    es) echo "fiesta de cumpleaños de Juan. Se" ;; fr) echo "anniversaire de Joe. Les" ;;
    it) echo "festa di compleanno di Luca. Per" ;; nl) echo "Joe's verjaardagsfeestje" ;;
    pt-BR) echo "aniversário de Joe. As" ;; *) echo "" ;;
  esac
}
help_sample() {
  local language="$1" words="$2" must=("${help_must[@]}")
  [ -z "$(party "$language")" ] || must+=(--must "$(party "$language")")
  extract help "$HELP" --language "$language" --words "$words" "${must[@]}"
}

help_sample en-US 4000 > "$OUT/en-help.txt"
extract tutorial "$DOCS/python-docs-fr" --english --words 4000 "${tutorial_must[@]}" > "$OUT/en-tutorial.txt"
help_sample de 8000 > "$OUT/de-help.txt"
help_sample nl 8000 > "$OUT/nl-help.txt"
extract tutorial "$DOCS/python-docs-pl" --words 8000 "${tutorial_must[@]}" > "$OUT/pl-tutorial.txt"
for pair in es:es:es fr:fr:fr it:it:it pt:pt-br:pt-BR tr:tr:tr; do
  IFS=: read -r language repo folder <<<"$pair"
  extract tutorial "$DOCS/python-docs-$repo" --words 5000 "${tutorial_must[@]}" > "$OUT/$language-tutorial.txt"
  help_sample "$folder" 3000 > "$OUT/$language-help.txt"
done
wc -w "$OUT"/*.txt
