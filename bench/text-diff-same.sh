#!/usr/bin/env bash
# Whether two builds write the same text diff reports, byte for byte, on the cases a change to the
# diff or to text decoding may upset: the bench pair of file-utils.sh, identical files, every line
# different, CRLF against LF, a missing final line feed, Windows-1251, UTF-16 (both orders, with and
# without a mark), Shift_JIS, bytes no charset reads (taken as Latin 1), marks, composed against
# decomposed accents, NULs, an empty file and 60 random pairs of lines drawn from a few.
#   bench/text-diff-same.sh BEFORE-ZINTU AFTER-ZINTU
# Prints each case that differs and exits 1 when any does.
set -euo pipefail
BEFORE="${1:?the zintu to compare against}"
AFTER="${2:?the zintu to check}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-diff-same.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 - "$WORK" <<'PY'
import codecs, os, random, sys
work = sys.argv[1]
random.seed(23)

def pair(name, old, new):
    os.makedirs(os.path.join(work, name))
    open(os.path.join(work, name, "old.txt"), "wb").write(old)
    open(os.path.join(work, name, "new.txt"), "wb").write(new)

def edited(lines, edits, fresh):
    out = list(lines)
    for e in range(edits):
        at = random.randrange(len(out) + 1)
        kind = random.randrange(3)
        if kind == 0 or not out:
            out.insert(at, fresh(e))
        elif kind == 1:
            del out[min(at, len(out) - 1)]
        else:
            out[min(at, len(out) - 1)] = fresh(e)
    return out

big = ["line %d of the long file, with some words to compare" % i for i in range(200000)]
pair("bench", ("\n".join(big) + "\n").encode(),
     ("\n".join(edited(big, 2000, lambda e: "changed %d" % e)) + "\n").encode())
pair("identical", ("\n".join(big) + "\n").encode(), ("\n".join(big) + "\n").encode())
pair("every line different", "\n".join("a%d" % i for i in range(5000)).encode(),
     "\n".join("b%d" % i for i in range(4000)).encode())
text = ["row %d, some text" % i for i in range(3000)]
pair("crlf against lf", ("\r\n".join(text) + "\r\n").encode(), ("\n".join(text) + "\n").encode())
pair("missing final line feed", ("\n".join(text) + "\n").encode(), "\n".join(edited(text, 20, str)).encode())
russian = ["Съешь же ещё этих мягких французских булок, да выпей чаю %d" % i for i in range(20000)]
pair("windows-1251", ("\n".join(russian) + "\n").encode("cp1251"),
     ("\n".join(edited(russian, 200, lambda e: "Широкая электрификация %d" % e)) + "\n").encode())
french = ["Café crème à la française, où est la gare %d ?" % i for i in range(20000)]
for label, codec, mark in (("utf-16le with a mark", "utf-16-le", codecs.BOM_UTF16_LE),
                           ("utf-16be with a mark", "utf-16-be", codecs.BOM_UTF16_BE),
                           ("utf-16le without a mark", "utf-16-le", b"")):
    pair(label, mark + ("\n".join(french) + "\n").encode(codec),
         mark + ("\n".join(edited(french, 200, lambda e: "Où %d" % e)) + "\n").encode(codec))
japanese = ["日本語のテキスト、行番号 %d です。" % i for i in range(20000)]
pair("shift_jis", ("\n".join(japanese) + "\n").encode("shift_jis"),
     ("\n".join(edited(japanese, 200, lambda e: "変更 %d" % e)) + "\n").encode("shift_jis"))
odd = [bytes([0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x80]) + b" %d" % i for i in range(3000)]
pair("latin-1", b"\n".join(odd) + b"\n", b"\n".join(edited(odd, 30, lambda e: b"x%d" % e)) + b"\n")
pair("marks", b"\xEF\xBB\xBF\xEF\xBB\xBFa\nb\n", b"\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBFa\nc\n")
accents = ["caf\u00e9 %d" % i if i % 3 else "cafe\u0301 %d" % i for i in range(3000)]
decomposed = ["cafe\u0301 %d" % i for i in range(3000)]
pair("composed against decomposed", ("\n".join(accents) + "\n").encode(),
     ("\n".join(edited(decomposed, 30, lambda e: "th\u00e9 %d" % e)) + "\n").encode())
pair("nuls and carriage returns", b"a\0b\nc\rd\n" * 100, b"a\0b\nc\rd\nx\n" * 100)
# More charsets the detector may name, bytes only ASCII-compatible in part, and a file whose
# first MiB is ASCII but whose end is not UTF-8.
for codec, sample in (("koi8-r", russian), ("big5", ["中文的文字，第 %d 行。" % i for i in range(5000)]),
                      ("euc-kr", ["한국어 텍스트 %d 줄입니다." % i for i in range(5000)]),
                      ("iso-2022-jp", japanese[:5000]), ("euc-jp", japanese[:5000]),
                      ("cp1252", french), ("iso-8859-7", ["Ελληνικό κείμενο %d" % i for i in range(5000)])):
    pair(codec, ("\n".join(sample) + "\n").encode(codec), "\n".join(sample[:50]).encode())
pair("random bytes", bytes(random.randrange(256) for _ in range(200000)), b"x\n")
pair("late non-utf-8", ("\n".join(big[:40000]) + "\n").encode() + b"caf\xe9\n",
     ("\n".join(big[:40000]) + "\n").encode() + "café\n".encode())
pair("nuls in every other byte, odd length", b"a\0b\0c\0\n\0" * 1000 + b"x", b"abc\n")
pair("empty", b"", b"a\nb\n")
pair("both empty", b"", b"")
for n in range(60):
    words = ["w%d" % random.randrange(8) for _ in range(random.randrange(0, 300))]
    pair("random %02d" % n, ("\n".join(words) + "\n").encode(),
         ("\n".join(edited(words, random.randrange(0, 40), lambda e: "w%d" % random.randrange(10))) + "\n").encode())
PY

failed=0
for dir in "$WORK"/*/; do
  for side in before after; do
    zintu="$BEFORE"
    [ "$side" = after ] && zintu="$AFTER"
    rm -f "$dir"old-vs-new*
    "$zintu" run text.diff "$dir/old.txt" "$dir/new.txt" >/dev/null
    mv "$dir/old-vs-new (diff).txt" "$dir/$side.report"
  done
  if ! cmp -s "$dir/before.report" "$dir/after.report"; then
    echo "differs: $(basename "$dir")"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "all $(ls -d "$WORK"/*/ | wc -l) cases the same"
exit "$failed"
