#pragma once

#include "framework/InputFile.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace zintu {

// One timed caption. Times are milliseconds; nothing requires end after start, non-negative
// times or non-empty text: the writers cope with all three.
struct Cue {
    int64_t start = 0;
    int64_t end = 0;
    QString text;
    friend bool operator==(const Cue&, const Cue&) = default;
};

using Cues = QList<Cue>;

// Cases in the order pickers show them.
enum class SubtitleFormat { srt, vtt, ass };
enum class TranscriptFormat { text, srt, vtt };

// "SRT", "VTT", "ASS"; the extension written is its lower case.
QString subtitleFormatLabel(SubtitleFormat format);
QString subtitleFormatExtension(SubtitleFormat format);
std::optional<SubtitleFormat> subtitleFormatFromLabel(QStringView label);
// "srt", "vtt", "ass" and "ssa" in any case; SSA is read as ASS.
std::optional<SubtitleFormat> subtitleFormatFromExtension(QStringView extension);
// "Text", "SRT", "VTT".
QString transcriptFormatLabel(TranscriptFormat format);
std::optional<TranscriptFormat> transcriptFormatFromLabel(QStringView label);

// The extensions subtitleFormatFromExtension reads, in lower case: srt, vtt, ass, ssa.
const QStringList& subtitleExtensions();
// Not a folder, and named with one of subtitleExtensions() in any case.
bool isSubtitleFile(const InputFile& input);

// Seconds to milliseconds, rounded; infinities and values beyond 64 bits saturate, NaN is 0.
int64_t millisecondsFromSeconds(double seconds);
// a + b without overflow.
int64_t addMilliseconds(int64_t a, int64_t b);

// "h:m:s" or "m:s", each piece a decimal number, "," read as "."; whatever follows the first
// blank is ignored (WebVTT cue settings).
std::optional<int64_t> parseTimestamp(QStringView text);

// Tolerant: every readable cue in file order, unreadable blocks passed over. A cue whose text is
// blank gives none, yet its timing line is counted in `timings` when given.
Cues parseSRTVTT(QStringView text, qsizetype* timings = nullptr);
// Dialogue lines only, their fields where the script's events Format line puts them.
Cues parseASS(QStringView text, qsizetype* timings = nullptr);
Cues parseSubtitles(QStringView text, SubtitleFormat format, qsizetype* timings = nullptr);

// Where the fields of an ASS event line stand: as the script's events Format line names them
// (the first Format line that names Start, End and Text), else in the standard order Layer,
// Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text. Indexes count from 0.
struct ASSEventLayout {
    qsizetype fields = 10;
    qsizetype start = 1;
    qsizetype end = 2;
    qsizetype text = 9;
};
ASSEventLayout assEventLayout(QStringView script);

// What an ASS event's Text field shows: "\N" a line break, override blocks and the vector
// drawings they switch on dropped, trimmed.
QString assCaptionText(QStringView text);

// The caption of one ASS or SSA event as a Matroska block holds it: the event's fields without
// Start and End, after a ReadOrder field, laid out otherwise as `script` (the track's header) says.
// Empty when the block has too few fields.
QString assBlockCaption(QStringView block, const ASSEventLayout& script);

// The script with its events moved by `offset` milliseconds, a time below zero written as zero:
// the Start and End fields of each Dialogue line, and of each other event of its [Events]
// section (Comment and the like), change where their time does; every other character stays.
// `dialogues` counts the Dialogue lines whose times were read.
QString shiftASS(QStringView script, int64_t offset, qsizetype* dialogues = nullptr);

// "HH:MM:SS<separator>mmm"; negative times are written as zero, hours may exceed two digits.
QString formatTimestamp(int64_t milliseconds, QChar separator);
// "H:MM:SS.cc".
QString formatASSTimestamp(int64_t milliseconds);

QString renderSRT(const Cues& cues);
QString renderVTT(const Cues& cues);
QString renderASS(const Cues& cues);
QString renderTranscript(const Cues& cues);
QString renderSubtitles(const Cues& cues, SubtitleFormat format);
QString renderTranscriptFormat(const Cues& cues, TranscriptFormat format);

}  // namespace zintu
