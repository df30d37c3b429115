#pragma once

// Fixture makers and independent checks for the audio tests: ffmpeg's lavfi sources and sox
// make the inputs, ffprobe, ffmpeg and sox read the outputs.

#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/Operation.h"
#include "framework/OperationRunner.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <cmath>
#include <cstring>

namespace zintu::testing {

// A lavfi source written to `path` with further output arguments (codec, rate, channels).
inline QString lavfi(const QString& path, const QString& source, const QStringList& outputArgs = {}) {
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", source};
    args << outputArgs << path;
    mustRun("ffmpeg", args);
    return path;
}

// One field of the first audio stream ("codec_name", "sample_rate", "channels", "bit_rate",
// "sample_fmt") or of the container ("format:major_brand").
inline QString probe(const QString& path, const QString& field) {
    if (field.startsWith("format:")) {
        const QString tag = field.mid(7);
        return QString::fromUtf8(mustRun("ffprobe", {"-v", "error", "-show_entries", "format_tags=" + tag,
                                                     "-of", "default=nw=1:nk=1", path}))
            .trimmed();
    }
    return QString::fromUtf8(mustRun("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                 "stream=" + field, "-of", "default=nw=1:nk=1", path}))
        .trimmed();
}

// The first audio stream's fields and the container's brand from one ffprobe call.
inline QMap<QString, QString> streamInfo(const QString& path) {
    const QString text = QString::fromUtf8(mustRun(
        "ffprobe",
        {"-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=codec_name,sample_rate,channels,bit_rate,sample_fmt,duration:format_tags=major_brand", "-of",
         "default=nw=1", path}));
    QMap<QString, QString> info;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0) info.insert(line.left(eq).remove("TAG:"), line.mid(eq + 1).trimmed());
    }
    return info;
}

// The decoded samples, interleaved float, as ffmpeg decodes them (edit lists applied).
inline std::vector<float> decodeF32(const QString& path, const QStringList& filterArgs = {}) {
    QStringList args{"-v", "error", "-i", path};
    args << filterArgs << QStringList{"-f", "f32le", "-"};
    const QByteArray bytes = mustRun("ffmpeg", args);
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

inline QByteArray decodedS16Hash(const QString& path) {
    return QCryptographicHash::hash(mustRun("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"}),
                                    QCryptographicHash::Sha256)
        .toHex();
}

inline qint64 decodedFrames(const QString& path) {
    const QString channels = probe(path, "channels");
    return qint64(decodeF32(path).size()) / channels.toLongLong();
}

// sox's rough frequency of the first channel.
inline double roughFrequency(const QString& path) {
    const ToolRun run = runTool("sox", {path, "-n", "remix", "1", "stat"});
    const QRegularExpression re("Rough\\s+frequency:\\s+(\\d+)");
    const auto m = re.match(QString::fromUtf8(run.err));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

struct AudioRun {
    OperationResult result;
    QString status;
    QStringList outputs() const {
        QStringList paths;
        for (const OutputFile& o : result.outputs) paths << o.path();
        return paths;
    }
    QStringList failures() const {
        QStringList messages;
        for (const FileFailure& f : result.failures) messages << f.message;
        return messages;
    }
};

template <class Op>
AudioRun runAudio(const QStringList& paths, OperationConfig* config = nullptr,
                  const QString& outputDir = {}) {
    AudioRun run;
    run.result = runOperation<Op>(paths, config, outputDir, &run.status);
    return run;
}

// The user message a run over all inputs fails with.
template <class Op>
QString failureOf(const QStringList& paths, OperationConfig& config) {
    try {
        runAudio<Op>(paths, &config);
    } catch (const OperationError& e) {
        return e.userMessage();
    }
    return {};
}

// Names in a folder other than the given inputs: what a run left behind, temporaries included.
inline QStringList leftovers(const QString& folder, const QStringList& keep) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& k : keep) names.removeAll(k);
    return names;
}

// The 44-byte header of a 16-bit PCM WAV file whose data chunk claims `dataBytes`.
inline QByteArray wavHeader(int rate, int channels, quint32 dataBytes) {
    QByteArray h;
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&](quint16 v) {
        h.append(char(v & 0xff));
        h.append(char(v >> 8));
    };
    h += "RIFF";
    u32(dataBytes > 0xffffffffu - 36 ? 0xffffffffu : 36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    h += "data";
    u32(dataBytes);
    return h;
}

// A 16-bit mono WAV of `frames` frames whose data is a hole in the file: hours of silence that
// take no disk space and no time to make.
inline QString sparseSilentWav(const QString& path, int rate, qint64 frames) {
    const QByteArray h = wavHeader(rate, 1, quint32(frames * 2));
    writeFile(path, h);
    QFile f(path);
    if (!f.resize(h.size() + frames * 2)) throw std::runtime_error("cannot make sparse file");
    return path;
}

// Runs `zintu run OP FILE...` and measures its peak resident memory on its own.
struct HeadlessRun {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 peakKiB = -1;
};

inline HeadlessRun runHeadless(const QString& op, const QStringList& files) {
    const MeasuredRun run = runMeasured(zintuBinary(), QStringList{"run", op} + files, 10 * kEventually);
    HeadlessRun r;
    r.exitCode = run.exitCode;
    r.out = QString::fromUtf8(run.out);
    r.err = QString::fromUtf8(run.err);
    r.peakKiB = run.peakKiB;
    return r;
}

}  // namespace zintu::testing
