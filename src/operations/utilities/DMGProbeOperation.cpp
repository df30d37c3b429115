/*
 * Starts a child process with a time-stamped message, waits for it to end and puts the text read
 * back from its standard output into the result's summary.
 */
#include "operations/utilities/DMGProbeOperation.h"

#include "framework/OperationError.h"

#include <QDateTime>
#include <QProcess>
#include <QStringDecoder>

namespace zintu {

// A minimum of 0 lets it run with no input files, which run ignores anyway.
ZINTU_OPERATION(DMGProbeOperation){
    .id = QStringLiteral("dmg.probe"),
    .title = QStringLiteral("Build Probe"),
    .icon = QStringLiteral("checkmark.seal"),
    .category = OperationCategory::utility,
    .keywords = {QStringLiteral("smoke test"), QStringLiteral("build test")},
    .accepts = {.minimum = 0},
};

OperationResult DMGProbeOperation::run(const InputList&, OperationContext&) {
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                        QStringLiteral(" +0000");
    QProcess process;
    process.setProgram(QStringLiteral("/bin/echo"));
    process.setArguments({QStringLiteral("Zintu build \u2014 subprocess OK at ") + now});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    // The -1 means no time limit; a false return means the program could not be started.
    if (!process.waitForStarted(-1)) {
        throw OperationError::engineFailed(QStringLiteral("the build probe"), process.errorString());
    }
    // Waiting for the end before reading ensures that the whole output has arrived.
    process.waitForFinished(-1);
    const QByteArray bytes = process.readAllStandardOutput();

    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // Bytes that are not valid UTF-8 are replaced as a whole by this placeholder.
    if (utf8.hasError()) text = QStringLiteral("(no output)");
    OperationResult result;
    result.summary = QStringLiteral("Build probe ok \u2014 ") + text.trimmed();
    return result;
}

}  // namespace zintu
