/*
 * Translates a text with an installed apertium pair where one fits, else with the language model,
 * and lists the languages that can be reached. Pair names and detected languages both pass through
 * languageCodeOf, so "eng", "eng_US" and "en" compare as one language; a target handed in must
 * have that form too. translateText detects the source, returns a text already in the target as it
 * is, and tries the pair before the model. Failures of either engine leave as TranslationError,
 * with cancellation told apart from the rest.
 */
#include "ai/Translation.h"

#include "ai/TextStatistics.h"
#include "platform/LanguageModelService.h"
#include "platform/Subprocess.h"
#include "textcodec/TextLanguage.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace zintu::ai {

namespace {

// A pair name as `apertium -l` prints it: it goes onto apertium's command line, so nothing that
// could read as an option or a path.
bool isPairName(const QString& name) {
    // Each side must begin with a lower-case letter, so "-l" does not match, and neither slash nor
    // dot is allowed. A name with a third part, such as "eng-spa-tagger", fails as well, which
    // keeps such modes out of the list.
    static const QRegularExpression pattern(
        QStringLiteral("^[a-z]{2,3}(_[A-Za-z0-9]+)?-[a-z]{2,3}(_[A-Za-z0-9]+)?$"));
    return pattern.match(name).hasMatch();
}

// The name is kept as written because apertium is called with it, while the codes serve only for
// comparing.
struct Pair {
    QString name;
    QString source;  // language codes, as languageCodeOf gives them
    QString target;
    bool plainTarget = true;  // the target without a variant ("eng", not "eng_US")
};

// "spa-eng_US" becomes source "es", target "en" and plainTarget false. A name with a language Qt
// does not know is dropped, since an empty code would later read as an unknown source.
QList<Pair> parsePairs(const QStringList& names) {
    QList<Pair> pairs;
    for (const QString& name : names) {
        const QString from = name.section(u'-', 0, 0), to = name.section(u'-', 1);
        Pair pair{name, languageCodeOf(from), languageCodeOf(to), !to.contains(u'_')};
        if (!pair.source.isEmpty() && !pair.target.isEmpty()) pairs.append(pair);
    }
    return pairs;
}

// The pair from `source` into `target`, the plain form of the target first; without a known
// source, the one language the installed pairs reach `target` from.
std::optional<Pair> pairFor(const QList<Pair>& pairs, const QString& source, const QString& target) {
    QList<Pair> into;
    for (const Pair& pair : pairs)
        if (pair.target == target) into.append(pair);
    // Stable, so pairs of the same kind keep the order in which they were listed.
    std::stable_sort(into.begin(), into.end(),
                     [](const Pair& a, const Pair& b) { return a.plainTarget && !b.plainTarget; });
    if (!source.isEmpty()) {
        for (const Pair& pair : into)
            if (pair.source == source) return pair;
        return std::nullopt;
    }
    if (into.isEmpty()) return std::nullopt;
    // With an unknown source, "spa-eng" and "spa-eng_US" still agree on Spanish and the first is
    // taken. Add "fra-eng" and the source would be a guess, so there is no pair.
    for (const Pair& pair : into)
        if (pair.source != into.first().source) return std::nullopt;
    return into.first();
}

// The text goes in through standard input, so its length and content never touch the command line.
QString byApertium(const QString& text, const Pair& pair, const std::function<bool()>& cancelled) {
    SubprocessOptions options;
    options.standardInput = text.toUtf8();
    options.outputLimit = options.standardInput.size() * kTranslationGrowth + kTranslationSlack;
    // A minute, and a second more for every kilobyte: far beyond its speed on a busy computer.
    options.timeout = std::chrono::milliseconds(60'000 + options.standardInput.size());
    options.cancelled = cancelled;
    options.confined = true;
    // -u: unknown words as they are, without the marks of the engine's diagnostics.
    const SubprocessResult result =
        runSubprocess(QStringLiteral("apertium"), {QStringLiteral("-u"), pair.name}, options);
    // Asked before succeeded(), so that a run the user stopped is reported as cancelled and not as
    // a failure.
    if (result.end == SubprocessResult::End::cancelled)
        throw TranslationError(TranslationError::Kind::cancelled, {});
    if (!result.succeeded())
        throw TranslationError(TranslationError::Kind::failed,
                               QStringLiteral("apertium ") + pair.name + QStringLiteral(" ended ") +
                                   QString::number(int(result.end)) + u' ' +
                                   QString::fromUtf8(result.errorOutput).trimmed());
    return QString::fromUtf8(result.output);
}

// Each chunk is a request of its own and carries the full prompt and instructions. Should a later
// chunk fail, the exception drops the ones already translated.
QString byModel(const QString& text, const QString& target, const LanguageModelService& model,
                const std::function<bool()>& cancelled) {
    const QString instructions = QStringLiteral(
        "You translate text faithfully. Reply with the translation only, keeping the line breaks.");
    const QString prompt =
        QStringLiteral("Translate this text into ") + languageName(target) + QStringLiteral(":\n\n");
    QStringList translated;
    try {
        // One after the other, and all of them: half a translation is never shown.
        for (const QString& chunk : chunkText(text, kModelChunkLength)) {
            // Looks between chunks as well, so a long text stops before the next request is begun.
            if (cancelled && cancelled()) throw TranslationError(TranslationError::Kind::cancelled, {});
            translated.append(model.generateText(prompt + chunk, instructions, cancelled));
        }
    } catch (const LanguageModelError& error) {
        // Turns the model's error into the type byApertium throws, so callers handle one kind of
        // exception for both engines.
        throw TranslationError(error.kind() == LanguageModelError::Kind::cancelled
                                   ? TranslationError::Kind::cancelled
                                   : TranslationError::Kind::failed,
                               error.detail());
    }
    // chunkText splits at blank lines and leaves them out between chunks, so they are put back
    // here.
    return translated.join(QStringLiteral("\n\n"));
}

}  // namespace

// Gives an empty list when the engine is not installed or cannot be asked; translateText then
// finds no pair and turns to the model.
QStringList apertiumPairs() {
    if (QStandardPaths::findExecutable(QStringLiteral("apertium")).isEmpty()) return {};
    QStringList pairs;
    // Both ways of listing go through this filter, which also drops repeated names and the empty
    // line after the last line break.
    const auto add = [&pairs](const QString& name) {
        if (isPairName(name) && !pairs.contains(name)) pairs.append(name);
    };
    // `apertium -l` lists the modes in the engine's data folder (APERTIUM_DATADIR, else its
    // installed one): read here, the list comes without the second the engine's script takes to
    // start. An engine whose data lies elsewhere is still asked.
    const QDir modes(qEnvironmentVariable("APERTIUM_DATADIR", QStringLiteral("/usr/share/apertium")) +
                     QStringLiteral("/modes"));
    // A folder that exists settles the answer even if no mode in it passes the filter; the engine
    // is started only when there is none.
    if (modes.exists()) {
        for (const QString& file : modes.entryList({QStringLiteral("*.mode")}, QDir::Files, QDir::Name))
            add(file.chopped(5));
        return pairs;
    }
    SubprocessOptions options;
    options.outputLimit = 1024 * 1024;
    options.timeout = std::chrono::milliseconds(30'000);
    const SubprocessResult result =
        runSubprocess(QStringLiteral("apertium"), {QStringLiteral("-l")}, options);
    if (!result.succeeded()) return pairs;
    for (const QByteArray& line : result.output.split('\n')) add(QString::fromUtf8(line.trimmed()));
    return pairs;
}

// Drops the variant and prefers the two-letter code: "eng_US" gives "en". A language that has only
// a three-letter code, such as Asturian, keeps it ("ast"), and an unknown one gives an empty
// string, which callers must check.
QString languageCodeOf(const QString& code) {
    const QString language = code.section(u'_', 0, 0);
    const QLocale::Language found = QLocale::codeToLanguage(language, QLocale::AnyLanguageCode);
    if (found == QLocale::AnyLanguage || found == QLocale::C) return {};
    const QString two = QLocale::languageToCode(found, QLocale::ISO639Part1);
    return two.isEmpty() ? QLocale::languageToCode(found, QLocale::ISO639Part3) : two;
}

// Qt's English name of the language, used both in the list of targets and in the model's prompt.
// An unknown code stands for itself, so a label is never missing for it.
QString languageName(const QString& code) {
    const QLocale::Language language = QLocale::codeToLanguage(code, QLocale::AnyLanguageCode);
    if (language == QLocale::AnyLanguage || language == QLocale::C) return code;
    return QLocale::languageToString(language);
}

// An empty result means the source is unknown: the detector was unsure, or Qt has no such
// language.
QString detectLanguage(const QString& text) {
    bool reliable = false;
    const QString code = dominantLanguage(text, &reliable);
    return reliable ? languageCodeOf(code) : QString();
}

// These must be in the form languageCodeOf gives. An "eng" here would stand beside the "en" of an
// installed pair as a second English in translationTargets.
const QStringList& modelTargetCodes() {
    static const QStringList codes{QStringLiteral("ar"), QStringLiteral("de"), QStringLiteral("en"),
                                   QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("hi"),
                                   QStringLiteral("it"), QStringLiteral("ja"), QStringLiteral("ko"),
                                   QStringLiteral("nl"), QStringLiteral("pl"), QStringLiteral("pt"),
                                   QStringLiteral("ru"), QStringLiteral("sv"), QStringLiteral("tr"),
                                   QStringLiteral("uk"), QStringLiteral("zh")};
    return codes;
}

// The set merges languages that several pairs or the model share. Its order is arbitrary, so the
// sort is what makes the list the same each time, with the code deciding between equal names.
QList<TranslationLanguage> translationTargets(const QStringList& pairs, bool withModel) {
    QSet<QString> codes;
    for (const Pair& pair : parsePairs(pairs)) codes.insert(pair.target);
    if (withModel)
        for (const QString& code : modelTargetCodes()) codes.insert(code);
    QList<TranslationLanguage> languages;
    for (const QString& code : codes) languages.append({code, languageName(code)});
    std::sort(languages.begin(), languages.end(),
              [](const TranslationLanguage& a, const TranslationLanguage& b) {
                  return a.name != b.name ? a.name < b.name : a.code < b.code;
              });
    return languages;
}

// Compares with the two-letter code only; anything else, an empty code included, gets English.
QString defaultTargetFor(const QString& localeLanguageCode) {
    return localeLanguageCode == QStringLiteral("en") ? QStringLiteral("es") : QStringLiteral("en");
}

QString translateText(const QString& text, const QString& target, const QStringList& pairs,
                      const LanguageModelService* model, const std::function<bool()>& cancelled,
                      bool* alreadyInTarget) {
    const QString source = detectLanguage(text);
    const bool same = !source.isEmpty() && source == target;
    // Written before any engine runs, so the caller has the answer even when the translation then
    // throws.
    if (alreadyInTarget) *alreadyInTarget = same;
    if (same) return text;
    // Once a pair is chosen its outcome is final: if apertium fails, the exception goes to the
    // caller and the model is not tried.
    if (const std::optional<Pair> pair = pairFor(parsePairs(pairs), source, target))
        return byApertium(text, *pair, cancelled);
    // The model needs no source language, so it also serves texts whose language was not
    // recognised.
    if (model && model->availability(cancelled).isAvailable())
        return byModel(text, target, *model, cancelled);
    // The user may have cancelled while availability was being asked; without this check that
    // would be reported as a missing pair.
    if (cancelled && cancelled()) throw TranslationError(TranslationError::Kind::cancelled, {});
    throw TranslationError(TranslationError::Kind::failed,
                           QStringLiteral("no installed pair from ") +
                               (source.isEmpty() ? QStringLiteral("an unknown language") : source) +
                               QStringLiteral(" into ") + target);
}

}  // namespace zintu::ai
