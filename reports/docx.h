#pragma once
// Word documents through LibreOffice without its windows: PDF, printing, merging.
// Every run gets a throw-away user profile and a private folder, a time limit, and
// its results are moved into place whole. LibreOffice only ever opens a copy of a
// document without what it would load from outside (linked pictures and files,
// templates, including fields); what was left out is logged and kept in LeftOut.

#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class EDocxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TDocxUtils {
public:
    static TDocxUtils& Default();

    // Prints the document on the default printer (PDF, then lp).
    void PrintDocx(const std::string& FileName);
    void SaveDocxAsPDF(const std::string& FileName, const std::string& PdfFileName);
    // One document of the sources in order, a page break between them; nothing at all for
    // an empty list.
    void MergeDocuments(const std::vector<std::string>& SourceFiles, const std::string& OutputFile);

    // The programs run (names looked up on PATH) and the time limit of one run.
    std::string Soffice = "soffice";
    std::string Lp = "lp";
    // LibreOffice's Python bridge belongs to the system's Python.
    std::string Python = "/usr/bin/python3";
    int TimeoutMs = 180000;

    // What the last operation left out of its documents, one entry per item.
    std::vector<std::string> LeftOut;
};

// Serves the mail module's letters (PDF and printing) with the default instance.
void RegisterDocxService();

} // namespace qv
