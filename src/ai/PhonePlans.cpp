#include "ai/PhonePlans.h"

#include <QRegularExpression>
#include <QString>

#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <set>

// The library's own numbering plans, as it reads them itself: exported by it, though not declared
// in the headers it installs.
namespace i18n::phonenumbers {
int metadata_size();
const void* metadata_get();
}  // namespace i18n::phonenumbers

namespace zintu::ai {

namespace {
// More digits than a national number and its trunk prefix hold anywhere.
constexpr qsizetype kMostDigits = 20;
// The fewest and most digits the library takes for a national number.
constexpr qsizetype kFewestNational = 2;
constexpr qsizetype kMostNational = 17;
// The most groups, and digits in one group, a written number is read here with; more is left to
// the library.
constexpr qsizetype kMostGroups = 8;
constexpr qsizetype kMostGroupDigits = 20;

// One of the library's patterns, compiled to tell what it tells: a whole match, or a match at the
// start. An empty pattern matches nothing, as the library has it.
struct Pattern {
    QRegularExpression expression;
    bool empty = true;
    bool valid = true;

    Pattern() = default;
    Pattern(const std::string& pattern, bool whole) : empty(pattern.empty()) {
        if (empty) return;
        expression = QRegularExpression(QStringLiteral("\\A(?:") + QString::fromStdString(pattern) +
                                        (whole ? QStringLiteral(")\\z") : QStringLiteral(")")));
        valid = expression.isValid();
        if (!valid) return;
        expression.optimize();
        // The digits a match can start with: a string of digits that starts with another one is
        // told apart without a look, unless the pattern matches nothing at all.
        if (expression.match(QString()).hasMatch()) return;
        firstDigits = 0;
        for (int digit = 0; digit <= 9; ++digit) {
            const QRegularExpressionMatch start = expression.match(
                QString(QChar(u'0' + digit)), 0, QRegularExpression::PartialPreferFirstMatch);
            if (start.hasMatch() || start.hasPartialMatch()) firstDigits |= std::uint16_t(1u << digit);
        }
        starts = std::make_shared<std::array<std::atomic<std::uint8_t>, 1000>>();
    }
    bool matches(const QString& digits) const {
        return mayStart(digits) && expression.match(digits).hasMatch();
    }
    // False where no match can start as `digits` do, told without a look.
    bool mayMatch(const QString& digits) const { return mayStart(digits); }
    // How many characters a match at the start takes, or -1 for none.
    qsizetype consumed(const QString& digits) const {
        if (!mayStart(digits)) return -1;
        const QRegularExpressionMatch match = expression.match(digits);
        return match.hasMatch() ? match.capturedEnd() : -1;
    }

private:
    std::uint16_t firstDigits = 0x3FF;
    // And the first three: for each, 0 while not asked yet, 1 where no match starts with them, 2
    // where one may. A number's first digits rule out most patterns of its plan (an area code no
    // region has), and a look costs a fraction of the pattern's. Filled as numbers are met, shared
    // by the pattern's copies and the threads that read it.
    std::shared_ptr<std::array<std::atomic<std::uint8_t>, 1000>> starts;
    bool mayStart(const QString& digits) const {
        if (empty) return false;
        if (digits.isEmpty()) return true;
        const int first = digits.front().unicode() - u'0';
        if (first < 0 || first > 9) return true;
        if (!(firstDigits & (1u << first))) return false;
        if (!starts || digits.size() < 3) return true;
        int three = 0;
        for (qsizetype k = 0; k < 3; ++k) {
            const int digit = digits[k].unicode() - u'0';
            if (digit < 0 || digit > 9) return true;
            three = 10 * three + digit;
        }
        std::atomic<std::uint8_t>& known = (*starts)[size_t(three)];
        std::uint8_t may = known.load(std::memory_order_relaxed);
        if (may == 0) {
            const QRegularExpressionMatch start =
                expression.match(digits.left(3), 0, QRegularExpression::PartialPreferFirstMatch);
            may = start.hasMatch() || start.hasPartialMatch() ? 2 : 1;
            known.store(may, std::memory_order_relaxed);
        }
        return may == 2;
    }
};

// A kind of number of a plan: its lengths (none listed: any) and its pattern.
struct Desc {
    std::vector<int> lengths;
    Pattern pattern;
    Desc() = default;
    explicit Desc(const i18n::phonenumbers::PhoneNumberDesc& desc)
        : lengths(desc.possible_length().begin(), desc.possible_length().end()),
          pattern(desc.national_number_pattern(), true) {}
    bool matches(const QString& digits) const {
        return mayMatch(digits) && pattern.expression.match(digits).hasMatch();
    }
    // False where the length or the first digits rule a match out, told without a look.
    bool mayMatch(const QString& digits) const {
        return (lengths.empty() ||
                std::find(lengths.begin(), lengths.end(), int(digits.size())) != lengths.end()) &&
               pattern.mayMatch(digits);
    }
};
}  // namespace

struct PhonePlans::Home {
    // How a region reads what it is handed: its international and trunk prefixes.
    struct Parsing {
        QString callingCode;
        Pattern international;
        Pattern trunk;
        bool rewritesTrunk = false;  // a rule that rewrites the digits after the trunk prefix
        Desc general;
        std::vector<int> localLengths;
    };
    // One region of the calling code, as the library tells which region a number is of and
    // whether it is valid there.
    struct Region {
        Pattern leading;  // leading digits that place a number in this region without a check
        Desc general;
        std::vector<Desc> kinds;
    };
    // A format of the calling code's main region, and whether it writes a trunk prefix that must
    // be there.
    struct Format {
        Pattern leading;
        Pattern pattern;
        bool trunkRequired;
    };
    std::string region;
    bool usable = true;
    bool isMain = false;
    bool shortNumbersNeedStar = false;  // Israel's four-digit numbers, taken only after a star
    Parsing own, main;
    std::vector<Region> regions;
    Pattern anyLeading;  // the leading digits of every region of the code that has them, as one
    std::vector<Format> formats;
    bool anyTrunkRequired = false;
    std::uint32_t anyLength = 0;  // bit n: a valid number of n digits may exist (all bits: unknown)
};

struct PhonePlans::Plan {
    std::string region;
    int code;
    QString trunk;              // the trunk prefix dialled before a national number; may be empty
    bool trunkRequired;         // written before every national number (not so in North America)
    bool rewrites;              // digits after the trunk prefix rewritten ("011 15-…" in Argentina)
    std::uint32_t lengths;      // bit n: a national number of n digits is possible
    std::uint16_t firstDigits;  // bit d: some number starts with the digit d
    QRegularExpression pattern;
};

PhonePlans::PhonePlans() {
    m_planOfCode.fill(-1);
    using namespace i18n::phonenumbers;
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    auto collection = std::make_unique<PhoneMetadataCollection>();
    // Without the plans no country is looked for beyond the ones the text's reader names.
    if (!collection->ParseFromArray(metadata_get(), metadata_size())) return;
    m_metadata = std::move(collection);
    for (const PhoneMetadata& metadata : m_metadata->metadata()) {
        // One plan for each calling code, its main region's: the library checks a number against
        // every region that shares its code.
        std::string main;
        util.GetRegionCodeForCountryCode(metadata.country_code(), &main);
        if (metadata.id() != main || !metadata.has_general_desc()) continue;
        const PhoneNumberDesc& general = metadata.general_desc();
        Plan plan;
        plan.region = main;
        plan.code = metadata.country_code();
        plan.trunk = QString::fromStdString(metadata.national_prefix());
        plan.trunkRequired = false;
        plan.rewrites = !plan.trunk.isEmpty() && !metadata.national_prefix_transform_rule().empty();
        for (const NumberFormat& format : metadata.number_format())
            if (!plan.trunk.isEmpty() && !format.national_prefix_optional_when_formatting() &&
                QString::fromStdString(format.national_prefix_formatting_rule()).startsWith(plan.trunk))
                plan.trunkRequired = true;
        plan.lengths = 0;
        for (const int length : general.possible_length())
            if (length > 0 && length < 32) plan.lengths |= std::uint32_t(1) << length;
        if (plan.lengths == 0) plan.lengths = ~std::uint32_t(0);
        plan.pattern = QRegularExpression(QStringLiteral("^(?:") +
                                          QString::fromStdString(general.national_number_pattern()) + u")$");
        if (!plan.pattern.isValid()) continue;
        plan.pattern.optimize();
        plan.firstDigits = 0;
        for (int digit = 0; digit <= 9; ++digit) {
            const QRegularExpressionMatch start = plan.pattern.match(
                QString(QChar(u'0' + digit)), 0, QRegularExpression::PartialPreferFirstMatch);
            if (start.hasMatch() || start.hasPartialMatch()) plan.firstDigits |= std::uint16_t(1u << digit);
        }
        m_plans.push_back(std::move(plan));
    }
    for (size_t i = 0; i < m_plans.size(); ++i)
        if (m_plans[i].code > 0 && m_plans[i].code < int(m_planOfCode.size()) &&
            m_planOfCode[size_t(m_plans[i].code)] < 0)
            m_planOfCode[size_t(m_plans[i].code)] = int(i);
    m_byDigits.resize(kMostDigits + 1);
    for (const Plan& plan : m_plans)
        for (qsizetype digits = 1; digits <= kMostDigits; ++digits) {
            const qsizetype withoutTrunk = digits - plan.trunk.size();
            // What a rewritten trunk prefix leaves is the library's to tell: any length up to a few
            // digits more than the plan's longest.
            const bool rewritten =
                plan.rewrites && withoutTrunk > 0 && withoutTrunk < 32 &&
                (plan.lengths & ~((std::uint32_t(1) << std::max<qsizetype>(0, withoutTrunk - 4)) - 1));
            if ((plan.lengths & (std::uint32_t(1) << digits)) || rewritten ||
                (!plan.trunk.isEmpty() && withoutTrunk > 0 &&
                 (plan.lengths & (std::uint32_t(1) << withoutTrunk))))
                m_byDigits[size_t(digits)].push_back(&plan);
        }
}

PhonePlans::~PhonePlans() = default;

namespace {
using Home = PhonePlans::Home;

Home::Parsing parsing(const i18n::phonenumbers::PhoneMetadata& metadata) {
    Home::Parsing p;
    p.callingCode = QString::number(metadata.country_code());
    p.international = Pattern(metadata.international_prefix(), false);
    p.trunk = Pattern(metadata.national_prefix_for_parsing(), false);
    p.rewritesTrunk = !metadata.national_prefix_transform_rule().empty();
    p.general = Desc(metadata.general_desc());
    p.localLengths.assign(metadata.general_desc().possible_length_local_only().begin(),
                          metadata.general_desc().possible_length_local_only().end());
    return p;
}

std::unique_ptr<Home> makeHome(const std::string& region,
                               const i18n::phonenumbers::PhoneMetadataCollection* plans) {
    using namespace i18n::phonenumbers;
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    auto home = std::make_unique<Home>();
    home->region = region;
    home->usable = false;
    if (!plans) return home;
    const PhoneMetadataCollection& collection = *plans;
    const auto metadataOf = [&](const std::string& id) -> const PhoneMetadata* {
        for (const PhoneMetadata& metadata : collection.metadata())
            if (metadata.id() == id) return &metadata;
        return nullptr;
    };
    const PhoneMetadata* own = metadataOf(region);
    if (!own) return home;
    std::string mainRegion;
    util.GetRegionCodeForCountryCode(own->country_code(), &mainRegion);
    const PhoneMetadata* main = metadataOf(mainRegion);
    if (!main) return home;
    home->isMain = mainRegion == region;
    home->shortNumbersNeedStar = mainRegion == "IL";
    home->own = parsing(*own);
    home->main = parsing(*main);
    bool usable = home->own.international.valid && home->own.trunk.valid && home->main.trunk.valid &&
                  home->own.general.pattern.valid && home->main.general.pattern.valid &&
                  !home->own.general.lengths.empty();
    std::list<std::string> regions;
    util.GetRegionCodesForCountryCallingCode(own->country_code(), &regions);
    bool lengthsKnown = true;
    for (const std::string& id : regions) {
        const PhoneMetadata* metadata = metadataOf(id);
        if (!metadata) return home;
        Home::Region r;
        if (metadata->has_leading_digits()) {
            r.leading = Pattern(metadata->leading_digits(), false);
            // An empty pattern would still place every number here.
            usable = usable && !r.leading.empty;
        }
        r.general = Desc(metadata->general_desc());
        // Any kind makes a number valid, so the commonest are tried first; the library looks at
        // the mobile pattern only where it differs from the fixed-line one.
        r.kinds.emplace_back(metadata->fixed_line());
        if (!metadata->same_mobile_and_fixed_line_pattern()) r.kinds.emplace_back(metadata->mobile());
        for (const PhoneNumberDesc* kind :
             {&metadata->toll_free(), &metadata->premium_rate(), &metadata->shared_cost(), &metadata->voip(),
              &metadata->personal_number(), &metadata->pager(), &metadata->uan(), &metadata->voicemail()})
            r.kinds.emplace_back(*kind);
        usable = usable && r.leading.valid && r.general.pattern.valid;
        for (const Desc& kind : r.kinds) usable = usable && kind.pattern.valid;
        if (r.general.lengths.empty()) lengthsKnown = false;
        for (const int length : r.general.lengths)
            if (length > 0 && length < 32) home->anyLength |= std::uint32_t(1) << length;
        home->regions.push_back(std::move(r));
    }
    if (!lengthsKnown) home->anyLength = ~std::uint32_t(0);
    std::string leading;
    for (const std::string& id : regions)
        if (const PhoneMetadata* metadata = metadataOf(id); metadata->has_leading_digits())
            leading += (leading.empty() ? "(?:" : "|(?:") + metadata->leading_digits() + ")";
    home->anyLeading = Pattern(leading, false);
    usable = usable && home->anyLeading.valid;
    static const QRegularExpression firstGroupOnly(QStringLiteral("\\A\\(?\\$1\\)?\\z"));
    for (const NumberFormat& format : main->number_format()) {
        Home::Format f;
        if (format.leading_digits_pattern_size() > 0) {
            f.leading =
                Pattern(format.leading_digits_pattern(format.leading_digits_pattern_size() - 1), false);
            usable = usable && !f.leading.empty;
        }
        f.pattern = Pattern(format.pattern(), true);
        const QString rule = QString::fromStdString(format.national_prefix_formatting_rule());
        f.trunkRequired = !rule.isEmpty() && !format.national_prefix_optional_when_formatting() &&
                          !firstGroupOnly.match(rule).hasMatch();
        usable = usable && f.leading.valid && f.pattern.valid && !f.pattern.empty;
        home->anyTrunkRequired = home->anyTrunkRequired || f.trunkRequired;
        home->formats.push_back(std::move(f));
    }
    home->usable = usable && !home->regions.empty();
    return home;
}

enum class Length { possible, localOnly, tooShort, tooLong, invalid };

// The library's test of a national number's length against a region's plan, in its order.
Length testLength(const Home::Parsing& plan, const QString& digits) {
    const std::vector<int>& lengths = plan.general.lengths;
    if (lengths.front() == -1) return Length::invalid;
    const int length = int(digits.size());
    if (std::find(plan.localLengths.begin(), plan.localLengths.end(), length) != plan.localLengths.end())
        return Length::localOnly;
    if (lengths.front() == length) return Length::possible;
    if (lengths.front() > length) return Length::tooShort;
    if (lengths.back() < length) return Length::tooLong;
    return std::find(lengths.begin() + 1, lengths.end(), length) != lengths.end() ? Length::possible
                                                                                  : Length::invalid;
}

// The library's removal of a trunk prefix (and carrier code) from the start of `digits`.
struct Stripped {
    bool unsure = false;
    bool stripped = false;
    QString rest;
};
Stripped stripTrunk(const Home::Parsing& plan, const QString& digits) {
    if (digits.isEmpty() || plan.trunk.empty) return {false, false, digits};
    const qsizetype taken = plan.trunk.consumed(digits);
    if (taken < 0) return {false, false, digits};
    // The rewritten digits are the library's to tell.
    if (plan.rewritesTrunk) return {true, false, digits};
    QString rest = digits.mid(taken);
    if (plan.general.pattern.matches(digits) && !plan.general.pattern.matches(rest))
        return {false, false, digits};
    return {false, true, std::move(rest)};
}

// The library's validity of a national number of the calling code: the region it places the
// number in, and the kinds of number of that region.
bool valid(const Home& home, const QString& national) {
    if (national.size() >= 32 || !(home.anyLength & (std::uint32_t(1) << national.size()))) return false;
    const auto ofKind = [&](const Home::Region& region) {
        // The kinds' first digits rule out most regions of a shared calling code (an area code of
        // another country of it) before the region's own pattern is looked at.
        if (std::none_of(region.kinds.begin(), region.kinds.end(),
                         [&](const Desc& kind) { return kind.mayMatch(national); }) ||
            !region.general.matches(national))
            return false;
        return std::any_of(region.kinds.begin(), region.kinds.end(),
                           [&](const Desc& kind) { return kind.matches(national); });
    };
    if (home.regions.size() == 1) return ofKind(home.regions.front());
    // Placed by its leading digits in no region: the first region without any that takes it.
    const bool leads = home.anyLeading.consumed(national) >= 0;
    for (const Home::Region& region : home.regions) {
        if (!region.leading.empty) {
            if (!leads) continue;
            if (region.leading.consumed(national) >= 0) return ofKind(region);
        } else if (ofKind(region)) {
            return true;
        }
    }
    return false;
}

// How the matcher takes digits after a plus sign or an international prefix: a calling code and a
// national number, read by the plan of the code's main region.
PhonePlans::Reading readInternational(const PhonePlans& plans, const QString& digits, bool afterPlus) {
    using Reading = PhonePlans::Reading;
    if (digits.size() <= kFewestNational) return Reading::none;
    // No calling code: after a plus sign the library reads the digits again as a national number.
    if (digits.front() == u'0') return afterPlus ? Reading::unsure : Reading::none;
    const i18n::phonenumbers::PhoneNumberUtil& util = *i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    std::string region;
    qsizetype codeLength = 0;
    for (qsizetype length = 1; length <= 3; ++length) {
        util.GetRegionCodeForCountryCode(digits.left(length).toInt(), &region);
        if (region != "ZZ") {
            codeLength = length;
            break;
        }
    }
    if (codeLength == 0) return afterPlus ? Reading::unsure : Reading::none;
    // A code of no country (freephone, satellites) has plans of its own, not read here.
    const Home* home = region == "001" ? nullptr : plans.home(region);
    if (!home) return Reading::unsure;
    QString national = digits.mid(codeLength);
    if (national.size() < kFewestNational) return Reading::none;
    const Stripped stripped = stripTrunk(home->own, national);
    if (stripped.unsure) return Reading::unsure;
    const Length length = testLength(home->own, stripped.rest);
    if (length == Length::possible || length == Length::tooLong) national = stripped.rest;
    if (national.size() < kFewestNational || national.size() > kMostNational) return Reading::none;
    if (!valid(*home, national)) return Reading::none;
    if (home->shortNumbersNeedStar && national.size() == 4) return Reading::none;
    return Reading::number;
}

// How the matcher takes one run of digits handed to it alone (the digits of the groups, their
// separators aside), reading for the region of `home`.
PhonePlans::Reading readDigits(const PhonePlans& plans, const Home& home, const QString& written) {
    using Reading = PhonePlans::Reading;
    QString national = written;
    // An international prefix, unless a 0 follows it (no calling code starts with one).
    if (const qsizetype idd = home.own.international.consumed(national); idd >= 0)
        if (idd == national.size() || national[idd] != u'0')
            return readInternational(plans, national.mid(idd), false);
    bool ownCountry = true;
    if (national.startsWith(home.own.callingCode)) {
        Stripped without = stripTrunk(home.own, national.mid(home.own.callingCode.size()));
        if (without.unsure) return Reading::unsure;
        if ((!home.own.general.pattern.matches(national) && home.own.general.pattern.matches(without.rest)) ||
            testLength(home.own, national) == Length::tooLong) {
            // Read by the main region's plan from here on, which the library then takes.
            if (!home.isMain) return Reading::unsure;
            national = without.rest;
            ownCountry = false;
        }
    }
    if (national.size() < kFewestNational) return Reading::none;
    const Stripped stripped = stripTrunk(home.own, national);
    if (stripped.unsure) return Reading::unsure;
    const Length length = testLength(home.own, stripped.rest);
    if (length == Length::possible || length == Length::tooLong) national = stripped.rest;
    if (national.size() < kFewestNational || national.size() > kMostNational) return Reading::none;
    if (!valid(home, national)) return Reading::none;
    if (home.shortNumbersNeedStar && national.size() == 4) return Reading::none;
    // Written in the country's own form, a number whose format writes a trunk prefix must have it.
    if (ownCountry && home.anyTrunkRequired) {
        for (const Home::Format& format : home.formats) {
            if (!format.leading.empty && format.leading.consumed(national) < 0) continue;
            if (!format.pattern.matches(national)) continue;
            if (format.trunkRequired) {
                const Stripped trunk = stripTrunk(home.main, written);
                if (trunk.unsure) return Reading::unsure;
                if (!trunk.stripped) return Reading::none;
            }
            break;
        }
    }
    return Reading::number;
}
}  // namespace

const PhonePlans::Home* PhonePlans::home(const std::string& region) const {
    const std::lock_guard lock(m_homesMutex);
    for (const auto& home : m_homes)
        if (home->region == region) return home->usable ? home.get() : nullptr;
    m_homes.push_back(makeHome(region, m_metadata.get()));
    return m_homes.back()->usable ? m_homes.back().get() : nullptr;
}

const PhonePlans::Home* PhonePlans::homeIfRead(const std::string& region) const {
    const std::lock_guard lock(m_homesMutex);
    for (const auto& home : m_homes)
        if (home->region == region) return home->usable ? home.get() : nullptr;
    return nullptr;
}

PhonePlans::Reading PhonePlans::read(const Home& home, QStringView written) const {
    // The groups of digits, parted by one hyphen, dot or space each; the first may stand in
    // brackets ("(650) 253-0000"), a space or nothing after them.
    std::vector<std::pair<qsizetype, qsizetype>> groups;
    const bool plus = written.startsWith(u'+');
    const bool bracketed = written.startsWith(u'(');
    for (qsizetype i = plus || bracketed ? 1 : 0; i < written.size();) {
        const qsizetype start = i;
        while (i < written.size() && written[i] >= u'0' && written[i] <= u'9') ++i;
        if (i == start || i - start > kMostGroupDigits) return Reading::unsure;
        groups.push_back({start, i});
        if (i == written.size()) break;
        if (bracketed && groups.size() == 1) {
            if (written[i] != u')' || ++i == written.size()) return Reading::unsure;
            if (written[i] == u' ' && ++i == written.size()) return Reading::unsure;
            continue;
        }
        const char16_t separator = written[i].unicode();
        if (separator != u'-' && separator != u'.' && separator != u' ') return Reading::unsure;
        if (++i == written.size()) return Reading::unsure;
    }
    if (groups.empty() || qsizetype(groups.size()) > kMostGroups) return Reading::unsure;
    // The digits of all the groups, one string the digits of a run of groups are read from in
    // place: where each group starts in it, and where the last ends.
    QString all;
    all.reserve(written.size());
    std::array<qsizetype, kMostGroups + 1> startsIn;
    for (size_t g = 0; g < groups.size(); ++g) {
        startsIn[g] = all.size();
        all += written.mid(groups[g].first, groups[g].second - groups[g].first);
    }
    startsIn[groups.size()] = all.size();
    const auto digitsOf = [&](size_t first, size_t last) {
        return first == 0 && last + 1 == groups.size()
                   ? all
                   : QString::fromRawData(all.constData() + startsIn[first],
                                          startsIn[last + 1] - startsIn[first]);
    };
    // A part that starts where the plus sign stands keeps it.
    const auto reading = [&](size_t first, size_t last) {
        return plus && first == 0 ? readInternational(*this, digitsOf(first, last), true)
                                  : readDigits(*this, home, digitsOf(first, last));
    };
    switch (reading(0, groups.size() - 1)) {
        case Reading::number:
            // Fewer digits, parted, are no number to the library at all.
            return all.size() >= 3 ? Reading::number : Reading::unsure;
        case Reading::unsure:
            return Reading::unsure;
        case Reading::none:
            break;
    }
    // The matcher then tries parts of it: any run of whole groups. None of them may be a number.
    for (size_t first = 0; first < groups.size(); ++first)
        for (size_t last = first; last < groups.size(); ++last)
            if ((first > 0 || last + 1 < groups.size()) && reading(first, last) != Reading::none)
                return Reading::unsure;
    return Reading::none;
}

const PhonePlans& PhonePlans::shared() {
    static const PhonePlans plans;
    return plans;
}

namespace {
// Where a region named by two capitals stands in a table of them all; -1 for another name.
int nameAt(const std::string& region) {
    const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    return region.size() == 2 && capital(region[0]) && capital(region[1])
               ? (region[0] - 'A') * 26 + (region[1] - 'A')
               : -1;
}
}  // namespace

int PhonePlans::callingCode(const std::string& region) {
    using namespace i18n::phonenumbers;
    // (Asked for every stretch of digits of a text: the codes of the regions the library names by
    // two capitals are read from it once.)
    static const std::array<std::int16_t, 26 * 26> codes = [] {
        std::array<std::int16_t, 26 * 26> byName{};
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        std::set<std::string> regions;
        util.GetSupportedRegions(&regions);
        for (const std::string& name : regions)
            if (const int at = nameAt(name); at >= 0)
                byName[size_t(at)] = std::int16_t(util.GetCountryCodeForRegion(name));
        return byName;
    }();
    if (const int at = nameAt(region); at >= 0) return codes[size_t(at)];
    return PhoneNumberUtil::GetInstance()->GetCountryCodeForRegion(region);
}

const PhonePlans::Plan* PhonePlans::planOf(int code) const {
    if (code <= 0 || code >= int(m_planOfCode.size()) || m_planOfCode[size_t(code)] < 0) return nullptr;
    return &m_plans[size_t(m_planOfCode[size_t(code)])];
}

namespace {
bool fits(const PhonePlans::Plan& plan, QStringView number) {
    const qsizetype length = number.size();
    if (length == 0 || length >= 32 || !(plan.lengths & (std::uint32_t(1) << length))) return false;
    const int first = number[0].unicode() - u'0';
    if (first < 0 || first > 9 || !(plan.firstDigits & (1u << first))) return false;
    return plan.pattern.match(number.toString()).hasMatch();
}
}  // namespace

bool PhonePlans::shapedFor(const std::string& region, QStringView digits) const {
    const Plan* plan = planOf(callingCode(region));
    return plan && !plan->trunkRequired && fits(*plan, digits);
}

bool PhonePlans::possibleLength(const std::string& region, QStringView digits) const {
    const Plan* found = planOf(callingCode(region));
    if (!found) return false;
    const Plan& plan = *found;
    const auto possible = [&](qsizetype n) {
        return n > 0 && n < 32 && (plan.lengths & (std::uint32_t(1) << n));
    };
    return possible(digits.size()) || (!plan.trunk.isEmpty() && digits.startsWith(plan.trunk) &&
                                       possible(digits.size() - plan.trunk.size()));
}

bool PhonePlans::rewritesAfterTrunk(const std::string& region, QStringView digits) const {
    for (const Plan& plan : m_plans)
        if (plan.region == region) return plan.rewrites && digits.startsWith(plan.trunk);
    return false;
}

void PhonePlans::addRegionsFor(QStringView digits, std::vector<std::string>& regions) const {
    if (digits.isEmpty() || digits.size() > kMostDigits) return;
    for (const Plan* each : m_byDigits[size_t(digits.size())]) {
        const Plan& plan = *each;
        const bool trunked = !plan.trunk.isEmpty() && digits.startsWith(plan.trunk);
        if (!fits(plan, digits) && !(trunked && (plan.rewrites || fits(plan, digits.mid(plan.trunk.size())))))
            continue;
        if (std::find(regions.begin(), regions.end(), plan.region) == regions.end())
            regions.push_back(plan.region);
    }
}

}  // namespace zintu::ai
