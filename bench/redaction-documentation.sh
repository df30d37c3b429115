#!/usr/bin/env bash
# The ordinary words Smart Redact blacks out in translated technical documentation, per 10,000
# words, per language and source: the whole of the office suite's help in each language of the
# redaction set that HELP holds (/usr/share/libreoffice/help by default, as Debian's
# libreoffice-help-LANG packages install it), and of each book on Git and each Python tutorial
# that DOCS holds, if it is set (checkouts named as their repositories: progit2, progit2-de,
# python-docs-fr, ...; see tests/operations/ai/redaction-gate/README.md), each extracted as the
# test's sample is, then measured by the redaction set's test (`technicalDocumentation`, the people
# they name marked and not counted). TEST picks the test program (another build's, to compare).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TEST="${TEST:-$ROOT/build/tests/operations/ai/tst_ai_redaction_set}"
HELP="${HELP:-/usr/share/libreoffice/help}"
DOCS="${DOCS:-}"
EXTRACT="$ROOT/tests/operations/ai/redaction-gate/documentation/extract.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The help's folder for each language of the set; Portuguese is the Brazilian translation, as the
# sample's.
for pair in de:de en:en-US es:es fr:fr it:it nl:nl pl:pl pt:pt-BR tr:tr; do
  language="${pair%%:*}" folder="${pair#*:}"
  [ -d "$HELP/$folder/text" ] || continue
  python3 "$EXTRACT" help "$HELP" --language "$folder" > "$work/$language-help.txt"
done
if [ -n "$DOCS" ]; then
  for book in "$DOCS"/progit2 "$DOCS"/progit2-*; do
    [ -d "$book" ] || continue
    language="$(basename "$book")"; language="${language#progit2}"; language="${language#-}"
    language="${language%%-*}"; language="${language:-en}"
    python3 "$EXTRACT" book "$book" > "$work/$language-book.txt"
  done
  for tutorial in "$DOCS"/python-docs-*; do
    [ -d "$tutorial" ] || continue
    language="$(basename "$tutorial")"; language="${language#python-docs-}"; language="${language%%-*}"
    python3 "$EXTRACT" tutorial "$tutorial" > "$work/$language-tutorial.txt"
    # The English the translations are made from, once.
    [ -f "$work/en-tutorial.txt" ] || python3 "$EXTRACT" tutorial "$tutorial" --english > "$work/en-tutorial.txt"
  done
fi
ls "$work"/*.txt > /dev/null 2>&1 || { echo "no help in $HELP and no DOCS" >&2; exit 1; }
wc -w "$work"/*.txt | grep -v ' total$'
ZINTU_REDACTION_DOCUMENTATION="$work" QT_QPA_PLATFORM=offscreen "$TEST" technicalDocumentation 2>&1 |
  grep -E '^\| ' | awk 'NR == 1 || !/^\| documentation/ && !/^\|---/ || NR == 2'
