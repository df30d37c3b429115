#pragma once

// Personal data found in plain text by deterministic detectors: e-mail addresses, phone numbers,
// links, dates, postal addresses, names of people, places and organisations, and account numbers
// whose checksum holds (IBAN, payment cards).

#include <QList>
#include <QSet>
#include <QString>

namespace zintu::ai {

enum class SensitiveKind { email, phone, link, date, address, name, account };

struct SensitiveItem {
    SensitiveKind kind;
    QString text;  // exactly as it stands in the text
    friend bool operator==(const SensitiveItem&, const SensitiveItem&) = default;
};

// Every item the detectors find, in the order of the detectors and then of the text; an item found
// twice is listed each time. Names only with `includeNames`.
QList<SensitiveItem> detectSensitiveItems(const QString& text, bool includeNames);

// The distinct strings of detectSensitiveItems.
QSet<QString> detectSensitiveData(const QString& text, bool includeNames);

// True when no non-empty string of `strings` occurs in `text` (case-sensitive).
bool containsNoneOf(const QString& text, const QSet<QString>& strings);

// The checksums account numbers are told by, on the characters as written (spaces allowed).
bool isValidIban(const QString& text);
bool passesLuhn(const QString& text);

}  // namespace zintu::ai
