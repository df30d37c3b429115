#include "platform/SafeXml.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace zintu {

namespace {

struct ParseReport {
    std::string firstError;
    bool failed = false;
};

// The parse running on this thread: a context reset inside the read clears its private field.
thread_local ParseReport* currentReport = nullptr;

xmlParserInputPtr refuseLoad(const char*, const char*, xmlParserCtxtPtr) {
    // libxml2 takes a refused entity as empty and carries on; a document that needs one is refused.
    if (ParseReport* report = currentReport) {
        report->failed = true;
        if (report->firstError.empty()) report->firstError = "external entities are not read";
    }
    return nullptr;
}

void collectError(void*, xmlErrorPtr error) {
    ParseReport* report = currentReport;
    if (!report || !error || error->level < XML_ERR_ERROR) return;
    report->failed = true;
    if (!report->firstError.empty() || !error->message) return;
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (error->line > 0) message += " (line " + std::to_string(error->line) + ")";
    report->firstError = message;
}

}  // namespace

void refuseExternalEntities() {
    static std::once_flag once;
    std::call_once(once, [] { xmlSetExternalEntityLoader(refuseLoad); });
}

XmlDocument parseXmlSafely(std::string_view text, bool dropBlanks, std::string* error) {
    refuseExternalEntities();
    const auto fail = [error](std::string message) {
        if (error)
            *error = message.empty() ? std::string("the document could not be read") : std::move(message);
        return XmlDocument();
    };
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return fail("the document is too large");
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return fail("out of memory");
    ParseReport report;
    currentReport = &report;
    // Errors reach this parse's own report, never the process-wide handler; an external entity
    // the loader refused is reported as an error, so such a document never reads as well-formed.
    context->sax->serror = collectError;
    int options = kSafeXmlParseOptions | XML_PARSE_NOCDATA | XML_PARSE_NOWARNING;
    if (dropBlanks) options |= XML_PARSE_NOBLANKS;
    XmlDocument document(
        xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
    currentReport = nullptr;
    const bool wellFormed = context->wellFormed != 0;
    xmlFreeParserCtxt(context);
    if (!document || !wellFormed || report.failed) return fail(report.firstError);
    return document;
}

}  // namespace zintu
