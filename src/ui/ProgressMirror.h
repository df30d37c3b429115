#pragma once

#include "framework/Progress.h"

#include <QObject>
#include <memory>

namespace zintu {

// The window's copy of a run's progress. Workers may change the progress thousands of times a
// second; the mirror lets at most one fraction update wait for the GUI thread at a time and
// publishes the newest value when it runs. Lives on the GUI thread.
class ProgressMirror : public QObject {
    Q_OBJECT
    Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY isFinishedChanged)
    Q_PROPERTY(bool isCancelled READ isCancelled NOTIFY isCancelledChanged)

public:
    explicit ProgressMirror(std::shared_ptr<Progress> progress, QObject* parent = nullptr);
    ~ProgressMirror() override;

    double fraction() const { return m_fraction; }
    bool isFinished() const { return m_isFinished; }
    bool isCancelled() const { return m_isCancelled; }

    // How many times the fraction was published; lets tests see the coalescing.
    int publicationCount() const { return m_publications; }

Q_SIGNALS:
    void fractionChanged();
    void isFinishedChanged();
    void isCancelledChanged();

private:
    struct Shared;
    void flush();
    void setFraction(double value);
    void setFinished(bool value);
    void setCancelled(bool value);

    std::shared_ptr<Progress> m_progress;
    std::shared_ptr<Shared> m_shared;
    std::vector<Progress::Token> m_observers;
    double m_fraction = 0.0;
    bool m_isFinished = false;
    bool m_isCancelled = false;
    int m_publications = 0;
};

}  // namespace zintu
