#!/usr/bin/env bash
# Renews answers.txt from what this checkout answers now on the gate's documents: run it on purpose,
# once a change to the finders or to the generated documents is meant to change what comes out,
# and commit answers.txt with the reason in the message. It builds the set's test (release, into
# build/ or ZINTU_BUILD_DIR) and writes the answers there where the test reads them from.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../../../.." && pwd)"
# shellcheck source=/dev/null
source "$ROOT/scripts/common.sh"
build tst_ai_redaction_set
# The finders' code the answers come from: src/ as its last commit left it.
from="src/ as at $(git -C "$ROOT" log -1 --format=%h -- src)"
if [ -n "$(git -C "$ROOT" status --porcelain -- src)" ]; then
  from+=", with uncommitted changes"
fi
ZINTU_REDACTION_ANSWERS_OUT="$HERE/answers.txt" ZINTU_REDACTION_ANSWERS_FROM="$from" QT_QPA_PLATFORM=offscreen \
  "$BUILD/tests/operations/ai/tst_ai_redaction_set" gate
git -C "$ROOT" diff --stat -- "$HERE/answers.txt"
echo "Commit $HERE/answers.txt and say in the message why the answers change."
