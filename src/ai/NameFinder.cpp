#include "ai/NameFinder.h"
#include "ai/NameLists.h"
#include "ai/SensitiveFinder.h"
#include "ai/TextStatistics.h"

#include "textcodec/DelimitedText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVarLengthArray>

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bitset>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace zintu::ai {

namespace {

// What the name finder keeps while it looks at one text.
struct NameMemos {
    // The word lists and place names of the text's languages, and whether a word after a given
    // name is taken for its surname (in a language told, other than English).
    WordJudge judge;
    std::vector<const Gazetteer*> places;
    bool surnameAfterGivenName = false;
    // The articles, pronouns and other function words of English and the text's languages, in one
    // set: asked of most words of every run.
    QSet<QString> functionWords;
    // Words the text uses for things ("the Python interpreter"), which are no one's name alone
    // anywhere in it; the surnames of the people named, and the words before each surname-like
    // word that may be its given name ("Giulia" of "Giulia Rossi").
    std::mutex namesMutex;
    QSet<QString> things;
    QSet<QString> surnames;
    QHash<QString, QSet<QString>> pairs;
    // Every part of a person's name written in full (the given name, the surname): that person
    // wherever it stands again, whatever else the word means.
    QSet<QString> mentions;
    // The names found by the shape of their words alone ("Şükrü Kılıç"), no cue or list saying a
    // person bears them: their parts that are words of the language stand for the person only
    // there, not wherever the word is capitalised ("Git" of Turkish "Ortak Git").
    QSet<QString> byShape;
    // Words that may name a person alone by their capital within a sentence and nothing else
    // ("Please see Okonkwo"), and how often each such word stands capitalised in the whole text,
    // every passage's: decided once the whole text is seen.
    std::shared_ptr<WordTally> lone;
    QSet<QString> loneCandidates;
    // The words the text uses for things that may also be a part of someone's name ("Koch" of
    // "Der Koch der Kantine"), each with the article it follows there as written.
    QHash<QString, QSet<QString>> thingPhrases;
    qsizetype thingPhraseCount = 0;
    // The words the text writes before a number or a version ("Python 3", "Capitolo 1"): a thing's
    // name, a chapter's, a product's. A word of the language among them is no later mention of a
    // person whose name it is a part of ("Monty Python"), only the name in full is.
    QSet<QString> numbered;
    // The words that lead a line alone and were found no one's there, each with what follows it
    // that the finding looked at: a log starts every line with the same label ("Order"), which is
    // judged once, not on every line.
    std::shared_mutex leadingMutex;
    QSet<QString> noOnesLeading;
};
// The most surname-like words whose given names are kept for a text.
constexpr qsizetype kMostPairs = 100'000;
// The most times a word the lists lack is met alone in a text and still taken for a name.
constexpr int kFewMentions = 2;
// The most words a person's name is taken with, besides its particles ("Maria Grazia de la
// Fontana Rossi"): a title before a run of capitalised words takes a name, not the run.
constexpr qsizetype kLongestName = 4;

// Whether a word is a function word of one of the text's languages ("Sie", "Les", "El"): no one's
// name there, whatever people elsewhere are called.
bool functionWordOf(const QString& word, const NameMemos& memos) {
    return memos.functionWords.contains(memos.judge.lower(word));
}

// Capitalised in the word list, yet no one's name.
// The names of the months and days in the languages of Europe and beyond, as the locale data
// writes them, with a capital: a month in another language's text is no more a name than in its
// own ("Mai", "Juni", "Marzo" in an English letter).
const QSet<QString>& calendarWords() {
    static const QSet<QString> words = [] {
        QSet<QString> all;
        static const char* const languages[] = {
            "en", "de", "fr", "es", "it", "pt", "nl", "pl", "cs", "sk", "sv", "da", "nb", "nn", "fi",
            "et", "lv", "lt", "hu", "ro", "bg", "hr", "sr", "sl", "bs", "el", "tr", "az", "ru", "uk",
            "be", "ca", "gl", "eu", "ga", "cy", "is", "sq", "mk", "af", "id", "ms", "tl", "sw", "vi"};
        for (const char* language : languages) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::DateFormatSymbols symbols{icu::Locale(language), status};
            if (U_FAILURE(status)) continue;
            const auto add = [&](const icu::UnicodeString* names, int32_t count) {
                for (int32_t i = 0; i < count; ++i) {
                    QString name = fromIcu(names[i]);
                    while (name.endsWith(u'.')) name.chop(1);
                    if (name.size() < 3) continue;
                    all.insert(name.left(1).toUpper() + name.mid(1));
                }
            };
            for (const auto context : {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::STANDALONE}) {
                int32_t count = 0;
                const icu::UnicodeString* months =
                    symbols.getMonths(count, context, icu::DateFormatSymbols::WIDE);
                add(months, count);
                const icu::UnicodeString* days =
                    symbols.getWeekdays(count, context, icu::DateFormatSymbols::WIDE);
                add(days, count);
            }
        }
        return all;
    }();
    return words;
}

// The months and days as the locale data shortens them ("Sep", "Thu", "Okt", "Mi"), with a capital
// and without their dot: a date's where a run holds nothing else or a day's number follows ("Thu
// Dec 11", "Sep 17"), though some are given names elsewhere ("Jan").
const QSet<QString>& calendarAbbreviations() {
    static const QSet<QString> words = [] {
        QSet<QString> all;
        static const char* const languages[] = {"en", "de", "fr", "es", "it", "pt", "nl", "pl", "tr"};
        for (const char* language : languages) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::DateFormatSymbols symbols{icu::Locale(language), status};
            if (U_FAILURE(status)) continue;
            const auto add = [&](const icu::UnicodeString* names, int32_t count) {
                for (int32_t i = 0; i < count; ++i) {
                    QString name = fromIcu(names[i]);
                    while (name.endsWith(u'.')) name.chop(1);
                    if (name.size() < 2) continue;
                    all.insert(name.left(1).toUpper() + name.mid(1));
                }
            };
            int32_t count = 0;
            const icu::UnicodeString* months =
                symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
            add(months, count);
            const icu::UnicodeString* days = symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT,
                                                                 icu::DateFormatSymbols::ABBREVIATED);
            add(days, count);
        }
        return all;
    }();
    return words;
}

// Words that are never a name by themselves, though the word list has some of them with a
// capital too (the symbols "In", "As", "Be", "At"): they start sentences and fill headings.
const QSet<QString>& functionWords() {
    static const QSet<QString> words{
        "A",    "About", "After", "All",    "Also", "Am",    "An",    "And",    "Any",  "Are",   "As",
        "At",   "Be",    "Been",  "Before", "But",  "By",    "Can",   "Could",  "Did",  "Do",    "Does",
        "Each", "For",   "From",  "Had",    "Has",  "Have",  "He",    "Her",    "Here", "His",   "How",
        "I",    "If",    "In",    "Into",   "Is",   "It",    "Its",   "Me",     "More", "Most",  "Must",
        "My",   "No",    "Nor",   "Not",    "Of",   "Off",   "On",    "Once",   "Only", "Onto",  "Or",
        "Our",  "Out",   "Over",  "Per",    "Re",   "Shall", "She",   "Should", "So",   "Some",  "Such",
        "Than", "That",  "The",   "Their",  "Them", "Then",  "There", "These",  "They", "This",  "Those",
        "To",   "Under", "Up",    "Upon",   "Us",   "Very",  "Via",   "Was",    "We",   "Were",  "What",
        "When", "Where", "Which", "While",  "Who",  "Whom",  "Why",   "Will",   "With", "Would", "Yes",
        "You",  "Your"};
    return words;
}

// A capital alone before an apostrophe and a lower-case ending: a letter with a case ending or an
// elision ("N'de", "X'ler", "M'ésimo"), where a name's part after the apostrophe has its own
// capital ("O'Brien", "N'Golo").
bool letterWithEnding(QStringView word) {
    return word.size() >= 3 && (word[1] == u'\'' || word[1] == QChar(0x2019)) && word[2].isLower();
}

// A word written as a name is: a capital, then at least one lower-case letter, and no capital at
// its end ("Anna", "McDonald", "O'Brien"; not "HTML", "CellB", "N'de").
bool nameShaped(QStringView word) {
    if (letterWithEnding(word)) return false;
    bool lower = false;
    QChar last;
    for (const QChar c : word) {
        if (!c.isLetter()) continue;
        lower = lower || c.isLower();
        last = c;
    }
    return lower && !last.isUpper();
}

// Whether the text before `at` ends a sentence, a line or nothing at all: what follows may be
// capitalised only because it comes first. Blanks, quotes, brackets and bullets in between count
// for nothing.
bool startsSentence(const QString& text, qsizetype at) {
    while (at > 0) {
        const QChar c = text[at - 1];
        if (c == u'\n' || c == u'\r' || c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026) ||
            c == QChar(0x2028) || c == QChar(0x2029) || c == u'\f' || c == u'\v')
            return true;
        // What a layout puts first: a label's value, a table's cell, a column of help text ("Name:
        // Wert", "| Estado", "MATRIZ\tNombre", "--name=NOME   Nome del programma").
        if (c == u':' || c == u'|' || c == u'\t' || c == u'=' || c == u';' ||
            (c == u' ' && at >= 2 && text[at - 2] == u' '))
            return true;
        const QChar::Category category = c.category();
        const bool filler =
            c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space ||
            category == QChar::Punctuation_InitialQuote || category == QChar::Punctuation_FinalQuote ||
            category == QChar::Punctuation_Open || category == QChar::Punctuation_Close ||
            category == QChar::Punctuation_Dash || c == u'"' || c == u'\'' || c == u'*' || c == QChar(0x2022);
        if (!filler) return false;
        --at;
    }
    return true;
}

// A word of one capital and lower-case letters after it ("Russo", "Kılıç"; not "PEM-gecodeerde",
// "GMemoryInputStream").
bool plainlyCapitalised(QStringView word) {
    return word.size() >= 2 && word[0].isUpper() && !letterWithEnding(word) &&
           std::all_of(word.begin() + 1, word.end(),
                       [](QChar c) { return c.isLower() || c.isMark() || c == u'\'' || c == QChar(0x2019); });
}

// Whether a word may be a surname: one word, or two joined by a hyphen ("Schmidt-Ehrenberg",
// "Nakamura-Lee"), not a compound that ends in a noun of a language that writes its nouns with a
// capital ("SSH-Zugriff", "Commit-Graph-Dateien").
bool surnameShaped(const QString& word, const WordJudge& judge) {
    if (!word.contains(u'-')) return true;
    const QStringList parts = word.split(u'-');
    if (parts.size() > 2 || !std::all_of(parts.begin(), parts.end(), [](const QString& part) {
            return part.size() >= 2 && nameShaped(part) && part[0].isUpper();
        }))
        return false;
    return !judge.nounsCapitalised || GivenNames::surnames().holds(parts.back(), judge.language) ||
           !judge.facts(parts.back()).ordinary;
}

// Whether people bear a word as a given name, or each part of one joined by hyphens
// ("Jean-Baptiste", "Anna-Lena").
bool givenName(const QString& word, const QString& language) {
    if (GivenNames::shared().holds(word, language)) return true;
    if (!word.contains(u'-')) return false;
    const QStringList parts = word.split(u'-');
    return parts.size() == 2 && std::all_of(parts.begin(), parts.end(), [&](const QString& part) {
               return part.size() >= 2 && part[0].isUpper() && GivenNames::shared().holds(part, language);
           });
}

// How sure a capitalised word makes it that a name stands there.
enum class Evidence { none, weak, strong };

// A word written in parts that each start with a capital ("TypeError", "JavaScript"), every part
// an ordinary word: a thing's name in code or a product's, no person's ("McDonald", "MacArthur"
// have a part no list has in lower case).
// So is a word written as code writes names: two capitals first ("CMake", "QObject"), more than
// one capital inside ("PdfConfigView"), or a first part that is an ordinary word of four letters
// or more ("TextTranscoder").
bool compoundOfWords(const QString& word, const WordJudge& judge) {
    if (word.size() >= 3 && word[1].isUpper()) return true;
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 1; i < word.size(); ++i)
        if (word[i].isUpper() && word[i - 1].isLower()) {
            parts.append(word.mid(start, i - start));
            start = i;
        }
    if (parts.isEmpty()) return false;
    parts.append(word.mid(start));
    if (parts.size() > 2) return true;
    if (parts[0].size() >= 4 && judge.facts(parts[0].toLower()).ordinary) return true;
    return std::all_of(parts.begin(), parts.end(), [&](const QString& part) {
        return part.size() >= 2 && judge.facts(part.toLower()).ordinary;
    });
}

// Languages by their English names ("English", "German"): listed with their capital, yet no one's
// name.
const QSet<QString>& languageNames() {
    static const QSet<QString> names = [] {
        QSet<QString> all;
        for (const char* const* code = icu::Locale::getISOLanguages(); *code; ++code) {
            icu::UnicodeString name;
            icu::Locale(*code).getDisplayLanguage(icu::Locale::getEnglish(), name);
            if (name.length() >= 2) all.insert(fromIcu(name));
        }
        return all;
    }();
    return names;
}

// The titles a person's name follows: forms of address, then academic and professional titles,
// which may stand between the two ("Frau Dr. Schneider", "Pani dr Kowalska", "Herr Prof.
// Fischer"). A title is no part of the name. Written with a capital, and in the languages that
// write them so, in lower case ("la señora García", "paní Nováková", "herr Andersson").
const QString kAddressTitles = QStringLiteral(
    "Mr|Mrs|Ms|Mx|Miss|Sir|Madam|Dame|Herr|Herrn|Frau|Fräulein|Monsieur|Madame|Mademoiselle|Mme|Mlle|MM|"
    "M(?=\\.)|Señor|Señora|Señorita|Sr|Sra|Srta|Doña|Signor|Signora|Signorina|Sig|Sig\\.ra|Pan|Pani|"
    "Panie|Panią|Pana|Panu|Paní|Pane|Dhr|Mevr|Mw|Senhor|Senhora|Dona|Sayın|Bay|Bayan|Fru|"
    "Господин|Госпожа|Господину|Госпоже|Г-н|Г-жа|Meneer|Mevrouw|Signore|"
    "señor|señora|señorita|pan|pani|panie|panią|pana|panu|paní|pane|herr|fru|monsieur|madame|"
    "signor|signore|signora|signorina|senhor|senhora|meneer|mevrouw|"
    "господин|госпожа|господину|госпоже|г-н|г-жа");
const QString kAcademicTitles = QStringLiteral(
    "Dr|Prof|Dott|Dott\\.ssa|Dottor|Dottoressa|Professor|Professoressa|Doutor|Doutora|Ing|Dipl\\.-Ing|Mag|"
    "Avv|Avvocato|Arch|Me|Doz|Univ\\.-Prof|MUDr|JUDr|PhDr|RNDr|Mgr|Bc|Doç|Dra|Drs|Ir|"
    "dr|prof|inż|mgr|hab|doc|ing|mag|dott|dottor|dottoressa|avvocato|ingegner|professor|professoressa|"
    "doutor|doutora|doctor|doctora");

// The academic and professional titles, as kAcademicTitles writes them.
const QSet<QString>& academicTitles() {
    static const QSet<QString> titles = [] {
        QSet<QString> all;
        for (QString title : kAcademicTitles.split(u'|')) all.insert(title.remove(u'\\'));
        return all;
    }();
    return titles;
}

const QSet<QString>& nameCues() {
    static const QSet<QString> cues = [] {
        QSet<QString> all;
        for (const QString& list : {kAddressTitles, kAcademicTitles})
            for (QString title : list.split(u'|')) {
                title.remove(QStringLiteral("(?=\\.)")).remove(u'\\');
                if (!title.isEmpty() && title[0].isUpper()) all.insert(title);
            }
        // Turkish writes its titles after the name.
        for (const char* title : {"Bey", "Hanım", "Beyefendi", "Hanımefendi"})
            all.insert(QString::fromUtf8(title));
        return all;
    }();
    return cues;
}

// The words that greet a person by name in a letter ("Dear Grace", "Liebe Anna", "Уважаемый
// Иван"), in lower case.
const QSet<QString>& salutations() {
    static const QSet<QString> words{
        "dear", "dearest", "hi", "hello", "hey", "liebe", "lieber", "liebes", "hallo", "servus", "cher",
        "chère", "chers", "bonjour", "salut", "querido", "querida", "estimado", "estimada", "hola", "caro",
        "cara", "gentile", "ciao", "gentilissimo", "gentilissima", "beste", "lieve", "hoi", "drogi", "droga",
        "szanowny", "szanowna", "witaj", "sayın", "sevgili", "merhaba", "cześć", "milý", "milá", "vážený",
        "vážená", "ahoj", "kära", "käre", "hej", "bästa", "prezado", "prezada", "olá", "oi", "kedves",
        "dragă", "stimate", "stimată", "уважаемый", "уважаемая", "дорогой", "дорогая", "здравствуйте",
        "привет", "шановний", "шановна", "kjære", "kære", "hyvä", "rakas",
        // greetings of the time of day, and the second word of those of two ("Guten Tag", "Bom
        // dia", "Dzień dobry", "İyi günler")
        "buongiorno", "buonasera", "salve", "coucou", "bonsoir", "moin", "goedemorgen", "goedemiddag",
        "günaydın", "selam", "morning", "afternoon", "evening", "tag", "dobry", "günler", "dia", "días",
        "tardes"};
    return words;
}

// The words that close a letter above its signature ("Mit freundlichen Grüßen", "Kind regards",
// "Z poważaniem"), in lower case.
const QSet<QString>& closings() {
    static const QSet<QString> words{
        // English, German, Dutch
        "regards", "wishes", "sincerely", "faithfully", "yours", "cheers", "thanks", "grüßen", "grüße",
        "gruß", "grüssen", "grüsse", "gruss", "groet", "groeten", "hartelijke",
        // French, Spanish, Portuguese, Italian
        "cordialement", "amitiés", "salutations", "amicalement", "bises", "saludos", "saludo", "abrazo",
        "atentamente", "cordialmente", "cumprimentos", "atenciosamente", "abraços", "abraço", "saluti",
        "cordiali", "distinti", "presto",
        // Polish, Czech, Turkish
        "poważaniem", "pozdrawiam", "pozdrowienia", "szacunku", "pozdravem", "pozdravy", "saygılarımla",
        "saygılarımızla", "selamlar", "sevgiler", "dileriz", "dilerim",
        // the words a short note signs off with ("Best, Jane", "Grazie, Marco", "Danke, Anna")
        "best", "love", "danke", "dank", "bedankt", "groetjes", "merci", "bisous", "gracias", "abrazos",
        "besos", "grazie", "saluto", "abbraccio", "baci", "obrigado", "obrigada", "beijos", "dzięki",
        "dziękuję", "teşekkürler", "görüşürüz",
        // the Nordic languages, Finnish, Hungarian, Romanian, Russian
        "hilsen", "hälsningar", "venlig", "vennlig", "ystävällisin", "terveisin", "üdvözlettel", "stimă",
        "уважением"};
    return words;
}

// What a person does right after being named ("Maria and I", "John said", "Anna signed"): the
// few words after a name that make it the subject of speech or of an act, in lower case.
const QSet<QString>& personsAndI() {
    static const QSet<QString> phrases{"and i",  "und ich", "et moi", "et je",  "y yo",   "e io",
                                       "en ik",  "i ja",    "e eu",   "ve ben", "a já",   "och jag",
                                       "og jeg", "и я",     "ja i",   "és én",  "ile ben"};
    return phrases;
}
const QSet<QString>& personsVerbs() {
    static const QSet<QString> verbs{
        // English
        "said", "says", "asked", "asks", "told", "tells", "wrote", "writes", "replied", "answered", "called",
        "phoned", "came", "comes", "went", "goes", "signed", "signs", "added", "explained", "agreed", "left",
        "arrived", "sent", "met", "thinks", "thought", "wants", "wanted", "thanked", "promised", "lives",
        "lived", "works", "worked", "joined", "knows", "knew", "smiled", "laughed",
        // German
        "sagte", "sagt", "schrieb", "schreibt", "fragte", "fragt", "antwortete", "kam", "kommt", "ging",
        "geht", "rief", "meinte", "unterschrieb", "erklärte", "lachte", "dankte", "wohnt", "arbeitet",
        // French
        "dit", "disait", "écrit", "écrivit", "demanda", "demande", "répondit", "répond", "arriva", "arrive",
        "signa", "signe", "pense", "remercie", "habite", "travaille",
        // Spanish, Portuguese, Italian
        "dijo", "dice", "escribió", "preguntó", "respondió", "contestó", "llegó", "vino", "firmó", "llamó",
        "disse", "diz", "escreveu", "perguntou", "respondeu", "chegou", "veio", "assinou", "ligou", "scrisse",
        "chiese", "rispose", "arrivò", "venne", "firmò", "telefonò",
        // Dutch, Swedish, Danish, Norwegian
        "zei", "zegt", "schreef", "vroeg", "antwoordde", "kwam", "belde", "tekende", "sade", "skrev",
        "frågade", "svarade", "kom", "gick", "ringde", "sagde", "spurgte",
        // Polish, Czech
        "powiedział", "powiedziała", "napisał", "napisała", "zapytał", "zapytała", "przyszedł", "przyszła",
        "podpisał", "podpisała", "řekl", "řekla", "napsal", "napsala", "přišel", "přišla", "podepsal",
        "podepsala", "zavolal", "zavolala",
        // Turkish, Russian
        "dedi", "söyledi", "yazdı", "sordu", "geldi", "gitti", "imzaladı", "aradı", "сказал", "сказала",
        "написал", "написала", "спросил", "спросила", "пришёл", "пришел", "пришла", "ответил", "ответила",
        "подписал", "подписала", "позвонил", "позвонила",
        // in the future ("porterà", "enverra", "arayacak") and the past of the other languages
        "appellera", "rappellera", "enverra", "apportera", "écrira", "signera", "viendra", "dira", "llamará",
        "enviará", "traerá", "escribirá", "firmará", "vendrá", "dirá", "chiamerà", "richiamerà", "manderà",
        "porterà", "scriverà", "firmerà", "telefonerà", "verrà", "dirà", "enviou", "trouxe", "ligará",
        "trará", "escreverá", "assinará", "virá", "stuurde", "bracht", "belt", "stuurt", "wysłał", "wysłała",
        "przyniósł", "przyniosła", "zadzwoni", "wyśle", "przyniesie", "napisze", "gönderdi", "getirdi",
        "arayacak", "gönderecek", "getirecek", "yazacak", "imzalayacak", "söyleyecek"};
    return verbs;
}

// What a person did, after an auxiliary ("has called", "will send", "ha richiamato", "a signé"):
// the forms that say so only there ("Hai chiesto" is "you asked"). Not German's and Dutch's
// participles, which end a clause, after any noun in it ("das Reflog geschrieben wird").
const QSet<QString>& personsParticiples() {
    static const QSet<QString> verbs{
        "call",       "send",       "bring",      "sign",     "write",      "say",      "ask",      "reply",
        "answer",     "phone",      "come",       "visit",    "confirm",    "called",   "sent",     "brought",
        "signed",     "written",    "said",       "asked",    "replied",    "answered", "phoned",   "come",
        "visited",    "confirmed",  "dit",        "écrit",    "signé",      "appelé",   "rappelé",  "envoyé",
        "demandé",    "répondu",    "apporté",    "confirmé", "dicho",      "escrito",  "firmado",  "llamado",
        "enviado",    "preguntado", "respondido", "traído",   "confirmado", "detto",    "scritto",  "firmato",
        "chiamato",   "richiamato", "telefonato", "mandato",  "inviato",    "chiesto",  "risposto", "portato",
        "confermato", "dito",       "assinado",   "ligado",   "perguntado", "trazido"};
    return verbs;
}

// The words that stand between a person's name and what the person did: an auxiliary ("has",
// "ha", "a", "will") and a pronoun drawn to the verb ("ti chiamerà", "vous
// appellera", "te llamará"), in lower case.
const QSet<QString>& beforeAVerb() {
    static const QSet<QString> words{"has",   "had", "will",  "would", "a",  "avait", "va",  "ha", "había",
                                     "aveva", "tem", "tinha", "vai",   "ti", "mi",    "ci",  "vi", "vous",
                                     "nous",  "te",  "me",    "le",    "lo", "la",    "lhe", "je", "u"};
    return words;
}

// The word before `at` on its line, with only blanks between, in lower case; empty where there is
// none.
QString wordBefore(const QString& text, qsizetype at, const QString& language) {
    qsizetype end = at;
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    qsizetype start = end;
    while (start > 0 && (text[start - 1].isLetter() || text[start - 1].isMark())) --start;
    return end < at ? lowerIn(text.mid(start, end - start), language) : QString();
}

// Whether what follows `end` makes the name before it a person's: "and I", or a verb of speech
// or of an act right after it ("Anna said"; not "Anna, said the clerk").
bool personFollows(const QString& text, qsizetype end, const QString& language, bool regularPast = true) {
    qsizetype at = end;
    while (at < text.size() && text[at] == u' ') ++at;
    if (at == end || at >= text.size() || !text[at].isLower()) return false;
    qsizetype first = at;
    while (at < text.size() && (text[at].isLetter() || text[at].isMark())) ++at;
    const QString verb = lowerIn(text.mid(first, at - first), language);
    if (personsVerbs().contains(verb)) return true;
    // The verb after an auxiliary or a pronoun or two ("ha firmato", "ti chiamerà", "will call").
    if (beforeAVerb().contains(verb)) {
        qsizetype next = at;
        for (int words = 0; words < 2; ++words) {
            while (next < text.size() && text[next] == u' ') ++next;
            qsizetype stop = next;
            while (stop < text.size() && (text[stop].isLetter() || text[stop].isMark())) ++stop;
            if (stop == next) return false;
            const QString word = lowerIn(text.mid(next, stop - next), language);
            if (personsVerbs().contains(word) || personsParticiples().contains(word)) return true;
            if (!beforeAVerb().contains(word)) return false;
            next = stop;
        }
        return false;
    }
    // A verb in the past of English's regular form ("Grace finished the report").
    if (regularPast && verb.size() >= 5 && verb.endsWith(QStringLiteral("ed")) &&
        (language.isEmpty() || language == u"en"))
        return true;
    qsizetype second = at;
    while (second < text.size() && text[second] == u' ') ++second;
    qsizetype stop = second;
    while (stop < text.size() && (text[stop].isLetter() || text[stop].isMark())) ++stop;
    if (stop == second || second == at) return false;
    return personsAndI().contains(verb + u' ' + lowerIn(text.mid(second, stop - second), language));
}

// The word after a name's last letter and the blanks after it: the next word's letters, or
// nothing where no word follows on the line.
QStringView nextWord(const QString& text, qsizetype end) {
    qsizetype at = end;
    while (at < text.size() && text[at] == u' ') ++at;
    qsizetype stop = at;
    while (stop < text.size() && (text[stop].isLetter() || text[stop].isMark())) ++stop;
    return QStringView(text).mid(at, stop - at);
}

// Whether a word stands in a dotted name of code ("Node.js", "System.Text.Json"): a dot joins it
// to letters on either side.
bool inDottedName(const QString& text, qsizetype at, qsizetype end) {
    const bool before = at >= 2 && text[at - 1] == u'.' && text[at - 2].isLetterOrNumber();
    const bool after = end + 1 < text.size() && text[end] == u'.' && text[end + 1].isLetterOrNumber();
    return before || after;
}

// Whether a word the lists do not hold is a compound of a language that writes its compounds as
// one word and its nouns with a capital ("Kindprozess", "Ganzzahlenkonstante", "Metadaten"): a
// noun of that language ends it, after at least three letters. No one's name is made so unless
// people bear it ("Hoffmann", "Zimmermann"), which the lists of names say.
bool compoundNoun(const QString& word, const WordJudge& judge) {
    if (word.size() < 7 ||
        !std::any_of(judge.lexicons.begin(), judge.lexicons.end(),
                     [](const Lexicon* lexicon) { return lexicon && capitalisesNouns(lexicon->language()); }))
        return false;
    if (GivenNames::surnames().holds(word, judge.language) ||
        GivenNames::shared().holds(word, judge.language))
        return false;
    for (qsizetype at = 3; at + 4 <= word.size(); ++at) {
        const QString tail = word.mid(at, 1).toUpper() + word.mid(at + 1);
        for (const Lexicon* lexicon : judge.lexicons)
            if (lexicon && capitalisesNouns(lexicon->language()) && lexicon->facts(tail).ordinary)
                return true;
    }
    return false;
}

Evidence wordEvidence(const QString& word, bool sentenceStart, const WordJudge& judge, QStringView next) {
    // What follows a company's name ("Acme Widgets Inc."), which the organisations take whole.
    static const QSet<QString> designators{"Inc", "Ltd", "Corp", "Co", "Plc"};
    if (!nameShaped(word) || nameCues().contains(word) || designators.contains(word) ||
        calendarWords().contains(word) || functionWords().contains(word) || languageNames().contains(word))
        return Evidence::none;
    QString stem = word;
    for (const QStringView suffix : {u"'s", u"\u2019s", u"'", u"\u2019"})
        if (stem.endsWith(suffix) && stem.size() > suffix.size() + 1) {
            stem.chop(suffix.size());
            break;
        }
    // A pronoun with its verb drawn in ("I'll", "We've") is no name.
    for (const QChar apostrophe : {QChar(u'\''), QChar(0x2019)})
        if (const qsizetype cut = stem.indexOf(apostrophe);
            cut > 0 && functionWords().contains(stem.left(cut)))
            return Evidence::none;
    stem = stem.normalized(QString::NormalizationForm_C);
    if (compoundOfWords(stem, judge)) return Evidence::none;
    const WordFacts facts = judge.facts(stem);
    if (!facts.known && compoundNoun(stem, judge)) return Evidence::none;
    // A word people bear as a given name, which the lists of the text's languages have for no
    // other word, names a person by itself ("Friederike", "Jürgen"); any other (a surname, a
    // product's or a place's name, a word the lists lack, a given name that is a word too) is
    // part of a name beside a surer one, or one alone only as the text as a whole says (below).
    const bool given = GivenNames::shared().holds(stem, judge.language);
    // In a language that writes its nouns with a capital, a word no list holds is far more often
    // a noun the lists lack ("Rebase", "Refspec") than a name: a name only where people bear it.
    if (!facts.known && judge.nounsCapitalised && !GivenNames::surnames().holds(stem, judge.language) &&
        !given)
        return Evidence::weak;
    if (!facts.known) {
        if (sentenceStart) {
            // First in a sentence, a word of other letters than the text's ("Straße" in English), or
            // one that runs on into another unknown word ("Lorem ipsum"), is a stretch of another
            // language, whose capitals tell nothing.
            if (!judge.writtenInOwnLetters(stem)) return Evidence::none;
            if (next.size() >= 2 && next[0].isLower() && !judge.facts(next.toString()).known)
                return Evidence::none;
        }
        return given ? Evidence::strong : Evidence::weak;
    }
    if (facts.properNoun && !facts.ordinary) return given ? Evidence::strong : Evidence::weak;
    // One that is an ordinary word too ("Bill", "Best", "Ann") is a name only with more evidence
    // around it; an ordinary word alone ("Dear", "Regards") is none.
    if (facts.properNoun) return Evidence::weak;
    return Evidence::none;
}

// How sure a word makes it that a name stands there; a name written in parts joined by hyphens
// ("Anna-Lena", "García-Núñez") by its surest part, unless every part is an ordinary word.
Evidence nameEvidence(const QString& word, bool sentenceStart, const WordJudge& judge, QStringView next) {
    const Evidence whole = wordEvidence(word, sentenceStart, judge, next);
    if (whole == Evidence::strong || !word.contains(u'-')) return whole;
    const QStringList parts = word.split(u'-');
    if (parts.size() > 2 || !std::all_of(parts.begin(), parts.end(), [](const QString& part) {
            return !part.isEmpty() && part[0].isUpper() && nameShaped(part);
        }))
        return whole;
    // A compound that ends in a noun of a language that writes its nouns with a capital is that
    // noun's ("Lucas-Primzahlentest"), unless people bear it as a surname.
    if (!surnameShaped(word, judge)) return whole;
    Evidence surest = whole;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const Evidence part = wordEvidence(parts[k], sentenceStart && k == 0, judge, next);
        if (part == Evidence::strong) return part;
        if (part == Evidence::weak) surest = Evidence::weak;
    }
    return surest;
}

// Given names that are ordinary words too, or function or calendar words, and so no evidence by
// themselves: part of a name right before one ("Will Smith", "April Jones").
const QSet<QString>& wordlikeGivenNames() {
    static const QSet<QString> names{"Will",  "May",   "June", "April", "August", "Rose",
                                     "Bill",  "Grace", "Hope", "Faith", "Joy",    "Mark",
                                     "Frank", "Pat",   "Sue",  "Jack",  "Dawn",   "Ray"};
    return names;
}

// The words that join a name's parts ("Ludwig van Beethoven", "Seán Ó Briain", "Fatima el
// Amrani"), no part of a name on their own.
const QSet<QString>& nameParticles() {
    static const QSet<QString> particles{
        "van", "von",   "der", "den", "de",  "da",  "di",  "del",   "della", "des", "du",     "la",
        "le",  "dos",   "das", "ter", "ten", "zu",  "bin", "ibn",   "al",    "y",   "\u00D3", "N\u00ED",
        "Nic", "Mac",   "Mc",  "Ua",  "Van", "Von", "De",  "Da",    "Di",    "Du",  "Le",     "La",
        "Del", "Della", "Ter", "Ten", "el",  "do",  "dei", "degli", "El",    "Al",  "Dos",    "Das"};
    return particles;
}

const QSet<QString>& determiners() {
    static const QSet<QString> words{
        "the",   "a",     "an",    "this", "that", "these", "those", "your", "our", "its", "their", "my",
        "every", "each",  "any",   "no",   "der",  "die",   "das",   "den",  "dem", "des", "ein",   "eine",
        "einen", "einem", "einer", "le",   "la",   "les",   "un",    "une",  "el",  "los", "las",   "il",
        "lo",    "gli",   "una",   "het",  "een",  "o",     "os",    "um",   "uma"};
    return words;
}

// The articles and determiners of one language, in lower case: English's where the language is
// not told or has none listed here.
const QSet<QString>& determinersOf(const QString& language) {
    static const QHash<QString, QSet<QString>> byLanguage{
        {"en",
         {"the", "a", "an", "this", "that", "these", "those", "your", "our", "its", "their", "my", "every",
          "each", "any", "no"}},
        {"de",
         {"der", "die", "das", "den", "dem", "des", "ein", "eine", "einen", "einem", "einer", "dieser",
          "diese", "dieses", "jeder", "jede", "jedes"}},
        {"fr", {"le", "la", "les", "un", "une", "ce", "cet", "cette", "ces"}},
        {"es", {"el", "la", "los", "las", "un", "una", "este", "esta", "ese", "esa"}},
        {"it", {"il", "lo", "la", "gli", "le", "un", "uno", "una", "questo", "questa"}},
        {"nl", {"de", "het", "een", "deze", "dit", "die", "dat"}},
        {"pt", {"o", "a", "os", "as", "um", "uma", "este", "esta"}},
        {"pl", {}},
        {"cs", {}},
        {"sk", {}},
        {"ru", {}},
        {"tr", {}}};
    const auto found = byLanguage.constFind(language);
    return *(found != byLanguage.constEnd() ? found : byLanguage.constFind(QStringLiteral("en")));
}

// Where the article right before `at` starts ("die Lage", "the Python interpreter"), of those
// listed; -1 where none stands there.
qsizetype determinerAt(const QString& text, qsizetype at, const QSet<QString>& listed = determiners()) {
    qsizetype end = at;
    while (end > 0 && text[end - 1] == u' ') --end;
    qsizetype start = end;
    while (start > 0 && text[start - 1].isLetter()) --start;
    // (The word read in place: most are in lower case already, and none is then copied.)
    return end < at && listed.contains(QString::fromRawData(text.constData() + start, end - start).toLower())
               ? start
               : -1;
}
bool afterDeterminer(const QString& text, qsizetype at) { return determinerAt(text, at) >= 0; }

// A word that may stand in a person's name but that the text itself uses for a thing: after an
// article ("the Python interpreter", "die Post") or before a version ("Python 3", "Kubernetes 1.29").
bool usedAsThing(const QString& text, qsizetype at, qsizetype length, const WordFacts& facts) {
    static const QRegularExpression version(QStringLiteral(R"(^ v?\d+(?:\.\d+)*\b)"));
    // The label of a numbered document in any language ("Rechnung Nr. 2024-001234", "Factura
    // núm. 12", "Invoice No. 7").
    static const QRegularExpression numbered(
        QStringLiteral(R"(^ (?:Nr|No|Nº|N°|n°|nr|no|Nummer|núm|Núm|num|Num|nº)\.? ?\d)"));
    if (text.mid(at + length, 16).contains(numbered)) return true;
    if (!facts.known || facts.ordinary) {
        if (text.mid(at + length, 16).contains(version)) return true;
    }
    if (!facts.known || !facts.ordinary) return false;
    return afterDeterminer(text, at);
}

// Where a match of a pattern that begins with a capital may start: not inside a word (a
// boundary in the pattern would not see one before a capital with an accent, "Álvaro").
const QString kWordStart = QStringLiteral(R"((?<![\p{L}\p{M}\p{N}_]))");

// Which characters of the first plane the patterns take for a capital (\p{Lu}) and for a word's
// (what kWordStart looks behind for), told by the pattern engine itself, once: the places picked
// below for a match to start are then the engine's own to the last character, whatever Unicode
// version it and Qt each know.
struct EngineClasses {
    std::bitset<0x10000> capital, word;
};
const EngineClasses& engineClasses() {
    static const EngineClasses classes = [] {
        QString plane;
        plane.reserve(0x10000);
        for (char32_t u = 0; u < 0x10000; ++u)
            if (!QChar::isSurrogate(u)) plane.append(QChar(char16_t(u)));
        EngineClasses all;
        const auto mark = [&](const QString& pattern, std::bitset<0x10000>& in) {
            for (const auto& m : QRegularExpression(pattern).globalMatch(plane))
                for (const QChar c : m.capturedView()) in.set(c.unicode());
        };
        mark(QStringLiteral(R"(\p{Lu}+)"), all.capital);
        mark(QStringLiteral(R"([\p{L}\p{M}\p{N}_]+)"), all.word);
        return all;
    }();
    return classes;
}

// The titles of kAddressTitles and kAcademicTitles as written, by their first letter.
struct Titles {
    std::bitset<0x10000> initials;
    QHash<char16_t, QStringList> byInitial;
};
const Titles& titlesByInitial() {
    static const Titles titles = [] {
        Titles all;
        for (const QString& list : {kAddressTitles, kAcademicTitles})
            for (QString title : list.split(u'|')) {
                title.remove(QStringLiteral("(?=\\.)")).remove(u'\\');
                all.initials.set(title[0].unicode());
                all.byInitial[title[0].unicode()].append(title);
            }
        return all;
    }();
    return titles;
}

// Whether `word` stands in `s` at `at`.
bool standsAt(const char16_t* s, qsizetype size, qsizetype at, QStringView word) {
    if (at + word.size() > size) return false;
    // (Compared here rather than by the library's compare of memory: the words are a few
    // characters, most differing in the first or second, and asked at most places of a window.)
    const char16_t* w = word.utf16();
    for (qsizetype i = 0; i < word.size(); ++i)
        if (s[at + i] != w[i]) return false;
    return true;
}

// Where in a window the name patterns may match: the engine is asked at these places alone, each
// match anchored there, which spares it trying every character of the window for the few that
// start one. A place that can't start a match may be among them; none that can is left out.
// (Found in one reading of the window, which the seven patterns share: each reading of its own
// cost as much as all of them together.)
struct WindowStarts {
    explicit WindowStarts(const QString& text) : text(text) {
        const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype size = text.size();
        const EngineClasses& classes = engineClasses();
        const Titles& titles = titlesByInitial();
        wellFormed = wellFormedUtf16(text);
        // Whether the character before is a word's, as the patterns' look behind sees it. (A
        // character beyond the first plane, or after one, may be either: a place after one is
        // kept. The classes hold no surrogate.)
        bool afterWord = false;
        for (qsizetype at = 0; at < size; ++at) {
            const char16_t c = s[at];
            if (!afterWord) {
                // A capital that starts a word.
                const bool capital =
                    QChar::isHighSurrogate(c) || (!QChar::isLowSurrogate(c) && classes.capital[c]);
                if (capital) capitals.push_back(at);
                // The blank before it, or before a "plc"; the comma before it, blanks between.
                if ((capital || c == u'p') && at > 0 && s[at - 1] == u' ') blanks.push_back(at - 1);
                if (capital) {
                    qsizetype comma = at;
                    while (comma > 0 && (s[comma - 1] == u' ' || s[comma - 1] == u'\t')) --comma;
                    if (comma > 0 && s[comma - 1] == u',') commas.push_back(comma - 1);
                }
                // A title at a word's start, and a dot or a blank after it.
                if (titles.initials[c]) {
                    const QStringList& those = *titles.byInitial.constFind(c);
                    if (std::any_of(those.begin(), those.end(), [&](const QString& title) {
                            const qsizetype after = at + title.size();
                            return after < size &&
                                   (s[after] == u'.' || s[after] == u' ' || s[after] == u'\t') &&
                                   standsAt(s, size, at, title);
                        }))
                        titled.push_back(at);
                }
            }
            afterWord = classes.word[c];
        }
    }
    const QString& text;
    bool wellFormed = false;  // checked once for the seven patterns
    std::vector<qsizetype> capitals;
    // Where a title starts a word (the cued pattern's starts); and in order, the blanks right
    // before a capital or a "p", and the commas before one, blanks between: the only blanks and
    // commas the patterns that start from one can start from.
    std::vector<qsizetype> titled, blanks, commas;
};

// The places of `starts` within one of `spans`, each from its first place up to the one it ends
// before.
std::vector<qsizetype> startsWithin(const std::vector<qsizetype>& starts,
                                    std::vector<std::pair<qsizetype, qsizetype>> spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<qsizetype> kept;
    auto span = spans.begin();
    qsizetype end = -1;  // where the spans up to `span` end, the furthest
    for (const qsizetype at : starts) {
        while (span != spans.end() && span->first <= at) end = std::max(end, (span++)->second);
        if (at < end) kept.push_back(at);
    }
    return kept;
}

// A character that may stand in a word of letters: an ASCII letter, or any beyond ASCII.
bool mayBeLetter(char16_t c) { return c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Where each match of the pattern may start in the window.
std::vector<qsizetype> startsOf(NamePattern which, const WindowStarts& window) {
    const QString& text = window.text;
    const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    const EngineClasses& classes = engineClasses();
    const auto mayBeCapital = [&](qsizetype at) {
        return at < size &&
               (QChar::isHighSurrogate(s[at]) || (!QChar::isLowSurrogate(s[at]) && classes.capital[s[at]]));
    };
    // Where a word of the characters `in` that ends right before `at` starts.
    const auto wordBefore = [&](qsizetype at, const auto& in) {
        while (at > 0 && in(s[at - 1])) --at;
        return at;
    };
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    switch (which) {
        case NamePattern::run:
            return window.capitals;
        case NamePattern::cued:
            return window.titled;
        case NamePattern::cuedAfter:
            // A blank and the title, with a word or two before it.
            for (const qsizetype at : window.blanks) {
                // (The titles' first letters, looked at before the titles.)
                if (at + 1 == size || (s[at + 1] != u'B' && s[at + 1] != u'H') ||
                    (!standsAt(s, size, at, u" Bey") && !standsAt(s, size, at, u" Hanım")))
                    continue;
                qsizetype from = wordBefore(at, mayBeLetter);
                if (from > 0 && s[from - 1] == u' ') from = wordBefore(from - 1, mayBeLetter);
                spans.push_back({from, at});
            }
            break;
        case NamePattern::organisation: {
            // A blank and a company's form as a whole word, after capitalised words and blanks.
            static const QStringView forms[] = {u"Inc", u"Ltd",        u"LLC",       u"GmbH", u"Corp",
                                                u"Co",  u"AG",         u"SA",        u"plc",  u"BV",
                                                u"AB",  u"Foundation", u"University"};
            const auto inName = [](char16_t c) {
                return mayBeLetter(c) || c == u' ' || c == u'&' || c == u'\'' || c == u'-';
            };
            const auto asciiWord = [](char16_t c) {
                return c == u'_' || (c >= u'0' && c <= u'9') || (c < 0x80 && mayBeLetter(c));
            };
            const auto formInitial = [](char16_t c) {
                return c == u'I' || c == u'L' || c == u'G' || c == u'C' || c == u'A' || c == u'S' ||
                       c == u'p' || c == u'B' || c == u'F' || c == u'U';
            };
            qsizetype last = -1;  // the blank before the last form found
            for (const qsizetype at : window.blanks) {
                // (The forms' first letters, looked at before the forms.)
                if (at + 1 == size || !formInitial(s[at + 1]) ||
                    !std::any_of(std::begin(forms), std::end(forms), [&](QStringView form) {
                        const qsizetype after = at + 1 + form.size();
                        return standsAt(s, size, at + 1, form) && (after == size || !asciiWord(s[after]));
                    }))
                    continue;
                // (The words before the last form were gone through already.)
                qsizetype from = at;
                while (from > 0 && from - 1 != last && inName(s[from - 1])) --from;
                if (from > 0 && from - 1 == last) from = spans.back().first;
                spans.push_back({from, at});
                last = at;
            }
            break;
        }
        case NamePattern::commaForm:
            // A word, a comma, blanks and a capital.
            for (const qsizetype at : window.commas) {
                qsizetype next = at + 1;
                while (next < size && (s[next] == u' ' || s[next] == u'\t')) ++next;
                if (mayBeCapital(next))
                    spans.push_back(
                        {wordBefore(at, [](char16_t c) { return mayBeLetter(c) || c == u'\'' || c == u'-'; }),
                         at});
            }
            break;
        case NamePattern::capitalsAfter:
            // A word, a blank and two capitals.
            for (const qsizetype at : window.blanks)
                if (mayBeCapital(at + 1) && (QChar::isHighSurrogate(s[at + 1]) || mayBeCapital(at + 2)))
                    spans.push_back({wordBefore(at, mayBeLetter), at});
            break;
        case NamePattern::initial: {
            // A capital and a dot.
            std::vector<qsizetype> starts;
            for (const qsizetype at : window.capitals) {
                const qsizetype dot = at + (QChar::isHighSurrogate(s[at]) ? 2 : 1);
                if (dot < size && s[dot] == u'.') starts.push_back(at);
            }
            return starts;
        }
    }
    return startsWithin(window.capitals, std::move(spans));
}

// The matches of a pattern over the window, as its globalMatch gives them: leftmost first, each
// after the last, the engine asked only where one may start.
QList<QRegularExpressionMatch> matchesIn(NamePattern which, const WindowStarts& window) {
    QList<QRegularExpressionMatch> matches;
    forEachMatchAt(namePattern(which), window.text, startsOf(which, window), window.wellFormed,
                   [&](const QRegularExpressionMatch& m) { matches.append(m); });
    return matches;
}

// Whether a word is a given name in the possessive, where a person stands: with an apostrophe
// ("Tom's laptop", "John’s car"), or, in the languages that write it without one, a given name and
// an s that is no word of its own, before a noun ("Annas Auto"). Not after an article ("the
// Grace's"), nor a function word.
bool possessiveOfGivenName(const QString& text, qsizetype at, const QString& word, const WordJudge& judge) {
    static const QSet<QString> bareGenitive{"de", "nl", "sv", "da", "no", "nb", "nn", "lb"};
    QString stem;
    for (const QStringView suffix : {u"'s", u"\u2019s"})
        if (word.endsWith(suffix) && word.size() > suffix.size() + 1) stem = word.chopped(suffix.size());
    if (stem.isEmpty() && bareGenitive.contains(judge.language) && word.size() > 3 && word.endsWith(u's') &&
        !(judge.lexicons.size() > 1 ? judge.ownFacts(judge.lower(word)) : judge.facts(judge.lower(word)))
             .known) {
        const QStringView next = nextWord(text, at + word.size());
        if (next.size() >= 2 && next[0].isUpper() && judge.lexicons.size() > 1 &&
            judge.ownFacts(next.toString()).ordinary)
            stem = word.chopped(1);
    }
    return !stem.isEmpty() && nameShaped(stem) && !functionWords().contains(stem) &&
           GivenNames::shared().holds(stem, judge.language) && !afterDeterminer(text, at);
}

// A word in capitals as a name is otherwise written ("VOGEL": "Vogel", "KILIÇ": "Kılıç").
QString titled(const QString& word, const QString& language) {
    return word.left(1) + lowerIn(word.mid(1), language);
}

// How the line above the one that starts at `lineStart` (or the one above a blank line under it)
// closes a letter: by ending with a comma ("Best wishes,") or by saying it closes ("Mit
// freundlichen Grüßen", "Z poważaniem", "Veuillez agréer … nos salutations distinguées."); not a
// label of a list ("Buhid", "Leverancier GL").
enum class Closing { none, comma, word };
Closing closingAbove(const QString& text, qsizetype lineStart, const QString& language) {
    QString line;
    qsizetype end = lineStart - 1;
    for (int blank = 0; blank < 2 && line.isEmpty() && end > 0; ++blank) {
        const qsizetype start = text.lastIndexOf(u'\n', end - 1) + 1;
        line = text.mid(start, end - start).trimmed();
        end = start - 1;
    }
    if (line.isEmpty() || line.size() > 200 || QStringView(u":;?!").contains(line.back()))
        return Closing::none;
    if (line.back() == u',' && line.size() <= 60 && line.count(u' ') <= 4) return Closing::comma;
    bool closes = false;
    forEachLetterWord(line, [&](QStringView word) {
        closes = closings().contains(lowerIn(word.toString(), language));
        return !closes;
    });
    return closes ? Closing::word : Closing::none;
}

// People as lists, forms and signatures write them: a surname in capitals and the given name
// after a comma ("VOGEL, Anna"), a given name and a surname in capitals ("Peter SCHMIDT", "ANNA
// VOGEL"), an initial and a surname ("A. VOGEL", "A. Vogel"). An entry is a person's where the
// lists say so of its words: a given name people bear or the language's dictionary has as a name
// ("Barış"), beside a surname people bear, one the dictionary has as a name, or a word the lists
// lack; a place or a word of the language is a surname there too where people bear it ("MARTIN,
// Claire", "BROOK, Jack"). One whose words the lists say less of ("RICCI, Speranza": a surname,
// and a given name that is a word) is a person's in a column of such entries, on a line next to
// one that surely is, or where it signs a letter. No function word of the text's languages, title,
// month or language's name is a part of one.
void addListedNames(const WindowStarts& window, QList<Found>& people, const NameMemos& memos,
                    const std::function<bool(const QString&)>& isPlace) {
    const QString& text = window.text;
    const WordJudge& judge = memos.judge;
    const GivenNames& givenNames = GivenNames::shared();
    const GivenNames& surnames = GivenNames::surnames();
    const auto ruledOut = [&](const QString& word) {
        return functionWordOf(word, memos) || functionWords().contains(word) ||
               calendarWords().contains(word) || nameCues().contains(word) || languageNames().contains(word);
    };
    // A name of the language's dictionary: English's where the text is in English alone, where it
    // names places and products as much as people, only beside the surer part.
    const auto properNoun = [&](const QString& word) {
        return judge.lexicons.size() > 1 ? judge.ownFacts(word).properNoun : judge.facts(word).properNoun;
    };
    const auto listedGiven = [&](const QString& word) {
        return !ruledOut(word) && (givenNames.holds(word, judge.language) ||
                                   (properNoun(word) && judge.lexicons.size() > 1 && !isPlace(word)));
    };
    const auto listedSurname = [&](const QString& word) {
        return !ruledOut(word) && (surnames.holds(word, judge.language) ||
                                   givenNames.holds(word, judge.language) || properNoun(word));
    };
    // No word of the languages: a name the lists lack ("Cormac").
    const auto plain = [&](const QString& word) {
        return !ruledOut(word) && !isPlace(word) && !judge.facts(word).known;
    };
    // What stands around a pair written with a title-case surname: nothing but the list's own
    // marks (a line of a list, a cell), so that "Berlin, Anna" in a sentence is no entry.
    const auto listEntry = [&](qsizetype start, qsizetype end) {
        qsizetype before = start;
        while (before > 0 && (text[before - 1] == u' ' || text[before - 1] == u'\t')) --before;
        qsizetype after = end;
        while (after < text.size() && (text[after] == u' ' || text[after] == u'\t')) ++after;
        const auto mark = [](QChar c) {
            return c == u'\n' || c == u'\r' || QStringView(u";|\t,").contains(c);
        };
        return (before == 0 || mark(text[before - 1]) || text[before - 1] == u':') &&
               (after == text.size() || mark(text[after]));
    };
    const auto lineStartOf = [&](qsizetype at) {
        return text.lastIndexOf(u'\n', at - 1 < 0 ? 0 : at - 1) + 1;
    };
    // An entry alone on its line under a letter's closing signs it.
    const auto signs = [&](qsizetype start, qsizetype end) {
        const qsizetype from = lineStartOf(start);
        qsizetype after = end;
        while (after < text.size() && (text[after] == u' ' || text[after] == u'\t')) ++after;
        return from > 0 && QStringView(text).mid(from, start - from).trimmed().isEmpty() &&
               (after == text.size() || text[after] == u'\n' || text[after] == u'\r') &&
               closingAbove(text, from, judge.language) != Closing::none;
    };
    struct Entry {
        NamePattern shape;
        qsizetype line;  // where its line starts
        bool sure, taken;
        QList<Found> parts;
    };
    std::vector<Entry> entries;
    const auto add = [&](NamePattern shape, const QRegularExpressionMatch& m, bool sure, bool maybe,
                         QList<Found> parts) {
        // Not a compound's first part ("Unicode CLDR-meervoudsregels").
        if ((!sure && !maybe) || (m.capturedEnd() < text.size() && text[m.capturedEnd()] == u'-')) return;
        const bool taken = sure || signs(m.capturedStart(), m.capturedEnd());
        entries.push_back({shape, lineStartOf(m.capturedStart()), sure, taken, std::move(parts)});
    };
    for (const auto& m : matchesIn(NamePattern::commaForm, window)) {
        const QString last = m.captured(1), first = m.captured(2);
        const bool capitals = last.size() >= 2 && !last[1].isLower();
        const QString surname = titled(last, judge.language);
        if (ruledOut(first) || ruledOut(surname)) continue;
        const bool entry = listEntry(m.capturedStart(), m.capturedEnd());
        const bool givenSure = listedGiven(first), surnameSure = listedSurname(surname);
        bool sure, maybe;
        if (capitals) {
            sure = (givenSure && (surnameSure || plain(surname))) || (surnameSure && plain(first));
            maybe = entry && (givenSure || surnameSure || plain(first) || plain(surname));
        } else {
            // (A title-case surname before a comma is a word of a sentence as often: "Berlin, Anna";
            // or a letter's closing or greeting: "Best, Grace", "Hallo, Anna".)
            const QString lower = judge.lower(last);
            if (closings().contains(lower) || salutations().contains(lower)) continue;
            sure = entry && givenSure && surnames.holds(last, judge.language);
            maybe = entry && surnames.holds(last, judge.language) && (givenSure || plain(first));
        }
        add(NamePattern::commaForm, m, sure, maybe,
            {{m.capturedStart(1), {SensitiveKind::name, last}},
             {m.capturedStart(2), {SensitiveKind::name, first}}});
    }
    for (const auto& m : matchesIn(NamePattern::capitalsAfter, window)) {
        // (Two capitals are an abbreviation's more often than a surname's: "Ruta CA".)
        if (m.captured(2).size() < 3) continue;
        const QString first = titled(m.captured(1), judge.language);
        const QString surname = titled(m.captured(2), judge.language);
        if (ruledOut(first) || ruledOut(surname)) continue;
        const bool surnameSure = listedSurname(surname);
        const bool sure =
            listedGiven(first) && (surnameSure || (givenNames.holds(first, judge.language) &&
                                                   !judge.facts(first).ordinary && plain(surname)));
        const bool maybe = listEntry(m.capturedStart(), m.capturedEnd()) &&
                           (listedGiven(first) || plain(first) || surnameSure);
        add(NamePattern::capitalsAfter, m, sure, maybe,
            {{m.capturedStart(), {SensitiveKind::name, m.captured()}}});
    }
    for (const auto& m : matchesIn(NamePattern::initial, window)) {
        const QString last = m.captured(2);
        const QString surname = titled(last, judge.language);
        // Not the second letter of an abbreviation ("z. B. CET", "z.B. Son").
        qsizetype before = m.capturedStart();
        if (before > 0 && text[before - 1].isSpace()) --before;
        if (ruledOut(surname) || (before >= 2 && text[before - 1] == u'.' && text[before - 2].isLower() &&
                                  (before == 2 || !text[before - 3].isLetter())))
            continue;
        // (A place after an initial is more often a region's: "N. Ireland"; not in capitals, as lists
        // write surnames: "U. AYDIN".)
        const bool capitals = last.size() >= 2 && !last[1].isLower();
        // (A word in capitals the lists lack is an abbreviation's as often, where it is short: "CET".)
        const bool sure =
            surnames.holds(surname, judge.language) ||
            ((capitals || !isPlace(surname)) &&
             (listedSurname(surname) || (!judge.facts(surname).known && (!capitals || last.size() >= 4))));
        const bool maybe = listEntry(m.capturedStart(), m.capturedEnd()) && (capitals || !isPlace(surname));
        add(NamePattern::initial, m, sure, maybe, {{m.capturedStart(), {SensitiveKind::name, m.captured()}}});
    }
    // A column: an entry on the line right after or before one taken, in the same shape, is taken
    // too, line by line.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.line < b.line; });
    const auto nextLine = [&](qsizetype line) {
        const qsizetype end = text.indexOf(u'\n', line);
        return end < 0 ? text.size() : end + 1;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t k = pass == 0 ? i : entries.size() - 1 - i;
            if (entries[k].taken) continue;
            for (const size_t j : {k - 1, k + 1}) {
                if (j >= entries.size() || !entries[j].taken || entries[j].shape != entries[k].shape)
                    continue;
                const auto [upper, lower] = std::minmax(entries[j].line, entries[k].line);
                if (nextLine(upper) == lower) entries[k].taken = true;
            }
        }
    }
    for (const Entry& entry : entries)
        if (entry.taken) people.append(entry.parts);
}

// The finite verbs of German that say a person did something, in the third person singular: a
// word between "die" and one of them is a woman's name where the word is a masculine or neuter
// noun, whose article "die" is not ("Die Vogel hat gestern angerufen").
const QSet<QString>& germanSingularVerbs() {
    static const QSet<QString> verbs{
        "hat",     "hatte",   "ist",      "war",    "wird",     "wurde",    "kommt",      "kam",
        "ruft",    "rief",    "sagt",     "sagte",  "schreibt", "schrieb",  "meint",      "meinte",
        "will",    "möchte",  "kann",     "soll",   "muss",     "bittet",   "bat",        "fragt",
        "fragte",  "lässt",   "ließ",     "wohnt",  "arbeitet", "erklärte", "antwortete", "meldet",
        "meldete", "schickt", "schickte", "bringt", "brachte",  "geht",     "ging",       "unterschrieb"};
    return verbs;
}

// The names in `text`, a window whose own stretch runs from `ownFrom` to `ownEnd`.
void addNames(const QString& text, qsizetype ownFrom, qsizetype ownEnd, Items& out, NameMemos& memos) {
    const WordJudge& judge = memos.judge;
    const GivenNames& surnames = GivenNames::surnames();
    const std::vector<const Gazetteer*>& places = memos.places;
    const auto isCountry = [&](const QString& candidate) {
        return std::any_of(places.begin(), places.end(),
                           [&](const Gazetteer* g) { return g->countries.contains(candidate); });
    };
    const auto isPlace = [&](const QString& candidate) {
        return isCountry(candidate) || std::any_of(places.begin(), places.end(), [&](const Gazetteer* g) {
                   return g->places.contains(candidate);
               });
    };
    QList<Found> people;
    // Where the people found in runs of capitalised words start whom nothing but the shape and
    // the lists' word for one part says are people: no title, greeting, signature, act, nor a given
    // name beside a surname of the lists or a word no list has. The parts of such a name that are
    // words of the language stand for the person there only, not wherever else the word stands.
    QSet<qsizetype> weaklyFound;
    const WindowStarts window(text);
    addListedNames(window, people, memos, isPlace);
    for (const auto& m : matchesIn(NamePattern::cued, window)) {
        QString name = m.captured(1);
        // A title shortened to a word of the language is a title only with its dot ("Arch.
        // Rossi", not "GNU Arch Repository"; "Me. Dupont", not "Tell Me More"); one written in
        // lower case without it, only before a name written as names are ("dr Mazur", not Dutch
        // "mag AANTAL").
        if (const QString title = text.mid(m.capturedStart(), m.capturedStart(1) - m.capturedStart())
                                      .trimmed()
                                      .section(u' ', -1);
            !title.endsWith(u'.') &&
            (title[0].isLower()
                 ? !nameShaped(name.section(u' ', 0, 0))
                 : title.size() <= 4 && academicTitles().contains(title) && judge.facts(title).ordinary))
            continue;
        // The name is its first few words, not the capitalised run after the title.
        QStringList words = name.split(u' ');
        for (qsizetype k = 0, counted = 0; k < words.size(); ++k)
            if (!nameParticles().contains(words[k]) && ++counted > kLongestName) {
                name = words.mid(0, k).join(u' ');
                break;
            }
        // A particle does not end a name.
        while (nameParticles().contains(name.section(u' ', -1)) && name.contains(u' '))
            name = name.section(u' ', 0, -2);
        // A title is no name itself, where one more stands before the name than the pattern took.
        if (nameCues().contains(name.section(u' ', 0, 0)) || name.size() < 2) continue;
        // A surname led by a particle ("Mevrouw de Wit", "Herr von Berg", "Mme de la Tour") is
        // the person's whole, unless it is a place ("Señora de Madrid") or, in a language that
        // writes its nouns with a capital, an article and a noun ("Herr der Ringe", "Frau des
        // Hauses").
        if (nameParticles().contains(name.section(u' ', 0, 0))) {
            const QStringList words = name.split(u' ');
            static const QSet<QString> articles{"der", "den", "des", "das"};
            const bool articleAndNoun = judge.nounsCapitalised && words.size() == 2 &&
                                        articles.contains(words.front()) &&
                                        judge.facts(words.back()).ordinary;
            if (articleAndNoun || isPlace(words.back())) continue;
        }
        people.append({m.capturedStart(1), {SensitiveKind::name, name}});
    }
    for (const auto& m : matchesIn(NamePattern::cuedAfter, window))
        if (!functionWords().contains(m.captured(1).section(u' ', 0, 0)))
            people.append({m.capturedStart(1), {SensitiveKind::name, m.captured(1)}});
    for (const auto& m : matchesIn(NamePattern::organisation, window)) {
        // "The Acme Widgets Inc.": the article is no part of the name.
        QString name = m.captured();
        qsizetype at = m.capturedStart();
        while (functionWords().contains(name.section(u' ', 0, 0)) && name.contains(u' ')) {
            const qsizetype space = name.indexOf(u' ');
            name.remove(0, space + 1);
            at += space + 1;
        }
        if (name.size() >= 2) out.append({at, {SensitiveKind::name, name}});
    }
    // Two words side by side that may be a given name and a surname, kept for the surnames found
    // anywhere in the text.
    QList<std::pair<QString, QString>> pairs;
    const QSet<QString>& ownDeterminers = determinersOf(judge.language);
    QList<std::pair<QString, QString>> thingPhrases;  // a word, and it with its article
    QStringList numbered;
    // Whether the line of the last run asked about is a label: a paragraph written as one line
    // holds hundreds of runs, and its words are read once, not once for each.
    struct {
        qsizetype from = -1, to = -1;
        bool is = false;
    } label;
    for (const auto& m : matchesIn(NamePattern::run, window)) {
        // Words joined to signs as code and commands write them: an option or a compound's
        // second part ("-Aru", "groeps-ID's"), one of a path or of alternatives ("Niet/Inst"), a
        // key ("Max="), a name with a number run on ("Blake2", "SOCKSv5"), a literal between
        // backticks ("``True``"): a thing's.
        if (const qsizetype before = m.capturedStart() - 1;
            before >= 0 && QStringView(u"-/\\$%@#_`").contains(text[before]))
            continue;
        if (const qsizetype after = m.capturedEnd();
            after < text.size() && (text[after].isDigit() || QStringView(u"/\\=_(`").contains(text[after])))
            continue;
        // A word alone at a line's start is judged by itself, the word after it and whether a dot
        // joins it to what follows: all that the judging below looks at there, before it finds the
        // word no one's.
        QString leading;
        if ((m.capturedStart() == 0 || text[m.capturedStart() - 1] == u'\n') &&
            !m.capturedView().contains(u' ')) {
            const qsizetype end = m.capturedEnd();
            leading = m.captured() + u'\n' + nextWord(text, end) + u'\n' +
                      QChar(inDottedName(text, m.capturedStart(), end) ? u'.' : u' ');
            const std::shared_lock lock(memos.leadingMutex);
            if (memos.noOnesLeading.contains(leading)) continue;
        }
        QStringList parts = m.captured().split(u' ');
        // A date's month and day, whole, or shortened before the day's number ("Thu Dec 11", "Sep
        // 17"; "Jan Lis" is a man, and a month alone may be a name elsewhere: Afrikaans "Julie").
        if (std::all_of(parts.begin(), parts.end(),
                        [](const QString& part) {
                            return calendarWords().contains(part) || calendarAbbreviations().contains(part);
                        }) &&
            ((parts.size() > 1 &&
              std::all_of(parts.begin(), parts.end(),
                          [](const QString& part) { return calendarWords().contains(part); })) ||
             [&] {
                 const qsizetype after = m.capturedEnd();
                 return after + 1 < text.size() && text[after] == u' ' && isAsciiDigit(text[after + 1]);
             }()))
            continue;
        // What the word lists know of each word, which the judging below asks of most words again
        // and again: asked of the lists once.
        QVarLengthArray<std::optional<WordFacts>, 8> partFacts(parts.size());
        const auto factsOf = [&](qsizetype k) -> const WordFacts& {
            std::optional<WordFacts>& facts = partFacts[k];
            if (!facts) facts = judge.facts(parts[k]);
            return *facts;
        };
        const bool sentenceStart = startsSentence(text, m.capturedStart());
        // A line that holds nothing but these words (a letter's signature, "María Teresa Gómez").
        const bool aloneOnLine = [&] {
            if (m.capturedStart() > 0 && text[m.capturedStart() - 1] != u'\n') return false;
            qsizetype end = m.capturedEnd();
            while (end < text.size() && (text[end] == u' ' || text[end] == u'\t')) ++end;
            return end == text.size() || text[end] == u'\n' || text[end] == u'\r';
        }();
        if (const qsizetype after = m.capturedEnd();
            after + 2 < text.size() && text[after] == u' ' &&
            (isAsciiDigit(text[after + 1]) || (text[after + 1] == u'v' && isAsciiDigit(text[after + 2]))))
            numbered.append(parts.back());
        // Where each part starts in the text.
        QList<qsizetype> starts;
        for (qsizetype at = m.capturedStart(); const QString& part : parts) {
            starts.append(at);
            at += part.size() + 1;
        }
        // Turkish writes an apostrophe between a proper noun and its endings ("Ayşe'nin", "Barış
        // Demir'e", "İstanbul'da"): the word is the name before it, and the apostrophe says that it
        // is a name.
        QVarLengthArray<bool, 8> properByEnding(parts.size(), false);
        if (judge.language == u"tr" || judge.language == u"az")
            for (qsizetype k = 0; k < parts.size(); ++k) {
                qsizetype cut = parts[k].indexOf(u'\'');
                if (cut < 0) cut = parts[k].indexOf(QChar(0x2019));
                if (cut < 2 || cut + 1 >= parts[k].size() ||
                    !std::all_of(parts[k].begin() + cut + 1, parts[k].end(),
                                 [](QChar c) { return c.isLower(); }))
                    continue;
                parts[k].truncate(cut);
                properByEnding[k] = true;
            }
        // Words of another language's text that stands among this one's, capitalised as that
        // language writes its nouns ("das schöne Essen" in an English letter): after that
        // language's article or a word of it in letters the text's own languages do not write.
        // (Told only where a word of the run would otherwise be a name.)
        std::optional<bool> foreignRun;
        const auto foreign = [&] {
            if (!foreignRun) {
                foreignRun = !sentenceStart && [&] {
                    const QString before = wordBefore(text, m.capturedStart(), judge.language);
                    if (before.size() < 2 || nameParticles().contains(before) || judge.facts(before).known)
                        return false;
                    return determiners().contains(before) || !judge.writtenInOwnLetters(before) ||
                           std::any_of(before.begin(), before.end(),
                                       [](QChar c) { return c.unicode() > 0x7F; });
                }();
            }
            return *foreignRun;
        };
        // A surname people bear after a German "die" that is not its article, and before a verb
        // that says what one person did ("Die Vogel hat gestern angerufen": "Vogels" is a word,
        // so "Vogel" is no feminine noun, and the verb is no plural's): a woman named so.
        const auto womanByArticle = [&](qsizetype k) {
            if (judge.language != u"de" || k + 1 != parts.size()) return false;
            static const QSet<QString> die{QStringLiteral("die")};
            const qsizetype article = determinerAt(text, starts[k], die);
            return article >= 0 && surnames.holds(parts[k], judge.language) &&
                   (judge.lexicons.size() > 1 ? judge.ownFacts(parts[k] + u's')
                                              : judge.facts(parts[k] + u's'))
                       .known &&
                   germanSingularVerbs().contains(nextWord(text, starts[k] + parts[k].size()).toString());
        };
        // A word of the language after one of its articles is a thing there ("Der Koch der
        // Kantine"), even where someone in the text bears it as a name; not a surname after its
        // particles ("van der Berg"), nor a place ("no Porto").
        for (qsizetype k = 0; k < parts.size(); ++k) {
            const qsizetype article = determinerAt(text, starts[k], ownDeterminers);
            if (article < 0 || womanByArticle(k) || !nameShaped(parts[k]) ||
                nameParticles().contains(parts[k]) ||
                nameParticles().contains(wordBefore(text, article, QString())) || !factsOf(k).ordinary ||
                isPlace(parts[k]))
                continue;
            thingPhrases.append({parts[k], text.mid(article, starts[k] + parts[k].size() - article)});
        }
        QList<Evidence> evidence;
        // Which parts some people bear as a given name, and which are a person by what stands
        // around them (a possessive, a surname after an article that is not its own).
        QList<bool> given, personThere;
        for (qsizetype k = 0; k < parts.size(); ++k) {
            const qsizetype end = starts[k] + parts[k].size();
            const bool code = inDottedName(text, starts[k], end);
            // A greeting is no part of the name it greets ("Beste Roos", "Cher Olivier").
            const QString lower = judge.lower(parts[k]);
            const bool greeting = salutations().contains(lower);
            const bool function = memos.functionWords.contains(lower);
            const bool possessive =
                !function && !code && possessiveOfGivenName(text, starts[k], parts[k], judge);
            // The given name itself is that person wherever it stands again.
            if (possessive)
                people.append({starts[k],
                               {SensitiveKind::name, parts[k].endsWith(u's') && !parts[k].contains(u'\'') &&
                                                             !parts[k].contains(QChar(0x2019))
                                                         ? parts[k].chopped(1)
                                                         : parts[k].chopped(2)}});
            personThere.append(possessive || womanByArticle(k));
            Evidence shown =
                personThere.back() ? Evidence::strong
                : nameParticles().contains(parts[k]) || code || greeting || function ||
                        std::any_of(places.begin(), places.end(),
                                    [&](const Gazetteer* g) { return g->demonym(parts[k]); })
                    ? Evidence::none
                    : nameEvidence(parts[k], sentenceStart && k == 0, judge, nextWord(text, end));
            if (!personThere.back() && shown != Evidence::none && foreign()) shown = Evidence::none;
            // A name with an ending that the lists have as a person's, not a place's ("Ayşe'nin").
            if (properByEnding[k] && shown != Evidence::none && !isPlace(parts[k]) &&
                (GivenNames::shared().holds(parts[k], judge.language) ||
                 surnames.holds(parts[k], judge.language) ||
                 (judge.lexicons.size() > 1 && judge.ownFacts(parts[k]).properNoun)))
                shown = Evidence::strong;
            evidence.append(shown);
            given.append(!code && !greeting && !function && nameShaped(parts[k]) &&
                         (!functionWords().contains(parts[k]) || wordlikeGivenNames().contains(parts[k])) &&
                         !nameCues().contains(parts[k]) && !nameParticles().contains(parts[k]) &&
                         givenName(parts[k], judge.language));
        }
        // A word alone that is neither a name nor a given name is no one's (a sentence's first
        // word, "Order" at the start of every line of a log).
        if (parts.size() == 1 && evidence[0] == Evidence::none && !given[0]) {
            if (!leading.isEmpty()) {
                const std::unique_lock lock(memos.leadingMutex);
                if (memos.noOnesLeading.size() < kMostPairs) memos.noOnesLeading.insert(leading);
            }
            continue;
        }
        // A given name where a person stands is a name, even where the language has it as a word
        // too ("Dear Grace", "Maria and I", "John said"), unless an article makes it a thing ("the
        // Grace period"): after a greeting, and first or last before "and I" or a verb of speech
        // or of an act.
        // The part a greeting names: the first, after a greeting before the run ("dear Grace"), or
        // the second, after a greeting written with its capital that leads the run ("Hi Anna",
        // "Hallo Anna", "Cara Speranza"); -1 where none is greeted.
        const qsizetype greetedPart =
            salutations().contains(wordBefore(text, m.capturedStart(), judge.language)) ? 0
            : parts.size() > 1 && salutations().contains(judge.lower(parts[0]))         ? 1
                                                                                        : -1;
        const bool greeted = greetedPart >= 0;
        const bool acts = personFollows(text, m.capturedEnd(), judge.language);
        // The same said by a verb of the lists or "and I", not guessed from a word's ending
        // ("Show packed archive index").
        const bool actsSurely = acts && personFollows(text, m.capturedEnd(), judge.language, false);
        const bool englishOrUntold = judge.language.isEmpty() || judge.language == u"en";
        const bool capitalsSayLittle = englishOrUntold || judge.nounsCapitalised;
        // A line of capitalised words and nothing else (a label, a heading, a menu's entry, a name
        // alone): its capitals are owed to the layout and say nothing. Not a greeting's line
        // ("Querida Graça,").
        const bool lineIsLabel = !greeted && [&] {
            const qsizetype from = text.lastIndexOf(u'\n', std::max<qsizetype>(0, m.capturedStart() - 1)) + 1;
            qsizetype to = text.indexOf(u'\n', m.capturedEnd());
            if (to < 0) to = text.size();
            if (from != label.from || to != label.to) {
                label = {from, to, true};
                forEachLetterWord(QStringView(text).mid(from, to - from), [&](QStringView word) {
                    if (word.size() >= 4 && word[0].isLower() && !nameParticles().contains(word.toString()))
                        label.is = false;
                    return label.is;
                });
            }
            return label.is;
        }();
        // A word written with a capital where the language writes it in lower case: not first in
        // a sentence, nor in a language that capitalises its nouns or headings, nor in a label.
        const auto capitalSays = [&](qsizetype k) {
            return (k > 0 || !sentenceStart) && !capitalsSayLittle && !lineIsLabel;
        };
        // A letter's signature: a line of these words alone, under the letter's closing ("Mit
        // freundlichen Grüßen", "Best wishes,").
        const bool signsUnder = aloneOnLine && m.capturedStart() > 0 && [&] {
            // A given name that is also a word of the language ("Rand", "Grace") signs only under a
            // comma.
            const Closing closing = closingAbove(text, m.capturedStart(), judge.language);
            return closing == Closing::comma ||
                   (closing == Closing::word && (parts.size() > 1 || !factsOf(0).ordinary));
        }();
        // Or on its closing's line, after the comma that ends the closing ("Regards, Jane", "Viele
        // Grüße, Jana", "Saluti, Chiara"), the words ending the line.
        const bool signsAfter = !aloneOnLine && [&] {
            qsizetype end = m.capturedEnd();
            while (end < text.size() && (text[end] == u' ' || text[end] == u'\t')) ++end;
            if (end < text.size() && text[end] != u'\n' && text[end] != u'\r') return false;
            qsizetype comma = m.capturedStart();
            while (comma > 0 && (text[comma - 1] == u' ' || text[comma - 1] == u'\t')) --comma;
            if (comma == 0 || text[comma - 1] != u',') return false;
            const qsizetype from = text.lastIndexOf(u'\n', comma - 1) + 1;
            const QStringView closing = QStringView(text).mid(from, comma - 1 - from).trimmed();
            if (closing.isEmpty() || closing.size() > 40 || closing.count(u' ') > 3) return false;
            bool closes = false;
            forEachLetterWord(closing, [&](QStringView word) {
                closes = closings().contains(lowerIn(word.toString(), judge.language));
                return !closes;
            });
            return closes;
        }();
        const bool signature = signsUnder || signsAfter;
        // What a person does says one stands there where the given name is no word of the language,
        // or is capitalised where the language writes the word in lower case; not first in a
        // sentence, where it may be a verb ("Show packed archive index", "Will do").
        // A word a greeting names or a signature signs with is a person's: a given name, though
        // it is a word too ("Dear Grace", "Hoi Roos"), one the language's dictionary has as a name
        // too ("Merhaba Barış"), or a word the lists do not have ("Hello Cormac", "Cheers,
        // Cormac"); not a word of the language alone ("Gentile Cliente", "Dear Customer",
        // "Regards, Support").
        const auto namedThere = [&](qsizetype k) {
            return nameShaped(parts[k]) && !functionWordOf(parts[k], memos) &&
                   !functionWords().contains(parts[k]) && !nameParticles().contains(parts[k]) &&
                   !nameCues().contains(parts[k]) && !calendarWords().contains(parts[k]) &&
                   !afterDeterminer(text, starts[k]) &&
                   (given[k] || !factsOf(k).ordinary ||
                    (judge.lexicons.size() > 1 && judge.ownFacts(parts[k]).properNoun));
        };
        if (greeted && namedThere(greetedPart)) evidence[greetedPart] = Evidence::strong;
        if (signature && namedThere(0)) evidence[0] = Evidence::strong;
        for (const qsizetype k : {qsizetype(0), parts.size() - 1})
            if (given[k] &&
                ((k == 0 && (greeted || signature)) || k == greetedPart || actsSurely ||
                 (acts && (!(k == 0 && sentenceStart) || !factsOf(k).ordinary))) &&
                !afterDeterminer(text, starts[k]))
                evidence[k] = Evidence::strong;
        // So is a word no list has, capitalised first in a sentence, before what only a person
        // does ("Okonkwo called twice").
        if (actsSurely && parts.size() == 1 && !factsOf(0).known && plainlyCapitalised(parts[0]) &&
            evidence[0] == Evidence::weak && !afterDeterminer(text, starts[0]))
            evidence[0] = Evidence::strong;
        // A word that may name a person alone, as the whole text says (wholeTextItems): one no list
        // has, or a given name that is an ordinary word too ("bill"), capitalised within a running
        // sentence, alone or after the ordinary word that starts it ("Please see Okonkwo", "I met
        // Bill at the docks", "Ask Bill."). Only in a language told, and not in one that
        // capitalises its nouns: a text whose language can't be told may be in any, whose words
        // its lists lack. Counted wherever it stands capitalised, in the window's own stretch: the
        // context is another window's too.
        if (!judge.language.isEmpty() && !judge.nounsCapitalised) {
            const auto mayStandAlone = [&](qsizetype k) {
                if (evidence[k] != Evidence::weak || !plainlyCapitalised(parts[k])) return false;
                const WordFacts& facts = factsOf(k);
                return (given[k] ? facts.properNoun && facts.ordinary
                                 : !facts.known && judge.writtenInOwnLetters(parts[k])) &&
                       !calendarWords().contains(parts[k]) && !functionWordOf(parts[k], memos) &&
                       !nameCues().contains(parts[k]) && !nameParticles().contains(parts[k]);
            };
            const qsizetype last = parts.size() - 1;
            // (A line of short words is a sentence where it ends as one: "Ask Bill.")
            const bool sentenceGoesOn = !lineIsLabel || [&] {
                qsizetype end = text.indexOf(u'\n', m.capturedEnd());
                if (end < 0) end = text.size();
                while (end > m.capturedEnd() && text[end - 1].isSpace()) --end;
                return end > m.capturedEnd() && QStringView(u".!?").contains(text[end - 1]);
            }();
            const bool candidate =
                ((last == 0 && !sentenceStart) ||
                 (last == 1 && sentenceStart && evidence[0] != Evidence::strong && factsOf(0).ordinary)) &&
                sentenceGoesOn && !aloneOnLine && mayStandAlone(last) &&
                !afterDeterminer(text, starts[last]) && !isPlace(parts[last]);
            {
                const std::unique_lock lock(memos.lone->mutex);
                QHash<QString, int>& counts = memos.lone->counts;
                for (qsizetype k = 0; k <= last; ++k)
                    if (starts[k] >= ownFrom && starts[k] < ownEnd && mayStandAlone(k) &&
                        (counts.size() < kMostPairs || counts.contains(parts[k])))
                        ++counts[parts[k]];
            }
            const std::unique_lock lock(memos.namesMutex);
            if (candidate && memos.loneCandidates.size() < kMostPairs)
                memos.loneCandidates.insert(parts[last]);
        }
        // A given name's next capitalised word is its surname ("Friederike Kühn", "Иван Волков",
        // "Marco Ferri" at a sentence's start), unless both are words of a language that writes
        // headings in capitals (English) or every noun with one (German), or of a label, first in
        // a sentence, and nothing says a person stands there ("Grace Period Ends", Turkish "Sol
        // Ek").
        // A word that the text's lists have as a name: one people bear, or one the language's
        // dictionary lists with its capital ("Barış", "Şükrü" in Turkish).
        const auto listedAsName = [&](qsizetype k) {
            return given[k] || surnames.holds(parts[k], judge.language) ||
                   (judge.lexicons.size() > 1 && judge.ownFacts(parts[k]).properNoun);
        };
        // A word of the text's own language, which it writes in lower case (not one of English's
        // that the text borrows, "General Public License").
        const auto ownWord = [&](const QString& word) {
            return judge.lexicons.size() > 1 && judge.ownFacts(word).ordinary;
        };
        // A word capitalised where its language writes it in lower case, right after another
        // capitalised word, where one of the two is a name of the lists: a name's surname, though
        // both are words too ("Speranza Russo", "Barış Demir", "Şükrü Kılıç"). Only the two of
        // them: a longer run of capitals is a title's or an institution's ("Licencia Pública
        // General Reducida").
        const qsizetype runWords = std::count_if(
            parts.begin(), parts.end(), [](const QString& part) { return !nameParticles().contains(part); });
        const auto surnameByCapital = [&](qsizetype k) {
            return runWords == 2 && k > 0 && k < parts.size() && capitalSays(k) &&
                   plainlyCapitalised(parts[k]) && plainlyCapitalised(parts[k - 1]) && ownWord(parts[k]) &&
                   !nameParticles().contains(parts[k]) && !nameParticles().contains(parts[k - 1]) &&
                   !calendarWords().contains(parts[k]) && !functionWords().contains(parts[k]) &&
                   !functionWordOf(parts[k], memos) && !functionWordOf(parts[k - 1], memos) &&
                   !nameCues().contains(parts[k]) && !nameCues().contains(parts[k - 1]) &&
                   (listedAsName(k - 1) || surnames.holds(parts[k], judge.language)) &&
                   !afterDeterminer(text, starts[k - 1]) && !isPlace(parts[k - 1] + u' ' + parts[k]);
        };
        // A given name that is also a word of the language ("Speranza", "Grace", "Will") takes the
        // capitalised word after it for its surname only with evidence: a surname people bear, or
        // within a sentence a word the language does not have ("Grace Whitaker", "Speranza Russo";
        // not "Will Do", "Set Readline", nor in German, where every noun has a capital, "Anna
        // Fragen"); not where ordinary words lead it in the run, as in a title ("Licencia Pública
        // General Affero").
        const auto ledByWords = [&](qsizetype k) {
            for (qsizetype j = 0; j < k; ++j)
                if (evidence[j] == Evidence::none && !given[j] && factsOf(j).ordinary &&
                    !nameParticles().contains(parts[j]) && !nameCues().contains(parts[j]) &&
                    !salutations().contains(lowerIn(parts[j], judge.language)))
                    return true;
            return false;
        };
        const auto surnameOfWordlike = [&](qsizetype k) {
            return acts || greeted || signature || !factsOf(k - 1).ordinary ||
                   surnames.holds(parts[k], judge.language) ||
                   (!factsOf(k).ordinary && !(k - 1 == 0 && sentenceStart) && !lineIsLabel &&
                    !ledByWords(k - 1));
        };
        const auto surnameOfGiven = [&](qsizetype k) {
            return k > 0 && k < parts.size() && given[k - 1] && nameShaped(parts[k]) &&
                   !compoundOfWords(parts[k], judge) && surnameShaped(parts[k], judge) &&
                   !calendarWords().contains(parts[k]) && !functionWords().contains(parts[k]) &&
                   !functionWordOf(parts[k], memos) && !nameCues().contains(parts[k]) &&
                   !nameParticles().contains(parts[k]) &&
                   !salutations().contains(lowerIn(parts[k], judge.language)) &&
                   !(k - 1 == 0 && sentenceStart && !acts && !greeted && !signature &&
                     (capitalsSayLittle || lineIsLabel) && factsOf(k - 1).ordinary && factsOf(k).ordinary &&
                     (lineIsLabel || !surnames.holds(parts[k], judge.language))) &&
                   surnameOfWordlike(k);
        };
        // A word that may be a part of a name of words the text's languages do not have: one no
        // list has as a word, or a name of the lists capitalised where the language writes the
        // word in lower case ("Li" of "Li Wei" in Portuguese).
        const auto nameWord = [&](qsizetype k) {
            return nameShaped(parts[k]) && surnameShaped(parts[k], judge) &&
                   !nameParticles().contains(parts[k]) &&
                   ((evidence[k] != Evidence::none && !factsOf(k).ordinary) ||
                    ((given[k] || surnames.holds(parts[k], judge.language)) && capitalSays(k) &&
                     plainlyCapitalised(parts[k])));
        };
        // A word with the evidence of a name, or one that is no word of the text's languages.
        const auto namelike = [&](qsizetype k) {
            return evidence[k] != Evidence::none ||
                   (nameShaped(parts[k]) && !factsOf(k).ordinary &&
                    !salutations().contains(lowerIn(parts[k], judge.language)) &&
                    !functionWords().contains(parts[k]) && !calendarWords().contains(parts[k]) &&
                    !nameCues().contains(parts[k]));
        };
        // A name is a stretch of the run's words that may be names, one of them surely: "Anna Berg"
        // at a sentence's start, where "Anna" alone might only be capitalised for being first. A
        // particle between two of its words, and a given name that is a word too right before one
        // of them, belong to it; so does the word after a given name ("Giulia Rossi", "Inês
        // Marques") wherever the text's own languages have no word for it, and in a language that
        // writes its nouns with a capital, whatever they have it for ("Anna Schneider").
        // Whether the particle at `k` joins the name it stands in to the surname after it ("de la
        // Tour", "van den Berg"). Not after a place, where it is a preposition ("Budapest von Zsófia
        // Kovács"); nor an article of German or Dutch that no other particle leads ("Branch den
        // Branch", "Branch des Repositorys": "van den Berg" and "von der Heide" are names); nor, in a
        // language that writes its nouns with a capital, after any word but a given name or a
        // particle ("Repositorys von Merkurial").
        const auto particleLeads = [&](qsizetype k) {
            if (k == 0 || (!given[k - 1] && isPlace(parts[k - 1]))) return false;
            static const QSet<QString> articles{"der", "den", "des", "das", "dem"};
            const bool afterParticle = nameParticles().contains(parts[k - 1]);
            if (articles.contains(parts[k]) && !afterParticle) return false;
            if (judge.nounsCapitalised && !given[k - 1] && !afterParticle) return false;
            qsizetype next = k + 1;
            while (next < parts.size() && nameParticles().contains(parts[next])) ++next;
            // The surname after a particle is a name's where the lists have no word for it, hold it
            // as a surname with its particles or alone ("de Vries", "von Berg"), or a particle is
            // written with a capital ("de La Tour"); not after a preposition and an article ("von
            // der Partnerstadt").
            if (next >= parts.size() || !nameShaped(parts[next]) || !surnameShaped(parts[next], judge))
                return false;
            qsizetype lead = k;
            while (lead > 0 && nameParticles().contains(parts[lead - 1])) --lead;
            bool capital = false;
            for (qsizetype p = lead; p < next; ++p) capital = capital || parts[p][0].isUpper();
            return evidence[next] != Evidence::none || capital || !judge.nounsCapitalised ||
                   !factsOf(next).ordinary ||
                   surnames.holds(parts.mid(lead, next - lead + 1).join(u' '), judge.language) ||
                   (given[lead - 1] && (surnames.holds(parts[next], judge.language) ||
                                        GivenNames::shared().holds(parts[next], judge.language)));
        };
        const auto joins = [&](qsizetype k, qsizetype first) {
            // A greeting is no part of the name it greets ("Beste Bram", "Hi Anna").
            if (k < greetedPart) return false;
            // Turkish writes its ending after a whole name ("Barış Demir'in"): a word before the
            // one that takes it is the name's only where it is a name itself ("Yazıcı Şükrü'nün
            // masasında" is the printer on Şükrü's desk).
            if (k == first && k + 1 < parts.size() && properByEnding[k + 1] && !given[k] &&
                !(judge.lexicons.size() > 1 && judge.ownFacts(parts[k]).properNoun))
                return false;
            // A word of the text's language that may be capitalised only for starting the
            // sentence ("Beste Annelies") starts no name; it joins the name after it only where
            // that is a surname found elsewhere in the text (below).
            if (evidence[k] == Evidence::weak && k == 0 && sentenceStart && !aloneOnLine &&
                factsOf(k).ordinary && !wordlikeGivenNames().contains(parts[k]) && !surnameOfGiven(1) &&
                !surnameByCapital(1))
                return false;
            if (evidence[k] != Evidence::none) return true;
            // A given name that is a word of the language too ("Serena", serene) starts a name
            // where the word after it is taken for its surname ("Serena Galli").
            if (k == first && given[k] && !afterDeterminer(text, starts[k]) && surnameOfGiven(k + 1))
                return true;
            if (k == first && surnameByCapital(k + 1)) return true;
            // So does one before the particles that lead its surname ("Bram de Vries", "Anna von
            // Berg").
            if (k == first && given[k] && !afterDeterminer(text, starts[k]) && k + 1 < parts.size() &&
                nameParticles().contains(parts[k + 1]) && particleLeads(k + 1) &&
                !(judge.nounsCapitalised && factsOf(k).ordinary))
                return true;
            const bool nextIsName = k + 1 < parts.size() && evidence[k + 1] != Evidence::none;
            if (nameParticles().contains(parts[k])) return k > first && particleLeads(k);
            // (A word is looked at only when the one before it joined.)
            if (k > first && nameParticles().contains(parts[k - 1]) && nameShaped(parts[k])) return true;
            if (k > first && (evidence[k - 1] != Evidence::none || k - 1 == first) && surnameOfGiven(k))
                return true;
            if (k > first && surnameByCapital(k)) return true;
            if (nameWord(k) && ((k > first && nameWord(k - 1)) || (k + 1 < parts.size() && nameWord(k + 1))))
                return true;
            if (wordlikeGivenNames().contains(parts[k]) && nextIsName) return true;
            if (k > first && nameShaped(parts[k]) && !calendarWords().contains(parts[k]) &&
                !functionWords().contains(parts[k]) && !nameCues().contains(parts[k]) &&
                memos.surnameAfterGivenName && !(judge.nounsCapitalised && factsOf(k).ordinary)) {
                // After a given name, or after a word that joined a name as its middle part
                // ("Maria Grazia Fontana"), in a language told other than English.
                if (evidence[k - 1] != Evidence::strong) return k - 1 > first;
                const WordFacts before =
                    judge.lexicons.size() > 1 ? judge.ownFacts(parts[k - 1]) : factsOf(k - 1);
                return before.properNoun && !before.ordinary;
            }
            return false;
        };
        // A full name of the lists, though both its words are words too ("Jane Doe", "Barış Demir",
        // "Cormac Hill"): a given name people bear, one the dictionary of a told language has as a
        // name or a word no list has, then a surname people bear or the dictionary has as a name,
        // one of the two from the lists of names. The two end the run, and only the word a sentence
        // starts with or a greeting stands before them in it ("Sözleşmeyi Barış Demir imzaladı"); not
        // on a line of capitalised words and nothing else, unless it signs or greets ("Sol Ek",
        // "Job Details").
        const auto properInOwn = [&](qsizetype k) {
            return judge.lexicons.size() > 1 ? judge.ownFacts(parts[k]).properNoun : factsOf(k).properNoun;
        };
        const auto mayBeNamePart = [&](qsizetype k) {
            const QString lower = judge.lower(parts[k]);
            return plainlyCapitalised(parts[k]) && !memos.functionWords.contains(lower) &&
                   !functionWords().contains(parts[k]) && !nameCues().contains(parts[k]) &&
                   !calendarWords().contains(parts[k]) && !salutations().contains(lower) &&
                   !nameParticles().contains(parts[k]) && !languageNames().contains(parts[k]);
        };
        const qsizetype fullNameAt = [&]() -> qsizetype {
            const qsizetype last = parts.size() - 1, k = last - 1;
            if (k < 0 || k > 1 || !mayBeNamePart(k) || !mayBeNamePart(last)) return -1;
            if (k == 1 && greetedPart != 1 && !(sentenceStart && !given[0] && factsOf(0).ordinary)) return -1;
            // (In English, a word first in a sentence that is a word too, before a given name, is a
            // verb before the person it names: "Ask Ivy", "Tell Anna".)
            if (k == 0 && sentenceStart && englishOrUntold && factsOf(0).ordinary &&
                givenName(parts[last], judge.language))
                return -1;
            const bool first = given[k] ||
                               (judge.lexicons.size() > 1 && judge.ownFacts(parts[k]).properNoun) ||
                               (!factsOf(k).known && judge.writtenInOwnLetters(parts[k]));
            const bool second = surnames.holds(parts[last], judge.language) || properInOwn(last);
            const bool listed = given[k] || surnames.holds(parts[last], judge.language);
            // (Two words of English in a text in another language are a label it borrows: "Page
            // Down", "Job Details".)
            const auto english = [&](qsizetype at) {
                return judge.english && judge.english->facts(parts[at]).ordinary;
            };
            const bool borrowed = judge.lexicons.size() > 1 && english(k) && english(last);
            return first && second && listed && !borrowed && (!lineIsLabel || greeted || signature) &&
                           !afterDeterminer(text, starts[k]) && !isPlace(parts[k] + u' ' + parts[last])
                       ? k
                       : -1;
        }();
        // Words of the language, each of them, and no given name among them, written with
        // capitals: an institution's name ("Naciones Unidas", "Estado de Derecho", "Narodów
        // Zjednoczonych"), no person's, nor a part of one.
        qsizetype words = 0;
        bool institution = true;
        for (qsizetype k = 0; k < parts.size() && institution; ++k) {
            if (nameParticles().contains(parts[k])) continue;
            ++words;
            institution = !given[k] && factsOf(k).ordinary;
        }
        // Not where a part is a person by what stands around it (a possessive, a surname after an
        // article that is not its own, a surname capitalised where the language writes the word in
        // lower case).
        for (qsizetype k = 0; k < parts.size(); ++k)
            if (womanByArticle(k) || possessiveOfGivenName(text, starts[k], parts[k], judge) ||
                surnameByCapital(k) || evidence[k] == Evidence::strong || fullNameAt >= 0)
                institution = false;
        institution = institution && words >= 2;
        // The words of the run that a place's name of two or three words takes ("Tel Aviv", "Rio de
        // Janeiro"), looked up whole in the names of the text's languages and English.
        std::vector<bool> inPlace(size_t(parts.size()), false);
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            for (qsizetype n = std::min<qsizetype>(3, parts.size() - i); n >= 2; --n)
                if (isPlace(parts.mid(i, n).join(u' ').normalized(QString::NormalizationForm_C))) {
                    std::fill(inPlace.begin() + i, inPlace.begin() + i + n, true);
                    break;
                }
        for (qsizetype i = 0; i < parts.size();) {
            qsizetype end = i;
            // Whether a person surely stands there, by what stands around the name or by a given
            // name people bear; or only by the shape of its words.
            bool sure = false, byShape = false;
            if (i == fullNameAt) {
                end = i + 2;
                sure = true;
            }
            for (qsizetype words = 0; i != fullNameAt && end < parts.size() && !institution &&
                                      words < kLongestName && joins(end, i);
                 ++end) {
                if (!nameParticles().contains(parts[end])) ++words;
                sure = sure || evidence[end] == Evidence::strong ||
                       (end > i && (surnameOfGiven(end) ||
                                    // A given name, particles, and the surname they lead ("Marie-Claude
                                    // de La Tour", "Maria da Conceição Ferreira").
                                    (given[i] && nameParticles().contains(parts[end - 1]) &&
                                     !nameParticles().contains(parts[end]) && nameShaped(parts[end]))));
                byShape = byShape || (end > i && surnameByCapital(end));
            }
            // A particle does not end a name.
            while (end > i && nameParticles().contains(parts[end - 1])) --end;
            // Two words or more that the text's languages have no word for, in running text ("Priya
            // Raghunathan", "Nikos Papadopoulos"); first in a sentence or in a label only where
            // people bear one of them or a letter is signed with them ("Marieke Jansen"). The whole
            // run: a longer one is a title's or an institution's ("Licencia Pública General Affero").
            if (!sure) {
                qsizetype words = 0;
                bool names = true, listed = false;
                for (qsizetype k = i; k < end; ++k) {
                    if (nameParticles().contains(parts[k])) continue;
                    ++words;
                    names = names && nameWord(k);
                    listed = listed || given[k] || surnames.holds(parts[k], judge.language);
                }
                byShape = byShape || (words >= 2 && words == runWords && names &&
                                      (listed || signature || (!(i == 0 && sentenceStart) && !lineIsLabel)));
            }
            if (!sure && byShape) {
                sure = true;
                // Where the name is greeted, signs or acts, a person stands there, whatever its
                // words mean elsewhere ("Graça Lima disse", then "Graça chegou").
                const std::unique_lock lock(memos.namesMutex);
                if (!acts && !greeted && !signature && memos.byShape.size() < kMostPairs)
                    memos.byShape.insert(parts.mid(i, end - i).join(u' '));
            }
            // A word alone on its line is a list's entry or a label ("Wayland", "Sep"), whatever
            // people are called so, unless it signs a letter or is greeted.
            if (sure && end - i == 1 && aloneOnLine && parts.size() == 1 && !signature && !greeted &&
                !possessiveOfGivenName(text, starts[i], parts[i], judge) && !womanByArticle(i))
                sure = false;
            if (sure) {
                const QString name = parts.mid(i, end - i).join(u' ');
                const qsizetype length = name.size();
                const bool alone = end - i == 1;
                // A place is no one's personal data ("München", "Tel Aviv", "Portugal", Polish
                // "Lwowa" of "Lwów"), unless a person stands there ("Dear Florence", "Lincoln
                // said"); its name stays.
                const auto namesPlace = [&] {
                    const QString composed = name.normalized(QString::NormalizationForm_C);
                    if (isPlace(composed) ||
                        std::all_of(inPlace.begin() + i, inPlace.begin() + end, [](bool b) { return b; }))
                        return true;
                    // The text's own languages inflect their places' names; English does not.
                    if (!alone) return false;
                    return std::any_of(
                        judge.lexicons.begin(), judge.lexicons.end(), [&](const Lexicon* lexicon) {
                            if (lexicon == judge.english) return false;
                            const QStringList stems = lexicon->stems(composed);
                            return std::any_of(stems.begin(), stems.end(), [&](const QString& stem) {
                                return stem != composed &&
                                       isPlace(stem.normalized(QString::NormalizationForm_C));
                            });
                        });
                };
                const bool place = !greeted && !acts && !signature &&
                                   !std::any_of(personThere.begin() + i, personThere.begin() + end,
                                                [](bool b) { return b; }) &&
                                   namesPlace();
                if (alone && !womanByArticle(i) && usedAsThing(text, starts[i], length, judge.facts(name)) &&
                    !isPlace(name)) {
                    const std::unique_lock lock(memos.namesMutex);
                    memos.things.insert(name);
                } else if (length >= 2 && !place) {
                    people.append({starts[i], {SensitiveKind::name, name}});
                    const qsizetype last = end - 1;
                    const bool strongly =
                        acts || greeted || signature ||
                        std::any_of(evidence.begin() + i, evidence.begin() + end,
                                    [](Evidence e) { return e == Evidence::strong; }) ||
                        i == fullNameAt ||
                        (last > i && given[i] &&
                         (surnames.holds(parts[last], judge.language) || !factsOf(last).known ||
                          surnames.holds(parts.mid(i + 1, last - i).join(u' '), judge.language)));
                    if (!strongly) weaklyFound.insert(starts[i]);
                }
            }
            i = std::max(end, i + 1);
        }
        for (qsizetype k = 0; k + 1 < parts.size() && !institution; ++k) {
            // A given name may be a word of the language too ("Bram"), except first in a sentence
            // and in a language that writes its nouns with a capital ("Firma Weber").
            const bool wordAsName = memos.surnameAfterGivenName && !judge.nounsCapitalised &&
                                    !(k == 0 && sentenceStart) && nameShaped(parts[k]) &&
                                    !functionWords().contains(parts[k]) &&
                                    !calendarWords().contains(parts[k]) && !nameCues().contains(parts[k]) &&
                                    !determiners().contains(parts[k].toLower());
            if (nameParticles().contains(parts[k]) || !(namelike(k) || wordAsName)) continue;
            qsizetype next = k + 1;
            while (next + 1 < parts.size() && nameParticles().contains(parts[next])) ++next;
            // (In English, a word first in a sentence that is a word too, before a given name, is a
            // verb before the person it names: "Ask Ivy", "Tell Anna".)
            if (k == 0 && sentenceStart && englishOrUntold && factsOf(0).ordinary &&
                givenName(parts[next], judge.language))
                continue;
            if (nameShaped(parts[next]) && !nameParticles().contains(parts[next]))
                pairs.append({parts.mid(k, next - k + 1).join(u' '), parts[next]});
        }
    }
    out.append(people);
    const std::unique_lock lock(memos.namesMutex);
    for (const Found& person : people) {
        const bool weakly = memos.byShape.contains(person.item.text) || weaklyFound.contains(person.at);
        const auto word = [&](const QString& part) { return weakly && judge.facts(part).ordinary; };
        // A surname found once is a surname wherever it stands, alone or after its given name.
        const QString surname = person.item.text.section(u' ', -1);
        if (surname != person.item.text && nameShaped(surname) && !nameParticles().contains(surname) &&
            !word(surname))
            memos.surnames.insert(surname);
        memos.surnames.insert(person.item.text);
        // Each other part of a name written in full is that person wherever it stands again.
        const QStringList parts = person.item.text.split(u' ');
        if (parts.size() < 2) continue;
        for (const QString& part : parts)
            if (part.size() >= 2 && nameShaped(part) && !nameParticles().contains(part) &&
                (!functionWords().contains(part) || wordlikeGivenNames().contains(part)) &&
                !functionWordOf(part, memos) && !nameCues().contains(part) && !word(part))
                memos.mentions.insert(part);
        // So is its surname with the particles before it ("de Wit" of "Lotte de Wit").
        qsizetype particle = 1;
        while (particle < parts.size() - 1 && !nameParticles().contains(parts[particle])) ++particle;
        if (particle < parts.size() - 1 && !nameParticles().contains(parts.front()) &&
            nameShaped(parts.back()))
            memos.mentions.insert(parts.mid(particle).join(u' '));
    }
    for (auto& [pair, surname] : pairs) {
        if (memos.pairs.size() >= kMostPairs) break;
        memos.pairs[surname].insert(std::move(pair));
    }
    for (QString& word : numbered) {
        if (memos.numbered.size() >= kMostPairs) break;
        memos.numbered.insert(std::move(word));
    }
    for (auto& [word, phrase] : thingPhrases) {
        if (memos.thingPhraseCount >= kMostPairs) break;
        auto& phrases = memos.thingPhrases[word];
        if (phrases.contains(phrase)) continue;
        phrases.insert(std::move(phrase));
        ++memos.thingPhraseCount;
    }
}

// The headers of a table's columns that hold a person in each cell, in lower case, with an
// underscore or a hyphen read as a blank ("first_name").
const QSet<QString>& personHeaders() {
    static const QSet<QString> headers{"name",
                                       "names",
                                       "full name",
                                       "first name",
                                       "last name",
                                       "given name",
                                       "family name",
                                       "surname",
                                       "forename",
                                       "person",
                                       "participant",
                                       "participants",
                                       "attendee",
                                       "attendees",
                                       "employee",
                                       "contact",
                                       "contact person",
                                       "vorname",
                                       "nachname",
                                       "familienname",
                                       "vor und nachname",
                                       "teilnehmer",
                                       "teilnehmerin",
                                       "teilnehmende",
                                       "mitarbeiter",
                                       "mitarbeiterin",
                                       "ansprechpartner",
                                       "nom",
                                       "prénom",
                                       "prenom",
                                       "nom complet",
                                       "nom de famille",
                                       "participant",
                                       "nombre",
                                       "nombres",
                                       "apellido",
                                       "apellidos",
                                       "nombre completo",
                                       "participante",
                                       "nome",
                                       "cognome",
                                       "nome completo",
                                       "sobrenome",
                                       "apelido",
                                       "partecipante",
                                       "naam",
                                       "voornaam",
                                       "achternaam",
                                       "deelnemer",
                                       "nazwisko",
                                       "imię",
                                       "imie",
                                       "imię i nazwisko",
                                       "uczestnik",
                                       "ad",
                                       "soyad",
                                       "soyadı",
                                       "adı",
                                       "ad soyad",
                                       "adı soyadı",
                                       "katılımcı",
                                       "namn",
                                       "förnamn",
                                       "efternamn",
                                       "navn",
                                       "fornavn",
                                       "efternavn",
                                       "jméno",
                                       "příjmení",
                                       "etunimi",
                                       "sukunimi",
                                       "név",
                                       "имя",
                                       "фамилия"};
    return headers;
}

// A table read line by line in order: once a line's fields name a column for people (its
// header), the cell of that column in each line after it holds a person, as long as the lines
// keep the header's number of fields.
class TableReader {
public:
    // The people found so far.
    QSet<QString> people;

    void read(QStringView text, bool final) {
        m_line += text;
        qsizetype from = 0;
        for (qsizetype end = m_line.indexOf(u'\n'); end >= 0; end = m_line.indexOf(u'\n', from)) {
            line(QStringView(m_line).mid(from, end - from));
            from = end + 1;
        }
        m_line.remove(0, from);
        // A line far longer than any table's is no table's: it is not held.
        if (m_line.size() > kLongestLine) {
            m_line.clear();
            m_columns.clear();
        }
        if (final && !m_line.isEmpty()) {
            line(m_line);
            m_line.clear();
        }
    }

private:
    static constexpr qsizetype kLongestLine = 4096;
    static constexpr qsizetype kMostPeople = 1'000'000;

    QString m_line;  // the start of a line not yet ended
    QChar m_delimiter;
    qsizetype m_fields = 0;
    QList<qsizetype> m_columns;  // of people

    static QStringList fields(QStringView line, QChar delimiter) {
        QStringList out;
        DelimitedParser parser(
            delimiter, [&](QStringList& record) { out = std::move(record); },
            DelimitedParser::Irregular::keep);
        parser.feed(line);
        parser.finish();
        return out;
    }

    // A cell that a person's name can stand in: a few words of letters, each capitalised but the
    // particles ("Anna Vogel", "VOGEL", "Lotte de Wit").
    static bool personShaped(const QString& cell) {
        if (cell.size() < 2 || cell.size() > 64 || cell.count(u' ') > 4) return false;
        const bool letters = std::all_of(cell.begin(), cell.end(), [](QChar c) {
            return c.isLetter() || c.isMark() || c == u' ' || c == u'-' || c == u'\'' || c == QChar(0x2019) ||
                   c == u'.';
        });
        const QStringList words = cell.split(u' ', Qt::SkipEmptyParts);
        return letters && words.front()[0].isUpper() &&
               std::all_of(words.begin(), words.end(),
                           [](const QString& w) { return w[0].isUpper() || nameParticles().contains(w); });
    }

    void line(QStringView raw) {
        const QStringView line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
        // A form's field whose label says it holds a person ("Name: Frank Price", "Ad Soyad:
        // Gönül Öztürk").
        if (const qsizetype colon = line.indexOf(u':'); colon > 0 && colon <= 32) {
            const QString label = line.left(colon)
                                      .trimmed()
                                      .toString()
                                      .toLower()
                                      .replace(u'_', u' ')
                                      .replace(u'-', u' ')
                                      .simplified();
            if (const QString value = line.mid(colon + 1).trimmed().toString();
                personHeaders().contains(label) && personShaped(value) && people.size() < kMostPeople)
                people.insert(value);
        }
        if (!m_columns.isEmpty()) {
            if (line.count(m_delimiter) + 1 == m_fields) {
                const QStringList cells = fields(line, m_delimiter);
                if (cells.size() == m_fields) {
                    for (const qsizetype column : std::as_const(m_columns))
                        if (const QString cell = cells[column].trimmed();
                            personShaped(cell) && people.size() < kMostPeople)
                            people.insert(cell);
                    return;
                }
            }
            m_columns.clear();
        }
        if (line.size() > kLongestLine) return;
        // A header is a row of labels: a few words each, none a sentence.
        const auto noLabel = [](QStringView field) {
            const QStringView label = field.trimmed();
            return label.size() > 32 || label.count(u' ') > 3 ||
                   (!label.isEmpty() && QStringView(u".!?:").contains(label.back()));
        };
        // (Without a quote or a carriage return, a line's fields are what its delimiters part, and
        // a line of running text is told no header's without parsing it.)
        const bool plain = !line.contains(u'"') && !line.contains(u'\r');
        for (const QChar delimiter : {QChar(u'\t'), QChar(u';'), QChar(u'|'), QChar(u',')}) {
            if (!line.contains(delimiter)) continue;
            if (plain) {
                bool sentence = false;
                for (const QStringView field : line.tokenize(delimiter))
                    if ((sentence = noLabel(field))) break;
                if (sentence) continue;
            }
            const QStringList headers = fields(line, delimiter);
            if (headers.size() < 2 ||
                std::any_of(headers.begin(), headers.end(), [&](const QString& h) { return noLabel(h); }))
                continue;
            QList<qsizetype> columns;
            for (qsizetype i = 0; i < headers.size(); ++i) {
                const QString header =
                    headers[i].trimmed().toLower().replace(u'_', u' ').replace(u'-', u' ').simplified();
                if (personHeaders().contains(header)) columns.append(i);
            }
            if (columns.isEmpty() || headers.size() < 2) continue;
            m_delimiter = delimiter;
            m_fields = headers.size();
            m_columns = columns;
            return;
        }
    }
};

class NameFinder : public SensitiveFinder {
public:
    void begin(const TextTraits& traits) override {
        // English always; the others as far as they can be told. Each is read once, when a text
        // in it is first met.
        QStringList met{QStringLiteral("en")};
        for (const QString& each : traits.languages)
            if (!met.contains(each)) met.append(each);
        for (const QString& each : met) {
            if (const Lexicon* lexicon = Lexicon::of(each)) {
                m_memos.judge.lexicons.push_back(lexicon);
                if (each == u"en") m_memos.judge.english = lexicon;
            }
            m_memos.places.push_back(&Gazetteer::of(each));
        }
        for (const QString& each : met) m_memos.functionWords.unite(functionWordsOf(each));
        m_memos.surnameAfterGivenName = !traits.language.isEmpty() && traits.language != u"en";
        m_memos.judge.nounsCapitalised = capitalisesNouns(traits.language);
        m_memos.judge.language = traits.language;
        m_memos.lone = traits.tally ? traits.tally : std::make_shared<WordTally>();
    }
    void find(const QString& window, qsizetype ownFrom, qsizetype ownEnd, Items& out) override {
        addNames(window, ownFrom, ownEnd, out, m_memos);
    }
    void readInOrder(QStringView text, bool final) override { m_table.read(text, final); }
    // The surnames of the people named, wherever they stand, and with the given names found before
    // them anywhere.
    QList<SensitiveItem> wholeTextItems() override {
        QList<SensitiveItem> items;
        // A word the lists lack, capitalised within a sentence, is a person's name where it stands
        // once or twice ("Please see Okonkwo"); one met again and again, never beside a given
        // name, a title or a greeting, is a thing's (a program's, a format's: "Readline", "Pango").
        for (const QString& word : std::as_const(m_memos.loneCandidates))
            if (m_memos.lone->counts.value(word) <= kFewMentions) m_memos.surnames.insert(word);
        for (const QString& person : std::as_const(m_table.people))
            items.append({SensitiveKind::name, person});
        // A word of the language that the text writes before a number or a version stands for no
        // one alone ("Python 3" beside "Monty Python"), nor do its forms with an ending (Polish
        // "Pythona").
        const auto thingAlone = [&](const QString& word) {
            for (qsizetype length = word.size(); length >= std::max<qsizetype>(2, word.size() - 3);
                 --length) {
                const QString stem = word.left(length);
                if (m_memos.numbered.contains(stem) && m_memos.judge.facts(stem).ordinary) return true;
            }
            return false;
        };
        for (const QString& surname : std::as_const(m_memos.surnames)) {
            if (!surname.contains(u' ') && !thingAlone(surname)) items.append({SensitiveKind::name, surname});
            for (const QString& whole : m_memos.pairs.value(surname)) {
                items.append({SensitiveKind::name, whole});
                // A name written in full this way too: its given name is that person's elsewhere.
                const QString first = whole.section(u' ', 0, 0);
                if (first != surname && !nameParticles().contains(first) && !functionWordOf(first, m_memos))
                    m_memos.mentions.insert(first);
            }
        }
        for (const QString& mention : std::as_const(m_memos.mentions))
            if (!thingAlone(mention)) items.append({SensitiveKind::name, mention});
        // A part of a person's name that the text also uses for a thing, after an article, stays
        // there ("Der Koch der Kantine" beside "Herr Dr. Koch").
        for (const QSet<QString>* named : {&m_memos.mentions, &m_memos.surnames})
            for (const QString& word : *named)
                for (const QString& phrase : m_memos.thingPhrases.value(word))
                    items.append({SensitiveKind::kept, phrase});
        return items;
    }
    bool keeps(const QString& item) const override {
        return m_memos.mentions.contains(item) || !m_memos.things.contains(item);
    }

private:
    NameMemos m_memos;
    TableReader m_table;
};

}  // namespace

std::unique_ptr<SensitiveFinder> makeNameFinder() { return std::make_unique<NameFinder>(); }

const QRegularExpression& namePattern(NamePattern which) {
    static const QRegularExpression run(
        kWordStart +
        QStringLiteral(
            R"(\p{Lu}[\p{L}\p{M}'’\-]*(?: (?:(?:van|von|der|den|de|da|di|del|della|des|du|la|le|dos|das|ter|ten|zu|bin|ibn|al|y|el|do|dei|degli) )*\p{Lu}[\p{L}\p{M}'’\-]*)*)"));
    // A title, any further titles, then the name ("Frau Dr. Schneider": Schneider).
    static const QRegularExpression cued(
        kWordStart + QStringLiteral("(?:") + kAddressTitles + u'|' + kAcademicTitles +
        QStringLiteral(R"()\.?[ \t]+(?:(?:)") + kAcademicTitles +
        QStringLiteral(
            R"()\.?[ \t]+)*((?:(?:van|von|der|den|de|da|di|del|della|des|du|la|le|dos|das|ter|ten|zu|el|do) )*)"
            R"(\p{Lu}[\p{L}\p{M}'’\-]*(?: (?:(?:van|von|der|den|de|da|di|del|della|des|du|la|le|dos|das|ter|ten|zu|el|do) )*\p{Lu}[\p{L}\p{M}'’\-]*)*))"));
    // Turkish writes the title after the name ("Ahmet Bey", "Ayşe Hanım").
    static const QRegularExpression cuedAfter(
        kWordStart +
        QStringLiteral(
            R"((\p{Lu}[\p{L}\p{M}]*(?: \p{Lu}[\p{L}\p{M}]*)?) (?:Bey|Hanım|Beyefendi|Hanımefendi)(?![\p{L}\p{M}]))"));
    static const QRegularExpression organisation(
        kWordStart +
        QStringLiteral(
            R"((?:\p{Lu}[\p{L}\p{M}&'’\-]* )+(?:Inc|Ltd|LLC|GmbH|Corp|Co|AG|SA|plc|BV|AB|Foundation|University)\b\.?(?![\-/]\w))"));
    static const QRegularExpression commaForm(
        kWordStart + QStringLiteral(R"((\p{Lu}[\p{Lu}\p{M}'’\-]+|\p{Lu}[\p{Ll}\p{M}'’\-]+),[ \t]*)"
                                    R"((\p{Lu}[\p{Ll}\p{M}]+(?:-\p{Lu}[\p{Ll}\p{M}]+)?)(?![\p{L}\p{M}]))"));
    static const QRegularExpression capitalsAfter(
        kWordStart +
        QStringLiteral(
            R"((\p{Lu}[\p{Ll}\p{M}]+|\p{Lu}[\p{Lu}\p{M}]+) (\p{Lu}\p{Lu}[\p{Lu}\p{M}'’\-]*)(?![\p{L}\p{M}]))"));
    static const QRegularExpression initial(QStringLiteral(
        R"((?<![\p{L}\p{M}\p{N}_.])(\p{Lu})\.[ \t]?(\p{Lu}\p{Ll}[\p{Ll}\p{M}'’\-]*|\p{Lu}\p{Lu}[\p{Lu}\p{M}'’\-]*)(?![\p{L}\p{M}.]))"));
    switch (which) {
        case NamePattern::run:
            return run;
        case NamePattern::cued:
            return cued;
        case NamePattern::cuedAfter:
            return cuedAfter;
        case NamePattern::organisation:
            return organisation;
        case NamePattern::commaForm:
            return commaForm;
        case NamePattern::capitalsAfter:
            return capitalsAfter;
        case NamePattern::initial:
            return initial;
    }
    Q_UNREACHABLE();
}

QList<QRegularExpressionMatch> namePatternMatches(NamePattern which, const QString& text) {
    return matchesIn(which, WindowStarts(text));
}

}  // namespace zintu::ai
