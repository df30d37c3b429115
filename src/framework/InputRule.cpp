/*
 * Tests a list of inputs against a rule held as data and, when the rule turns them down, words the
 * reason as one sentence. Each input is compared with the rule's kinds, and the number of inputs
 * with its bounds. Document packages that came in through a dropped folder are left out of both
 * tests if the rule would turn them down, unless nothing else would remain. The sentence is found
 * by repeating the tests behind the yes-or-no answer, so the two have to be changed together.
 */
#include "framework/InputRule.h"

#include "framework/DocumentPackage.h"
#include "framework/InputRefusal.h"

#include "framework/OutputNaming.h"

#include <algorithm>

namespace zintu {

// The criteria are joined by "and", except that types and mimeTypes form one group in which either
// suffices. A kind with every list empty matches any input. The content type is asked for only
// when that group is given, because finding it may read the file.
bool InputKind::matches(const InputFile& input) const {
    if (!types.isEmpty() || !mimeTypes.isEmpty()) {
        const ContentType& type = input.contentType();
        const bool conforms =
            std::any_of(types.begin(), types.end(), [&](UniformType t) { return type.conformsTo(t); });
        if (!conforms && !mimeTypes.contains(type.mimeName())) return false;
    }
    if (!extensions.isEmpty() && !extensions.contains(OutputNaming::extension(input.path()).toLower()))
        return false;
    if (!nameEndings.isEmpty()) {
        const QString name = input.fileName();
        if (std::none_of(nameEndings.begin(), nameEndings.end(),
                         [&](const QString& ending) { return name.endsWith(ending, Qt::CaseInsensitive); }))
            return false;
    }
    return true;
}

namespace {

// A folder that a rule without folders refuses: any but a document package one of its kinds
// names by its extension, which is a document to it.
bool refusedFolder(const Accepts& rule, const InputFile& input) {
    if (rule.folders || !input.isDirectory) return false;
    if (!isDocumentPackage(input.path())) return true;
    // A package gets through only by a kind that lists extensions, and that whole kind must match.
    // A kind that gives types alone does not let it in, even when the type conforms.
    return std::none_of(rule.kinds.begin(), rule.kinds.end(), [&](const InputKind& kind) {
        return !kind.extensions.isEmpty() && kind.matches(input);
    });
}

}  // namespace

bool Accepts::setsAside(const InputFile& input) const {
    // A package handed in directly has no droppedFolder, so it is not set aside: if the rule does
    // not take it, the run is refused and the package named.
    if (input.droppedFolder.isEmpty() || !input.isDirectory || !isDocumentPackage(input.path())) return false;
    if (refusedFolder(*this, input)) return true;
    // Matters when the rule allows folders, since refusedFolder then lets each one pass whatever
    // its kind. A rule without kinds takes any input, so it sets nothing aside here.
    return !kinds.isEmpty() && std::none_of(kinds.begin(), kinds.end(),
                                            [&](const InputKind& kind) { return kind.matches(input); });
}

InputList Accepts::taken(const InputList& inputs) const {
    if (std::none_of(inputs.begin(), inputs.end(), [&](const InputFile& i) { return setsAside(i); }))
        return inputs;
    InputList given;
    for (const InputFile& input : inputs)
        if (!setsAside(input)) given.append(input);
    return given.isEmpty() ? inputs : given;
}

bool Accepts::admitsByData(const InputList& inputs) const {
    // As taken() would leave them, without copying the list: the palette asks every operation.
    const auto aside =
        std::count_if(inputs.begin(), inputs.end(), [&](const InputFile& i) { return setsAside(i); });
    // Must agree with taken(). Three inputs with one set aside give a count of 2. Two inputs that
    // are both set aside give false and a count of 2, so both are judged below and refused.
    const bool leaveAside = aside > 0 && aside < inputs.size();
    const qsizetype count = inputs.size() - (leaveAside ? aside : 0);
    if (count < minimum) return false;
    if (maximum >= 0 && count > maximum) return false;
    // An empty list gets this far only when the minimum is 0 or less, and is then admitted, as
    // all_of holds for no elements.
    return std::all_of(inputs.begin(), inputs.end(), [&](const InputFile& input) {
        if (leaveAside && setsAside(input)) return true;
        if (refusedFolder(*this, input)) return false;
        return kinds.isEmpty() || std::any_of(kinds.begin(), kinds.end(),
                                              [&](const InputKind& kind) { return kind.matches(input); });
    });
}

namespace {

// What a person calls a file of this type, with its article; empty for types too wide to name.
QString typeNoun(UniformType type) {
    switch (type) {
        case UniformType::Folder:
            return QStringLiteral("a folder");
        case UniformType::PDF:
            return QStringLiteral("a PDF");
        case UniformType::Image:
            return QStringLiteral("an image");
        case UniformType::Movie:
        case UniformType::Video:
            return QStringLiteral("a video");
        case UniformType::Audio:
            return QStringLiteral("an audio file");
        case UniformType::AudiovisualContent:
            return QStringLiteral("an audio or video file");
        case UniformType::Archive:
            return QStringLiteral("an archive");
        case UniformType::Zip:
            return QStringLiteral("a ZIP archive");
        case UniformType::GZip:
            return QStringLiteral("a gzip file");
        case UniformType::Text:
        case UniformType::PlainText:
            return QStringLiteral("a text file");
        case UniformType::HTML:
            return QStringLiteral("an HTML page");
        case UniformType::RTF:
            return QStringLiteral("an RTF document");
        // The empty noun makes misfit give up the sentence made of nouns, even if other types of
        // the kind have one.
        case UniformType::Item:
        case UniformType::Data:
            break;
    }
    return {};
}

// "a, b or c".
QString orList(QStringList words) {
    // Needs at least one word, which misfit makes sure of before it calls. One word comes back
    // alone, and two give "a or b" without a comma.
    const QString last = words.takeLast();
    if (words.isEmpty()) return last;
    return words.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// Why `input` is of none of `kinds`, in the words a person knows the kinds by: the types'
// nouns ("isn't a video."; names and extensions given beside a type are more of that type),
// else the endings ("doesn't end in .srt or .vtt."), else the title.
QString misfit(const InputFile& input, const QList<InputKind>& kinds, const QString& title) {
    QStringList nouns, endings;
    // Each flag says whether its form of sentence is still possible. A kind of types only rules
    // out the endings, but a kind of names only leaves the nouns standing: with one kind for Video
    // and another for the extension "mkv" the answer is "isn't a video."
    bool named = true, byEnding = true;
    for (const InputKind& kind : kinds) {
        const bool byName = !kind.extensions.isEmpty() || !kind.nameEndings.isEmpty();
        if (!kind.types.isEmpty() && kind.mimeTypes.isEmpty() && !byName) {
            for (UniformType type : kind.types) {
                const QString noun = typeNoun(type);
                if (noun.isEmpty())
                    named = false;
                else if (!nouns.contains(noun))
                    nouns.append(noun);
            }
            byEnding = false;
        } else if (kind.types.isEmpty() && kind.mimeTypes.isEmpty() && byName &&
                   (kind.extensions.isEmpty() || kind.nameEndings.isEmpty())) {
            // Extensions are listed without their dot and name endings as written, so the dot is
            // added before comparing: "srt" and the ending ".srt" are named once.
            for (const QString& extension : kind.extensions)
                if (!endings.contains(u'.' + extension)) endings.append(u'.' + extension);
            for (const QString& ending : kind.nameEndings)
                if (!endings.contains(ending)) endings.append(ending);
        } else {
            // A kind that mixes criteria, gives MIME names or is empty fits neither sentence. A
            // file may have the right type and fail on its extension, so calling it "not a video"
            // could be untrue.
            named = byEnding = false;
        }
    }
    if (named && !nouns.isEmpty()) return input.fileName() + QStringLiteral(" isn't ") + orList(nouns) + u'.';
    if (byEnding && !endings.isEmpty())
        return input.fileName() + QStringLiteral(" doesn't end in ") + orList(endings) + u'.';
    return input.fileName() + QStringLiteral(" isn't a file ") + title + QStringLiteral(" takes.");
}

// The table covers 0 to 5; 6 and above come out as digits, as do negative numbers.
QString countWord(int n) {
    static const char* const words[] = {"no", "one", "two", "three", "four", "five"};
    return n >= 0 && n < 6 ? QString::fromLatin1(words[n]) : QString::number(n);
}

}  // namespace

QString whyRefused(const Accepts& rule, const InputList& all, const QString& title) {
    if (rule.admitsByData(all)) return {};
    // Counts and names are taken from this list, so a package that was set aside is not blamed for
    // a refusal that another input caused.
    const InputList inputs = rule.taken(all);
    const int minimum = rule.minimum, maximum = rule.maximum;
    if (maximum == 0) return title + QStringLiteral(" takes no files.");
    if (maximum == 1 && inputs.size() > 1) return title + QStringLiteral(" takes one file at a time.");
    if (maximum > 1 && inputs.size() > maximum)
        return title + QStringLiteral(" takes at most ") + countWord(maximum) + QStringLiteral(" files.");
    if (inputs.size() < minimum) {
        if (minimum == 1) return title + QStringLiteral(" needs a file.");
        // A minimum and maximum of 2 give "needs two files.", while a minimum of 2 without a limit
        // gives "needs two or more files."
        return title + QStringLiteral(" needs ") + countWord(minimum) +
               QString(minimum == maximum ? QStringLiteral(" files.") : QStringLiteral(" or more files."));
    }
    // Names the first input that does not fit, by the same tests as admitsByData. If the two drift
    // apart, a refused list can reach the empty return below, which callers read as admitted. The
    // folder test comes first so that a folder is called one instead of being measured against the
    // kinds.
    for (const InputFile& input : inputs) {
        if (refusedFolder(rule, input)) return input.fileName() + QStringLiteral(" is a folder.");
        if (rule.kinds.isEmpty() || std::any_of(rule.kinds.begin(), rule.kinds.end(),
                                                [&](const InputKind& kind) { return kind.matches(input); }))
            continue;
        return misfit(input, rule.kinds, title);
    }
    return {};
}

}  // namespace zintu
