#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <Qt>

namespace zintu {

// A message for the window that may quote names from outside (a banner, a status line, why a file
// failed): every character that is invisible yet changes the text around it is shown as the
// command line writes it (\xNN, \uNNNN, see escapedForTerminal), so that a control can't garble the
// line and a mark or override of text direction can't turn the name, or the sentence around it,
// the other way. Line breaks and tabs, which a message may hold, stay; so does a backslash,
// because a person reads it there and nothing parses it back. The sentence is the program's, read
// left to right: each stretch of right-to-left text in it (a name from outside) is set apart as an
// isolate (U+2068 ... U+2069), so that it neither turns the sentence around nor swaps places with
// the name beside it.
QString withVisibleControls(const QString& text);

// The direction a paragraph is read in, as the bidirectional algorithm finds it: that of its first
// character that has one of its own (a letter of a script, by Unicode's bidirectional classes),
// passing over what an isolate holds; Auto when there is none (digits, signs, nothing).
Qt::LayoutDirection paragraphDirection(QStringView paragraph);

// The command line's form: a control character must not reach a terminal, where an escape
// sequence could retitle the window or rewrite what is on screen, and a path printed for a script
// must stay on its one line and read back to the same bytes. So every name and message printed is
// written in one form that holds no control and reads back unambiguously:
//   \\      a backslash of the name
//   \xNN    one byte: a control character (U+0000..U+001F, U+007F, the line break and tab
//           included) or a byte that is not part of valid UTF-8
//   \uNNNN  a character that is invisible yet changes the line: a C1 control (U+0080..U+009F),
//           the line and paragraph separators (U+2028, U+2029), the marks and overrides of
//           text direction (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), and the
//           zero-width spaces and joiners (U+200B..U+200D, U+2060..U+2064, U+FEFF), but a
//           joiner or non-joiner where it acts: between letters of a script that joins them or
//           forms conjuncts, or between the pictures of an emoji sequence
// Hex digits are lower case; everything else is as it was. `printf '%b'` reads it back.
QString escapedForTerminal(QByteArrayView utf8);
QString escapedForTerminal(const QString& text);

// A name from outside (a file's, an entry's, a field's) wherever the window shows it or a file is
// named after it: the characters escapedForTerminal escapes written as it writes them (a lone
// surrogate as \uNNNN too, but a byte of a name that is not UTF-8, kept as a stand-in, as \xNN),
// line breaks and tabs included, but a backslash left as it is. So a name stays on its one line
// and looks as its characters read, and a listing of the folder shows it without reaching the
// terminal.
QString withEscapedControls(const QString& text);

// A count and its noun, in agreement: "1 file", "2 files", "1 entry", "3 entries". `many` is the
// plural where adding "s" does not make it.
QString quantity(qint64 count, QStringView one, QStringView many = {});

}  // namespace zintu
