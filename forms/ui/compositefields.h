#pragma once
// Fields that embed a whole widget: the field selection box, the transfer buttons,
// the grid with its column fields, the import preview and the ticket selection.

#include <string>
#include <vector>

namespace qv {

class TImportGrid1;

void RegisterCompositeFields();

// What the import dialogs use of an IMPORTGRID field (find it with the frame's
// GetField and dynamic_cast).
class IQVImportGridField {
public:
    virtual ~IQVImportGridField() = default;
    // Loads the preview from the lines; the mapping it makes becomes the field's
    // value. Nothing without data. The record separator is not used.
    virtual void SetImportData(const std::vector<std::string>* data, char datacolsep, char datasetsep,
                               bool bIgnoreFirst) = 0;
    // The preview, none before the form was laid out.
    virtual TImportGrid1* ImportGrid() const = 0;
    // Tells the user which encoding the text was read in (DescribeImportEncoding).
    virtual void SetImportEncoding(const std::string& note) = 0;
};

}  // namespace qv
