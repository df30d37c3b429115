#!/usr/bin/env bash
# The text workbench with large pastes: JSON Format, Base64 and Hash over 1, 10 and 50 MB
# (SIZES), each in a process of its own so that every peak is that run's alone. Runs offscreen
# unless QT_QPA_PLATFORM says otherwise; a run is stopped at 3 GB resident (watched here) or
# after 10 minutes of waiting (in the bench itself).
set -euo pipefail
build="${BUILD:-$(dirname "${BASH_SOURCE[0]}")/../../build}"
bench="$build/bin/zintu_workbench_bench"
[ -x "$bench" ] || bench="$(find "$build" -name zintu_workbench_bench -type f -perm -u+x | head -n1)"
[ -x "$bench" ] || { echo "build with -DZINTU_BUILD_BENCH=ON first" >&2; exit 2; }
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
for tool in dev.json dev.base64 dev.hash; do
    for mb in ${SIZES:-1 10 50}; do
        # A run that outgrows 3 GB is stopped: its figure is then "over 3 GB".
        "$bench" "$tool" "$mb" &
        pid=$!
        peak=0
        while kill -0 "$pid" 2>/dev/null; do
            rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
            [ "${rss:-0}" -gt "$peak" ] && peak=$rss
            if [ "${rss:-0}" -gt $((3 * 1024 * 1024)) ]; then
                kill "$pid"
                echo "$tool $mb MB: stopped at $((rss / 1024)) MB resident"
                break
            fi
            sleep 0.2
        done
        wait "$pid" || true
    done
done
