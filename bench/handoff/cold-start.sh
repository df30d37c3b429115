#!/bin/bash
# One cold start: the window with FIRST, until it has listed it. Its name appears on the bus as it
# starts; a second file handed over by the desktop's own call is answered only once the window has
# taken in the first and then the second (requests are delivered in order), which is the end mark.
set -euo pipefail
zintu="$1" first="$2" second="$3"
"$zintu" "$first" 2>/dev/null &
window=$!
trap 'kill $window 2>/dev/null; wait $window 2>/dev/null || true' EXIT
gdbus wait --session --timeout 60 com.wexolan.zintu
gdbus call --session --dest com.wexolan.zintu --object-path /com/wexolan/zintu \
  --method org.freedesktop.Application.Open "['file://$second']" '{}' >/dev/null
