#!/usr/bin/env bash
# scripts/check-one-way with the project's own rules, run on a scratch copy of the tree with one
# second way planted at a time: each plant in second-ways/ must fail the check, named by its file
# and lines and by its rule. A plant is a file of its own (adding one touches nothing else):
#   rule: the rule's first line in scripts/one-way.rules, as the check names it
#   at:   where it is planted, a path that is not in the tree (outside the rule's own places)
#   lines: the lines of the planted file the check must name, no more and no fewer
#   ---
#   the planted file's text
set -euo pipefail
root="$(cd "$1" && pwd)"
plants="$(cd "$(dirname "${BASH_SOURCE[0]}")/second-ways" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir "$work/tree"
cp -r "$root/src" "$root/tests" "$root/scripts" "$work/tree/"
planted=0
for plant in "$plants"/*.txt; do
  name="$(basename "$plant")"
  rule="$(sed -n 's/^rule:[[:space:]]*//p' "$plant" | head -n1)"
  at="$(sed -n 's/^at:[[:space:]]*//p' "$plant" | head -n1)"
  lines="$(sed -n 's/^lines:[[:space:]]*//p' "$plant" | head -n1)"
  if [ -z "$rule" ] || [ -z "$at" ] || [ -z "$lines" ] || ! grep -qx -- '---' "$plant"; then
    fail "$name: a plant needs rule:, at:, lines: and a line '---' before its text"
    continue
  fi
  grep -qxF "rule: $rule" "$root/scripts/one-way.rules" || { fail "$name: no rule '$rule' in one-way.rules"; continue; }
  [ ! -e "$work/tree/$at" ] || { fail "$name: $at is in the tree already"; continue; }
  mkdir -p "$(dirname "$work/tree/$at")"
  sed '1,/^---$/d' "$plant" > "$work/tree/$at"
  if out="$(cd "$work/tree" && bash scripts/check-one-way 2>&1)"; then
    fail "$name: check-one-way passed with $at planted"
  fi
  named="$(grep -F -- "$at:" <<< "$out" | cut -d: -f2 | sort -n | tr '\n' ' ' | sed 's/ $//')"
  [ "$named" = "$lines" ] || fail "$name: check-one-way named lines '$named' of $at, not '$lines':"$'\n'"$(head -n 20 <<< "$out")"
  for line in $lines; do
    grep -qF -- "$at:$line: $rule by hand; use " <<< "$out" || fail "$name: $at:$line is not named as '$rule'"
  done
  rm "$work/tree/$at"
  planted=$((planted + 1))
done
[ "$planted" -gt 0 ] || fail "no plant was tried"

[ "$failures" -eq 0 ] || exit 1
echo "PASS ($planted second ways caught)"
