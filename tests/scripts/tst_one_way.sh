#!/usr/bin/env bash
# scripts/check-one-way with the project's own rules, run on a scratch copy of the tree with every
# second way of second-ways/ planted: each must fail the check, named by its file and lines and by
# its rule. A plant is a file of its own (adding one touches nothing else):
#   rule: the text after "rule:" of its rule in scripts/one-way.rules, as the check names it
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
# Every plant at once, each in a file of its own: one run of the check names them all.
declare -A rules lines
for plant in "$plants"/*.txt; do
  name="$(basename "$plant")"
  rule="$(sed -n 's/^rule:[[:space:]]*//p' "$plant" | head -n1)"
  at="$(sed -n 's/^at:[[:space:]]*//p' "$plant" | head -n1)"
  want="$(sed -n 's/^lines:[[:space:]]*//p' "$plant" | head -n1)"
  if [ -z "$rule" ] || [ -z "$at" ] || [ -z "$want" ] || ! grep -qx -- '---' "$plant"; then
    fail "$name: a plant needs rule:, at:, lines: and a line '---' before its text"
    continue
  fi
  grep -qxF "rule: $rule" "$root/scripts/one-way.rules" || { fail "$name: no rule '$rule' in one-way.rules"; continue; }
  [ ! -e "$work/tree/$at" ] || { fail "$name: $at is in the tree already, or planted twice"; continue; }
  mkdir -p "$(dirname "$work/tree/$at")"
  sed '1,/^---$/d' "$plant" > "$work/tree/$at"
  rules["$at"]="$rule"
  lines["$at"]="$want"
done
[ "${#rules[@]}" -gt 0 ] || fail "no plant was tried"

if out="$(cd "$work/tree" && bash scripts/check-one-way 2>&1)"; then
  fail "check-one-way passed with every second way planted"
fi
for at in "${!rules[@]}"; do
  named="$(grep -F -- "$at:" <<< "$out" | cut -d: -f2 | sort -n | tr '\n' ' ' | sed 's/ $//')"
  [ "$named" = "${lines[$at]}" ] ||
    fail "check-one-way named lines '$named' of $at, not '${lines[$at]}':"$'\n'"$(grep -F -- "$at:" <<< "$out")"
  for line in ${lines[$at]}; do
    grep -qF -- "$at:$line: ${rules[$at]} by hand; use " <<< "$out" || fail "$at:$line is not named as '${rules[$at]}'"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS (${#rules[@]} second ways caught)"
