#include "platform/Settings.h"

#include <QEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

namespace zintu::settings {

namespace {

QMutex& settingsMutex() {
    static QMutex mutex;
    return mutex;
}

// QSettings flushes pending changes from a posted UpdateRequest handled on the thread that made
// it; taking the same lock there keeps that flush from racing a call made on another thread.
class LockedSettings final : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            const QMutexLocker lock(&settingsMutex());
            return QSettings::event(event);
        }
        return QSettings::event(event);
    }
};

// Call with settingsMutex() held.
QSettings& instance() {
    static LockedSettings settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                       QStringLiteral("/zintu/zintu.ini"),
                                   QSettings::IniFormat);
    return settings;
}

}  // namespace

QVariant value(const QString& key) {
    const QMutexLocker lock(&settingsMutex());
    return instance().value(key);
}

void setValue(const QString& key, const QVariant& value) {
    const QMutexLocker lock(&settingsMutex());
    instance().setValue(key, value);
    instance().sync();
}

void remove(const QString& key) {
    const QMutexLocker lock(&settingsMutex());
    instance().remove(key);
    instance().sync();
}

QString filePath() {
    const QMutexLocker lock(&settingsMutex());
    return instance().fileName();
}

}  // namespace zintu::settings
