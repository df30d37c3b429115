#pragma once

// Text translated on this computer: by an installed Apertium pair, whose source language is
// recognised in the text (CLD2), or by the local language model for the targets no installed pair
// reaches. Languages are named by their ISO 639-1 code where they have one ("es"), else by their
// ISO 639-3 code.

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace zintu {
class LanguageModelService;
}

namespace zintu::ai {

// What one translation may yield at most, per byte of its text: beyond it the engine is stopped.
inline constexpr qint64 kTranslationGrowth = 4;
inline constexpr qint64 kTranslationSlack = 64 * 1024;
// The model is given the text in chunks of at most this many characters, cut at blank lines.
inline constexpr qsizetype kModelChunkLength = 2000;

struct TranslationLanguage {
    QString code;  // "es"
    QString name;  // "Spanish"
    bool operator==(const TranslationLanguage&) const = default;
};

// The installed pairs as `apertium -l` lists them ("eng-spa", "spa-eng_US"); none without Apertium.
QStringList apertiumPairs();

// "eng", "eng_US", "en" -> "en"; "" for a code that names no language.
QString languageCodeOf(const QString& code);
// The English name of a language code; the code itself when it has none.
QString languageName(const QString& code);

// The language of the text as CLD2 recognises it ("en"); "" when it is not recognised reliably.
QString detectLanguage(const QString& text);

// The languages a text can be translated into: the targets of `pairs`, and with the model those it
// is asked to write, sorted by name (plain string order) and each once.
QList<TranslationLanguage> translationTargets(const QStringList& pairs, bool withModel);
// The languages the model is offered for.
const QStringList& modelTargetCodes();

// The target the picker starts on: Spanish for an English-speaking person, else English.
QString defaultTargetFor(const QString& localeLanguageCode);

class TranslationError : public std::exception {
public:
    enum class Kind { failed, cancelled };
    TranslationError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    // What went wrong, for diagnosis; the person reads the sheet's own sentence.
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return "translation failed"; }

private:
    Kind m_kind;
    QString m_detail;
};

// The whole text in `target`. An installed pair from the text's language is used when there is
// one; else the model, when one is given (null: none) and available, one chunk after the other,
// and the result only when every chunk came back. A text already in `target` comes back as it is,
// and `alreadyInTarget` (when given) says so. `cancelled` is asked while the engine works; true
// stops it at once. Throws TranslationError.
QString translateText(const QString& text, const QString& target, const QStringList& pairs,
                      const LanguageModelService* model, const std::function<bool()>& cancelled,
                      bool* alreadyInTarget = nullptr);

}  // namespace zintu::ai
