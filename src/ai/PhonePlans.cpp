#include "ai/PhonePlans.h"

#include <QRegularExpression>
#include <QString>

#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <cstdint>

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
}  // namespace

struct PhonePlans::Plan {
    std::string region;
    int code;
    QString trunk;              // the trunk prefix dialled before a national number; may be empty
    bool trunkRequired;         // written before every national number (not so in North America)
    std::uint32_t lengths;      // bit n: a national number of n digits is possible
    std::uint16_t firstDigits;  // bit d: some number starts with the digit d
    QRegularExpression pattern;
};

PhonePlans::PhonePlans() {
    using namespace i18n::phonenumbers;
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    PhoneMetadataCollection collection;
    // Without the plans no country is looked for beyond the ones the text's reader names.
    if (!collection.ParseFromArray(metadata_get(), metadata_size())) return;
    for (const PhoneMetadata& metadata : collection.metadata()) {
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
    m_byDigits.resize(kMostDigits + 1);
    for (const Plan& plan : m_plans)
        for (qsizetype digits = 1; digits <= kMostDigits; ++digits) {
            const qsizetype withoutTrunk = digits - plan.trunk.size();
            if ((plan.lengths & (std::uint32_t(1) << digits)) ||
                (!plan.trunk.isEmpty() && withoutTrunk > 0 &&
                 (plan.lengths & (std::uint32_t(1) << withoutTrunk))))
                m_byDigits[size_t(digits)].push_back(&plan);
        }
}

PhonePlans::~PhonePlans() = default;

const PhonePlans& PhonePlans::shared() {
    static const PhonePlans plans;
    return plans;
}

int PhonePlans::callingCode(const std::string& region) {
    return i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetCountryCodeForRegion(region);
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
    const int code = callingCode(region);
    for (const Plan& plan : m_plans) {
        if (plan.code != code) continue;
        return !plan.trunkRequired && fits(plan, digits);
    }
    return false;
}

void PhonePlans::addRegionsFor(QStringView digits, std::vector<std::string>& regions) const {
    if (digits.isEmpty() || digits.size() > kMostDigits) return;
    for (const Plan* each : m_byDigits[size_t(digits.size())]) {
        const Plan& plan = *each;
        const bool trunked = !plan.trunk.isEmpty() && digits.startsWith(plan.trunk);
        if (!fits(plan, digits) && !(trunked && fits(plan, digits.mid(plan.trunk.size())))) continue;
        if (std::find(regions.begin(), regions.end(), plan.region) == regions.end())
            regions.push_back(plan.region);
    }
}

}  // namespace zintu::ai
