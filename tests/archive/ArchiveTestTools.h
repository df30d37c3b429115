#pragma once

// Helpers of the archive test suites.

#include "framework/InputFile.h"
#include "framework/OperationError.h"

#include <QString>
#include <QUrl>

#include <stdexcept>

namespace zintu::testing {

inline InputFile inputFor(const QString& path) {
    auto file = InputFile::make(QUrl::fromLocalFile(path));
    if (!file) throw std::runtime_error(QString(QStringLiteral("no input: ") + path).toStdString());
    return *file;
}

// The message of the OperationError the work throws, or "<no error>".
template <class F>
QString failureOf(F&& work) {
    try {
        work();
    } catch (const OperationError& error) {
        return error.userMessage();
    }
    return QStringLiteral("<no error>");
}

}  // namespace zintu::testing
