/*
 * Shows the shell's questions and file choices as real message boxes and Qt file dialogs behind
 * the IQVShellDialogs interface. Questions with an id go to the prompt functions, while ready-made
 * texts go straight to a message box. The file dialogs share one pattern: build the dialog over
 * the current message owner, run it modally and write the caller's result only after acceptance.
 * No state is kept between calls.
 */
#include "app/shelldialogs.h"

#include "core/widgets/msgdlg.h"
#include "ui/dialogs/prompts.h"

#include <QFileDialog>
#include <QStringList>

namespace qv {

namespace {

// "Caption|*.a;*.b|Other|*.c" as Qt's "Caption (*.a *.b);;Other (*.c)".
QString QtFilter(const std::string& filter)
{
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    // Parts are taken in pairs, so a last caption without patterns is dropped: "A|*.a|B" gives
    // only "A (*.a)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ').replace(',', ' ');
        out << parts[i] + " (" + patterns + ")";
    }
    // A filter without any "|" forms no pair and is passed to Qt as it stands.
    if (out.isEmpty())
        out << QString::fromStdString(filter);
    return out.join(";;");
}

class TRealShellDialogs : public IQVShellDialogs {
public:
    int YesNoCancel(const std::string& id, const std::vector<std::string>& args) override
    {
        return CallWithPromptArgs(args, [&](TPromptArgs a) { return PromptYesNoCancel(id, a); });
    }
    int YesNo(const std::string& id, const std::vector<std::string>& args) override
    {
        return CallWithPromptArgs(args, [&](TPromptArgs a) { return PromptYesNo(id, mbYes, a); });
    }
    int YesNoDontAsk(const std::string& id) override { return PromptYesNoDontAsk(id, mbYes); }
    void ErrorText(const std::string& text) override { QVMessageDlg(text, "", mtError, {mbOK}, mbOK, 0); }
    void InfoText(const std::string& text) override { QVMessageDlg(text, "", mtInformation, {mbOK}, mbOK, 0); }
    void WarningText(const std::string& text) override { QVMessageDlg(text, "", mtWarning, {mbOK}, mbOK, 0); }
    int YesNoText(const std::string&, const std::string& text) override
    {
        // Every other result, such as that of closing the box, is folded into mrNo, so callers
        // have just two answers to handle.
        return QVMessageDlg(text, "", mtConfirmation, {mbYes, mbNo}, mbYes, 0) == mrYes ? mrYes : mrNo;
    }
    bool OpenFileName(const std::string& filter, const std::string& ext, const std::string& folder,
                      std::string& fileName) override
    {
        QFileDialog dlg(MessageDialogOwner(), QString(), QString::fromStdString(folder), QtFilter(filter));
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(QString::fromStdString(ext));
        // The test for an empty list guards front() below; fileName keeps its old value on every
        // false return.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        fileName = dlg.selectedFiles().front().toStdString();
        return true;
    }
    bool OpenFileNames(const std::string& filter, const std::string& folder, std::vector<std::string>& fileNames) override
    {
        QFileDialog dlg(MessageDialogOwner(), QString(), QString::fromStdString(folder), QtFilter(filter));
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFiles);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        // The names are appended, so entries already in fileNames stay in front of the new ones.
        for (const QString& f : dlg.selectedFiles())
            fileNames.push_back(f.toStdString());
        return true;
    }
    bool SaveFileName(const std::string& filter, const std::string& ext, const std::string& folder,
                      const std::string& proposed, std::string& fileName) override
    {
        QFileDialog dlg(MessageDialogOwner(), QString(), QString::fromStdString(folder), QtFilter(filter));
        // In this mode Qt itself asks before an existing file is chosen, so the caller gets a name
        // the user has already agreed to overwrite.
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // Qt adds this to a name typed without an extension: "plan" with "pdf" becomes "plan.pdf".
        dlg.setDefaultSuffix(QString::fromStdString(ext));
        dlg.selectFile(QString::fromStdString(proposed));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        fileName = dlg.selectedFiles().front().toStdString();
        return true;
    }
};

} // namespace

// The class is local to this source, so this is the way to get one; the caller owns it.
std::unique_ptr<IQVShellDialogs> CreateShellDialogs() { return std::make_unique<TRealShellDialogs>(); }

} // namespace qv
