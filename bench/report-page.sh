# Sourced by the benches that read or straighten scanned pages: draws one Letter page of report
# lines, so that every such bench reads the same kind of text.
# report_page OUT WIDTH HEIGHT POINTSIZE LEFT TOP STEP COUNT TEXT [convert options for the finish]
# Line i reads "Line i of TEXT" at (LEFT, TOP + i·STEP).
report_page() {
  local out="$1" width="$2" height="$3" size="$4" left="$5" top="$6" step="$7" count="$8" text="$9"
  shift 9
  local lines=() i
  for i in $(seq 0 $((count - 1))); do
    lines+=(-annotate "+$left+$((top + i * step))" "Line $i of $text")
  done
  convert -size "${width}x$height" xc:white -font DejaVu-Sans -pointsize "$size" "${lines[@]}" "$@" "$out"
}

# The scanned page of the recognition benches: 1700 × 2200 gray JPEG (200 dpi), 40 lines, noise.
scanned_report_page() {
  report_page "$1" 1700 2200 28 150 200 48 40 "the quarterly report, with shipping figures and remarks" \
    -attenuate 0.3 +noise Gaussian -colorspace Gray -quality 85
}
