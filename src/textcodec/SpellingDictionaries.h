#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <bitset>
#include <functional>

namespace zintu {

// Debian's spelling dictionaries of a language as CLD2 names it ("hu", "pt", "no"): the paths of
// its installed lists without their suffix ("/usr/share/hunspell/pt_BR" for pt_BR.dic and
// pt_BR.aff), each list once however many names point at it. The list of the country where the
// language is most spoken comes first, then the plain language's, then the other countries' in
// order of their names; empty when none is installed. A language in one of its scripts ("sr-Latn")
// gets the lists named with that script ("sr_Latn_RS").
QStringList spellingDictionaries(const QString& language);

// The charset a dictionary's words are written in, as converters name it ("ISO-8859-2", "UTF-8"),
// from its affix file's SET line; empty when the affix file can't be read.
QByteArray spellingCharset(const QString& dictionary);

// Hands each entry of a dictionary's word list (its .dic file, read in `charset`, the one its
// affix file declares; UTF-8 when empty) to `each`, with the affix flags written after it ("Anna",
// "S"); the count on the list's first line is no entry. False when the list can't be read in that
// charset.
bool forEachDictionaryEntry(const QString& dictionary, const QByteArray& charset,
                            const std::function<void(QStringView entry, QStringView flags)>& each);

// What forEachDictionaryEntry reads of a list, for a reader that wants its entries that start with a
// capital only: the UTF-16 units every entry is written in are set in `units`, and each entry whose
// first unit is a capital is handed to `each` with its flags. The entries in lower case, most of a
// list, are never decoded. False when the list can't be read in that charset.
bool forEachCapitalisedEntry(const QString& dictionary, const QByteArray& charset,
                             std::bitset<0x10000>& units,
                             const std::function<void(QStringView entry, QStringView flags)>& each);

}  // namespace zintu
