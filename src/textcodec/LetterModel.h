#pragma once

#include <QString>

#include <QStringView>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zintu {

// How often one letter follows another inside the words of a language, counted over the words its
// spelling dictionary lists. Readings of the same bytes in two legacy charsets often differ in a
// few letters only (ő or õ, ð or ğ); the language's own words tell which of them it writes.
class LetterModel {
public:
    // The model of a language as CLD2 names it ("hu", "is", "ru"); null when no dictionary of it is
    // installed. Built once per language and kept.
    static std::shared_ptr<const LetterModel> of(const QString& language);
    // The same language's list of words alone, without the letters' counts: for listed() and no
    // more, built in a fraction of the time.
    static std::shared_ptr<const LetterModel> wordsOf(const QString& language);

    // The logarithm of how likely `next` follows `letter` in a word of the language, letters in
    // lower case; a space stands for either edge of a word. A letter the language never writes
    // is far less likely than any pair of its own letters.
    double follows(char32_t letter, char32_t next) const;

    // The average of follows() over the pairs of the language's words: what a pair of ordinary
    // text scores.
    double typical() const { return m_typical; }

    // How many of `words` (in lower case) the dictionary lists as they stand, or with a capital.
    qsizetype listed(const QStringList& words) const;

    // Whether a word of the dictionary begins with `prefix` (in lower case, three letters or more,
    // one of them outside ASCII): a word that the list holds only in another form ("korčuľujú", of
    // "korčuľovať") shows its letters up to there. A letter with a cedilla and the same letter
    // with a comma below are one.
    bool begins(QStringView prefix) const;

    // Counted from words, then averaged once all are in.
    void addWord(const QString& word);
    void finish();
    // The dictionary's words, hashed as its charset writes them (empty for UTF-8), in order.
    void setWords(std::vector<quint32> words, const QByteArray& charset, const QString& dictionary) {
        m_words = std::move(words);
        m_charset = charset;
        m_dictionary = dictionary;
    }
    qsizetype letterCount() const { return qsizetype(m_to.size()); }

private:
    std::unordered_map<quint64, quint32> m_pairs;
    std::unordered_map<char32_t, quint32> m_from, m_to;
    quint64 m_letters = 0;
    double m_typical = 0;
    std::vector<quint32> m_words;
    QByteArray m_charset;
    QString m_dictionary;  // the path of its list, without ".dic"
    // The beginnings of the list's words that end in a letter outside ASCII, hashed; read from the
    // list the first time they are asked for.
    mutable std::once_flag m_prefixesRead;
    mutable std::vector<quint32> m_prefixes;
};

}  // namespace zintu
