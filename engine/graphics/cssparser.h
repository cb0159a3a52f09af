// The class style sheet of an SVG drawing: each rule's selector text, as written, maps to
// its declarations. Only ".class" selectors are ever looked up (by the nodes); other
// selectors, at-rules and comments are stored or skipped as text and never interpreted.
#pragma once

#include <memory>

#include "api/uwstring.h"
#include "graphics/svgnode.h"

namespace qvt {

class TSVGDocument;

class TCSSParser {
public:
    TCSSParser() = default;
    virtual ~TCSSParser() = default;

    // Stores the rules of text in the document; malformed text ends quietly.
    void Parse(TSVGDocument& document, const uwstring& text);

private:
    bool ReadBlock();
    void ParseDeclarations();

    uwstring FText;
    int32_t FPosition = 0;
    uwstring FDeclarations;
    uwstring FSelector;
    std::shared_ptr<TSVGAttributes> FRule;
};

}  // namespace qvt
