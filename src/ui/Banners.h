#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>

namespace zintu {

enum class BannerStyle { info, success, warning, error };

struct Banner {
    QUuid id = QUuid::createUuid();
    BannerStyle style = BannerStyle::info;
    QString message;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    // A button beside the message ("Show in Folder") and what it does; none when the text is empty.
    QString actionText{};
    std::function<void()> action{};

    Banner(BannerStyle style, QString message) : style(style), message(std::move(message)) {}
};

// The short messages of the window: at most three on show, info and success leaving by
// themselves after a delay, warnings and errors staying until closed or pushed out. GUI thread only.
class BannerCenter : public QObject {
    Q_OBJECT

public:
    // Runs `action` once after `delay`, on this object's thread, unless `context` is gone.
    using Scheduler =
        std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> action)>;

    static BannerCenter& shared();
    // A scheduler other than the default QTimer lets tests control time.
    explicit BannerCenter(Scheduler scheduler = {}, QObject* parent = nullptr);

    const QList<Banner>& banners() const { return m_banners; }

    void post(const Banner& banner, double delaySeconds = 6.0);
    void dismiss(const QUuid& id);
    // Runs the action of a banner on show; the banner stays.
    void trigger(const QUuid& id);

Q_SIGNALS:
    void bannersChanged();
    // Every new banner is spoken once by the accessibility layer; warnings and errors interrupt.
    void announcementRequested(const QString& message, bool highPriority);

private:
    Scheduler m_scheduler;
    QList<Banner> m_banners;
};

}  // namespace zintu
