#!/usr/bin/env python3
"""How often the one decoder reads the test files that other charset detectors publish exactly as
they were written, beside uchardet alone.

The sets: uchardet's test/LANG/CHARSET.txt, chardet's tests/CHARSET-LANGUAGE/*, and
charset_normalizer's data/ with the charsets its tests name for them. They come from snapshots of
their repositories (git directories: UCHARDET_REPO, CHARDET_REPO, NORMALIZER_REPO, by default under
MIRROR, /work/.mirror), copied into a scratch folder and never into this one.

A file is read right when its text comes out as its bytes read in the charset the set names, by
any of the converters that read that charset here: glibc's iconv, ICU's uconv, Python's codec, and
iconv's Windows reading of the East Asian pages (CP932 for Shift_JIS, EUC-JP-MS, CP936, CP949,
CP950), which read a few bytes otherwise (0x5C and 0x7E, wave dashes, one dash); texts are compared
in Unicode's composed form (glibc's Windows-1255 composes Hebrew points, the others do not), a
byte-order mark aside. The decoder reads a file through `zintu run text.encoding` (to UTF-8), which
ZINTU picks (build/zintu); uchardet through iconv in the charset the `uchardet` command names.
Prints per set both rates and the files either reads otherwise.
"""

import codecs
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZINTU = os.environ.get("ZINTU", os.path.join(ROOT, "build", "zintu"))
MIRROR = os.environ.get("MIRROR", "/work/.mirror")
REPOS = {
    "uchardet": os.environ.get("UCHARDET_REPO", os.path.join(MIRROR, "GerHobbelt+uchardet", "repo")),
    "chardet": os.environ.get("CHARDET_REPO", os.path.join(MIRROR, "chardet+chardet", "repo")),
    "normalizer": os.environ.get("NORMALIZER_REPO", os.path.join(MIRROR, "jawah+charset_normalizer", "repo")),
}
# The Windows reading of a charset that glibc reads as its standard does.
WINDOWS = {"SHIFT_JIS": "CP932", "EUC-JP": "EUC-JP-MS", "GB2312": "CP936", "EUC-KR": "CP949", "BIG5": "CP950"}


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True).stdout


def charset_name(name):
    """The name iconv reads a set's charset under."""
    name = name.upper().replace("_", "-")
    name = {"UTF-8-SIG": "UTF-8", "MAC-CYRILLIC": "MACCYRILLIC", "MACROMAN": "MACINTOSH",
            "SHIFT-JIS": "SHIFT_JIS"}.get(name, name)
    return re.sub(r"^CP(125\d)$", r"WINDOWS-\1", name)


def listing(set_name, repo):
    """(path in the repository, charset) of each file whose charset the set names."""
    if set_name == "uchardet":
        for path in git(repo, "ls-tree", "-r", "--name-only", "HEAD", "test").decode().split("\n"):
            if re.fullmatch(r"test/[^/]+/[^/]+\.txt", path):
                yield path, os.path.basename(path)[:-4]
    elif set_name == "chardet":
        for path in git(repo, "ls-tree", "-r", "--name-only", "HEAD", "tests").decode().split("\n"):
            if re.fullmatch(r"tests/[^/]+/[^/]+", path):
                folder = path.split("/")[1]
                # The folder is the charset, then the language where the charset is written in several.
                match = re.match(r"(iso-8859-\d+|windows-125\d)", folder)
                yield path, match.group(1) if match else folder
    else:
        table = git(repo, "show", "HEAD:tests/test_full_detection.py").decode()
        for file, charset in re.findall(r'\("(sample-[^"]+)", "([^"]+)", "[^"]+"\)', table):
            yield "data/" + file, charset


def text_of(data):
    text = data.decode("utf-8", errors="strict")
    return unicodedata.normalize("NFC", text[1:] if text.startswith("\ufeff") else text)


def converted(command):
    run = subprocess.run(command, capture_output=True)
    if run.returncode != 0:
        return None
    try:
        return text_of(run.stdout)
    except UnicodeDecodeError:
        return None


def readings(path, name):
    """The texts that the file's bytes are in the named charset, by every converter that reads it."""
    found = set()
    for command in (["iconv", "-f", name, "-t", "UTF-8", path], ["uconv", "-f", name, "-t", "UTF-8", path]):
        if (text := converted(command)) is not None:
            found.add(text)
    if name in WINDOWS and (text := converted(["iconv", "-f", WINDOWS[name], "-t", "UTF-8", path])) is not None:
        found.add(text)
    try:
        with open(path, "rb") as file:
            text = file.read().decode(codecs.lookup(name).name)
        found.add(unicodedata.normalize("NFC", text[1:] if text.startswith("\ufeff") else text))
    except (LookupError, UnicodeDecodeError):
        pass
    return found


def main():
    if not os.access(ZINTU, os.X_OK):
        sys.exit(f"no zintu at {ZINTU}")
    if not shutil.which("uchardet"):
        sys.exit("uchardet is missing (apt-get install uchardet)")
    scratch = tempfile.mkdtemp()
    try:
        rows, misses = [], {}
        for set_name, repo in REPOS.items():
            if not os.path.isdir(repo):
                print(f"{set_name}: no snapshot at {repo}", file=sys.stderr)
                continue
            folder = os.path.join(scratch, set_name)
            os.makedirs(folder)
            files, skipped = [], 0
            for path, charset in listing(set_name, repo):
                file = os.path.join(folder, f"{len(files) + skipped:04d}.txt")
                with open(file, "wb") as out:
                    out.write(git(repo, "show", f"HEAD:{path}"))
                name = charset_name(charset)
                wanted = readings(file, name)
                # A file that no converter reads in its own charset (a stray byte) tells nothing.
                if not wanted:
                    skipped += 1
                    os.remove(file)
                    continue
                files.append((file, path, name, wanted))
            # One run for many files: a file that none reads is left without an output.
            for start in range(0, len(files), 100):
                subprocess.run([ZINTU, "run", "text.encoding", *(f[0] for f in files[start:start + 100])],
                               capture_output=True)
            ours = theirs = 0
            misses[set_name] = []
            for file, path, name, wanted in files:
                output = file[:-4] + " (encoded).txt"
                decoder = False
                if os.path.exists(output):
                    with open(output, "rb") as read:
                        try:
                            decoder = text_of(read.read()) in wanted
                        except UnicodeDecodeError:
                            pass
                detected = subprocess.run(["uchardet", file], capture_output=True, text=True).stdout.strip()
                detector = converted(["iconv", "-f", detected, "-t", "UTF-8", file]) in wanted
                ours += decoder
                theirs += detector
                if not (decoder and detector):
                    misses[set_name].append(f"  {path:<56} {name:<16} decoder {'right' if decoder else 'wrong'}"
                                            f"  uchardet {detected} {'right' if detector else 'wrong'}")
            rows.append((set_name, len(files), 100 * ours / len(files), 100 * theirs / len(files), skipped))
        print(f"{'set':<12} {'files':>6} {'decoder':>9} {'uchardet':>9} {'skipped':>8}")
        for set_name, count, ours, theirs, skipped in rows:
            print(f"{set_name:<12} {count:>6} {ours:>8.1f}% {theirs:>8.1f}% {skipped:>8}")
        for set_name, lines in misses.items():
            print(f"{set_name}, read otherwise by either ({len(lines)}):")
            print("\n".join(lines))
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
