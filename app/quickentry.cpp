/*
 * Shows the open event's guests in an editable grid, one row per guest plus a blank last row that
 * becomes a new guest once a value is committed there. Cell editors write into the grid's model,
 * whose change signal leads through the text splitting to the commit of a single cell, which
 * updates the guest, the guest tree and the REST module. Column 0 holds the guest's key and ties a
 * row to its guest. Flags keep the grid's own writes, refills during a commit and selections
 * coming from the tree from looping back. Layout changes alter the field list first, then rebuild
 * the columns and refill the rows.
 */
#include "app/quickentry.h"

#include "app/guestwindowshost.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/defaults.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/ui/fieldselform.h"
#include "forms/ui/formscontext.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/numericedit.h"
#include "ui/controls/stringgrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QCloseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace qv {

namespace {

// A QPointer turns null by itself when the form is deleted, by whomever, so CreateQuickEntry can
// then build a new one.
QPointer<TQuickEntryForm> gQuickEntry;

// The group column moves the guest too: the field alone would leave him outside the
// group it names (a blank id takes him out of his group).
void joinTypedGroup(TQV_Guest* guest, const std::string& field, const std::string& groupid)
{
    // CommitCell calls this after storing whichever field was edited, so fields other than GROUPID
    // must pass through without effect.
    if (!XmlSameName(field, "GROUPID"))
        return;
    TQV_GuestGroup* now = guest->GetGroup();
    // A guest without a group is compared as the blank id, and the guest is moved only when the
    // typed id names a different group from the present one.
    if (!XmlSameName(now ? now->GetEGroupID() : std::string(), groupid))
        guest->SetGroupByGroupID(groupid);
}

// The guest trees' edit bracket around making a guest, however the commit ends.
class TQETreeEdit {
public:
    // Begin and end are tied to the object's lifetime, so an exception thrown while the guest is
    // being made still closes the bracket.
    explicit TQETreeEdit(IQVGuestWindowsHost& host) : FHost(host) { FHost.BeginGuestListEdit(); }
    ~TQETreeEdit() { FHost.EndGuestListEdit(); }
    // A copy would call EndGuestListEdit a second time for a single BeginGuestListEdit.
    TQETreeEdit(const TQETreeEdit&) = delete;
    TQETreeEdit& operator=(const TQETreeEdit&) = delete;

private:
    IQVGuestWindowsHost& FHost;
};

// The event attribute of a column definition is looked up among these names by RunColumnAction.
// The constructor makes one action for each and connects handlers to DEFAULTING, CHECKUNIQUE and
// SELECTCOLUMNS.
const char* const kGridActions[] = {"GUESTINVITED_UPDATE", "BUILD_NAME",        "ROLE_UPDATE",
                                    "IMAGESEL_UPDATE",     "DEFAULTING",        "ESCORT_UPDATE",
                                    "ESCORTLINK_UPDATE",   "CHECKUNIQUE",       "SELECTCOLUMNS"};

// Last resort of ReadFieldList, when neither the user's settings nor the program's supply a column
// list.
const char* const kGridDefaultColumnFields =
    "SURNAME:1:100,FIRSTNAME:1:100,TITLE:1:100,GENDER:1:100,AGE:1:100,STREET:1:100,CITY:1:100,PHONE:1:100,"
    "EMAIL:1:100";
// The fields offered in the header menu when the program's configuration names none.
const char* const kGridDefaultMenuFields = "SURNAME,FIRSTNAME,TITLE,GENDER,AGE";

std::string ConfigValue(const std::string& section, const std::string& key, const std::string& def)
{
    // Without a program configuration the caller's default is the answer, so callers need no null
    // test of their own.
    const TCustomIniFile* cfg = GuestWindowsHost().ProgramConfig();
    return cfg ? cfg->ReadString(section, key, def) : def;
}

TQV_Event* QEOpenEvent()
{
    // Null when no event is open or when the open one is no TQV_Event; callers have to test the
    // result.
    return dynamic_cast<TQV_Event*>(OpenEvent());
}

QString QStr(const std::string& s)
{
    return QString::fromStdString(s);
}

// A numeric cell's value; text that is no number counts as 0.
int CellNumber(const QString& s)
{
    bool ok = false;
    const int v = QStringView(s).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// ---- cell editors of the grid --------------------------------------------------------

// The plain text editor with the completion from the column's other rows.
class TQETextEditor : public TMetaCellEditor {
public:
    TQETextEditor(TQuickEntryForm* form, TQVStringGrid* grid) : TMetaCellEditor(grid), FForm(form) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        return e;
    }
    // An edit begun by typing replaces the cell's text with that character, completed where
    // possible; an edit begun another way shows the stored text fully selected. The suggestions
    // are gathered anew here because they depend on the column and leave out the row being edited.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* e = static_cast<QLineEdit*>(editor);
        FForm->RefillSuggestions(index.column(), index.row());
        const QChar typed = FGrid->TakeTypedChar();
        if (typed.isNull()) {
            e->setText(index.data(Qt::EditRole).toString());
            e->selectAll();
            return;
        }
        // Complete reads the prefix from the line edit, so the old text has to go first. Typing
        // "B" where "Berlin" is the only fitting suggestion gives "Berlin" with "erlin" selected.
        e->clear();
        if (!Complete(e, typed))
            e->setText(QString(typed));
        // Taking the focus selects everything: keep the caret or the completed tail.
        const int start = e->hasSelectedText() ? e->selectionStart() : int(e->text().size());
        // The wanted selection is noted now and applied from the event loop, after the focus
        // change has done its own selecting. For "Berlin" completed from "B", start is 1 and
        // length 5, so the later call is setSelection(6, -5), which leaves the caret behind the
        // "B". With the editor as the timer's context, the call is dropped if the editor has gone
        // by then.
        const int length = e->hasSelectedText() ? int(e->selectedText().size()) : 0;
        QTimer::singleShot(0, e, [e, start, length] {
            if (length > 0)
                e->setSelection(start + length, -length);
            else
                e->setCursorPosition(start);
        });
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
    }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override
    {
        // Only a key press that yields exactly one character above the space is offered for
        // completion. Control characters, spaces and keys Complete turns down go on to the base
        // class and are handled as usual.
        auto* e = qobject_cast<QLineEdit*>(obj);
        if (e && event->type() == QEvent::KeyPress) {
            const QString t = static_cast<QKeyEvent*>(event)->text();
            if (t.size() == 1 && t[0].unicode() > 32 && Complete(e, t[0]))
                return true;
        }
        return TMetaCellEditor::eventFilter(obj, event);
    }

private:
    // True when the typed character completed the text (the key is consumed).
    bool Complete(QLineEdit* e, QChar typed) const
    {
        // Selected text counts as about to be overwritten, so the prefix is what stands left of
        // it. With "B" typed and "erlin" selected, typing "e" looks for suggestions starting with
        // "Be".
        const QString text = e->text();
        const int selStart = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        const int selEnd = e->hasSelectedText() ? selStart + int(e->selectedText().size()) : selStart;
        // Completion makes sense only at the end of the text; with characters remaining behind the
        // caret or selection, setting a whole suggestion would lose them.
        if (selEnd != int(text.size()))
            return false;
        std::string completed;
        int tail = 0;
        if (!FForm->CompleteTyped(text.left(selStart).toStdString(), typed.unicode(), completed, tail))
            return false;
        const QString q = QStr(completed);
        // CompleteTyped counts the tail's start in UTF-8 bytes while QLineEdit counts UTF-16
        // units. After "Mü" the byte offset is 3 but the position in the line edit is 2, hence the
        // conversion of the leading part.
        const int tailStart = int(QStr(completed.substr(0, size_t(tail))).size());
        e->setText(q);
        // The negative length puts the caret at the start of the completed tail, so the next key
        // replaces that tail.
        e->setSelection(int(q.size()), tailStart - int(q.size()));
        return true;
    }
    TQuickEntryForm* FForm;
};

// Choice columns: the cell holds the stored value, editor and cell show the display text.
class TQEComboEditor : public TQVComboCellEditor {
public:
    TQEComboEditor(TQuickEntryForm* form, TQVStringGrid* grid) : TQVComboCellEditor(grid), FForm(form)
    {
        // The drop-down style keeps the text editable, so a user can enter something that is no
        // choice; CommitCell is where such a text gets refused.
        SetStyle(TComboStyle::csDropDown);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* c = static_cast<QComboBox*>(editor);
        c->clear();
        // The items are those PrepareEditor loaded for this column just before the edit, since one
        // editor object serves all the choice columns.
        c->addItems(Items());
        const QChar typed = FGrid->TakeTypedChar();
        if (!typed.isNull()) {
            c->setEditText(QString(typed));
            return;
        }
        // The stored value is turned into its display text for editing; CommitCell maps it back
        // with ValueOf. A value that matches no option appears as blank text.
        const TQVGridColumn* def = FForm->ColumnDef(index.column());
        c->setEditText(def ? QStr(def->DisplayOf(index.data(Qt::EditRole).toString().toStdString())) : QString());
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // Only the painted text is swapped for the display text; the model goes on holding the
        // stored value.
        TQVComboCellEditor::initStyleOption(option, index);
        if (const TQVGridColumn* def = FForm->ColumnDef(index.column()))
            option->text = QStr(def->DisplayOf(index.data(Qt::EditRole).toString().toStdString()));
    }

private:
    TQuickEntryForm* FForm;
};

// Items with a key each; the first item may run a command instead.
class TQEKeyedComboEditor : public TQVGroupComboCellEditor {
public:
    explicit TQEKeyedComboEditor(TQVStringGrid* grid) : TQVGroupComboCellEditor(grid) {}
    // Keys, Images and the item list are read by the same index, so PrepareEditor must fill the
    // three in step.
    std::vector<std::string> Keys;  // per item; "" for none
    std::vector<int32_t> Images;    // per item, in the tiny role images; -1 for none

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* c = static_cast<QComboBox*>(editor);
        c->clear();
        c->addItems(Items());
        // A pick list has no use for the character that started the edit, so it is taken and
        // dropped.
        FGrid->TakeTypedChar();
        const std::string cell = index.data(Qt::EditRole).toString().toStdString();
        int found = -1;
        // A blank cell selects nothing, although the first key is blank as well. Otherwise the
        // combo would open on item 0, and leaving it untouched would make setModelData run the
        // first item's command.
        for (size_t i = 0; i < Keys.size(); ++i)
            if (!cell.empty() && Keys[i] == cell) {
                found = int(i);
                break;
            }
        c->setCurrentIndex(found);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // No selection, or an index beyond the keys, stores a blank key. For item 0 the command's
        // answer takes precedence when a command is set; the role editor sets none, so its first
        // item simply stores the blank key.
        const int i = static_cast<QComboBox*>(editor)->currentIndex();
        std::string key = i >= 0 && size_t(i) < Keys.size() ? Keys[size_t(i)] : std::string();
        if (i == 0 && OnFirstItem)
            key = OnFirstItem();
        model->setData(index, QStr(key), Qt::EditRole);
    }
    // Run when the first item is chosen; answers the key to store.
    std::function<std::string()> OnFirstItem;
};

// The guest's role: the cell holds the role id, shown with the role's picture.
class TQVRoleComboCellEditor : public TQEKeyedComboEditor {
public:
    explicit TQVRoleComboCellEditor(TQVStringGrid* grid) : TQEKeyedComboEditor(grid) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // The style draws background and selection without text, because the raw role id must not
        // show beneath the picture and name painted afterwards.
        o.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, p);
        const int32_t id = TextToIntDef(index.data(Qt::EditRole).toString().toStdString(), 0);
        IQVFormsContext* ctx = FormsContext();
        // A blank, zero or non-numeric cell has no role to show, and without a forms context there
        // are no names or pictures to show it with.
        if (id <= 0 || !ctx)
            return;
        for (const TPickerEntry& e : ctx->Entries(TPickerKind::Role)) {
            // The number is written out again for the comparison because entry keys are text. An
            // id that matches no entry leaves the cell empty.
            if (e.Key != std::to_string(id))
                continue;
            const QRect r = option.rect.adjusted(2, 2, -2, -2);
            const QPixmap pic = ctx->Image("TinyRoleImages", e.Image);
            if (!pic.isNull())
                p->drawPixmap(r.left() + 2, r.top() + 1, pic);
            // The name starts at the same offset with or without a picture, so the names line up
            // down the column.
            p->drawText(r.adjusted(22, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStr(e.Name));
            return;
        }
    }
};

// Check columns: ticked for any non-blank text.
class TQECheckEditor : public TCheckBoxCellEditor {
public:
    using TCheckBoxCellEditor::TCheckBoxCellEditor;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem bg = option;
        initStyleOption(&bg, index);
        bg.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &bg, p);
        QStyleOptionButton box;
        // The 13 pixel box is centred across the cell: in a column 80 wide it begins (80 - 13) / 2
        // = 33 pixels from the left. The height is held at zero or above for rows lower than 6
        // pixels.
        box.rect = QRect(option.rect.left() + (option.rect.width() - 13) / 2, option.rect.top() + 3, 13,
                         std::max(0, option.rect.height() - 6));
        // Text made only of spaces counts as unticked, as it does in the constructor's click
        // handler.
        box.state = QStyle::State_Enabled |
                    (index.data(Qt::EditRole).toString().trimmed().isEmpty() ? QStyle::State_Off : QStyle::State_On);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p);
    }
};

// Column 0: no text, the row marker on the current row.
class TQEMarkerDelegate : public QStyledItemDelegate {
public:
    TQEMarkerDelegate(TQVStringGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cell's text is the guest's key, which is deliberately covered by a plain
        // button-coloured area instead of being drawn.
        p->fillRect(option.rect, option.palette.button());
        // Whether the marker shows depends on the current row, not on the cell's data, so the
        // constructor repaints the whole viewport whenever the current cell changes.
        if (FGrid->currentIndex().row() != index.row())
            return;
        const QRect r = option.rect;
        const int cy = r.center().y();
        const QPoint tri[3] = {QPoint(r.right() - 10, cy - 4), QPoint(r.right() - 10, cy + 4), QPoint(r.right() - 6, cy)};
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setBrush(Qt::black);
        p->setPen(Qt::NoPen);
        p->drawPolygon(tri, 3);
        p->restore();
    }
    // No editor for this column: RowGuest finds a row's guest by the key kept here, and an edited
    // key would detach the row from its guest.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

private:
    TQVStringGrid* FGrid;
};

// Prepares the column's editor before any edit starts.
class TQEGrid : public TQVStringGrid {
public:
    TQEGrid(TQuickEntryForm* form, QWidget* parent) : TQVStringGrid(parent), FForm(form) {}

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        // The shared editors must hold this column's limits or items before the base class creates
        // and fills the editor widget. Nothing is prepared during a running edit, as that would
        // exchange items and keys beneath the open editor. Qt also calls edit() for triggers that
        // open nothing, so PrepareEditor has to bear being repeated.
        if (index.isValid() && state() != QAbstractItemView::EditingState)
            FForm->PrepareEditor(index.column());
        return TQVStringGrid::edit(index, trigger, event);
    }

private:
    TQuickEntryForm* FForm;
};

// The grid's header cells: the style's own header where the desktop draws themed
// controls; under the plain classic style a flat header of fixed colours.
class TQEHeaderStyle : public QProxyStyle {
public:
    explicit TQEHeaderStyle(TQVStringGrid* grid) : FGrid(grid) {}

    // Qt's plain classic style goes by the name "windows"; any other application style counts as
    // themed.
    static bool Themed() { return QApplication::style()->name().compare("windows", Qt::CaseInsensitive) != 0; }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                     const QWidget* widget) const override
    {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        // Only a complete header cell is drawn here; other elements, and options of another type,
        // go to the proxied style unchanged.
        if (element != CE_Header || !header) {
            QProxyStyle::drawControl(element, option, p, widget);
            return;
        }
        // The grid's own idea of the hovered column decides the highlight, and the mouse-over
        // state in the option is overwritten to agree with it. FGrid is a guarded pointer because
        // the form owns this style and deletes the grid first.
        const bool hot = FGrid && FGrid->HeaderHoverColumn() == header->section;
        if (Themed()) {
            QStyleOptionHeader o = *header;
            // The themed style is kept from drawing a sort arrow, and only the section is
            // requested from it, since the text is drawn below in the same way for both looks.
            o.sortIndicator = QStyleOptionHeader::None;
            if (hot)
                o.state |= State_MouseOver;
            else
                o.state &= ~State_MouseOver;
            QApplication::style()->drawControl(CE_HeaderSection, &o, p, widget);
            p->setPen(o.palette.color(QPalette::ButtonText));
        } else {
            DrawFlat(*header, hot, p);
            p->setPen(Qt::black);
        }
        p->setFont(widget ? widget->font() : p->font());
        // Drawn from the top left without a single-line flag, so headings containing a line break
        // spread over two lines.
        p->drawText(header->rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, header->text);
    }

    static void DrawFlat(const QStyleOptionHeader& header, bool hot, QPainter* p)
    {
        const QRect r = header.rect;
        const QColor fill(235, 234, 219);
        const QColor shade(203, 199, 184);
        p->fillRect(r, hot ? QColor(250, 248, 243) : fill);
        p->setPen(QColor(199, 197, 178));
        p->drawLine(r.right() - 1, r.top() + 3, r.right() - 1, r.bottom() - 5);
        p->setPen(Qt::white);
        p->drawLine(r.right(), r.top() + 3, r.right(), r.bottom() - 5);
        // Three rows down to the shade, each channel in steps rounded once.
        const int dr = qRound((shade.red() - fill.red()) / 3.0);
        const int dg = qRound((shade.green() - fill.green()) / 3.0);
        const int db = qRound((shade.blue() - fill.blue()) / 3.0);
        for (int k = 1; k <= 3; ++k) {
            // The steps are (203 - 235) / 3, rounded to -11, and -12 for both green and blue. The
            // first row is thus (224, 222, 207) and the second (213, 210, 195). The last takes the
            // shade itself, since three rounded steps would end at (202, 198, 183).
            p->setPen(k == 3 ? shade : QColor(fill.red() + k * dr, fill.green() + k * dg, fill.blue() + k * db));
            p->drawLine(r.left(), r.bottom() - 3 + k, r.right(), r.bottom() - 3 + k);
        }
    }

private:
    QPointer<TQVStringGrid> FGrid;
};

}  // namespace

// ---- column definitions ------------------------------------------------------------------

void TQVGridColumn::AddChoice(const std::string& choice, const std::string& display)
{
    // Each option is kept as "choice|display" and split again at the first bar, so a choice must
    // not contain a bar while a display text may. A missing display text is looked up in the
    // current UI language and falls back to the choice. Since that happens on loading, a language
    // change requires the definitions to be read again.
    fOptions.push_back(choice + "|" + (display.empty() ? GetUILText("DATA_TEXT", choice, choice) : display));
}

void TQVGridColumn::AddColumnOption(const TXmlAttributes& attrs)
{
    AddChoice(attrs.Value("choice"), attrs.Value("display"));
}

void TQVGridColumn::AddColumnOptions(const TXmlAttributes& attrs)
{
    const std::string set = attrs.Value("choice-set");
    // The attribute names an entry of the "Value Sets" section; its comma-separated items become
    // choices whose display texts come from the UI texts.
    if (set.empty())
        return;
    for (const std::string& item : CommaTextToList(ConfigValue("Value Sets", set, "")))
        AddChoice(item, "");
}

std::string TQVGridColumn::DisplayOf(const std::string& value) const
{
    // The first option whose choice matches wins; an unknown value gives a blank text.
    for (const std::string& o : fOptions) {
        const size_t bar = o.find('|');
        if (XmlSameName(o.substr(0, bar), value))
            return o.substr(bar + 1);
    }
    return {};
}

bool TQVGridColumn::ValueOf(const std::string& display, std::string& value) const
{
    // The display text must match exactly. If two choices share a display text the earlier one is
    // found, and on failure value is left as the caller set it.
    for (const std::string& o : fOptions) {
        const size_t bar = o.find('|');
        if (o.substr(bar + 1) == display) {
            value = o.substr(0, bar);
            return true;
        }
    }
    return false;
}

std::vector<std::string> TQVGridColumn::DisplayTexts() const
{
    std::vector<std::string> out;
    for (const std::string& o : fOptions)
        out.push_back(o.substr(o.find('|') + 1));
    return out;
}

std::unique_ptr<TQVGridColumns> TQVGridColumns::CreateFromTemplate(const std::string& name)
{
    auto cols = std::make_unique<TQVGridColumns>();
    // The reader serves only to fetch the file's text, which LoadFromText then parses with
    // callbacks. On a read failure the result is an empty set rather than null, and
    // FindColumnByName makes definitions as they are requested.
    const std::string path = GetInputFormPath(name);
    TXmlParser reader;
    try {
        reader.LoadFromFile(path);
    } catch (const EXmlFileError& e) {
        // Without definitions every column is edited as text.
        TQVLogger::Log("Column definition \"" + name + "\" not read: " + e.what());
        return cols;
    }
    cols->LoadFromText(reader.Buffer());
    return cols;
}

void TQVGridColumns::LoadFromText(const std::string& text)
{
    TXmlParser parser;
    // Points to the COLUMN element being read, so options outside a column are ignored. It stays
    // valid while the list grows, because the list holds pointers to the definitions and not the
    // definitions themselves.
    TQVGridColumn* current = nullptr;
    parser.OnStartElement = [&](const std::string& name, const TXmlAttributes& attrs) {
        if (XmlSameName(name, "GRIDCOLUMNS"))
            FItems.clear();
        else if (XmlSameName(name, "COLUMN"))
            current = AddColumn(attrs);
        else if (current && XmlSameName(name, "option"))
            current->AddColumnOption(attrs);
        else if (current && XmlSameName(name, "options"))
            current->AddColumnOptions(attrs);
    };
    parser.OnEndElement = [&](const std::string& name) {
        if (XmlSameName(name, "COLUMN"))
            current = nullptr;
    };
    // A parse error is only logged; the columns read before the fault stay in use.
    if (!parser.Parse(text))
        TQVLogger::Log("Column definition: " + parser.LastError());
}

TQVGridColumn* TQVGridColumns::AddColumn(const TXmlAttributes& attrs)
{
    auto c = std::make_unique<TQVGridColumn>();
    c->fid = attrs.Value("id");
    c->ftype = StrToFieldType(attrs.Value("type"));
    c->fwidth = TextToIntDef(attrs.Value("width"), 0);
    c->fEvent = attrs.Value("event");
    // Limits are read for numeric columns only. An absent max-digits means 1 here, whereas a
    // column without any definition gets 0 from FindColumnByName.
    if (c->ftype == fftNumeric) {
        c->fMinValue = TextToIntDef(attrs.Value("min-value"), 0);
        c->fMaxValue = TextToIntDef(attrs.Value("max-value"), 0);
        c->fMaxDigits = TextToIntDef(attrs.Value("max-digits"), 1);
        c->fSpinEdit = TextToBool(attrs.Value("spin-edit"), false);
    }
    FItems.push_back(std::move(c));
    return FItems.back().get();
}

TQVGridColumn* TQVGridColumns::FindColumnByName(const std::string& id)
{
    // Searched from the back, so of two definitions with the same id the later one applies.
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if (XmlSameName((*it)->fid, id))
            return it->get();
    // An unknown id gets a definition made from the field's configured data type. It is added to
    // the list, so the next call returns the same object with its width and sort order. The result
    // is therefore not null, which CreateColumns relies on.
    auto c = std::make_unique<TQVGridColumn>();
    c->fid = id;
    c->fwidth = 100;
    TFieldItem type;
    type.SetTypeInfo(ConfigValue("GUESTDATA Datatypes", id, ""));
    switch (type.Datatype()) {
    case TQVDatatype::qvBoolean:
        c->ftype = fftCheck;
        break;
    case TQVDatatype::qvAmount:
    case TQVDatatype::qvInteger:
    case TQVDatatype::qvFloat:
        c->ftype = fftNumeric;
        // No definition limits its digits: a one-digit edit would cut what is typed.
        c->fMaxDigits = 0;
        break;
    case TQVDatatype::qvDate:
        c->ftype = fftDate;
        break;
    case TQVDatatype::qvRole:
        c->ftype = fftRoleCombo;
        break;
    default:
        c->ftype = fftText;
        break;
    }
    FItems.push_back(std::move(c));
    return FItems.back().get();
}

// ---- the window -----------------------------------------------------------------------------

TQuickEntryForm::TQuickEntryForm(TMyDockManager* manager)
    : TDockableForm("QUICKENTRY", QStr(GetUILText("FORM_CAPTIONS", "QUICKENTRY", "QUICKENTRY")), manager)
{
    // The actions have to exist before the connects below, because Action() searches this list and
    // would answer null.
    for (const char* name : kGridActions) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        GuestGridActions.push_back(a);
    }
    connect(Action("DEFAULTING"), &QAction::triggered, this, [this] { DEFAULTINGExecute(); });
    connect(Action("CHECKUNIQUE"), &QAction::triggered, this, [this] { CHECKUNIQUEExecute(); });
    connect(Action("SELECTCOLUMNS"), &QAction::triggered, this, [this] { SELECTCOLUMNSExecute(); });
    GuestWindowsHost().TranslateActionList({Action("SELECTCOLUMNS")});
    // Beeping and the field dialog go through replaceable function members, so a caller can put
    // its own in their place.
    OnBeep = [] { QApplication::beep(); };
    AskFieldSelection = [this](std::string& list) {
        return ShowFieldSelectionDialog(list, "", this) == QDialog::Accepted;
    };

    // Definitions and field list come first: CreateMenu reads the visibility of each field and
    // CreateColumns needs both.
    ReadColDefs();
    ReadFieldList();

    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    StringGrid1 = new TQEGrid(this, ClientArea());
    StringGrid1->setObjectName("StringGrid1");
    lay->addWidget(StringGrid1);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setFixedHeight(20);
    StringGrid1->horizontalHeader()->setSectionsMovable(true);
    StringGrid1->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // QWidget::setStyle does not take ownership, so the form is made the style's parent.
    auto* headerStyle = new TQEHeaderStyle(StringGrid1);
    headerStyle->setParent(this);
    StringGrid1->horizontalHeader()->setStyle(headerStyle);
    StringGrid1->GoTabs = true;
    StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    // Selected cells are painted like unselected ones; the triangle in column 0 is what shows the
    // current row.
    QPalette pal = StringGrid1->palette();
    pal.setColor(QPalette::Highlight, pal.color(QPalette::Base));
    pal.setColor(QPalette::HighlightedText, pal.color(QPalette::Text));
    StringGrid1->setPalette(pal);
    QPalette own = palette();
    own.setColor(QPalette::Window, GuestWindowsHost().ColorMapColor());
    setPalette(own);

    EditCellEditor1 = new TQETextEditor(this, StringGrid1);
    auto* check = new TQECheckEditor(StringGrid1);
    CheckBoxCellEditor1 = check;
    check->OnSetState = [this](TCheckBoxCellEditor* ed) {
        const QModelIndex cur = StringGrid1->currentIndex();
        const bool ticked = cur.isValid() && !StringGrid1->Cells(cur.column(), cur.row()).trimmed().isEmpty();
        ed->SetState(ticked ? Qt::Checked : Qt::Unchecked);
    };
    // A click writes "1" or blank to the cell as an internal change and commits it directly. That
    // is why the dataChanged handler below skips check columns: the same tick would otherwise be
    // committed twice.
    check->OnClick = [this](TCheckBoxCellEditor* ed) {
        const QModelIndex cur = StringGrid1->currentIndex();
        if (!cur.isValid())
            return;
        const bool ticked = !StringGrid1->Cells(cur.column(), cur.row()).trimmed().isEmpty();
        ed->SetState(ticked ? Qt::Unchecked : Qt::Checked);
        const std::string text = ticked ? std::string() : std::string("1");
        SetCellInternal(cur.column(), cur.row(), QStr(text));
        StringGrid1SetEditText(cur.column(), cur.row(), text);
    };
    FComboEditor = new TQEComboEditor(this, StringGrid1);
    FNumericEditor = new TQVNumericCellEditor(StringGrid1);
    FNumericEditor->SetShowSpinEdit(false);
    FNumericEditor->SetStaticTextWidth(0);
    auto* group = new TQEKeyedComboEditor(StringGrid1);
    group->OnMeasureItem = [](int, int& h) { h = 16; };
    // Choosing the first item runs the command that adds a group and translates the key it returns
    // into the group's id for the cell. If no group results from it, the blank id is returned.
    group->OnFirstItem = [] {
        IQVFormsContext* ctx = FormsContext();
        const std::string key = ctx ? ctx->RunCommand("ADDGROUP") : std::string();
        TQV_Event* ev = QEOpenEvent();
        TQV_GuestGroup* g = ev && !key.empty() ? ev->GetGroup(RESTStringToGUIDOrEmpty(key)) : nullptr;
        return g ? g->GetEGroupID() : std::string();
    };
    FGroupEditor = group;
    auto* role = new TQVRoleComboCellEditor(StringGrid1);
    role->OnMeasureItem = [](int, int& h) { h = 15; };
    FRoleEditor = role;
    // Both list editors draw their items alike; each handler captures its own editor to reach that
    // editor's images.
    for (TQEKeyedComboEditor* ed : {group, static_cast<TQEKeyedComboEditor*>(role)}) {
        ed->OnDrawItem = [ed](QPainter& p, const QRect& r, int index, bool selected) {
            const QPalette pal = QApplication::palette();
            p.fillRect(r, selected ? pal.highlight() : pal.base());
            p.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
            // An index beyond the images, or an image of -1, draws the text at the left edge
            // without room for a picture.
            const int32_t image = size_t(index) < ed->Images.size() ? ed->Images[size_t(index)] : -1;
            IQVFormsContext* ctx = FormsContext();
            const QPixmap pic = image >= 0 && ctx ? ctx->Image("TinyRoleImages", image) : QPixmap();
            const QStringList items = ed->Items();
            const QString text = index < items.size() ? items[index] : QString();
            if (pic.isNull()) {
                p.drawText(r.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
                return;
            }
            p.drawPixmap(r.left() + 1, r.top(), pic);
            p.drawText(r.adjusted(21, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        };
    }

    TStringGridModel* model = StringGrid1->Model();
    // Edits made through the cell editors arrive here. Left out are the form's own writes, changes
    // spanning several cells, the key column, and check columns, which commit on the click.
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl, const QModelIndex& br) {
        if (FInternalSet || tl != br || tl.column() <= 0 || EditorOfColumn(tl.column()) == CheckBoxCellEditor1)
            return;
        // Exceptions end here because Qt does not support letting them pass through its signal
        // delivery.
        try {
            StringGrid1SetEditText(tl.column(), tl.row(), StringGrid1->Cells(tl.column(), tl.row()).toStdString());
        } catch (const std::exception& e) {
            TQVLogger::Log(e.what());
        }
    });
    StringGrid1->OnGetSortOrder = [this](TQVStringGrid*, int col, int& order) {
        TQVGridColumn* def = ColumnDef(col);
        if (!def) {
            order = 1;
            return;
        }
        // Each call moves the column from 0 to 1, then to -1, and back to 0. The state lives in
        // the definition because the numeric comparison below needs to know the direction.
        def->fSortOrder = int8_t(def->fSortOrder == 0 ? 1 : def->fSortOrder == 1 ? -1 : 0);
        order = def->fSortOrder;
    };
    StringGrid1->OnGetCompareProc = [this](int col, TCompareProc& proc) {
        // The new-guest row (no guest key yet) stays last in either direction; rows are
        // handed over in their order even when the texts are swapped for descending.
        const auto newGuestRowLast = [this](TCompareProc inner) -> TCompareProc {
            return [this, inner](const QString& a, const QString& b, int rowA, int rowB) {
                // An empty key in column 0 is what marks the new-guest row.
                const bool lastA = StringGrid1->Cells(0, rowA).isEmpty();
                const bool lastB = StringGrid1->Cells(0, rowB).isEmpty();
                if (lastA != lastB)
                    return lastA ? 1 : -1;
                return inner(a, b, rowA, rowB);
            };
        };
        const TQVGridColumn* def = ColumnDef(col);
        // Other columns keep the comparison the grid proposed and are only wrapped, so that the
        // blank row stays at the end.
        if (!def || def->ftype != fftNumeric) {
            proc = newGuestRowLast(proc);
            return;
        }
        // The grid hands the texts over swapped when it sorts descending: an empty
        // cell still goes after a number, and the new-guest row stays last.
        proc = [def](const QString& a, const QString& b, int rowA, int rowB) {
            // Numbers are compared by value, since as text "10" would come before "9". The
            // function holds a bare pointer to the definition, which ReadColDefs destroys, so it
            // must not be kept beyond the sort.
            const int x = CellNumber(a), y = CellNumber(b);
            if (x == y)
                return rowA - rowB;
            // In a descending sort the answers for blank cells are reversed to cancel the swapped
            // texts. Comparing a blank row with a row holding 5 arrives as a = "5" and b = "", and
            // the answer 1 puts the blank row behind.
            const bool descending = def->fSortOrder < 0;
            if (a.isEmpty())
                return descending ? -1 : 1;
            if (b.isEmpty())
                return descending ? 1 : -1;
            return x < y ? -1 : 1;
        };
        proc = newGuestRowLast(proc);
    };
    // Refilling from the event's guest list brings back the order that list has.
    StringGrid1->OnRestoreNaturalOrder = [this](TQVStringGrid*) { FillGuestGrid(); };
    StringGrid1->OnCalcSizingState = [this](TQVStringGrid*, int, int, TQVStringGrid::TGridState& st, int& index) {
        const TQVGridColumn* def = ColumnDef(index);
        // The marker column and numeric columns cannot be resized by hand; numeric widths come
        // from the column definition, as CreateColumns shows.
        if (st == TQVStringGrid::TGridState::gsColSizing && (index <= 0 || (def && def->ftype == fftNumeric)))
            st = TQVStringGrid::TGridState::gsNormal;
    };
    StringGrid1->OnColumnSized = [this](TQVStringGrid*, int col) { ColumnSized(col, StringGrid1->columnWidth(col)); };
    connect(StringGrid1->horizontalHeader(), &QHeaderView::sectionMoved, this,
            [this](int, int oldVisual, int newVisual) {
                {
                    // The header's own move is taken back at once, because this class uses a
                    // column's index as its place in Guestcolumnlist. The order really changes in
                    // ColumnMoved, through the field list. Signals are blocked since the reverse
                    // move would otherwise arrive here again. A drag involving column 0 is undone
                    // and nothing more.
                    QSignalBlocker block(StringGrid1->horizontalHeader());
                    StringGrid1->horizontalHeader()->moveSection(newVisual, oldVisual);
                }
                if (oldVisual > 0 && newVisual > 0)
                    ColumnMoved(oldVisual, newVisual);
            });
    connect(StringGrid1->horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The open edit is committed first, as an entry of the menu may rebuild the columns.
        ClearCurrentEdit();
        PopupMenu2->popup(StringGrid1->horizontalHeader()->mapToGlobal(pos));
    });
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur, const QModelIndex&) {
                StringGrid1->viewport()->update();
                if (cur.isValid())
                    GridSelectionChanged(cur.row());
            });

    // The menu needs the SELECTCOLUMNS action and the field list; the columns come last because
    // they use the editors made above and fill the grid.
    CreateMenu();
    if (TQVPageControl* pages = manager ? manager->PageControl() : nullptr)
        pages->DockForm(this);
    CreateColumns();
}

TQuickEntryForm::~TQuickEntryForm()
{
    // The grid and its editors call back into this window: they go while it is whole.
    delete StringGrid1;
    // ClearCurrentEdit tests this pointer, so it must not keep pointing at the deleted grid.
    StringGrid1 = nullptr;
}

QAction* TQuickEntryForm::Action(const std::string& name) const
{
    for (QAction* a : GuestGridActions)
        if (a->objectName().compare(QStr(name), Qt::CaseInsensitive) == 0)
            return a;
    // Null for an unknown name, which RunColumnAction takes as a column without an action.
    return nullptr;
}

void TQuickEntryForm::ReadColDefs()
{
    // This destroys the old definitions while FColumnDefsByCol still points at them, so
    // CreateColumns must run before ColumnDef is used again.
    FGridColDefs = TQVGridColumns::CreateFromTemplate("GUESTGRID");
}

void TQuickEntryForm::ReadFieldList()
{
    // The user's list comes before the program's, and the built-in default is used last.
    TCustomIniFile* user = GuestWindowsHost().UserSettings();
    std::string list = user ? user->ReadString("GuestGrid Config", "ColumnFields", "") : std::string();
    if (list.empty())
        list = ConfigValue("GuestGrid Config", "ColumnFields", kGridDefaultColumnFields);
    FColumnFields.ClearFields();
    FColumnFields.AddFields(ConfigValue("Value Sets", "GUESTGRIDCOLUMNS_CHOICE", ""));
    FColumnFields.AddFields(list);
}

void TQuickEntryForm::WriteColumnConfig()
{
    if (TCustomIniFile* user = GuestWindowsHost().UserSettings()) {
        // A failed write is logged and the new layout remains in effect for this window; without
        // user settings nothing is saved.
        try {
            user->WriteString("GuestGrid Config", "ColumnFields", FColumnFields.toString());
        } catch (const std::exception& e) {
            TQVLogger::Log(e.what());
        }
    }
}

void TQuickEntryForm::CreateMenu()
{
    PopupMenu2 = new QMenu(this);
    for (const std::string& field : CommaTextToList(ConfigValue("GuestGrid Config", "MenuFields", kGridDefaultMenuFields))) {
        auto* a = new QAction(QStr(GetUILText("DATA_TEXT", field, field)), this);
        // The prefix is 10 characters long, and the handlers that recover the field from the name
        // cut off exactly that many.
        a->setObjectName(QStr("QE_COLUMN_" + field));
        a->setCheckable(true);
        a->setChecked(GetColumnVisible(field));
        connect(a, &QAction::triggered, this, [this, a, field] {
            // SetColumnVisible changes and saves the field list only, so the grid has to be
            // rebuilt separately.
            SetColumnVisible(field, a->isChecked());
            CreateColumns();
        });
        GuestGridActions.push_back(a);
        PopupMenu2->addAction(a);
    }
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(Action("SELECTCOLUMNS"));
    // The ticks are refreshed on each opening, because the field dialog can change visibility
    // without going through these actions.
    connect(PopupMenu2, &QMenu::aboutToShow, this, [this] {
        for (QAction* a : GuestGridActions)
            if (a->objectName().startsWith("QE_COLUMN_"))
                a->setChecked(GetColumnVisible(a->objectName().mid(10).toStdString()));
    });
}

bool TQuickEntryForm::GetColumnVisible(const std::string& field) const
{
    const TFieldItem* f = FColumnFields.GetByName(field);
    // A field that is not in the list counts as hidden.
    return f && f->Visible();
}

void TQuickEntryForm::SetColumnVisible(const std::string& field, bool visible)
{
    TFieldItem* f = FColumnFields.GetByName(field);
    if (!f)
        return;
    f->SetVisible(visible);
    WriteColumnConfig();
}

TMetaCellEditor* TQuickEntryForm::EditorOfColumn(int col) const
{
    // The cast yields null for column 0, whose marker delegate is no TMetaCellEditor.
    return qobject_cast<TMetaCellEditor*>(StringGrid1->itemDelegateForColumn(col));
}

TQVComboCellEditor* TQuickEntryForm::ComboEditor() const { return FComboEditor; }
TQVComboCellEditor* TQuickEntryForm::RoleEditor() const { return FRoleEditor; }
TQVGroupComboCellEditor* TQuickEntryForm::GroupEditor() const { return FGroupEditor; }

TQVGridColumn* TQuickEntryForm::ColumnDef(int col) const
{
    // Null for column 0, for an index out of range, and for the filler column that remains when no
    // field is visible.
    return col > 0 && size_t(col) < FColumnDefsByCol.size() ? FColumnDefsByCol[size_t(col)] : nullptr;
}

void TQuickEntryForm::ClearCurrentEdit()
{
    if (StringGrid1 && StringGrid1->IsEditing()) {
        // Moving the current cell commits the edit and closes its editor.
        const QModelIndex cur = StringGrid1->currentIndex();
        StringGrid1->setCurrentIndex(QModelIndex());
        StringGrid1->setCurrentIndex(cur);
    }
}

void TQuickEntryForm::CreateColumns()
{
    // A pending edit must be committed while Guestcolumnlist still matches the columns, since the
    // commit finds its field by column index.
    ClearCurrentEdit();
    Guestcolumnlist.clear();
    for (int i = 0; i < FColumnFields.Count(); ++i)
        if (FColumnFields.GetField(i)->Visible())
            Guestcolumnlist.push_back(FColumnFields.GetField(i)->FieldID());
    // One column is added for the marker; with no visible field a single empty column stays beside
    // it.
    const int cols = Guestcolumnlist.empty() ? 2 : int(Guestcolumnlist.size()) + 1;
    // Delegates are removed across the old column count, before the resize, so no column keeps the
    // editor of the field it showed earlier.
    for (int c = 0; c < StringGrid1->ColCount(); ++c)
        StringGrid1->setItemDelegateForColumn(c, nullptr);
    StringGrid1->SetSize(cols, 1);
    TStringGridModel* model = StringGrid1->Model();
    model->Alignments.assign(size_t(cols), Qt::AlignLeft);
    model->Alignments[0] = Qt::AlignRight;
    FColumnDefsByCol.assign(size_t(cols), nullptr);
    StringGrid1->setItemDelegateForColumn(0, new TQEMarkerDelegate(StringGrid1));
    StringGrid1->setColumnWidth(0, 40);
    for (size_t i = 0; i < Guestcolumnlist.size(); ++i) {
        const int col = int(i) + 1;
        TQVGridColumn* def = FGridColDefs->FindColumnByName(Guestcolumnlist[i]);
        // Numeric columns keep the width of their definition; the others take the width saved in
        // the field list, which ColumnSized maintains.
        if (def->ftype != fftNumeric)
            def->fwidth = int32_t(FColumnFields.GetByName(Guestcolumnlist[i])->Width());
        FColumnDefsByCol[size_t(col)] = def;
        TMetaCellEditor* editor = EditCellEditor1;
        switch (def->ftype) {
        case fftNumeric:
            editor = FNumericEditor;
            model->Alignments[size_t(col)] = Qt::AlignRight;
            break;
        case fftCombo:
            editor = FComboEditor;
            break;
        case fftCheck:
            editor = CheckBoxCellEditor1;
            break;
        case fftGroupCombo:
            editor = FGroupEditor;
            break;
        case fftRoleCombo:
            editor = FRoleEditor;
            break;
        default:
            break;
        }
        StringGrid1->SetColumnEditor(col, editor);
        StringGrid1->setColumnWidth(col, def->fwidth);
        // UI texts write a line break as a backslash followed by n; here it becomes a real one for
        // two-line headings.
        StringGrid1->SetHeader(col, QStr(GetUILText("DATA_TEXT", def->fid, def->fid)).replace("\\n", "\n"));
    }
    FillGuestGrid();
}

void TQuickEntryForm::SetCellInternal(int col, int row, const QString& text)
{
    // The former flag is put back instead of false, so a nested call does not end the protection
    // of an outer one.
    const bool was = FInternalSet;
    FInternalSet = true;
    StringGrid1->SetCells(col, row, text);
    FInternalSet = was;
}

void TQuickEntryForm::FillGuestGrid()
{
    if (FInCommit) {
        // The edit that is being committed still holds its editor: refill after it.
        if (!FRefillPending) {
            // Several refill requests during one commit are merged into a single deferred one.
            FRefillPending = true;
            QTimer::singleShot(0, this, [this] {
                FRefillPending = false;
                FillGuestGrid();
            });
        }
        return;
    }
    TQV_Event* ev = QEOpenEvent();
    // Without an event the grid consists of the blank row alone.
    const int32_t n = ev ? ev->GetGuestList().GetCount() : 0;
    const int cols = StringGrid1->ColCount();
    const QModelIndex cur = StringGrid1->currentIndex();
    StringGrid1->SetSize(cols, n + 1);
    // Cells are written straight into the model's rows, which bypasses SetCells and the commit
    // handler; RowsReordered below then announces the new content.
    auto& rows = StringGrid1->Model()->Rows();
    for (int32_t k = 0; k < n; ++k) {
        TQV_Guest* g = ev->GetGuestList().GetGuest(k);
        auto& cells = rows[size_t(k)].Cells;
        cells[0] = QStr(g->EKey());
        for (size_t i = 0; i < Guestcolumnlist.size() && int(i) + 1 < cols; ++i)
            cells[i + 1] = QStr(g->GetRawFieldValue(Guestcolumnlist[i]));
    }
    // The last row may still hold a guest from before the resize. It must be blank, above all its
    // key, to count as the new-guest row.
    for (QString& c : rows[size_t(n)].Cells)
        c.clear();
    StringGrid1->Model()->RowsReordered();
    // The current cell is restored by position, not by guest, provided that row still exists.
    if (cur.isValid() && cur.row() < StringGrid1->RowCount())
        StringGrid1->setCurrentIndex(StringGrid1->Model()->index(cur.row(), cur.column()));
}

TQV_Guest* TQuickEntryForm::RowGuest(int row) const
{
    if (row < 0 || row >= StringGrid1->RowCount())
        return nullptr;
    // The guest is looked up by key on each call, so no guest pointers are kept that could go
    // stale. The answer is null for the new-guest row, a row out of range, or when no event is
    // open.
    const std::string key = StringGrid1->Cells(0, row).toStdString();
    IQVEvent* ev = OpenEvent();
    return key.empty() || !ev ? nullptr : ev->GetGuest(RESTStringToGUIDOrEmpty(key));
}

void TQuickEntryForm::RereadRow(int row, TQV_Guest* guest)
{
    const bool was = FInternalSet;
    // Without the flag each rewritten cell would come back through dataChanged as if the user had
    // typed it.
    FInternalSet = true;
    for (size_t i = 0; i < Guestcolumnlist.size() && int(i) + 1 < StringGrid1->ColCount(); ++i)
        StringGrid1->SetCells(int(i) + 1, row, QStr(guest->GetRawFieldValue(Guestcolumnlist[i])));
    FInternalSet = was;
}

void TQuickEntryForm::UpdateGuest(TQV_Guest* guest)
{
    if (!guest)
        return;
    // Unformatted, as the whole grid is filled: a choice cell keeps its stored value.
    if (const int r = RowOfGuest(guest); r >= 0)
        RereadRow(r, guest);
}

int TQuickEntryForm::RowOfGuest(const TQV_Guest* guest)
{
    // Rows move (refills, sorting, typed and pasted guests): a remembered row counts
    // once it still shows the guest; otherwise the rows are learned anew.
    const QString key = QStr(guest->EKey());
    // A remembered row is trusted only after its key cell has been compared. FRowsRead counts the
    // rows looked at, here and in the scan below.
    const auto known = [&]() -> int {
        const auto it = FRowOfKey.constFind(key);
        if (it == FRowOfKey.constEnd() || *it >= StringGrid1->RowCount())
            return -1;
        ++FRowsRead;
        return StringGrid1->Cells(0, *it) == key ? *it : -1;
    };
    if (const int r = known(); r >= 0)
        return r;
    // One scan learns the rows of all the guests, so updating many guests after a refill costs a
    // single pass and then one row each. Going from the bottom up lets the upper row overwrite a
    // duplicate. A guest who is not in the grid gives -1.
    FRowOfKey.clear();
    for (int r = StringGrid1->RowCount() - 1; r >= 0; --r) {
        ++FRowsRead;
        FRowOfKey.insert(StringGrid1->Cells(0, r), r); // the first row of a key wins
    }
    return known();
}

void TQuickEntryForm::SelectRowByGuest(TQV_Guest* guest)
{
    if (!guest)
        return;
    // The tree asked: the grid does not select back in the tree.
    const bool was = FSelectingRow;
    FSelectingRow = true;
    SelectRow(guest);
    FSelectingRow = was;
}

void TQuickEntryForm::SelectRow(TQV_Guest* guest)
{
    if (const int r = RowOfGuest(guest); r >= 0) {
        // The user's column is kept but never the marker column; with no current cell the column
        // is -1 and becomes 1.
        const int col = std::max(1, StringGrid1->currentIndex().column());
        StringGrid1->setCurrentIndex(StringGrid1->Model()->index(r, std::min(col, StringGrid1->ColCount() - 1)));
    }
}

void TQuickEntryForm::GridSelectionChanged(int row)
{
    TQV_Guest* g = RowGuest(row);
    IQVGuestWindowsHost& host = GuestWindowsHost();
    // The tree follows only when the user moved within a visible grid. Both guards stop the tree
    // and the grid from selecting back and forth.
    if (g && !FSelectingRow && host.GuestTreeVisible() && !host.SelectingFromTree())
        host.SelectGuestInTree(g);
}

void TQuickEntryForm::RunColumnAction(TQVGridColumn* def, TQV_Guest* guest, const std::string& field, bool& found)
{
    found = false;
    // A column with no event, or with one that names no known action, leaves found false, and the
    // caller then does not reread the row.
    QAction* a = def && !def->fEvent.empty() ? Action(def->fEvent) : nullptr;
    if (!a)
        return;
    found = true;
    // Actions take no arguments, so dataset and field are handed over in members for the duration
    // of the trigger. They are cleared afterwards, and the handlers do nothing when started in
    // some other way.
    FCurrentGuestData = guest->GetDataset();
    FCurrentEventField = field;
    a->trigger();
    FCurrentGuestData = nullptr;
    FCurrentEventField.clear();
}

void TQuickEntryForm::StringGrid1SetEditText(int col, int row, const std::string& text)
{
    if (col <= 0 || size_t(col) > Guestcolumnlist.size())
        return;
    const bool was = FInCommit;
    // While this is set FillGuestGrid puts itself off, because a refill would disturb the rows and
    // the editor still being committed.
    FInCommit = true;
    try {
        if (text.find_first_of("\t\r\n") == std::string::npos) {
            CommitCell(col, row, text);
        } else {
            // Rows pasted from a spreadsheet: a line a guest, a tab a column, from this
            // cell on; lines past the last guest become new guests. No field keeps a tab
            // or a line break. On the new-guest row a line that made no guest (blank, or
            // every cell refused with a beep) leaves the row to the next line.
            const std::vector<std::vector<std::string>> block = SplitPastedBlock(text);
            int r = row;
            for (const std::vector<std::string>& line : block) {
                if (r >= StringGrid1->RowCount())
                    break;
                // Noted before the cells are committed, since the line may turn the blank row into
                // a guest. With five guests, two lines pasted at row 4 update that guest, then
                // make a new one at row 5, and a fresh blank row 6 follows.
                const bool hadGuest = RowGuest(r) != nullptr;
                // Values reaching past the last grid column are dropped.
                for (size_t j = 0; j < line.size() && col + int(j) < StringGrid1->ColCount(); ++j)
                    CommitCell(col + int(j), r, line[j]);
                if (hadGuest || RowGuest(r))
                    ++r;
            }
        }
    } catch (...) {
        // Left set after an exception, the flag would make FillGuestGrid postpone itself again and
        // again.
        FInCommit = was;
        throw;
    }
    FInCommit = was;
}

std::vector<std::vector<std::string>> TQuickEntryForm::SplitPastedBlock(const std::string& text)
{
    // Starts with one row of one empty cell, so blank text gives a single blank value.
    // "a\tb\r\nc\r\n" becomes the rows {a, b} and {c}.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t') {
            rows.back().emplace_back();
        } else if (c == '\r' || c == '\n') {
            // A carriage return followed by a line feed is one break; either of them alone is also
            // one.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    // The line break after the last row starts no row of its own.
    if (rows.size() > 1 && rows.back().size() == 1 && rows.back().front().empty())
        rows.pop_back();
    return rows;
}

void TQuickEntryForm::CommitCell(int col, int row, const std::string& text)
{
    // Requires col to be from 1 to the number of listed fields; StringGrid1SetEditText checks the
    // first column and limits the pasted ones.
    const std::string field = Guestcolumnlist[size_t(col) - 1];
    TQVGridColumn* def = ColumnDef(col);
    TQV_Guest* guest = RowGuest(row);
    std::string value = text;
    // Choice texts are translated to their stored value: with the option "F|Female", "Female" is
    // stored as "F", while a pasted "F" is refused. Blank text passes and clears the field.
    if (def && def->ftype == fftCombo && !text.empty() && !def->ValueOf(text, value)) {
        // A text that is no choice is refused; the field keeps its value.
        if (OnBeep)
            OnBeep();
        SetCellInternal(col, row, QStr(guest ? guest->GetRawFieldValue(field) : std::string()));
        return;
    }
    SetCellInternal(col, row, QStr(value));
    // A number is stored in its fixed form, whatever digits and marks it was typed in.
    if (def && def->ftype == fftNumeric)
        if (std::string fixed = FixedNumberText(QStr(value)); !fixed.empty())
            value = std::move(fixed);
    // Leaving the new-guest row blank must not create a guest.
    if (value.empty() && !guest)
        return;
    if (guest) {
        // Read before the field is set, so that only a real change marks the event as modified.
        // The column's action, the tree and the REST module are served in either case.
        const std::string old = guest->GetRawFieldValue(field);
        guest->GetDataset()->SetField(field, value);
        joinTypedGroup(guest, field, value);
        if (old != value)
            SetEventModified();
        bool found = false;
        RunColumnAction(def, guest, field, found);
        // An action may have altered other fields of the guest, defaulting for one, so the whole
        // row is read again.
        if (found)
            RereadRow(row, guest);
        GuestWindowsHost().UpdateGuestNode(guest);
        if (IQVRESTModule* m = GetRESTModule())
            m->UpdateRESTObject(guest);
        return;
    }
    TQV_Event* ev = QEOpenEvent();
    if (!ev)
        return;
    IQVGuestWindowsHost& host = GuestWindowsHost();
    // The trees add the new guest's node once it has its field, instead of refilling.
    TQETreeEdit treeEdit(host);
    TQV_Guest* g = ev->AddNewGuest();
    // With the key in column 0, RowGuest finds the new guest from here on, and the remaining cells
    // of a pasted line go to the same guest.
    SetCellInternal(0, row, QStr(g->EKey()));
    // The blank row has been used up, so another is appended. Its cells must match the column
    // count, as it is pushed into the model directly.
    if (row == StringGrid1->RowCount() - 1) {
        auto& rows = StringGrid1->Model()->Rows();
        TStringGridModel::TRow empty;
        empty.Cells.resize(size_t(StringGrid1->ColCount()));
        empty.Objects.resize(size_t(StringGrid1->ColCount()));
        rows.push_back(std::move(empty));
        StringGrid1->Model()->RowsReordered();
    }
    // The typed value and the group are in place before the defaulter runs and before the tree
    // builds the node.
    g->GetDataset()->SetField(field, value);
    joinTypedGroup(g, field, value);
    if (TQV_Defaulter* d = host.Defaulter())
        d->DefaultGuestFields(*g->GetDataset(), "NEW_GUEST_QUICKENTRY");
    host.AddGuestNode(g);
    // Shows what the defaulter filled in beside the typed field.
    RereadRow(row, g);
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateRESTObject(g);
}

void TQuickEntryForm::DEFAULTINGExecute()
{
    // Works only while RunColumnAction has a dataset and field set; the field's name is passed on
    // to the defaulter along with the data.
    if (!FCurrentGuestData || FCurrentEventField.empty())
        return;
    if (TQV_Defaulter* d = GuestWindowsHost().Defaulter())
        d->DefaultGuestFields(*FCurrentGuestData, FCurrentEventField);
}

void TQuickEntryForm::CHECKUNIQUEExecute()
{
    TQV_Event* ev = QEOpenEvent();
    if (!ev || !FCurrentGuestData || FCurrentEventField.empty())
        return;
    // Collects the field's values from the other guests; the edited one is recognised by his
    // dataset and left out, or his own value would count as a duplicate.
    std::set<std::string> others;
    for (int32_t i = 0; i < ev->GetGuestList().GetCount(); ++i) {
        TQV_Guest* g = ev->GetGuestList().GetGuest(i);
        if (g->GetDataset() != FCurrentGuestData)
            others.insert(g->GetFieldValue(FCurrentEventField));
    }
    // A duplicate only causes a beep; the value stays as entered.
    if (others.count(FCurrentGuestData->GetField(FCurrentEventField)) && OnBeep)
        OnBeep();
}

void TQuickEntryForm::RefillSuggestions(int col, int row)
{
    // Collected into a set, so a city found in many rows is one suggestion. CompleteTyped depends
    // on that, as it gives up on a second match. Blank cells are passed over.
    SuggestionList.clear();
    for (int r = 0; r < StringGrid1->RowCount(); ++r)
        if (r != row) {
            const QString t = StringGrid1->Cells(col, r);
            if (!t.isEmpty())
                SuggestionList.insert(t.toStdString());
        }
}

bool TQuickEntryForm::CompleteTyped(const std::string& before, char32_t typed, std::string& text, int& selStart) const
{
    if (typed <= 32)
        return false;
    // The typed character is joined to the text before it, and exactly one suggestion has to begin
    // with the result. With "Berlin" and "Bern" in the column, "Ber" completes nothing, and a
    // further "l" gives "Berlin" with selStart 4.
    const QString prefix = QStr(before) + QString::fromUcs4(&typed, 1);
    const std::string* match = nullptr;
    for (const std::string& s : SuggestionList) {
        // Letter by letter without regard to case: upper-casing changes lengths ("ß" is
        // "SS"), and the rest is cut from the suggestion at the prefix's length.
        if (!QStr(s).startsWith(prefix, Qt::CaseInsensitive))
            continue;
        if (match)
            return false;
        match = &s;
    }
    if (!match)
        return false;
    // The letters the user typed keep their case and only the rest comes from the suggestion: "b"
    // leads to "berlin". The offset returned is in UTF-8 bytes of text.
    const QString m = QStr(*match);
    text = (prefix + m.mid(prefix.size())).toStdString();
    selStart = int(prefix.toStdString().size());
    return true;
}

void TQuickEntryForm::ColumnMoved(int from, int to)
{
    if (from <= 0 || to <= 0 || size_t(from) > Guestcolumnlist.size() || size_t(to) > Guestcolumnlist.size())
        return;
    std::vector<std::string> items;
    // Grid positions count only visible fields, so both columns are first found in the full list
    // by their field id.
    int fromIndex = -1, toIndex = -1;
    for (int i = 0; i < FColumnFields.Count(); ++i) {
        const TFieldItem* f = FColumnFields.GetField(i);
        items.push_back(f->toString());
        if (f->FieldID() == Guestcolumnlist[size_t(from) - 1])
            fromIndex = i;
        if (f->FieldID() == Guestcolumnlist[size_t(to) - 1])
            toIndex = i;
    }
    if (fromIndex < 0 || toIndex < 0)
        return;
    const std::string moved = items[size_t(fromIndex)];
    // The target index is not adjusted after the removal, so a field moved right lands behind the
    // target and one moved left before it. With fields A, B, C, D and B hidden, dragging A onto D
    // gives B, C, D, A, and dragging D onto A gives D, A, B, C.
    items.erase(items.begin() + fromIndex);
    items.insert(items.begin() + toIndex, moved);
    ReplaceFieldList(ListToCommaText(items));
}

void TQuickEntryForm::ColumnSized(int col, int width)
{
    if (col <= 0 || size_t(col) > Guestcolumnlist.size())
        return;
    if (TFieldItem* f = FColumnFields.GetByName(Guestcolumnlist[size_t(col) - 1]))
        f->SetWidth(uint32_t(std::max(0, width)));
    // The definition is kept in step with the field list, so both hold the width now on screen.
    if (TQVGridColumn* def = ColumnDef(col))
        def->fwidth = width;
    WriteColumnConfig();
}

void TQuickEntryForm::ReplaceFieldList(const std::string& fieldlist)
{
    // The list is replaced and saved before the columns are rebuilt from it.
    FColumnFields.ClearFields();
    FColumnFields.AddFields(fieldlist);
    WriteColumnConfig();
    CreateColumns();
}

void TQuickEntryForm::SELECTCOLUMNSExecute()
{
    // The dialog works on a copy in text form, so cancelling leaves the layout as it was.
    std::string list = FColumnFields.toString();
    if (AskFieldSelection && AskFieldSelection(list))
        ReplaceFieldList(list);
}

void TQuickEntryForm::PrepareEditor(int col)
{
    const TQVGridColumn* def = ColumnDef(col);
    if (!def)
        return;
    // Columns of one type share one editor object, so what it holds from another column must be
    // replaced before each edit.
    switch (def->ftype) {
    case fftNumeric:
        FNumericEditor->SetMinValue(def->fMinValue);
        FNumericEditor->SetMaxValue(def->fMaxValue);
        FNumericEditor->SetMaxDigits(def->fMaxDigits);
        FNumericEditor->SetShowSpinEdit(def->fSpinEdit);
        break;
    case fftCombo: {
        QStringList items;
        for (const std::string& d : def->DisplayTexts())
            items << QStr(d);
        FComboEditor->SetItems(items);
        break;
    }
    case fftGroupCombo: {
        auto* ed = static_cast<TQEKeyedComboEditor*>(FGroupEditor);
        IQVFormsContext* ctx = FormsContext();
        QAction* add = ControlsHost() ? ControlsHost()->FindAction("ADDGROUP") : nullptr;
        // The first item takes its caption from the forms context, else from the action, else it
        // is the command's plain name.
        QStringList items{ctx ? QStr(ctx->ActionCaption("ADDGROUP")) : add ? add->text() : QStringLiteral("ADDGROUP")};
        // Item 0 gets a blank key and no image, and each group then adds one entry to all three
        // lists.
        ed->Keys = {std::string()};
        ed->Images = {-1};
        if (TQV_Event* ev = QEOpenEvent())
            for (int32_t i = 0; i < ev->GetGuestGroupList().GetCount(); ++i) {
                TQV_GuestGroup* g = ev->GetGuestGroupList().GetGroup(i);
                items << QStr(g->GetGuestName());
                ed->Keys.push_back(g->GetEGroupID());
                ed->Images.push_back(g->GetImageIndex());
            }
        ed->SetItems(items);
        break;
    }
    case fftRoleCombo: {
        auto* ed = static_cast<TQEKeyedComboEditor*>(FRoleEditor);
        // The first item has a blank key, so choosing it clears the role.
        QStringList items{QStr(GetUILText("UI_LABELS", "NO_ROLE", "<no role>"))};
        ed->Keys = {std::string()};
        ed->Images = {-1};
        std::vector<TPickerEntry> roles;
        if (IQVFormsContext* ctx = FormsContext())
            roles = ctx->Entries(TPickerKind::Role);
        // The roles are sorted by name before the lists are filled, so items, keys and images stay
        // in step. Names differing only in case keep their given order.
        std::stable_sort(roles.begin(), roles.end(), [](const TPickerEntry& a, const TPickerEntry& b) {
            return QString::localeAwareCompare(QStr(a.Name).toLower(), QStr(b.Name).toLower()) < 0;
        });
        for (const TPickerEntry& r : roles) {
            items << QStr(r.Name);
            ed->Keys.push_back(r.Key);
            ed->Images.push_back(r.Image);
        }
        ed->SetItems(items);
        break;
    }
    default:
        break;
    }
}

TAlign TQuickEntryForm::CalcDockZoneRect(QRect&, QPoint)
{
    // The answer is alNone whatever the rectangle or point.
    return TAlign::alNone;
}

void TQuickEntryForm::UpdateFormUIL()
{
    // Must come before ReadColDefs: closing the edit commits it, and the commit still uses the old
    // definitions.
    ClearCurrentEdit();
    setWindowTitle(QStr(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    GuestWindowsHost().TranslateActionList({Action("SELECTCOLUMNS")});
    for (QAction* a : GuestGridActions)
        if (a->objectName().startsWith("QE_COLUMN_")) {
            const std::string field = a->objectName().mid(10).toStdString();
            a->setText(QStr(GetUILText("DATA_TEXT", field, field)));
        }
    // Choice texts are resolved when the definitions are loaded, so they must be read again to
    // appear in the new language.
    ReadColDefs();
    CreateColumns();
}

void TQuickEntryForm::closeEvent(QCloseEvent* e)
{
    // The close is refused so that the window survives; after FormClose a floating window goes
    // back into the page control.
    e->ignore();
    FormClose();
    if (TQVPageControl* pages = Manager() ? Manager()->PageControl() : nullptr)
        if (IsFloating())
            pages->DockForm(this);
}

void TQuickEntryForm::changeEvent(QEvent* e)
{
    TDockableForm::changeEvent(e);
    // Only a floating window reacts to activation: gaining it reopens the editor on the current
    // cell, losing it commits the edit.
    if (e->type() != QEvent::ActivationChange || !IsFloating())
        return;
    if (isActiveWindow() && StringGrid1->currentIndex().isValid())
        StringGrid1->edit(StringGrid1->currentIndex());
    else if (!isActiveWindow())
        ClearCurrentEdit();
}

TQuickEntryForm* CreateQuickEntry(TMyDockManager* manager)
{
    // While a form exists it is returned and the manager passed in is not used.
    if (!gQuickEntry)
        gQuickEntry = new TQuickEntryForm(manager);
    return gQuickEntry;
}

TQuickEntryForm* QuickEntry()
{
    return gQuickEntry;
}

void FreeQuickEntry()
{
    // Harmless without a form, since deleting null does nothing; afterwards the guarded pointer is
    // null and QuickEntry() answers null.
    delete gQuickEntry.data();
}

}  // namespace qv
