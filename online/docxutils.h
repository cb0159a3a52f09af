#pragma once
// Conversion and printing of DOCX letters. The program registers a service at start-up;
// without one, letters are saved as DOCX only and asking for more is an error.

#include <string>

namespace qv {

class IQVDocxUtils {
public:
    virtual ~IQVDocxUtils() = default;
    // False with error filled when the document cannot be converted or printed.
    virtual bool SaveDocxAsPDF(const std::string& docxPath, const std::string& pdfPath, std::string& error) = 0;
    virtual bool PrintDocx(const std::string& docxPath, std::string& error) = 0;
};

// The registered service (not owned); nullptr while none is registered.
IQVDocxUtils* DocxUtils();
void SetDocxUtils(IQVDocxUtils* utils);

} // namespace qv
