# Sourced by the video benches: the source clips they time, 1080p-style test pattern with temporal
# noise and a tone, so that the decoder and the encoder have work in every frame.
# clip NAME SIZE SECONDS writes "$WORK/NAME.mp4".
clip() {
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=$2:r=30:d=$3,noise=alls=20:allf=t" -f lavfi -i "sine=f=440:d=$3" \
    -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -c:a aac -shortest "$WORK/$1.mp4"
}

# video_bench_start NAME PROGRAM HINT: a private work folder "$WORK" (gone on exit), PIN from CPUS,
# the tools every video bench needs, PROGRAM present (HINT says how to get it), offscreen Qt.
video_bench_start() {
  WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-$1-bench.XXXXXX")"
  trap 'rm -rf "$WORK"' EXIT
  PIN=()
  [ -n "${CPUS:-}" ] && PIN=(taskset -c "$CPUS")
  for tool in ffmpeg ffprobe hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
  done
  [ -x "$2" ] || { echo "missing: $2 ($3)" >&2; exit 1; }
  export QT_QPA_PLATFORM=offscreen
}
