/*
 * Turns SRT, VTT and ASS text into cues with whole-millisecond times, writes cues back out in
 * those formats or as a plain transcript, and moves the times inside an ASS script without
 * rewriting the rest. SRT and VTT share one line scanner that looks for timing lines. ASS reading
 * and shifting both run on one event walker, which splits lines, learns the field order from a
 * Format line, cuts the fields and reports where the times stand. Times from every parser go
 * through parseTimestamp, which refuses what it can't read and saturates what is too large.
 * Nothing is remembered between calls, and the optional counters are added to, so the caller sets
 * their starting value.
 */
#include "subtitles/Subtitles.h"

#include "framework/OutputNaming.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace zintu {

namespace {

// The two ends at which time arithmetic here stops instead of overflowing.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// Returns a view into the caller's characters, so it lives no longer than they do. A text of
// nothing but blanks gives an empty view, since the second loop can't pass `begin`.
QStringView trimSpacesAndTabs(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isSpaceOrTab(text[begin])) ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1])) --end;
    return text.sliced(begin, end - begin);
}

// One piece of a time: a decimal number that is the whole piece.
std::optional<double> parseNumber(QStringView piece) {
    if (piece.isEmpty()) return std::nullopt;
    std::string ascii;
    ascii.reserve(size_t(piece.size()));
    for (QChar c : piece) {
        // Must come before the narrowing to char, which would drop the high byte: U+0130 would
        // turn into 0x30, the digit 0.
        if (c.unicode() > 0x7F) return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    // The C library's reading also takes a leading plus sign.
    size_t skip = 0;
    // from_chars refuses a leading plus, so "+5" is read from the 5. "+-5" and a lone "+" keep
    // theirs and are refused.
    if (ascii.size() > 1 && ascii[0] == '+' && ascii[1] != '-' && ascii[1] != '+') skip = 1;
    double value = 0;
    const char* first = ascii.data() + skip;
    const char* last = ascii.data() + ascii.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars stops at the first character that doesn't fit, so "12abc" ends early and is
    // refused. For a number out of range it still moves past the whole number, so this test can
    // come before the range test.
    if (end != last) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too small a magnitude reads as zero, too large as infinity (which saturates later).
        const size_t e = ascii.find_first_of("eE");
        // The sign of the exponent tells the two cases apart: "1e-400" gives 0, "1e400" infinity.
        if (e != std::string::npos && e + 1 < ascii.size() && ascii[e + 1] == '-') return 0.0;
        return *first == '-' ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc()) return std::nullopt;
    return value;
}

// The trimmed text of a cue: white space and line breaks off both ends.
QString trimmedText(const QString& text) { return text.trimmed(); }

// For 3723045 ms, total is 3723 s and the rest 45, giving hours 1, minutes 2 and seconds 3:
// "01:02:03,045" with a comma, or "1:02:03.04" with `ass` and a dot. A negative time is written as
// zero.
void appendTimestamp(QString& out, int64_t milliseconds, QChar separator, bool ass) {
    // Whole milliseconds in integers: through a double, 1.001 s lost its last millisecond.
    if (milliseconds < 0) milliseconds = 0;
    const int64_t total = milliseconds / 1000;
    // Centiseconds are cut, not rounded, so 999 ms gives 99 and never a 100 that would have to
    // carry into the seconds.
    const int64_t fraction = ass ? milliseconds % 1000 / 10 : milliseconds % 1000;
    const int64_t hours = total / 3600, minutes = (total - hours * 3600) / 60, secs = total % 60;
    auto twoDigits = [](int64_t value) { return QString::number(value).rightJustified(2, u'0'); };
    out += ass ? QString::number(hours) : twoDigits(hours);
    out += u':';
    out += twoDigits(minutes);
    out += u':';
    out += twoDigits(secs);
    out += separator;
    out += QString::number(fraction).rightJustified(ass ? 2 : 3, u'0');
}

// The last line fixes the order of ten fields that renderASS writes by hand, and the one style is
// the Default its events name. Change either together with renderASS.
const QString kASSHeader = QStringLiteral(
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 1920\n"
    "PlayResY: 1080\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
    "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,48,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,1,2,40,40,"
    "40,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");

// Wider than CR and LF: a vertical tab, form feed, next-line, line separator or paragraph
// separator also ends an event, even in the middle of its text.
bool isASSLineBreak(QChar c) {
    switch (c.unicode()) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

// Whether a vector drawing is on after an override block: its last \p with a number sets it, any
// number above zero switching it on (\pos and \pbo are other tags).
bool drawingAfter(QStringView block, bool drawing) {
    for (qsizetype at = block.indexOf(u"\\p"); at >= 0; at = block.indexOf(u"\\p", at + 2)) {
        qsizetype digit = at + 2;
        bool number = false, positive = false;
        // The digits are looked at, not converted, so a number of any length can't overflow; "00"
        // counts as zero.
        for (; digit < block.size() && block[digit] >= u'0' && block[digit] <= u'9'; ++digit) {
            number = true;
            positive = positive || block[digit] != u'0';
        }
        // Without digits the state stays as it was, which is how \pos passes through. Later tags
        // overwrite earlier ones, so "\p1\p0" ends switched off.
        if (number) drawing = positive;
    }
    return drawing;
}

// Each "{" with everything up to and including the next "}"; a "{" with no "}" after it stays.
// What a block switches into drawing mode is a shape's commands ("m 0 0 l 100 0"), not words.
QString withoutOverrideBlocks(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool drawing = false;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close < 0) {
                // With no closing brace left, the rest of the text is literal, braces and all,
                // unless a drawing is on.
                if (!drawing) out += QStringView(text).sliced(i);
                break;
            }
            // The state carries over from block to block: in "{\p1}m 0 0{\b1}l 5 5{\p0}Hi" the
            // middle block has no \p, so both runs of commands are dropped and "Hi" is left.
            drawing = drawingAfter(QStringView(text).sliced(i + 1, close - i - 1), drawing);
            i = close + 1;
            continue;
        }
        if (!drawing) out += text[i];
        ++i;
    }
    return out;
}

// Calls `visit`(line, offset of its first character) for every line of a script, split at
// every line break the format knows (a CR LF pair so gives an empty line between).
template <typename Visit>
void forEachASSLine(QStringView script, Visit&& visit) {
    qsizetype lineStart = 0;
    // The end itself is a valid line start, so a script that ends in a line break gives one last
    // empty line, and an empty script gives one too. The loop ends when `lineStart` has gone one
    // past the end.
    while (lineStart <= script.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < script.size() && !isASSLineBreak(script[lineEnd])) ++lineEnd;
        visit(script.sliced(lineStart, lineEnd - lineStart), lineStart);
        lineStart = lineEnd + 1;
    }
}

// The layout a "Format:" line's names give (what follows its colon), when they name Start, End
// and Text.
std::optional<ASSEventLayout> layoutOfFormat(QStringView names) {
    ASSEventLayout layout;
    // -1 stands for a name not seen yet; it has to replace the layout's defaults for the tests
    // below to work.
    layout.start = layout.end = layout.text = -1;
    layout.fields = 0;
    for (QStringView name : names.tokenize(u',')) {
        name = trimSpacesAndTabs(name);
        // The first column of a given name wins. With the Format line of the [Events] section in
        // kASSHeader, Start becomes 1, End 2 and Text 9.
        for (auto [wanted, index] : {std::pair{u"Start", &layout.start}, std::pair{u"End", &layout.end},
                                     std::pair{u"Text", &layout.text}})
            if (*index < 0 && name.compare(QStringView(wanted), Qt::CaseInsensitive) == 0)
                *index = layout.fields;
        // Unknown and empty names count too, because they take up a place in the event lines.
        ++layout.fields;
    }
    if (layout.start < 0 || layout.end < 0 || layout.text < 0) return std::nullopt;
    return layout;
}

// A half-open range, `to` being one past the last character. What it counts from varies: the field
// in fieldTime, the text after the colon in EventFields, the whole script in ASSEvent.
struct Span {
    qsizetype from = 0;
    qsizetype to = 0;
};

struct EventFields {
    Span start, end, text;
};

// The Start, End and Text fields of an event line's fields (what follows its colon) laid out in
// `layout.fields` fields, each before the last ending at a comma, the last taking the rest of the
// line so that the text keeps its commas. None when the line has fewer fields.
std::optional<EventFields> eventFields(QStringView fields, const ASSEventLayout& layout) {
    EventFields found;
    qsizetype from = 0;
    for (qsizetype field = 0; field < layout.fields; ++field) {
        // With a layout of four fields, "0,1,2,a,b" gives "a,b" as the last one.
        const qsizetype to = field == layout.fields - 1 ? fields.size() : fields.indexOf(u',', from);
        if (to < 0) return std::nullopt;
        const Span span{from, to};
        // An index of -1 matches no field and leaves its span empty; assBlockCaption relies on
        // this for the times it doesn't have.
        if (field == layout.start) found.start = span;
        if (field == layout.end) found.end = span;
        if (field == layout.text) found.text = span;
        from = to + 1;
    }
    return found;
}

// The time a field holds, and where in the field its characters stand (blanks around it and
// whatever follows a blank are not part of it).
std::optional<std::pair<int64_t, Span>> fieldTime(QStringView field) {
    qsizetype from = 0, to = field.size();
    while (from < to && isSpaceOrTab(field[from])) ++from;
    while (to > from && isSpaceOrTab(field[to - 1])) --to;
    // A space ends the time here, a tab does not. parseTimestamp cuts at the same place, so the
    // span covers exactly the characters that were read.
    const qsizetype blank = field.sliced(from, to - from).indexOf(u' ');
    if (blank >= 0) to = from + blank;
    const std::optional<int64_t> time = parseTimestamp(field.sliced(from, to - from));
    if (!time) return std::nullopt;
    return std::pair{*time, Span{from, to}};
}

// One event of a script: its times, where they are written in the script, and its Text field.
struct ASSEvent {
    // False for other events, such as Comment lines, which shiftASS moves but parseASS skips.
    bool dialogue = false;
    int64_t start = 0;
    int64_t end = 0;
    // Offsets into the whole script, so that shiftASS can replace the times where they stand.
    Span startAt, endAt;
    // A view of the script with its override blocks and \N still in it; copy it to keep it longer
    // than the script.
    QStringView text;
};

// Calls `visit` for every event whose times read: each Dialogue line wherever it stands, and
// each other line of the [Events] section named by a word and a colon but for Format.
template <typename Visit>
void forEachASSEvent(QStringView script, Visit&& visit) {
    static const QString dialogue = QStringLiteral("Dialogue:");
    // Until a usable Format line turns up, events are cut by the default layout.
    ASSEventLayout layout;
    bool laidOut = false, inEvents = false;
    forEachASSLine(script, [&](QStringView line, qsizetype offset) {
        // Blanks before a section's bracket are allowed, while Format and event lines must begin
        // in the first column.
        if (trimSpacesAndTabs(line).startsWith(u'[')) {
            inEvents = trimSpacesAndTabs(line).compare(u"[Events]", Qt::CaseInsensitive) == 0;
            return;
        }
        if (line.startsWith(u"Format:")) {
            // The first Format line that names all three columns holds for the rest of the script.
            // The one for styles names none of them, so it doesn't use up the chance.
            if (!laidOut) {
                if (const std::optional<ASSEventLayout> named = layoutOfFormat(line.sliced(7))) {
                    layout = *named;
                    laidOut = true;
                }
            }
            // Returns whether or not the names were usable, or else inside [Events] the line would
            // go on to be cut up as an event.
            return;
        }
        qsizetype colon = 0;
        const bool isDialogue = line.startsWith(dialogue);
        if (isDialogue) {
            colon = dialogue.size() - 1;
        } else {
            if (!inEvents) return;
            while (colon < line.size() && ((line[colon] >= u'A' && line[colon] <= u'Z') ||
                                           (line[colon] >= u'a' && line[colon] <= u'z')))
                ++colon;
            // Requires at least one ASCII letter followed directly by a colon, so blank lines and
            // lines opening with a semicolon are passed over.
            if (colon == 0 || colon == line.size() || line[colon] != u':') return;
        }
        const QStringView fields = line.sliced(colon + 1);
        const std::optional<EventFields> found = eventFields(fields, layout);
        if (!found) return;
        const auto start = fieldTime(fields.sliced(found->start.from, found->start.to - found->start.from));
        const auto end = fieldTime(fields.sliced(found->end.from, found->end.to - found->end.from));
        // An event with one unreadable time is dropped whole: it isn't counted, and shiftASS
        // copies it as it is.
        if (!start || !end) return;
        // Turns offsets after the colon into offsets in the script. For "Dialogue: 0,0:00:01.00,"
        // at offset 100 the colon is at 8, so the base is 109; the Start field begins 3 further
        // on, at 112.
        const qsizetype base = offset + colon + 1;
        visit(ASSEvent{
            isDialogue, start->first, end->first,
            Span{base + found->start.from + start->second.from, base + found->start.from + start->second.to},
            Span{base + found->end.from + end->second.from, base + found->end.from + end->second.to},
            fields.sliced(found->text.from, found->text.to - found->text.from)});
    });
}

// "H:MM:SS.cc" of a time at or above zero, the centiseconds cut from whole milliseconds.
void appendExactASSTime(QString& out, int64_t milliseconds) {
    // 3723045 ms is 372304 centiseconds: 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 4
    // left over, "1:02:03.04". A negative value would put minus signs in the pieces, so shiftASS
    // raises it to zero first.
    const int64_t centiseconds = milliseconds / 10;
    auto twoDigits = [](int64_t value) { return QString::number(value).rightJustified(2, u'0'); };
    out += QString::number(centiseconds / 360000);
    out += u':';
    out += twoDigits(centiseconds / 6000 % 60);
    out += u':';
    out += twoDigits(centiseconds / 100 % 60);
    out += u'.';
    out += twoDigits(centiseconds % 100);
}

}  // namespace

// The labels are also keys: subtitleFormatFromLabel compares against them and
// subtitleFormatExtension lower-cases them, so a changed label changes both.
QString subtitleFormatLabel(SubtitleFormat format) {
    switch (format) {
        case SubtitleFormat::srt:
            return QStringLiteral("SRT");
        case SubtitleFormat::vtt:
            return QStringLiteral("VTT");
        case SubtitleFormat::ass:
            return QStringLiteral("ASS");
    }
    return {};
}

QString subtitleFormatExtension(SubtitleFormat format) { return subtitleFormatLabel(format).toLower(); }

// The match is exact, case included: "SRT" is found, "srt" is not.
std::optional<SubtitleFormat> subtitleFormatFromLabel(QStringView label) {
    for (SubtitleFormat format : {SubtitleFormat::srt, SubtitleFormat::vtt, SubtitleFormat::ass})
        if (subtitleFormatLabel(format) == label) return format;
    return std::nullopt;
}

// Takes the extension without its dot, in any case. Both "ass" and "ssa" read as ASS, though
// subtitleFormatExtension gives back "ass" alone.
std::optional<SubtitleFormat> subtitleFormatFromExtension(QStringView extension) {
    const QString lower = extension.toString().toLower();
    if (lower == u"srt") return SubtitleFormat::srt;
    if (lower == u"vtt") return SubtitleFormat::vtt;
    if (lower == u"ass" || lower == u"ssa") return SubtitleFormat::ass;
    return std::nullopt;
}

QString transcriptFormatLabel(TranscriptFormat format) {
    switch (format) {
        case TranscriptFormat::text:
            return QStringLiteral("Text");
        case TranscriptFormat::srt:
            return QStringLiteral("SRT");
        case TranscriptFormat::vtt:
            return QStringLiteral("VTT");
    }
    return {};
}

std::optional<TranscriptFormat> transcriptFormatFromLabel(QStringView label) {
    for (TranscriptFormat format : {TranscriptFormat::text, TranscriptFormat::srt, TranscriptFormat::vtt})
        if (transcriptFormatLabel(format) == label) return format;
    return std::nullopt;
}

// Keep in step with subtitleFormatFromExtension, or a file could be accepted here with no format
// to read it by.
const QStringList& subtitleExtensions() {
    static const QStringList extensions{QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("ass"),
                                        QStringLiteral("ssa")};
    return extensions;
}

bool isSubtitleFile(const InputFile& input) {
    return !input.isDirectory &&
           subtitleExtensions().contains(OutputNaming::extension(input.path()).toLower());
}

int64_t millisecondsFromSeconds(double seconds) {
    // Comparisons with NaN are false, so it would slip past both limits below into a conversion
    // with no defined result.
    if (std::isnan(seconds)) return 0;
    const double milliseconds = seconds * 1000.0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (milliseconds >= 9223372036854775808.0) return kMax;
    if (milliseconds <= -9223372036854775808.0) return kMin;
    // Rounds to the nearest millisecond, so 1.2346 s gives 1235.
    return int64_t(std::llround(milliseconds));
}

int64_t addMilliseconds(int64_t a, int64_t b) {
    int64_t sum = 0;
    // A sum can overflow only when both numbers have the same sign, so the sign of `b` alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
    return sum;
}

std::optional<int64_t> parseTimestamp(QStringView text) {
    QStringView time = trimSpacesAndTabs(text);
    const qsizetype blank = time.indexOf(u' ');
    // Drops what follows the time, such as the cue settings in "00:00:02.000 align:start".
    if (blank >= 0) time = time.first(blank);
    // Makes SRT's decimal comma readable as a number. The pieces below are views into this string,
    // so it needs a name that outlives them.
    const QString dotted = time.toString().replace(u',', u'.');
    const QList<QStringView> pieces = QStringView(dotted).split(u':', Qt::SkipEmptyParts);
    // A bare number such as "5" is refused; at least minutes and seconds are needed.
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    double values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const std::optional<double> value = parseNumber(pieces[i]);
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    // "01:02:03,045" gives 3600 + 120 + 3.045 = 3723.045 s, which becomes 3723045 ms. Pieces have
    // no upper limit, so "90:00" is an hour and a half.
    const double seconds =
        pieces.size() == 2 ? values[0] * 60 + values[1] : values[0] * 3600 + values[1] * 60 + values[2];
    return millisecondsFromSeconds(seconds);
}

// Searches for timing lines and ignores whatever stands between cues, so the WEBVTT header,
// counters and notes need no handling of their own.
Cues parseSRTVTT(QStringView text, qsizetype* timings) {
    QString joined = text.toString();
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QList<QStringView> lines = QStringView(joined).split(u'\n');
    static const QString arrow = QStringLiteral("-->");
    Cues cues;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QStringView line = lines[i];
        std::optional<int64_t> start, end;
        if (line.contains(arrow)) {
            const QList<QStringView> sides = line.split(arrow);
            if (sides.size() == 2) {
                start = parseTimestamp(sides[0]);
                end = parseTimestamp(sides[1]);
            }
        }
        if (!start || !end) {
            ++i;
            continue;
        }
        // Counted before the text is looked at, so the count can exceed the number of cues when
        // some have no text.
        if (timings) ++*timings;
        qsizetype j = i + 1;
        QString body;
        // A line with an arrow ends the text even without a blank line before it, so a following
        // cue's timing isn't taken in as words.
        while (j < lines.size() && !trimSpacesAndTabs(lines[j]).isEmpty() && !lines[j].contains(arrow)) {
            if (j > i + 1) body += u'\n';
            body += lines[j];
            ++j;
        }
        body = trimmedText(body);
        if (!body.isEmpty()) cues.append(Cue{*start, *end, body});
        // Goes on at the line that stopped the text, since that may be the next timing line. It
        // lies at least one line further, so the scan always advances.
        i = j;
    }
    return cues;
}

Cues parseASS(QStringView text, qsizetype* timings) {
    Cues cues;
    forEachASSEvent(text, [&](const ASSEvent& event) {
        if (!event.dialogue) return;
        if (timings) ++*timings;
        // An event that holds nothing but tags or a drawing comes back empty: it is counted but
        // gives no cue.
        QString body = assCaptionText(event.text);
        if (!body.isEmpty()) cues.append(Cue{event.start, event.end, std::move(body)});
    });
    return cues;
}

// Picks the same Format line as forEachASSEvent does, or the default layout when none is usable.
ASSEventLayout assEventLayout(QStringView script) {
    std::optional<ASSEventLayout> layout;
    forEachASSLine(script, [&](QStringView line, qsizetype) {
        if (!layout && line.startsWith(u"Format:")) layout = layoutOfFormat(line.sliced(7));
    });
    return layout.value_or(ASSEventLayout{});
}

QString assCaptionText(QStringView text) {
    QString body = text.toString();
    body.replace(QStringLiteral("\\N"), QStringLiteral("\n"));
    // Trimming comes last because removing blocks can bare blanks at the ends: "{\i1} Hi" leaves "
    // Hi" first.
    return trimmedText(withoutOverrideBlocks(body));
}

// Reads an event stored without its two times but with one extra field in front, hence one field
// fewer than in the script. With ten fields, Start 1, End 2 and Text 9, the block has nine and
// Text is 9 + 1 - 1 - 1 = 8, the last. A block with too few fields gives an empty caption.
QString assBlockCaption(QStringView block, const ASSEventLayout& script) {
    ASSEventLayout layout;
    layout.fields = script.fields - 1;
    layout.start = layout.end = -1;
    layout.text = script.text + 1 - (script.start < script.text ? 1 : 0) - (script.end < script.text ? 1 : 0);
    const std::optional<EventFields> found = eventFields(block, layout);
    if (!found) return {};
    return assCaptionText(block.sliced(found->text.from, found->text.to - found->text.from));
}

QString shiftASS(QStringView script, int64_t offset, qsizetype* dialogues) {
    QString out;
    out.reserve(script.size() + script.size() / 16);
    // How much of the script is already in `out`, either copied or replaced. It must only move
    // forward, which is why the two times of an event are put in written order below.
    qsizetype copied = 0;
    forEachASSEvent(script, [&](const ASSEvent& event) {
        if (event.dialogue && dialogues) ++*dialogues;
        std::pair<Span, int64_t> times[2] = {{event.startAt, event.start}, {event.endAt, event.end}};
        // A Format line may name End before Start.
        if (times[1].first.from < times[0].first.from) std::swap(times[0], times[1]);
        for (const auto& [at, time] : times) {
            // A time moved before the start becomes zero: 1000 ms shifted by -3000 gives 0, not
            // -2000.
            const int64_t moved = std::max<int64_t>(addMilliseconds(time, offset), 0);
            // An unchanged time keeps its own spelling, so a shift of zero returns the script
            // character for character.
            if (moved == time) continue;
            // Copies what lies between the last replaced time and this one, then skips the old
            // time by setting `copied` to its end.
            out += script.sliced(copied, at.from - copied);
            appendExactASSTime(out, moved);
            copied = at.to;
        }
    });
    out += script.sliced(copied);
    return out;
}

Cues parseSubtitles(QStringView text, SubtitleFormat format, qsizetype* timings) {
    return format == SubtitleFormat::ass ? parseASS(text, timings) : parseSRTVTT(text, timings);
}

QString formatTimestamp(int64_t milliseconds, QChar separator) {
    QString out;
    appendTimestamp(out, milliseconds, separator, false);
    return out;
}

QString formatASSTimestamp(int64_t milliseconds) {
    QString out;
    appendTimestamp(out, milliseconds, u'.', true);
    return out;
}

QString renderSRT(const Cues& cues) {
    QString out;
    int64_t counter = 1;
    for (const Cue& cue : cues) {
        const QString body = trimmedText(cue.text);
        // Skipped before the counter is used, so the numbers written run on without gaps.
        if (body.isEmpty()) continue;
        out += QString::number(counter++);
        out += u'\n';
        appendTimestamp(out, cue.start, u',', false);
        out += QStringLiteral(" --> ");
        appendTimestamp(out, cue.end, u',', false);
        out += u'\n';
        out += body;
        out += QStringLiteral("\n\n");
    }
    return out;
}

QString renderVTT(const Cues& cues) {
    QString out = QStringLiteral("WEBVTT\n\n");
    for (const Cue& cue : cues) {
        const QString body = trimmedText(cue.text);
        if (body.isEmpty()) continue;
        appendTimestamp(out, cue.start, u'.', false);
        out += QStringLiteral(" --> ");
        appendTimestamp(out, cue.end, u'.', false);
        out += u'\n';
        out += body;
        out += QStringLiteral("\n\n");
    }
    return out;
}

// Unlike the other writers, it neither trims the text nor leaves out empty cues: every cue gives
// one Dialogue line.
QString renderASS(const Cues& cues) {
    QString out = kASSHeader;
    for (const Cue& cue : cues) {
        out += QStringLiteral("Dialogue: 0,");
        appendTimestamp(out, cue.start, u'.', true);
        out += u',';
        appendTimestamp(out, cue.end, u'.', true);
        out += QStringLiteral(",Default,,0,0,0,,");
        QString body = cue.text;
        // An event is a single line, so a raw line break would cut its text off; parseASS turns \N
        // back. The replacement changes the string in place, hence the copy of the cue's text.
        out += body.replace(u'\n', QStringLiteral("\\N"));
        out += u'\n';
    }
    return out;
}

QString renderTranscript(const Cues& cues) {
    QStringList texts;
    for (const Cue& cue : cues) {
        QString body = trimmedText(cue.text);
        if (!body.isEmpty()) texts.append(std::move(body));
    }
    // Joined rather than ended with breaks, so there is none after the last text, and no cues give
    // an empty string.
    return texts.join(u'\n');
}

QString renderSubtitles(const Cues& cues, SubtitleFormat format) {
    switch (format) {
        case SubtitleFormat::srt:
            return renderSRT(cues);
        case SubtitleFormat::vtt:
            return renderVTT(cues);
        case SubtitleFormat::ass:
            return renderASS(cues);
    }
    return {};
}

QString renderTranscriptFormat(const Cues& cues, TranscriptFormat format) {
    switch (format) {
        case TranscriptFormat::text:
            return renderTranscript(cues);
        case TranscriptFormat::srt:
            return renderSRT(cues);
        case TranscriptFormat::vtt:
            return renderVTT(cues);
    }
    return {};
}

}  // namespace zintu
