/*
 * Plays the dialogs and settings of the table designer without showing a window. The object
 * prompts and the yes/no/cancel question log their id first, then use up the next queued answer;
 * an empty queue acts as a cancel, so a test must queue its answers before it triggers the dialog.
 * Settings written through the form are read back from the same map.
 */
#pragma once
// The main window as the table designer's windows see it: settings in a map, the
// answers of its dialogs queued by the test, and what it was asked recorded.

#include "core/dataset.h"
#include "core/widgets/msgdlg.h"
#include "model/objlibrary.h"
#include "model/tablelibrary.h"
#include "roomview/tbview.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qv::tbtest {

class TFakeObjectPrompts : public IQVObjectPrompts {
public:
    // PromptQuery uses only Ok and Name; Description and Hint matter to PromptQuery3 alone.
    struct TAnswer {
        bool Ok = true;
        std::string Name, Description, Hint;
    };
    bool PromptQuery3(const std::string& id, std::string& name, std::string& description, std::string& hint) override
    {
        Asked.push_back(id);
        // The id is already logged here, so a test can also see a prompt it queued no answer for.
        if (Answers.empty())
            return false;
        // Copied, because pop_front destroys the front element.
        TAnswer a = Answers.front();
        Answers.pop_front();
        // A cancelled answer is used up too, but the caller's strings keep their values.
        if (a.Ok) {
            name = a.Name;
            description = a.Description;
            hint = a.Hint;
        }
        return a.Ok;
    }
    bool PromptQuery(const std::string& id, std::string& value) override
    {
        Asked.push_back(id);
        if (Answers.empty())
            return false;
        TAnswer a = Answers.front();
        Answers.pop_front();
        if (a.Ok)
            value = a.Name;
        return a.Ok;
    }
    std::deque<TAnswer> Answers;
    std::vector<std::string> Asked;
};

class TFakeDesignerMainForm : public IQVTableDesignerMainForm {
public:
    TFakeDesignerMainForm() { SetTableDesignerMainForm(this); }
    // Sets the registration to null and does not bring back a form registered earlier, so two of
    // these should not overlap.
    ~TFakeDesignerMainForm() override { SetTableDesignerMainForm(nullptr); }

    bool GetSystemFlag(const std::string& field, bool dflt) override
    {
        auto it = Settings.find(field);
        // Only the exact text "0" reads as false: "1", "no" and a stored empty text all give true.
        // The default applies only to a field that was never set.
        return it == Settings.end() ? dflt : it->second != "0";
    }
    void SetSystemField(const std::string& field, const std::string& value) override { Settings[field] = value; }
    std::string GetSystemField(const std::string& field, const std::string& dflt) override
    {
        auto it = Settings.find(field);
        return it == Settings.end() ? dflt : it->second;
    }
    float GetSeatScaleFactor() override { return SeatScale; }
    bool SaveDialog(const std::string& filter, const std::string& ext, const std::string& folder,
                    std::string& fileName) override
    {
        SaveDialogs.push_back(filter + "|" + ext + "|" + folder);
        // An empty SaveAs plays a cancelled dialog and leaves fileName alone; the request is
        // recorded either way.
        if (SaveAs.empty())
            return false;
        fileName = SaveAs;
        return true;
    }
    TTableLibrary* TableLibrary() override { return Library; }
    IQVObjectPrompts& ObjectPrompts() override { return Prompts; }
    int AskYesNoCancel(const std::string& id, const std::string& arg) override
    {
        Questions.push_back(id + ":" + arg);
        if (YesNoCancel.empty())
            return mrCancel;
        const int a = YesNoCancel.front();
        YesNoCancel.pop_front();
        return a;
    }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    bool EditInForm(const std::string& form, TGenericDataSet& data) override
    {
        Forms.push_back(form);
        // Without a handler the form counts as cancelled. A handler may change data, and its
        // result becomes the answer.
        return OnPrompt ? OnPrompt(data) : false;
    }

    QColor FormColor() override { return WindowColour; }
    QColor ToolbarColor() override { return BarColour; }
    QImage StatusBarImage(int32_t index) override
    {
        auto it = StatusImages.find(index);
        return it == StatusImages.end() ? IQVTableDesignerMainForm::StatusBarImage(index) : it->second;
    }

    QColor WindowColour = QColor(0xF0, 0xE6, 0xD2);
    QColor BarColour = QColor(0xC8, 0xDC, 0xFA);
    std::map<int32_t, QImage> StatusImages;
    std::map<std::string, std::string> Settings;
    float SeatScale = 1.0f;
    std::string SaveAs;
    std::vector<std::string> SaveDialogs;
    // Null until a test sets it and not deleted here, so the test must keep the library alive.
    TTableLibrary* Library = nullptr;
    TFakeObjectPrompts Prompts;
    std::deque<int> YesNoCancel;
    std::vector<std::string> Questions;
    std::vector<std::string> Errors;
    std::vector<std::string> Forms;
    std::function<bool(TGenericDataSet&)> OnPrompt;
};

} // namespace qv::tbtest
