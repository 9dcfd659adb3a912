#include "WritingTestSupport.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace sheetxlsx::writingtest {

std::optional<std::string> xmlProblem(std::string_view document) {
    xmlResetLastError();
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "part.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const xmlError* error = xmlGetLastError();
    std::optional<std::string> problem;
    if (!doc) {
        problem = error && error->message ? std::string(error->message) : std::string("not parsed");
    } else if (error && error->level >= XML_ERR_ERROR) {
        // Namespace errors leave a document but are still errors.
        problem = error->message ? std::string(error->message) : std::string("namespace error");
    }
    if (doc) xmlFreeDoc(doc);
    return problem;
}

}  // namespace sheetxlsx::writingtest
