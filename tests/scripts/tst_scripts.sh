#!/usr/bin/env bash
# scripts/check-layers and the package lists of scripts/setup-deps, each run on a small source tree
# of its own: what is named, what is let through, and that a fault stops the script.
set -euo pipefail
scripts="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tree() {  # a fresh copy of the scripts with an empty src/ beside them
  rm -rf "$work/tree"
  mkdir -p "$work/tree/scripts" "$work/tree/src"
  cp "$scripts/check-layers" "$scripts/check-one-way" "$scripts/setup-deps" "$work/tree/scripts/"
}
put() {  # put FILE LINE...: writes the lines into src/FILE
  local file="$work/tree/src/$1"
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" > "$file"
}

# ---- check-layers: every crossing by file and line, nothing else
tree
put operations/geo/Ok.cpp '#include "operations/geo/GeoData.h"' '#include "imageio/ImageRewrite.h"' \
  '#include "./Local.h"' '#include <vector>' '// #include "operations/image/Commented.h"'
put operations/geo/Cross.cpp '#include "framework/Operation.h"' '  #  include <operations/image/A.h>'
put operations/geo/Relative.cpp '#include "../image/B.h"' '#include "../geo/Own.h"' '#include "../../app/Window.h"'
put operations/geo/deep/Nested.cpp '#include "operations/geo/Own.h"' '#include "operations/image/C.h"'
put app/Window.cpp '#include "app/Window.h"' '#include "operations/pdf/PageExport.h"'
put platform/desktop/Desktop.cpp '#include "platform/Bookmark.h"' '#include "app/Window.h"'
put imageio/Engine.h '#include "framework/Operation.h"' '#include "../operations/image/X.h"'
put textcodec/Outside.h '#include "../../../elsewhere/operations/x.h"'
expected='src/app/Window.cpp:2
src/imageio/Engine.h:2
src/operations/geo/Cross.cpp:2
src/operations/geo/Relative.cpp:1
src/operations/geo/Relative.cpp:3
src/operations/geo/deep/Nested.cpp:2
src/platform/desktop/Desktop.cpp:2'
if out="$(bash "$work/tree/scripts/check-layers")"; then fail "check-layers passed a tree with crossings"; fi
got="$(printf '%s\n' "$out" | grep '^src/' | cut -d: -f1,2 | sort)"
[ "$got" = "$(sort <<< "$expected")" ] || fail "check-layers named:"$'\n'"$got"$'\n'"instead of:"$'\n'"$expected"
grep -q '^src/operations/geo/Cross.cpp:2: .*the geo family includes the image family' <<< "$out" ||
  fail "check-layers does not say which family reaches into which: $out"
grep -q '^check-layers: 7 includes cross the layers' <<< "$out" || fail "check-layers' summary: $out"

rm "$work/tree/src/operations/geo/"{Cross,Relative}.cpp "$work/tree/src/operations/geo/deep/Nested.cpp" \
  "$work/tree/src/app/Window.cpp" "$work/tree/src/platform/desktop/Desktop.cpp" "$work/tree/src/imageio/Engine.h"
out="$(bash "$work/tree/scripts/check-layers")" || fail "check-layers failed a tree without crossings: $out"
[ -z "$out" ] || fail "check-layers printed on a tree without crossings: $out"

# The subtitle engine and family reach the framework, the text codec and each other only.
tree
put media/LibAv.h 'int a;'
put subtitles/Subtitles.cpp '#include "subtitles/Subtitles.h"' '#include "textcodec/TextDecoding.h"' \
  '#include "framework/InputFile.h"' '#include <QtCore/QString>' '#include "media/LibAv.h"'
put operations/subtitles/Op.cpp '#include "operations/subtitles/Files.h"' '#include "subtitles/Subtitles.h"' \
  '#include "../../media/LibAv.h"'
put operations/speech/Op.cpp '#include "media/LibAv.h"' '#include "subtitles/Subtitles.h"'
if out="$(bash "$work/tree/scripts/check-layers")"; then fail "check-layers let the subtitle engine reach media"; fi
got="$(printf '%s\n' "$out" | grep '^src/' | cut -d: -f1,2 | sort)"
[ "$got" = $'src/operations/subtitles/Op.cpp:3\nsrc/subtitles/Subtitles.cpp:5' ] ||
  fail "check-layers named for the subtitle layers:"$'\n'"$got"
grep -q '^src/subtitles/Subtitles.cpp:5: .*src/subtitles includes src/media; it builds on src/framework and src/textcodec only' \
  <<< "$out" || fail "check-layers does not say what the subtitle engine builds on: $out"

# ---- check-one-way: a pattern outside the folders it may stand in, by file and line; comments pass
tree
cat > "$work/rules" <<'RULES'
# a comment

rule: output names
grep: " \(" \+ QString::number
only: src/framework/OutputNaming src/textcodec/
use: OutputNaming::reserve
RULES
put framework/OutputNaming.cpp 'return stem + " (" + QString::number(n);'
put textcodec/Any.cpp 'x = " (" + QString::number(n);'
put operations/geo/Names.cpp 'int a;' 'auto n = stem + " (" + QString::number(i) + ")";' '  // stem + " (" + QString::number(i)'
if out="$(bash "$work/tree/scripts/check-one-way" "$work/rules")"; then fail "check-one-way passed a second way"; fi
[ "$(grep '^src/' <<< "$out" | cut -d: -f1,2)" = "src/operations/geo/Names.cpp:2" ] || fail "check-one-way named: $out"
grep -q 'output names by hand; use OutputNaming::reserve' <<< "$out" || fail "check-one-way's message: $out"
rm "$work/tree/src/operations/geo/Names.cpp"
out="$(bash "$work/tree/scripts/check-one-way" "$work/rules")" || fail "check-one-way failed a clean tree: $out"
printf 'rule: x\nnonsense\n' > "$work/rules"
if bash "$work/tree/scripts/check-one-way" "$work/rules" >/dev/null 2>&1; then fail "check-one-way took a broken rule"; fi

# A rule with 'in:' reads those folders instead of src/; a folder that is not there is an error.
cat > "$work/rules" <<'RULES'
rule: runs by hand
grep: runWithConfig\(
in: tests
only: tests/common/
use: runOperation
RULES
put operations/geo/Run.cpp 'op.runWithConfig(inputs, config, context);'
mkdir -p "$work/tree/tests/common" "$work/tree/tests/geo"
printf '%s\n' 'return op.runWithConfig(inputs, config, context);' > "$work/tree/tests/common/Runs.h"
printf '%s\n' 'int a;' 'op.runWithConfig(inputs, config, context);' > "$work/tree/tests/geo/tst_geo.cpp"
if out="$(bash "$work/tree/scripts/check-one-way" "$work/rules")"; then fail "check-one-way passed a second way in tests/"; fi
[ "$(grep -E '^(src|tests)/' <<< "$out" | cut -d: -f1,2)" = "tests/geo/tst_geo.cpp:2" ] ||
  fail "check-one-way with 'in:' named: $out"
rm "$work/tree/tests/geo/tst_geo.cpp"
out="$(bash "$work/tree/scripts/check-one-way" "$work/rules")" || fail "check-one-way with 'in:' failed a clean tree: $out"
sed -i 's/^in: tests$/in: tests nowhere/' "$work/rules"
if bash "$work/tree/scripts/check-one-way" "$work/rules" >/dev/null 2>&1; then
  fail "check-one-way took a rule over a folder that is not there"
fi

# The house's own rules: a second socket filter beside the helper launcher's, in any of its forms.
tree
mkdir -p "$work/tree/tests"
put platform/Subprocess.cpp '#include <linux/seccomp.h>' 'return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;'
put operations/documents/printer/Main.cpp 'int a;' '::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter);'
put media/Decoder.cpp '#include <seccomp.h>' 'seccomp_load(context);' '// no seccomp_load here'
if out="$(bash "$work/tree/scripts/check-one-way" "$scripts/one-way.rules")"; then
  fail "check-one-way passed a second socket filter"
fi
[ "$(grep '^src/' <<< "$out" | cut -d: -f1,2 | sort | tr '\n' ' ')" = \
  "src/media/Decoder.cpp:1 src/media/Decoder.cpp:2 src/operations/documents/printer/Main.cpp:2 " ] ||
  fail "check-one-way named for the socket filters: $out"

# ---- scripts/one-way.rules itself: a second character-reference decoder and a second CSV quoting,
# each planted beside the one way, are named; the one way, and escaping toward markup, pass.
tree
cp "$scripts/one-way.rules" "$work/tree/scripts/"
mkdir -p "$work/tree/tests" "$work/tree/src/textcodec" "$work/tree/src/operations/mail" "$work/tree/src/subtitles"
cat > "$work/tree/src/textcodec/CharacterReferences.cpp" <<'EOF'
    {"amp", U'&', ReferenceNames::xml},
    if (text.startsWith(u"&#")) return numeric(text);
    if (c == '"') out.push_back('"');
EOF
cat > "$work/tree/src/operations/mail/Html.cpp" <<'EOF'
    case '&': out += "&amp;"; break;
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    out += "&#39;";
    static const QHash<QString, QString> names{{"lt", "<"}, {"amp", "&"}};
EOF
cat > "$work/tree/src/subtitles/Cues.cpp" <<'EOF'
    if (name.startsWith(QStringLiteral("&#"))) {
    // the "&#" that opens a numeric reference, as a comment
EOF
cat > "$work/tree/src/operations/mail/Csv.cpp" <<'EOF'
    field.replace(u'"', u"\"\"");
        if (c == '"') out.push_back('"');
    for (char c : line) { line2 += c; if (c == u'"') line2 += '"'; }
    out += "\"" + field + "\"";
EOF
if out="$(bash "$work/tree/scripts/check-one-way")"; then fail "check-one-way passed a second decoder and quoting"; fi
got="$( (grep '^src/' <<< "$out" || true) | cut -d: -f1,2 | sort)"
expected='src/operations/mail/Csv.cpp:1
src/operations/mail/Csv.cpp:2
src/operations/mail/Csv.cpp:3
src/operations/mail/Html.cpp:2
src/operations/mail/Html.cpp:4
src/subtitles/Cues.cpp:1'
[ "$got" = "$expected" ] || fail "check-one-way named for the decoder and quoting:"$'\n'"$got"
grep -q '^src/operations/mail/Html.cpp:2: an HTML character-reference decoder by hand; use decodeCharacterReferences' \
  <<< "$out" || fail "check-one-way's message for a decoder: $out"
grep -q '^src/operations/mail/Csv.cpp:1: a CSV field quoted by hand; use appendDelimitedField' <<< "$out" ||
  fail "check-one-way's message for a quoting: $out"

# ---- setup-deps --list: the shared list and the words after PACKAGES, up to a keyword or the end
tree
shared="$(bash "$work/tree/scripts/setup-deps" --list)"
put engine/CMakeLists.txt 'pkg_check_modules(X REQUIRED IMPORTED_TARGET x)' 'zintu_add_library(zintu_x' \
  '    SOURCES X.cpp X.h' '    LIBS Qt6::Core' '    # why the first two' '    PACKAGES libx-dev x-data  # trailing' \
  '        # why the third' '        libx++-tools' '    PRIVATE_LIBS PkgConfig::X notapackage' ')'
put operations/fam/CMakeLists.txt 'zintu_add_operation_family(fam URI Zintu.Fam LIBS Qt6::Core PACKAGES libfam1.2-dev)' \
  'target_link_libraries(zintu_fam PRIVATE lonely)'
put operations/plain/CMakeLists.txt 'zintu_add_operation_family(plain URI Zintu.Plain LIBS Qt6::Core)'
listed="$(bash "$work/tree/scripts/setup-deps" --list)" || fail "setup-deps --list failed on good lists"
added="$(comm -13 <(sort <<< "$shared") <(sort <<< "$listed") | tr '\n' ' ')"
[ "$added" = "libfam1.2-dev libx++-tools libx-dev x-data " ] || fail "setup-deps gathered: $added"
[ "$listed" = "$(sort -u <<< "$listed")" ] || fail "setup-deps --list is not sorted and unique"
# --program: the families' packages and the program's own, none of the tests' tools.
program="$(bash "$work/tree/scripts/setup-deps" --program --list)" || fail "setup-deps --program --list failed"
[ -z "$(comm -13 <(sort <<< "$listed") <(sort <<< "$program"))" ] || fail "setup-deps --program lists more than all"
for p in libfam1.2-dev libx++-tools qt6-base-dev cmake; do
  grep -qx -- "$p" <<< "$program" || fail "setup-deps --program leaves out $p"
done
for p in clang-14 xvfb qpdf; do
  ! grep -qx -- "$p" <<< "$program" || fail "setup-deps --program installs the tests' $p"
done
if bash "$work/tree/scripts/setup-deps" --lsit >/dev/null 2>&1; then fail "setup-deps took an unknown option"; fi

put operations/bad/CMakeLists.txt 'zintu_add_operation_family(bad URI Zintu.Bad' '    PACKAGES libfine-dev ${SOMETHING})'
if err="$(bash "$work/tree/scripts/setup-deps" --list 2>&1 >/dev/null)"; then
  fail "setup-deps --list passed a word that is no package name"
fi
grep -q 'src/operations/bad/CMakeLists.txt:2: "${SOMETHING}" after PACKAGES' <<< "$err" ||
  fail "setup-deps does not name the bad word by file and line: $err"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
