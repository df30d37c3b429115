#!/usr/bin/env bash
# The AI tools' reading of COUNT (20) DOCX files of about ten pages each (made with python-docx:
# headings, prose, a bulleted list and a table a chapter): `zintu run ai.summarize` on them all with
# no model set up (the documents' text, the summaries made without a model, the program's start),
# against the office suite converting the same files to text in one process (`soffice --headless
# --convert-to txt`, with a profile of its own), which is how the tools read a DOCX before they read
# its XML themselves. `ZINTU=<another zintu>` times another build the same way. Time, CPU time and
# peak RSS of each side, and whether every summary was written.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
COUNT="${COUNT:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
# No model: an empty configuration of its own. Suite profiles of its own too, as the peer has.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CONFIG_HOME" "$work/docs" "$work/ref" "$work/profile"
for tool in soffice hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done

/usr/bin/python3 - "$work/docs" "$COUNT" <<'PY'
import random, sys, docx
folder, count = sys.argv[1], int(sys.argv[2])
random.seed(5)
words = ("the council opened a new bridge over the river while visitors followed the long winter "
         "garden in the quiet morning and the small house teacher remembered what was painted").split()
def sentence():
    return " ".join(random.choice(words) for _ in range(random.randint(9, 18))).capitalize() + "."
for i in range(count):
    d = docx.Document()
    for chapter in range(5):
        d.add_heading(f"Chapter {chapter + 1} of report {i}", level=1)
        for _ in range(6):
            d.add_paragraph(" ".join(sentence() for _ in range(5)))
        for item in range(4):
            d.add_paragraph(sentence(), style="List Bullet")
        t = d.add_table(rows=4, cols=3)
        for r in range(4):
            for c in range(3):
                t.cell(r, c).text = f"cell {r}{c}"
    d.save(f"{folder}/report{i:02d}.docx")
PY
echo "input: $COUNT DOCX files, $(du -sk "$work/docs" | cut -f1) KB"

clean="rm -f '$work/docs/'*summary* '$work/ref/'*"
zintu="'$ZINTU' run ai.summarize '$work/docs/'*.docx"
suite="soffice --headless --norestore -env:UserInstallation=file://$work/profile --convert-to txt:Text --outdir '$work/ref' '$work/docs/'*.docx"
# The suite's first start in a new profile builds it: not part of either side's time.
eval "$suite" >/dev/null 2>&1
hyperfine -w 1 -r "${RUNS:-3}" --prepare "$clean" -n "zintu ai.summarize, $COUNT DOCX, no model" "$zintu" \
  -n "soffice --convert-to txt, $COUNT DOCX" "$suite"
for run in zintu suite; do
  eval "$clean"
  /usr/bin/time -o "$work/usage" -f "  %U s user, %S s system, peak RSS %M KB (largest process): $run" \
    bash -c "${!run}" >/dev/null 2>&1
  cat "$work/usage"
done
eval "$clean"
eval "$zintu" >/dev/null
echo "  summaries written: $(ls "$work/docs/"*summary* | wc -l) of $COUNT"
