#!/usr/bin/env bash
# Start-up of a headless run: process start, Qt, registration, one subprocess, exit.
set -euo pipefail
ZINTU="$(cd "$(dirname "$0")/.." && pwd)/build/zintu"
hyperfine -N --warmup 5 --runs 50 "$ZINTU run dmg.probe" "/bin/echo probe"
