#pragma once

#include "framework/InputFile.h"
#include "framework/OperationError.h"
#include "subtitles/Subtitles.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zintu {

// Caption files larger than this are refused rather than read whole.
inline constexpr qint64 kCaptionFileLimit = qint64(64) << 20;

struct SubtitleText {
    QString text;
    SubtitleFormat format = SubtitleFormat::srt;
    // The file began with a byte-order mark, which `text` leaves out.
    bool byteOrderMark = false;
};

// The text of a subtitle file and its format. Bytes no charset reads are taken as ISO Latin-1,
// so a damaged file still gives whatever cues it holds. Throws unsupportedInput "Not a subtitle
// file." for another extension, and as readTextFile (beyond kCaptionFileLimit too).
SubtitleText readSubtitleText(const InputFile& input);

struct SubtitleCues {
    Cues cues;
    SubtitleFormat format = SubtitleFormat::srt;
    // The file holds at least one timing line of a cue, if only of a blank one.
    bool timed = false;
};

// The cues of a subtitle file, read as readSubtitleText reads it, a NUL read as U+FFFD. Throws
// unsupportedInput "No cues found in <name>." when the text holds no cue and a control character
// no subtitle has (binary data, or UTF-16 taken byte by byte), so that such a file never comes
// out as an empty document.
SubtitleCues readSubtitleCues(const InputFile& input);
// The same of a file's text already read.
SubtitleCues subtitleCuesOf(const InputFile& input, SubtitleText file);

// OperationError unsupportedInput "No cues found in <name>."
OperationError noCuesFound(const InputFile& input);

// Writes `text` as UTF-8 to a new file "<stem> (<suffix>).<extension>" in `folder`; the path.
QString writeCaptionText(const QString& text, const QString& folder, const QString& stem,
                         const QString& suffix, const QString& extension);

}  // namespace zintu
