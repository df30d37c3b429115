#pragma once

// Personal data found in plain text by deterministic detectors: e-mail addresses, phone numbers,
// links, dates, postal addresses, names of people, places and organisations, and account numbers
// whose checksum holds (IBAN, payment cards).

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <memory>

namespace zintu {
class OperationContext;
}

namespace zintu::ai {

// `kept`: no personal data, but words around a part of a person's name that the text uses there
// for a thing ("Der Koch" beside "Herr Dr. Koch"), which stand as they are.
enum class SensitiveKind { email, phone, link, date, address, name, account, kept };

struct SensitiveItem {
    SensitiveKind kind;
    QString text;  // exactly as it stands in the text
    friend bool operator==(const SensitiveItem&, const SensitiveItem&) = default;
};

// Every item the detectors find, in the order of the detectors and then of the text; an item found
// twice is listed once, where it is first found. Names only with `includeNames`. A long text is looked at in
// bounded windows, side by side on the runner's threads, so the time grows with the text's length alone; with
// `context`, a cancelled run stops between windows (CancellationError).
QList<SensitiveItem> detectSensitiveItems(const QString& text, bool includeNames,
                                          const OperationContext* context = nullptr);

// The distinct strings of detectSensitiveItems, the kept ones apart (into `kept`, where given).
QSet<QString> detectSensitiveData(const QString& text, bool includeNames,
                                  const OperationContext* context = nullptr, QSet<QString>* kept = nullptr);

// detectSensitiveItems over a text handed over in pieces (a file read piece by piece), holding no
// more of it than a few windows.
class SensitiveDataScanner {
public:
    explicit SensitiveDataScanner(bool includeNames, const OperationContext* context = nullptr);
    ~SensitiveDataScanner();
    SensitiveDataScanner(const SensitiveDataScanner&) = delete;
    SensitiveDataScanner& operator=(const SensitiveDataScanner&) = delete;

    // The next piece of the text; a piece may end anywhere but inside a surrogate pair.
    void add(QStringView piece);
    // The items of the whole text, as detectSensitiveItems lists them.
    QList<SensitiveItem> finish();

private:
    struct State;
    std::unique_ptr<State> m;
};

// True when no non-empty string of `strings` occurs in `text` (case-sensitive).
bool containsNoneOf(const QString& text, const QSet<QString>& strings);

// The checksums account numbers are told by, on the characters as written (spaces allowed).
bool isValidIban(const QString& text);
bool passesLuhn(const QString& text);

}  // namespace zintu::ai
