#pragma once

// How the one decoder chooses a legacy charset for bytes that are neither UTF-8 nor marked: the
// charsets worth trying, and the evidence in each reading of the bytes that tells them apart.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace zintu::charsets {

// The name a converter reads the charset under that a detector (or a file) calls `name`
// ("UHC" and "EUC-KR": "windows-949"); empty for one that none reads here, and for UTF and ASCII.
QByteArray converterName(const QByteArray& name);

// The charsets worth trying on `sample` (bytes outside ASCII among them), likeliest first: what
// uchardet made of the file (`detected`) or else what ICU's detector makes of the sample, and
// Windows-1252, each with its Windows and ISO twins (and the other Cyrillic pages), the commoner of
// them first; those of the locale's legacy charset, when among them, before the rest.
QList<QByteArray> candidates(QByteArrayView sample, const QByteArray& detected);

// Every legacy charset that people wrote text in and a converter here reads, the commoner of each
// script first: for text too short for the detectors to be sure of, and for text that none of
// their charsets reads as text.
QList<QByteArray> everyCharset();
// Of those, the pages of the Latin script.
QList<QByteArray> latinCharsets();

// The reading of the bytes that the evidence in the texts bears out best.
struct Verdict {
    // The index of the reading chosen, -1 when none was given.
    qsizetype chosen = -1;
    // Whether it reads as text at all: few signs or symbols inside its words, no case changing
    // inside a word, no scripts mixed inside a word. Text that is nothing of the kind is read in
    // some charset only by callers that must show it somehow, and they say which was assumed.
    bool convincing = false;
    // The language the chosen reading is in, as CLD2 names it; empty when none can be told; and
    // whether CLD2 is sure of it.
    QString language;
    bool reliable = false;
    // Whether most letters outside ASCII of the chosen reading are Latin ones.
    bool latin = false;
};
// One candidate's reading of the bytes.
struct Reading {
    // The text, null for a candidate that was ruled out (a byte it leaves unread or reads as a C1
    // control in most places, or a character set that does not read the text's bytes at all).
    // Bytes the candidate does not read as text stand in it as U+FFFD.
    QString text;
    // The share of the bytes outside ASCII in the whole text that it does not read as text.
    double strays = 0;
    // Whether it is the reading of the charset the detector named, and that charset's name.
    bool detected = false;
    QByteArray charset;
};
// `readings` are the candidates' readings of the same bytes, in their order. Letters of one script
// inside words, and letter pairs that the language's dictionary words have, count for a reading;
// signs and symbols beside letters, case or script changing inside a word, and bytes it does not
// read count against it. A DOS or Mac page the detector did not name gives way, where the text's
// evidence is thin, to a commoner page whose reading is as much text. Between readings the evidence
// cannot tell apart, the earlier. Where no reading is in a language that can be told (a word or
// two), a reading whose words the word list of a language written in its page lists wins.
Verdict weigh(const QList<Reading>& readings);

// weigh()'s verdict on `readings`, reconsidered by the model of running text (CharsetModel.h): where
// another reading's characters beyond ASCII are far likelier running text than the chosen one's, in
// the language that fits each best, that reading is chosen. `bytes` are those the readings read:
// where a page reads one character a byte, they tell which of its characters to weigh.
Verdict reconsider(const Verdict& verdict, const QList<Reading>& readings, QByteArrayView bytes);

// Whether `text` reads as text by the evidence weigh() goes by (Verdict::convincing): a few bytes
// that happen to be well-formed UTF-8 ("jusqu’à" in the Mac's page) may read as letters of another
// script inside a Latin word.
bool readsAsText(const QString& text);
// Whether the word list of a language written in `charset` lists a word of `text` that holds a
// letter outside ASCII.
bool listsAWordOf(const QString& text, const QByteArray& charset);

// The legacy charsets that text in a language (as CLD2 names it) was written in: its Windows page
// and that page's twins.
QList<QByteArray> charsetsOf(const QString& language);

}  // namespace zintu::charsets
