#!/usr/bin/env bash
# Offline speech against the engines' own command lines. Transcription: the five LibriVox test
# recordings joined REPEAT (16) times (about 6.6 minutes) through `zintu run audio.transcribe`
# against `pocketsphinx_continuous -infile` with the same model; time, peak RSS and the word error
# rate of both. HOUR=1 adds the peak RSS of a one-hour file (which should match the short one's).
# Text to speech: a 9 KB text to WAV (`zintu-bench-tts`, built with -DZINTU_BUILD_BENCH=ON)
# against `espeak-ng -w`, and to M4A (`zintu run`) against `espeak-ng -w` then `ffmpeg -c:a aac`.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
TTS="${TTS:-$ROOT/build/zintu-bench-tts}"
REPEAT="${REPEAT:-16}"
RUNS="${RUNS:-3}"
DATA=/usr/share/pocketsphinx/test/data/librivox
MODEL=/usr/share/pocketsphinx/model/en-us
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

parts=()
for i in $(seq "$REPEAT"); do parts+=("$DATA"/*.wav); done
sox "${parts[@]}" "$work/talk.wav"
for i in $(seq "$REPEAT"); do sed -e 's/([^)]*)//' "$DATA/transcription"; done > "$work/reference.txt"
soxi -d "$work/talk.wav"

wer() {
  python3 - "$1" "$2" <<'PY'
import re, sys
def words(path):
    return re.sub(r"<[^>]*>|\([^)]*\)", " ", open(path).read().lower()).split()
ref, hyp = words(sys.argv[1]), words(sys.argv[2])
row = list(range(len(hyp) + 1))
for i, r in enumerate(ref, 1):
    prev, row[0] = row[:], i
    for j, h in enumerate(hyp, 1):
        row[j] = min(prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (r != h))
print(f"WER {row[-1] / len(ref):.3f} ({len(ref)} words)")
PY
}

echo "== transcription"
sphinx=(pocketsphinx_continuous -infile "$work/talk.wav" -hmm "$MODEL/en-us" -lm "$MODEL/en-us.lm.bin"
        -dict "$MODEL/cmudict-en-us.dict" -logfn /dev/null)
hyperfine -r "$RUNS" -N --prepare "rm -f '$work/talk (transcript).txt'" \
  "'$ZINTU' run audio.transcribe '$work/talk.wav'" "${sphinx[*]}"
rm -f "$work/talk (transcript).txt"
/usr/bin/time -f "zintu peak RSS %M KB" "$ZINTU" run audio.transcribe "$work/talk.wav" >/dev/null
/usr/bin/time -f "pocketsphinx peak RSS %M KB" "${sphinx[@]}" > "$work/sphinx.txt"
echo -n "zintu: "; wer "$work/reference.txt" "$work/talk (transcript).txt"
echo -n "pocketsphinx: "; wer "$work/reference.txt" "$work/sphinx.txt"
if [ "${HOUR:-0}" = 1 ]; then
  sox "$work/talk.wav" "$work/hour.wav" repeat $(( 3600 * 16 / (REPEAT * 25) ))
  soxi -d "$work/hour.wav"
  /usr/bin/time -f "zintu peak RSS, one hour: %M KB" "$ZINTU" run audio.transcribe "$work/hour.wav" >/dev/null
fi

echo "== text to speech"
python3 - "$work/text.txt" <<'PY'
import sys
sentence = "The committee will meet again next week to discuss the budget and the plans for the new library. "
open(sys.argv[1], "w").write(sentence * (9000 // len(sentence)))
PY
ls -l "$work/text.txt"
hyperfine -r "$RUNS" -N --prepare "rm -f '$work/text (spoken).wav' '$work/ref.wav'" \
  "'$TTS' WAV '$work/text.txt'" \
  "espeak-ng -v en-us -s 175 -p 50 -f '$work/text.txt' -w '$work/ref.wav'"
hyperfine -r "$RUNS" --prepare "rm -f '$work/text (spoken).m4a' '$work/ref.wav' '$work/ref.m4a'" \
  "'$ZINTU' run audio.text-to-speech '$work/text.txt'" \
  "espeak-ng -v en-us -s 175 -p 50 -f '$work/text.txt' -w '$work/ref.wav' && ffmpeg -nostdin -v error -i '$work/ref.wav' -c:a aac '$work/ref.m4a'"
