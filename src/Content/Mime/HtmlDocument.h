#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/CVTError.h"

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace vantor {

// A parsed HTML document over libxml2's HTML parser, which can also write the document back.
class HtmlDocument {
public:
    // Parses without network access; errors carry the domain "HTML".
    static std::expected<HtmlDocument, CVTError> parse(std::string_view html);

    // The visible text (no scripts or styles), blanks trimmed and runs of white space made one blank.
    std::string text() const;
    // The text as a plain-text message carries it: line breaks and paragraphs kept, quotes marked with ">".
    std::string plain_text() const;
    // The img elements in document order.
    std::vector<xmlNode*> images() const;
    static std::optional<std::string> attribute(xmlNode* element, const char* name);
    static void set_attribute(xmlNode* element, const char* name, const std::string& value);
    // The document as HTML.
    std::expected<std::string, CVTError> serialized() const;

private:
    struct Free {
        void operator()(xmlDoc* doc) const;
    };
    std::unique_ptr<xmlDoc, Free> doc_;
};

}  // namespace vantor
