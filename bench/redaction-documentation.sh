#!/usr/bin/env bash
# The ordinary words Smart Redact blacks out in translated technical documentation, per 10,000
# words, per language and source: the whole of each book on Git and each Python tutorial that
# DOCS holds (checkouts named as their repositories: progit2, progit2-de, python-docs-fr, ...; see
# tests/operations/ai/redaction-gate/documentation/README.md), each extracted as the test's sample
# is, then measured by the redaction set's test (`technicalDocumentation`, the people they name
# marked and not counted). TEST picks the test program (another build's, to compare).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TEST="${TEST:-$ROOT/build/tests/operations/ai/tst_ai_redaction_set}"
DOCS="${DOCS:?DOCS names the folder of checkouts}"
EXTRACT="$ROOT/tests/operations/ai/redaction-gate/documentation/extract.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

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
wc -w "$work"/*.txt | sed '$d'
ZINTU_REDACTION_DOCUMENTATION="$work" QT_QPA_PLATFORM=offscreen "$TEST" technicalDocumentation 2>&1 |
  grep -E '^\| ' | awk 'NR == 1 || !/^\| documentation/ && !/^\|---/ || NR == 2'
