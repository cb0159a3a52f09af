// SVG drawings built element by element in tests and drawn through the real renderer onto
// the recording driver.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/svgdocument.h"
#include "layout/renderer.h"
#include "recordingdriver.h"

namespace qvt::testing {

using Attrs = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

// Builds the attribute list that StartElement and SetAttributes take from pairs of literals.
inline TUWArgStringList List(Attrs pairs) {
    TUWArgStringList list;
    for (const auto& [name, value] : pairs) list.Add(uwstring(name), uwstring(value));
    return list;
}

class TSVGDrawingTest : public ::testing::Test {
protected:
    void Open(const char16_t* name, Attrs attrs = {}) { doc->StartElement(name, List(attrs)); }
    void Close(const char16_t* name) { doc->EndElement(name); }
    // Opens and closes under one name, so the reader stands at the same parent before and after.
    void Leaf(const char16_t* name, Attrs attrs = {}) {
        Open(name, attrs);
        Close(name);
    }

    // The order matters: the driver is given the address of log, and the document that of the
    // renderer. Destruction runs in reverse, so log outlives both.
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    std::unique_ptr<TSVGDocument> doc = std::make_unique<TSVGDocument>(&renderer);
};

}  // namespace qvt::testing
