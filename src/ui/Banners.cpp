/*
 * Keeps the list of banners on show, at most the three newest once a post is done, and signals
 * each change to it. Warnings and errors stay until dismissed or pushed out by newer ones; other
 * styles are also dismissed through the scheduler after a delay.
 */
#include "ui/Banners.h"

#include "framework/DisplayText.h"

#include <QTimer>

namespace zintu {

BannerCenter& BannerCenter::shared() {
    static BannerCenter* center = new BannerCenter();  // lives for the whole process
    return *center;
}

BannerCenter::BannerCenter(Scheduler scheduler, QObject* parent)
    : QObject(parent), m_scheduler(std::move(scheduler)) {
    if (!m_scheduler) {
        // With `context` given, Qt drops the call if that object is destroyed first.
        m_scheduler = [](std::chrono::milliseconds delay, QObject* context, std::function<void()> action) {
            QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(action));
        };
    }
}

void BannerCenter::post(const Banner& posted, double delaySeconds) {
    // Messages quote file and entry names, which may carry control characters.
    Banner banner = posted;
    banner.message = withVisibleControls(posted.message);
    m_banners.append(banner);
    Q_EMIT bannersChanged();
    // The oldest go first. Listeners hear of the fourth banner before the trim, then again after
    // it.
    if (m_banners.size() > 3) {
        m_banners.remove(0, m_banners.size() - 3);
        Q_EMIT bannersChanged();
    }
    const bool urgent = banner.style == BannerStyle::warning || banner.style == BannerStyle::error;
    Q_EMIT announcementRequested(banner.message, urgent);
    if (!urgent) {
        // Only the id is captured, as the banner may be gone when the delay ends; dismiss then
        // changes nothing and emits no signal.
        const QUuid id = banner.id;
        m_scheduler(std::chrono::milliseconds(qRound64(delaySeconds * 1000.0)), this,
                    [this, id] { dismiss(id); });
    }
}

void BannerCenter::dismiss(const QUuid& id) {
    if (m_banners.removeIf([&](const Banner& b) { return b.id == id; }) > 0) Q_EMIT bannersChanged();
}

void BannerCenter::trigger(const QUuid& id) {
    for (const Banner& b : std::as_const(m_banners)) {
        if (b.id != id || !b.action) continue;
        // A copy: the action may post or dismiss banners while it runs.
        const std::function<void()> action = b.action;
        action();
        // Leaving at once matters: the action may have changed the list, so the loop's iterators
        // can't be used again.
        return;
    }
}

}  // namespace zintu
