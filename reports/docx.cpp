/*
 * Converts, prints and merges Word documents by running outside programs: Python scripts,
 * LibreOffice and a print command. An operation works in its own temporary folder, which
 * disappears when the operation returns or throws. For PDF and printing, a cleaned copy of the
 * document is made first and LibreOffice opens only that copy; merging leaves the work to one
 * script. Results reach their target only when complete, failures are thrown as EDocxError, and
 * LeftOut keeps what the scripts printed so that it can be logged. A small adapter offers saving
 * and printing to callers that expect an error text instead of an exception.
 */
#include "reports/docx.h"

#include "online/docxutils.h"

#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include "core/logger.h"
#include "core/paths.h"
#include "core/replacefile.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs program with the arguments (no shell); throws with its output on failure and
// returns it otherwise.
std::string Run(const std::string& program, const QStringList& args, int timeoutMs, const std::string& what)
{
    QProcess p;
    // Error output is merged into normal output, so the one text read below also explains a
    // failure.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Arguments go over as a list, so blanks and quotes in file names need no escaping.
    p.start(QString::fromStdString(program), args);
    if (!p.waitForStarted(30000))
        throw EDocxError(what + ": " + program + " could not be started (is " +
                         (program.find("soffice") != std::string::npos ? std::string("LibreOffice") : program) +
                         " installed?)");
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Gives the killed process up to five seconds to end before the QProcess object is
        // destroyed.
        p.waitForFinished(5000);
        // Whole seconds, rounded down: 90000 ms reads as 90 s and 1500 ms as 1 s.
        throw EDocxError(what + ": " + program + " did not finish in " + std::to_string(timeoutMs / 1000) + " s");
    }
    const std::string out = QString::fromLocal8Bit(p.readAll()).trimmed().toStdString();
    // Both are tested, because the exit code means nothing for a process that crashed.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw EDocxError(what + ": " + program + " failed (exit " + std::to_string(p.exitCode()) + ")" +
                         (out.empty() ? std::string() : ": " + out));
    return out;
}

// The lines of a program's output, blank ones left out.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    // SkipEmptyParts removes only lines of length zero; the trim test also removes those made of
    // blanks, and trimming takes off a carriage return. "a\r\n \nb" gives "a" and "b".
    for (const QString& l : QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!l.trimmed().isEmpty())
            lines.push_back(l.trimmed().toStdString());
    return lines;
}

// Resolves against the current folder and tidies the path by text alone, so the file need not
// exist: "out/../a.docx" in /work becomes /work/a.docx. A full path also keeps a name starting
// with "-" from being read as an option by the program that receives it. If resolving fails, the
// name is returned unchanged.
std::string Absolute(const std::string& name)
{
    std::error_code ec;
    const fs::path p = fs::absolute(name, ec);
    return ec ? name : p.lexically_normal().string();
}

void RequireFile(const std::string& name, const std::string& what)
{
    std::error_code ec;
    // A folder fails this test as well, and so does a path whose status cannot be read.
    if (!fs::is_regular_file(name, ec))
        throw EDocxError(what + ": the file \"" + name + "\" does not exist");
}

// Moves the finished file over the target: beside it first, so the target is either the
// old file or the whole new one.
void MoveIntoPlace(const fs::path& from, const std::string& target, const std::string& what)
{
    std::error_code ec;
    // A zero exit code is not taken as proof of success: a missing or empty result ends here,
    // before the target is touched.
    if (!fs::is_regular_file(from, ec) || fs::file_size(from, ec) == 0)
        throw EDocxError(what + ": LibreOffice wrote no result");
    const fs::path dest = Absolute(target);
    std::ifstream in(from, std::ios::binary);
    std::ostringstream bytes;
    // The content travels through memory, which works across file systems, where a rename out of
    // the temporary folder would fail.
    bytes << in.rdbuf();
    if (in.bad() || !ReplaceFileContents(dest.string(), bytes.str()))
        throw EDocxError(what + ": \"" + target + "\" cannot be written: " + std::strerror(errno));
}

QStringList ProfileArgs(const QTemporaryDir& tmp)
{
    return {QStringLiteral("-env:UserInstallation=file://") + tmp.path() + QStringLiteral("/profile"),
            QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo")};
}

// A copy of the document in the private folder without what it would load from outside
// (linked pictures, OLE links, templates, including fields); what was taken out is added
// to leftOut.
std::string SelfContainedCopy(const TDocxUtils& u, const std::string& file, const QTemporaryDir& tmp,
                              const std::string& what, std::vector<std::string>& leftOut)
{
    RequireFile(file, what);
    const fs::path folder = fs::path(tmp.path().toStdString()) / "clean";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The file name is kept because LibreOffice names the PDF after it.
    const std::string copy = (folder / fs::path(file).filename()).string();
    const std::string out = Run(u.Python,
                                {QString::fromStdString(GetInstallPath("scripts/docxclean.py")),
                                 QString::fromStdString(Absolute(file)), QString::fromStdString(copy)},
                                u.TimeoutMs, what);
    // Each line the script prints counts as one item left out.
    for (std::string& line : Lines(out))
        leftOut.push_back(std::move(line));
    return copy;
}

// Tells the user what a document would have loaded from outside and did not.
void ReportLeftOut(const std::string& file, const std::vector<std::string>& leftOut)
{
    if (leftOut.empty())
        return;
    std::string list;
    for (const std::string& l : leftOut)
        list += (list.empty() ? "" : "; ") + l;
    TQVLogger::Log("DOCX_EXTERNAL_LEFT_OUT", {file, list});
}

// LibreOffice missing says so before anything else runs.
void RequireOffice(const std::string& program, const std::string& what)
{
    const QString p = QString::fromStdString(program);
    // A name with a slash is checked as a path; a bare name such as "soffice" is looked up in
    // PATH, as starting it would do.
    const bool found = p.contains(QLatin1Char('/')) ? QFileInfo(p).isExecutable()
                                                    : !QStandardPaths::findExecutable(p).isEmpty();
    if (!found)
        throw EDocxError(what + ": " + program + " could not be started (is LibreOffice installed?)");
}

// The PDF of a document in the private folder, made from its self-contained copy.
fs::path ConvertToPdf(TDocxUtils& u, const std::string& file, const QTemporaryDir& tmp, const std::string& what)
{
    RequireOffice(u.Soffice, what);
    // LeftOut describes one operation, so entries of the previous one are removed before new ones
    // are appended.
    u.LeftOut.clear();
    const std::string src = SelfContainedCopy(u, file, tmp, what, u.LeftOut);
    QStringList args = ProfileArgs(tmp);
    args << QStringLiteral("--convert-to") << QStringLiteral("pdf") << QStringLiteral("--outdir")
         << tmp.path() + QStringLiteral("/out") << QString::fromStdString(src);
    Run(u.Soffice, args, u.TimeoutMs, what);
    // Reached only when the conversion did not throw, so a failed attempt writes no log entry.
    ReportLeftOut(file, u.LeftOut);
    // LibreOffice replaces the last extension only: "report.v2.docx" becomes "report.v2.pdf".
    // Whether the file exists is left to the callers, which both check it.
    return fs::path(tmp.path().toStdString()) / "out" / (fs::path(src).stem().string() + ".pdf");
}

// Returns its argument so that the check can stand inside a call. The caller owns the folder and
// must keep it alive as long as files in it are used.
QTemporaryDir& Private(QTemporaryDir& tmp, const std::string& what)
{
    if (!tmp.isValid())
        throw EDocxError(what + ": no temporary folder");
    return tmp;
}

} // namespace

// Created on first use and shared by all callers, including the service below; its LeftOut
// therefore tells about the latest operation run through it.
TDocxUtils& TDocxUtils::Default()
{
    static TDocxUtils utils;
    return utils;
}

namespace {

// The mail module's view of the service: errors come back as text.
class TDocxService : public IQVDocxUtils {
public:
    bool SaveDocxAsPDF(const std::string& docxPath, const std::string& pdfPath, std::string& error) override
    {
        return run(error, [&] { TDocxUtils::Default().SaveDocxAsPDF(docxPath, pdfPath); });
    }
    bool PrintDocx(const std::string& docxPath, std::string& error) override
    {
        return run(error, [&] { TDocxUtils::Default().PrintDocx(docxPath); });
    }

private:
    // Turns an exception into false plus its message. On success error is not changed, so callers
    // must go by the result.
    template <class F>
    static bool run(std::string& error, F&& f)
    {
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }
};

} // namespace

void RegisterDocxService()
{
    // Static, so the address handed over stays valid after this function returns; calling again
    // passes the same object.
    static TDocxService service;
    SetDocxUtils(&service);
}

void TDocxUtils::SaveDocxAsPDF(const std::string& FileName, const std::string& PdfFileName)
{
    const std::string what = "Saving \"" + FileName + "\" as PDF";
    QTemporaryDir tmp;
    // The conversion finishes before the target is touched, so an existing PDF survives a failed
    // run.
    MoveIntoPlace(ConvertToPdf(*this, FileName, Private(tmp, what), what), PdfFileName, what);
}

void TDocxUtils::PrintDocx(const std::string& FileName)
{
    const std::string what = "Printing \"" + FileName + "\"";
    QTemporaryDir tmp;
    const fs::path pdf = ConvertToPdf(*this, FileName, Private(tmp, what), what);
    std::error_code ec;
    if (!fs::is_regular_file(pdf, ec))
        throw EDocxError(what + ": LibreOffice wrote no result");
    // Run waits for the print command to end, which matters because the PDF is deleted with tmp on
    // return.
    Run(Lp, {QString::fromStdString(pdf.string())}, TimeoutMs, what);
}

void TDocxUtils::MergeDocuments(const std::vector<std::string>& SourceFiles, const std::string& OutputFile)
{
    // With nothing to merge, neither the output file nor LeftOut is changed.
    if (SourceFiles.empty())
        return;
    const std::string what = "Merging into \"" + OutputFile + "\"";
    // All sources are checked before any program starts, so one missing file ends the merge early
    // with its name in the message.
    for (const std::string& f : SourceFiles)
        RequireFile(f, what);
    QTemporaryDir tmp;
    Private(tmp, what);
    // Built in the temporary folder first, so OutputFile may also be one of the sources.
    const std::string result = tmp.path().toStdString() + "/merged.docx";
    QStringList args{QString::fromStdString(GetInstallPath("scripts/docxmerge.py")), QString::fromStdString(Soffice),
                     tmp.path(), QString::fromStdString(result)};
    // The sources follow the four fixed arguments in the order given by the caller.
    for (const std::string& f : SourceFiles)
        args << QString::fromStdString(Absolute(f));
    LeftOut = Lines(Run(Python, args, TimeoutMs, what));
    MoveIntoPlace(result, OutputFile, what);
    // Logged last, so the entry appears only once the merged file is in place.
    ReportLeftOut(OutputFile, LeftOut);
}

} // namespace qv
