// Every text tool as an operation class of its own, read from its record; and the one table of
// the records in registration order.

#include "operations/texttools/TextTools.h"
#include "texttools/TextToolOperation.h"

#include <array>

namespace zintu {

#define ZINTU_TEXT_TOOL(Class, accessor)                                            \
    class Class final : public texttools::TextToolOperation<&texttools::accessor> { \
    public:                                                                         \
        static const OperationDescriptor descriptor;                                \
    };                                                                              \
    ZINTU_OPERATION(Class) = texttools::TextToolOperation<&texttools::accessor>::makeDescriptor();

ZINTU_TEXT_TOOL(UUIDGeneratorOperation, uuidTool)
ZINTU_TEXT_TOOL(PasswordGeneratorOperation, passwordTool)
ZINTU_TEXT_TOOL(Base64Operation, base64Tool)
ZINTU_TEXT_TOOL(CaseConverterOperation, caseTool)
ZINTU_TEXT_TOOL(JSONFormatOperation, jsonFormatTool)
ZINTU_TEXT_TOOL(SlugOperation, slugTool)
ZINTU_TEXT_TOOL(XMLFormatOperation, xmlFormatTool)
ZINTU_TEXT_TOOL(XMLJSONOperation, xmlJsonTool)
ZINTU_TEXT_TOOL(XPathOperation, xpathTool)
ZINTU_TEXT_TOOL(JSONPathOperation, jsonPathTool)
ZINTU_TEXT_TOOL(URLEncodeOperation, urlEncodeTool)
ZINTU_TEXT_TOOL(HTMLEscapeOperation, htmlEscapeTool)
ZINTU_TEXT_TOOL(XMLEscapeOperation, xmlEscapeTool)
ZINTU_TEXT_TOOL(JSStringEscapeOperation, jsStringEscapeTool)
ZINTU_TEXT_TOOL(SQLEscapeOperation, sqlEscapeTool)
ZINTU_TEXT_TOOL(CSVFieldEscapeOperation, csvFieldEscapeTool)
ZINTU_TEXT_TOOL(BackslashEscapeOperation, backslashEscapeTool)
ZINTU_TEXT_TOOL(UnicodeEscapeOperation, unicodeEscapeTool)
ZINTU_TEXT_TOOL(NumberBaseOperation, numberBaseTool)
ZINTU_TEXT_TOOL(HexBytesOperation, hexBytesTool)
ZINTU_TEXT_TOOL(HashTextOperation, hashTool)
ZINTU_TEXT_TOOL(HMACOperation, hmacTool)
ZINTU_TEXT_TOOL(PunycodeOperation, punycodeTool)
ZINTU_TEXT_TOOL(QuotedPrintableOperation, quotedPrintableTool)
ZINTU_TEXT_TOOL(Base32Operation, base32Tool)
ZINTU_TEXT_TOOL(NanoIDOperation, nanoIDTool)
ZINTU_TEXT_TOOL(ULIDOperation, ulidTool)
ZINTU_TEXT_TOOL(LoremIpsumOperation, loremIpsumTool)
ZINTU_TEXT_TOOL(JWTDecodeOperation, jwtDecodeTool)
ZINTU_TEXT_TOOL(RegexTesterOperation, regexTesterTool)
ZINTU_TEXT_TOOL(QueryStringOperation, queryStringTool)
ZINTU_TEXT_TOOL(URLParseOperation, urlParseTool)
ZINTU_TEXT_TOOL(IPCalcOperation, ipCalcTool)
ZINTU_TEXT_TOOL(HTTPStatusOperation, httpStatusTool)
ZINTU_TEXT_TOOL(UserAgentOperation, userAgentTool)
ZINTU_TEXT_TOOL(ColorConvertOperation, colorConvertTool)
ZINTU_TEXT_TOOL(WCAGContrastOperation, wcagContrastTool)
ZINTU_TEXT_TOOL(GradientCSSOperation, gradientCSSTool)
ZINTU_TEXT_TOOL(TimestampConvertOperation, timestampTool)
ZINTU_TEXT_TOOL(TimezoneConvertOperation, timezoneTool)
ZINTU_TEXT_TOOL(DateMathOperation, dateMathTool)
ZINTU_TEXT_TOOL(UnitConvertOperation, unitTool)
ZINTU_TEXT_TOOL(CronOperation, cronTool)

#undef ZINTU_TEXT_TOOL

namespace texttools {

namespace {
// One record per line, in registration order, so that adding one is adding a line.
// clang-format off
constexpr std::array kAccessors = {
    &uuidTool,
    &passwordTool,
    &base64Tool,
    &caseTool,
    &jsonFormatTool,
    &slugTool,
    &xmlFormatTool,
    &xmlJsonTool,
    &xpathTool,
    &jsonPathTool,
    &urlEncodeTool,
    &htmlEscapeTool,
    &xmlEscapeTool,
    &jsStringEscapeTool,
    &sqlEscapeTool,
    &csvFieldEscapeTool,
    &backslashEscapeTool,
    &unicodeEscapeTool,
    &numberBaseTool,
    &hexBytesTool,
    &hashTool,
    &hmacTool,
    &punycodeTool,
    &quotedPrintableTool,
    &base32Tool,
    &nanoIDTool,
    &ulidTool,
    &loremIpsumTool,
    &jwtDecodeTool,
    &regexTesterTool,
    &queryStringTool,
    &urlParseTool,
    &ipCalcTool,
    &httpStatusTool,
    &userAgentTool,
    &colorConvertTool,
    &wcagContrastTool,
    &gradientCSSTool,
    &timestampTool,
    &timezoneTool,
    &dateMathTool,
    &unitTool,
    &cronTool,
};
// clang-format on
}  // namespace

const std::vector<const TextTool*>& allTextTools() {
    static const std::vector<const TextTool*> tools = [] {
        std::vector<const TextTool*> list;
        for (const auto accessor : kAccessors) list.push_back(&accessor());
        return list;
    }();
    return tools;
}

const TextTool* findTextTool(std::string_view id) {
    for (const TextTool* tool : allTextTools())
        if (tool->id == id) return tool;
    return nullptr;
}

}  // namespace texttools
}  // namespace zintu
