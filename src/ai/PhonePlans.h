#pragma once

// The world's numbering plans as the phone-number library holds them, read once into a form that
// tells cheaply which countries' national numbers a run of digits could be, before the library is
// asked (each of its looks costs tens of microseconds).

#include <QStringView>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace i18n::phonenumbers {
class PhoneMetadataCollection;
}

namespace zintu::ai {

class PhonePlans {
public:
    static const PhonePlans& shared();

    // The main region of each calling code whose plan could hold `digits` written in its national
    // form: the digits themselves, or what follows the plan's trunk prefix where they start with
    // it, have a length the plan allows and match its pattern for any number. A necessary check,
    // never a sufficient one: the library decides. Appended to `regions` unless listed there.
    void addRegionsFor(QStringView digits, std::vector<std::string>& regions) const;

    // Whether `digits` are shaped as a national number of the plan of `region`'s calling code
    // written without a trunk prefix, where the plan leaves it out (North America, Italy, Spain):
    // false for a plan that writes one before every number, whose shapes are too broad to tell
    // anything. False where the plans could not be read.
    bool shapedFor(const std::string& region, QStringView digits) const;

    // Whether `digits` (a national number, perhaps after its trunk prefix) have a length that a
    // number of `region`'s calling code may have, assigned or not; false where the plans could not
    // be read.
    bool possibleLength(const std::string& region, QStringView digits) const;

    // Whether `digits` start with the trunk prefix of a plan that rewrites what follows it
    // (Argentina's "011 15-…"), whose own national form the library's strict grouping refuses.
    bool rewritesAfterTrunk(const std::string& region, QStringView digits) const;

    // The calling code of a region; 0 for none.
    static int callingCode(const std::string& region);

    // How the phone-number library's matcher, reading a text for one region (Home), takes a number
    // written as that region writes it: groups of ASCII digits parted by single hyphens, dots or
    // spaces, the first perhaps in brackets, or the whole after a plus sign; the caller sees to
    // what stands around it (a blank before, a blank or a sentence's punctuation after). Read from
    // the same plans the library checks a number against, in its order, at a fraction of the cost
    // of its look.
    struct Home;
    enum class Reading {
        number,  // the matcher takes the whole of it as one valid number
        none,    // it takes no number in it at all
        unsure,  // not told here (a rewritten trunk prefix, a code of no country, a part of it that
                 // could be a number of its own, another form): the matcher is to be asked
    };
    // The region's reading, or null where its plans could not be read. Kept for as long as the
    // plans are; looked up once for each text, not for each number.
    const Home* home(const std::string& region) const;
    // The same where it has been made already; null where not, rather than made.
    const Home* homeIfRead(const std::string& region) const;
    Reading read(const Home& home, QStringView written) const;

    PhonePlans(const PhonePlans&) = delete;
    PhonePlans& operator=(const PhonePlans&) = delete;
    ~PhonePlans();

    struct Plan;

private:
    PhonePlans();
    // The library's plans as read once, which each region's reading is made from; null where they
    // could not be read.
    std::unique_ptr<i18n::phonenumbers::PhoneMetadataCollection> m_metadata;
    std::vector<Plan> m_plans;
    // The plan of each calling code, as an index into m_plans; -1 for none.
    std::array<int, 1000> m_planOfCode;
    const Plan* planOf(int code) const;
    // For each count of digits, the plans that may hold a national number written with that many.
    std::vector<std::vector<const Plan*>> m_byDigits;
    mutable std::mutex m_homesMutex;
    mutable std::vector<std::unique_ptr<Home>> m_homes;
};

}  // namespace zintu::ai
