#!/usr/bin/env bash
# Rendering a 100-page PDF to PNG at 150 dpi: zintu against pdftoppm -r 150 -png run over the same
# cores (one pdftoppm per slice of pages, as many at once as there are cores), and on two cores
# (taskset -c 0,1) both ways. Prints hyperfine's tables and peak memory (/usr/bin/time), then
# checks that zintu's images have pdftoppm's size and a PSNR of at least 35 dB against them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
PAGES="${PAGES:-100}"
CORES="$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Letter pages of text in two fonts, rules and a filled shape: a typical exported report.
{
  echo '%!PS'
  echo '<< /PageSize [612 792] >> setpagedevice'
  for i in $(seq 1 "$PAGES"); do
    echo "/Helvetica-Bold findfont 24 scalefont setfont 72 700 moveto (Page $i of the quarterly report) show"
    echo "/Times-Roman findfont 11 scalefont setfont"
    for line in $(seq 0 30); do
      echo "72 $((660 - line * 16)) moveto (Line $line of page $i: figures, remarks and a few more words to fill it.) show"
    done
    echo "0.2 0.4 0.8 setrgbcolor newpath 400 80 moveto 540 80 lineto 470 180 lineto closepath fill"
    echo "0 setgray newpath 72 60 moveto 540 60 lineto 1 setlinewidth stroke showpage"
  done
} > "$work/report.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEmbedAllFonts=true -sOutputFile="$work/report.pdf" \
  -c "<</NeverEmbed []>> setdistillerparams" -f "$work/report.ps"
mkdir -p "$work/z" "$work/p"
ln "$work/report.pdf" "$work/z/report.pdf"
echo "input: $(stat -c %s "$work/report.pdf") bytes, $(qpdf --show-npages "$work/report.pdf") pages, $CORES cores"

# pdftoppm over page slices, as many at once as `cores`.
cat > "$work/pdftoppm-parallel.sh" <<SCRIPT
#!/usr/bin/env bash
cores="\$1"
per=\$(( ($PAGES + cores - 1) / cores ))
for first in \$(seq 1 "\$per" $PAGES); do
  last=\$(( first + per - 1 )); [ "\$last" -gt $PAGES ] && last=$PAGES
  echo "\$first \$last"
done | xargs -P "\$cores" -n 2 sh -c 'pdftoppm -r 150 -png -f "\$0" -l "\$1" "$work/report.pdf" "$work/p/page"'
SCRIPT
chmod +x "$work/pdftoppm-parallel.sh"

clean="rm -f '$work/z/report (page'*.png '$work/p/'*.png"
zintu="$ZINTU run pdf.to-images '$work/z/report.pdf'"
hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "$clean" \
  -n zintu "$zintu" -n "pdftoppm x$CORES" "'$work/pdftoppm-parallel.sh' $CORES"
hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "$clean" \
  -n "zintu, 2 cores" "taskset -c 0,1 $zintu" -n "pdftoppm x2, 2 cores" "taskset -c 0,1 '$work/pdftoppm-parallel.sh' 2"

peak() {
  local name="$1"
  shift
  eval "$clean"
  /usr/bin/time -f "%M %e" -o "$work/time" "$@" > /dev/null
  read -r kb seconds < "$work/time"
  printf '%-22s peak %4d MB  %5.2f s\n' "$name" $((kb / 1024)) "$seconds"
}
peak zintu "$ZINTU" run pdf.to-images "$work/z/report.pdf"
peak "zintu, 2 cores" taskset -c 0,1 "$ZINTU" run pdf.to-images "$work/z/report.pdf"
peak "pdftoppm, one process" pdftoppm -r 150 -png "$work/report.pdf" "$work/p/page"

# Both in place: every page image of the same size as pdftoppm's and within 35 dB of it.
eval "$clean"
"$ZINTU" run pdf.to-images "$work/z/report.pdf" > /dev/null
"$work/pdftoppm-parallel.sh" "$CORES"
bad=0
for i in $(seq 1 "$PAGES"); do
  ours="$work/z/report (page, $i of $PAGES).png"
  theirs="$(printf '%s/p/page-%0*d.png' "$work" ${#PAGES} "$i")"
  psnr="$(compare -metric PSNR "$ours" "$theirs" null: 2>&1 || true)"
  if [ "$(identify -format '%wx%h' "$ours")" != "$(identify -format '%wx%h' "$theirs")" ] ||
     ! awk -v p="${psnr%% *}" 'BEGIN { exit !(p == "inf" || p + 0 >= 35) }'; then
    bad=$((bad + 1))
  fi
done
echo "pages checked: $PAGES, differing from pdftoppm: $bad"
echo "bytes written: zintu $(cat "$work/z/report (page"*.png | wc -c), pdftoppm $(cat "$work/p/"*.png | wc -c)"
