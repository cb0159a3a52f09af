/*
 * Lists the library's objects by category, as a details tree or as icons, previews the selected
 * one, starts drags and runs the commands on the user's own objects. One class serves both the
 * table and the segment window, with FKind choosing between them. Changes of tab, style or library
 * content end in UpdateListView, which rebuilds a model that both views share along with one
 * selection. Rows carry raw object pointers, so SelectedObject checks them against the library
 * before handing them out. Commands that change the library relist both windows through
 * RefreshLibraryWindows.
 */
#include "roomview/tblibrary.h"

#include "core/logger.h"
#include "drawing/graphics.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/ui/payloaddrag.h"
#include "model/dragobjects.h"
#include "model/tables.h"
#include "roomview/tbeditor.h"
#include "roomview/tbview.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/gdiplus.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace qv {

namespace {

// Side in pixels of a large thumbnail, used both for the icon view and for the preview box beside
// the table list.
constexpr int kLibraryLargeThumb = 80;

// Keeps pictures by object name in a sorted map. The library sees just the interface;
// ThumbnailImage and ItemImageIndex cast back to this class to get at the QImage or its position.
class TQtThumbnailList : public IQVThumbnailList {
public:
    explicit TQtThumbnailList(int32_t size) : FSize(size) {}
    int32_t Width() const override { return FSize; }
    int32_t Height() const override { return FSize; }
    bool HasImage(const std::string& name) const override { return FImages.count(name) != 0; }
    // The picture is converted once, on adding; one already stored under the name is replaced.
    void AddImage(const std::string& name, const IQVBitmapPtr& image) override { FImages[name] = ToQImage(image); }
    void RenameImage(const std::string& oldname, const std::string& newname) override
    {
        auto it = FImages.find(oldname);
        if (it == FImages.end())
            return;
        // The picture is taken out before the erase, which invalidates the iterator. An unknown
        // old name changes nothing, a picture already stored under the new name is overwritten,
        // and renaming to the same name keeps the picture.
        QImage img = it->second;
        FImages.erase(it);
        FImages[newname] = img;
    }
    void RemoveImage(const std::string& name) override { FImages.erase(name); }
    QImage Image(const std::string& name) const
    {
        auto it = FImages.find(name);
        return it == FImages.end() ? QImage() : it->second;
    }
    // The position follows the sorted names, so it holds only until the list changes: with A and C
    // stored, C is 1, and adding B moves it to 2. A missing name gives -1.
    int32_t IndexOf(const std::string& name) const
    {
        auto it = FImages.find(name);
        return it == FImages.end() ? -1 : int32_t(std::distance(FImages.begin(), it));
    }

private:
    int32_t FSize;
    std::map<std::string, QImage> FImages;
};

// The latest window of each kind, set by the constructor and cleared by the destructor; null while
// there is none.
TFormLibrary* gTableLibraryForm = nullptr;
TFormLibrary* gSegmentLibraryForm = nullptr;

std::vector<std::string> categoryValues(const std::string& section)
{
    // The values are the result and the keys are ignored. Values are trimmed and blank ones
    // dropped, so " Round " yields Round and an empty entry yields no category.
    std::vector<std::string> out;
    for (const auto& [key, value] : ReadDesignerConfigSection(section))
        if (!TrimView(value).empty())
            out.emplace_back(TrimView(value));
    return out;
}

// Prompts of the library's user commands through the designer's main window.
class TLibraryPrompts : public IQVObjectPrompts {
public:
    bool PromptQuery3(const std::string& id, std::string& a, std::string& b, std::string& c) override
    {
        return TableDesignerMainForm().ObjectPrompts().PromptQuery3(id, a, b, c);
    }
    bool PromptQuery(const std::string& id, std::string& v) override
    {
        return TableDesignerMainForm().ObjectPrompts().PromptQuery(id, v);
    }
};

// The item role holding the object as a void pointer. It is set on the first column's item alone,
// so readers must go to column 0.
constexpr int kObjectRole = Qt::UserRole + 1;

// A list view that starts our own drag payload instead of Qt's item drag.
template <class View>
class TLibraryListView : public View {
public:
    TLibraryListView(TFormLibrary& form, QWidget* parent) : View(parent), FForm(form) {}

protected:
    // Qt calls this once the mouse has moved far enough on a view with dragging enabled. The base
    // version is not called, as it would start a second drag with Qt's own item data.
    void startDrag(Qt::DropActions) override
    {
        if (FForm.SelectedObject())
            FForm.StartDragOfSelection();
    }

private:
    TFormLibrary& FForm;
};

} // namespace

// ---------------------------------------------------------------------------------
// Category tabs

TCategoryTabs::TCategoryTabs(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Tabs"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // One row of 20 pixels plus 4 for the margins, the same sum relayout uses once there are tabs.
    setFixedHeight(24);
}

int TCategoryTabs::addTab(const QString& text, const QString& key)
{
    FTabs.push_back({text, key, QRect()});
    // The first tab becomes current without currentChanged being emitted, so whoever adds the tabs
    // must do the first listing itself.
    if (FCurrent < 0)
        FCurrent = 0;
    relayout();
    return count() - 1;
}

QString TCategoryTabs::tabText(int i) const { return i >= 0 && i < count() ? FTabs[size_t(i)].Text : QString(); }

void TCategoryTabs::setTabText(int i, const QString& text)
{
    if (i < 0 || i >= count())
        return;
    FTabs[size_t(i)].Text = text;
    relayout();
}

// The key is the untranslated category. It stays the same when setTabText changes the language,
// and filtering relies on it.
QVariant TCategoryTabs::tabData(int i) const { return i >= 0 && i < count() ? QVariant(FTabs[size_t(i)].Key) : QVariant(); }

void TCategoryTabs::setCurrentIndex(int i)
{
    // Choosing the current tab again emits nothing; SelectCategory lists explicitly for that
    // reason.
    if (i < 0 || i >= count() || i == FCurrent)
        return;
    FCurrent = i;
    update();
    emit currentChanged(i);
}

QRect TCategoryTabs::tabRect(int i) const { return i >= 0 && i < count() ? FTabs[size_t(i)].Rect : QRect(); }

void TCategoryTabs::SetSelectedColor(const QColor& c)
{
    FSelectedColor = c;
    update();
}

QSize TCategoryTabs::sizeHint() const { return QSize(200, FRows * 20 + 4); }

// Tabs fill a row left to right and wrap to the next when the row is full.
void TCategoryTabs::relayout()
{
    const QFontMetrics fm(font());
    // Two pixels stay free on each side. The lower limit of 1 keeps tab widths positive while the
    // widget is still very narrow.
    const int w = std::max(1, width() - 4);
    int x = 2, row = 0;
    for (TTab& t : FTabs) {
        const int tw = std::min(w, fm.horizontalAdvance(t.Text) + 16);
        // A widget 104 wide has w = 100, so tabs may reach x = 102. A tab of 60 takes 2 to 62; the
        // next, 50 wide, would end at 112 and wraps. The test x > 2 keeps the first tab of a row
        // from wrapping and leaving an empty row; a text too long for a row is cut to its width.
        if (x > 2 && x + tw > w + 2) {
            x = 2;
            ++row;
        }
        t.Rect = QRect(x, 2 + row * 20, tw, 20);
        x += tw;
    }
    FRows = FTabs.empty() ? 1 : row + 1;
    const int h = FRows * 20 + 4;
    // Setting the height triggers resizeEvent, which calls relayout again. The same width gives
    // the same height, so this test ends the loop. Two rows make 44 pixels.
    if (height() != h)
        setFixedHeight(h);
    update();
}

void TCategoryTabs::resizeEvent(QResizeEvent*) { relayout(); }

void TCategoryTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    for (int i = 0; i < count(); ++i) {
        const TTab& t = FTabs[size_t(i)];
        p.fillRect(t.Rect, i == FCurrent ? FSelectedColor : QColor(Qt::white));
        p.setPen(QColor(160, 160, 160));
        // drawRect paints its right and bottom lines one pixel outside the rectangle, so it is
        // shrunk to keep the frame inside the tab.
        p.drawRect(t.Rect.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        p.drawText(t.Rect, Qt::AlignCenter, t.Text);
    }
}

void TCategoryTabs::mousePressEvent(QMouseEvent* e)
{
    // Uses the rectangles of the last relayout; a click beside the tabs changes nothing.
    for (int i = 0; i < count(); ++i)
        if (FTabs[size_t(i)].Rect.contains(e->position().toPoint())) {
            setCurrentIndex(i);
            return;
        }
}

// ---------------------------------------------------------------------------------

std::shared_ptr<IQVThumbnailList> CreateQtThumbnailList(int32_t size) { return std::make_shared<TQtThumbnailList>(size); }

// Lets the caller create lists of any size through the interface, without knowing the class behind
// them.
TThumbnailListFactory QtThumbnailListFactory() { return [](int32_t size) { return CreateQtThumbnailList(size); }; }

QImage ThumbnailImage(const IQVThumbnailList* list, const std::string& name)
{
    // The cast gives null for a null list and for any other implementation, and both then answer
    // with a null picture.
    const auto* l = dynamic_cast<const TQtThumbnailList*>(list);
    return l ? l->Image(name) : QImage();
}

std::vector<std::string> TableCategories() { return categoryValues("Table Categories"); }
std::vector<std::string> SegmentCategories() { return categoryValues("Segment Categories"); }

std::vector<TLibraryColumn> LibraryColumns()
{
    std::vector<TLibraryColumn> out;
    bool first = true;
    for (const auto& [key, value] : ReadDesignerConfigSection("Library Columns")) {
        // The value 1 switches a column on. The width of 200 belongs to the section's first entry,
        // not to the first visible column: NAME=1, DESCRIPTION=0, SEATCOUNT=1 gives 200 and 100,
        // but with NAME=0 the remaining column is 100 wide.
        if (TrimView(value) == "1")
            out.push_back({std::string(TrimView(key)), first ? 200 : 100});
        first = false;
    }
    return out;
}

std::string LibraryColumnText(TLibraryKind kind, const std::string& key, TQV_Object* obj)
{
    if (!obj)
        return {};
    const std::string k = UpperAscii(key);
    // User objects show the name and description they were given. For the others the object name
    // is the key under which the text is looked up.
    if (k == "NAME")
        return obj->IsUserObject() ? obj->GetObjectName()
                                   : GetUILText("OBJECT_NAMES", obj->GetObjectName(), obj->GetObjectName());
    if (k == "DESCRIPTION")
        return obj->IsUserObject() ? obj->FDescription
                                   : GetUILText("OBJECT_DESCS", obj->GetObjectName(), obj->FDescription);
    if (k == "OBJECTTYPE")
        return GetUILText("DATA_TEXT", obj->GetTypeID(), obj->GetTypeID());
    if (k == "SEATCOUNT") {
        // Segments get a count in the segment window only. Objects that don't count show a blank
        // cell rather than a zero.
        const bool counts = obj->IsTable() || obj->FObjType == qvObjGroup ||
                            (kind == TLibraryKind::Segments && obj->FObjType == qvSegment);
        return counts ? std::to_string(obj->GetSeatCount()) : std::string();
    }
    return {};
}

// ---------------------------------------------------------------------------------

class TFormLibrary::TPreviewBox : public QWidget {
public:
    // The form is just the first parent; the constructor later moves the box into the splitter or
    // the scroll area.
    explicit TPreviewBox(TFormLibrary& form) : QWidget(&form), FForm(form) { setMinimumSize(60, 60); }
    // Beside the table list: room for a large thumbnail, the list takes the rest.
    QSize sizeHint() const override
    {
        // The segment window's box is sized by LayoutPreview, so its hint does not matter there.
        if (FForm.Kind() != TLibraryKind::Tables)
            return QWidget::sizeHint();
        return {kLibraryLargeThumb, kLibraryLargeThumb};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Drawn off screen because paintPreview also keeps a copy of the finished picture in
        // FPreviewImage.
        QImage img(size(), QImage::Format_ARGB32_Premultiplied);
        FForm.paintPreview(img);
        QPainter p(this);
        p.drawImage(0, 0, img);
    }
    void mousePressEvent(QMouseEvent* e) override { FPress = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // More than 5 pixels, across and down added together, make a drag: 3 right and 2 down do
        // not, 3 and 3 do. This keeps a slightly shaky click from starting one.
        if ((e->buttons() & Qt::LeftButton) && (e->position().toPoint() - FPress).manhattanLength() > 5 &&
            FForm.SelectedObject())
            FForm.StartDragOfSelection();
    }

private:
    TFormLibrary& FForm;
    QPoint FPress;
};

QWidget* TFormLibrary::Preview() const { return FPreview; }

TFormLibrary::TFormLibrary(TLibraryKind kind, TTableLibrary& library, TMyDockManager* manager)
    : TDockableForm(kind == TLibraryKind::Tables ? "TABLE_LIBRARY" : "SEGMENT_LIBRARY", QString(), manager),
      FKind(kind), FLibrary(library)
{
    const std::string captionId = kind == TLibraryKind::Tables ? "TABLE_LIBRARY" : "SEGMENT_LIBRARY";
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", captionId, captionId)));
    (kind == TLibraryKind::Tables ? gTableLibraryForm : gSegmentLibraryForm) = this;
    FCategories = kind == TLibraryKind::Tables ? TableCategories() : SegmentCategories();
    FViewStyle = TViewStyle::Details;

    // Without a graphics factory no image can be loaded, and FSizingImg stays unset; paintPreview
    // tests for that.
    if (HasGraphicsFactory()) {
        const std::string overlay = GetImagePath("size_overlay_20.png", "system");
        try {
            FSizingImg = LoadImageFile(overlay);
        } catch (const std::exception&) {
            FSizingImg = nullptr; // resizable objects show without the overlay
        }
    }

    FTabs = new TCategoryTabs(ClientArea());
    for (const std::string& c : FCategories)
        FTabs->addTab(QString::fromStdString(GetUILText("CATEGORY_TEXT", c, c)), QString::fromStdString(c));
    // A tab change runs UpdateListView, which needs the model, views and preview created further
    // down, so the current tab must not change before the constructor is done.
    connect(FTabs, &TCategoryTabs::currentChanged, this, [this](int) { UpdateListView(); });

    FToolbar = new TQVToolbar(ClientArea());
    FToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The actions must exist before the toolbar is configured, since its definition is matched
    // against this list.
    addActions();
    const TActionList actions(FActions.begin(), FActions.end());
    IQVTableDesignerMainForm& mf = TableDesignerMainForm();
    if (auto* def = mf.MenuDefinition(kind == TLibraryKind::Tables ? "LIBRARY_TOOLBAR" : "SEGMENTLIBRARY_TOOLBAR"))
        def->ConfigureToolbar(&actions, FToolbar);

    FModel = new QStandardItemModel(this);
    FDetails = new TLibraryListView<QTreeView>(*this, nullptr);
    FDetails->setRootIsDecorated(false);
    FDetails->setModel(FModel);
    FDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FDetails->setDragEnabled(true);
    FIcons = new TLibraryListView<QListView>(*this, nullptr);
    FIcons->setModel(FModel);
    FIcons->setViewMode(QListView::IconMode);
    FIcons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FIcons->setDragEnabled(true);
    // One selection for both views keeps the chosen row when the style changes. It must come after
    // setModel, which gives a view a fresh selection model, and it requires both views to show the
    // same model.
    FIcons->setSelectionModel(FDetails->selectionModel());
    FStack = new QStackedWidget;
    FStack->addWidget(FDetails);
    FStack->addWidget(FIcons);
    // Attached to the shared selection model, so it serves both views. Replacing that model would
    // lose the connection.
    connect(FDetails->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        UpdateActions();
        LayoutPreview();
        FPreview->update();
    });
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(FDetails), static_cast<QAbstractItemView*>(FIcons)}) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& p) {
            // Only the user's own objects have commands.
            if (!userObject())
                return;
            QMenu menu;
            const TActionList acts(FActions.begin(), FActions.end());
            // Refreshed right before showing, because the entries' enabled and visible states
            // depend on the object that was clicked.
            UpdateActions();
            // The actions belong to the form; the menu on the stack merely shows them and is gone
            // when exec returns.
            ConfigurePopupMenu(TableDesignerMainForm().MenuDefinition("LIBRARY_CONTEXTMENU"), &acts, &menu);
            menu.exec(v->viewport()->mapToGlobal(p));
        });
    }

    FPreview = new TPreviewBox(*this);
    FProgressPanel = new QWidget(ClientArea());
    FProgressLabel = new QLabel(FProgressPanel);
    FProgressBar = new QProgressBar(FProgressPanel);
    auto* pl = new QVBoxLayout(FProgressPanel);
    pl->setContentsMargins(4, 4, 4, 4);
    pl->addWidget(FProgressLabel);
    pl->addWidget(FProgressBar);
    FProgressPanel->hide();

    // The table window puts the preview beside the list, the segment window below it.
    auto* split = new QSplitter(kind == TLibraryKind::Tables ? Qt::Horizontal : Qt::Vertical, ClientArea());
    split->addWidget(FStack);
    split->setChildrenCollapsible(false);
    if (kind == TLibraryKind::Segments) {
        // Below the list, in a scroll box that the splitter keeps at least 30 pixels high.
        FPreviewScroll = new QScrollArea;
        FPreviewScroll->setObjectName(QStringLiteral("PreviewScrollBox"));
        // The box keeps the size LayoutPreview gives it and scrolls when that is taller than the
        // view. Its width always follows the viewport, so no horizontal bar is needed.
        FPreviewScroll->setWidgetResizable(false);
        FPreviewScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FPreviewScroll->setMinimumHeight(30);
        FPreviewScroll->setWidget(FPreview);
        // A resize of the viewport changes how the hint text wraps, so eventFilter answers it with
        // LayoutPreview.
        FPreviewScroll->viewport()->installEventFilter(this);
        split->addWidget(FPreviewScroll);
    } else {
        split->addWidget(FPreview);
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 0);
    }
    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(FTabs);
    lay->addWidget(FToolbar);
    lay->addWidget(FProgressPanel);
    lay->addWidget(split, 1);

    // This does the first listing and touches the views, actions and preview, so it has to follow
    // their creation.
    CreateColumns();
    UpdateFormColors();
    UpdateActions();
}

TFormLibrary::~TFormLibrary()
{
    // Compared first, so that destroying an older window does not unregister a newer one of the
    // same kind.
    if (gTableLibraryForm == this)
        gTableLibraryForm = nullptr;
    if (gSegmentLibraryForm == this)
        gSegmentLibraryForm = nullptr;
}

QAction* TFormLibrary::addNamedAction(const char* name, std::function<void()> run)
{
    auto* a = new QAction(QString::fromLatin1(name), this);
    a->setObjectName(QString::fromLatin1(name));
    // The states are refreshed after each command, since renaming, deleting or a new view style
    // can change what is selected.
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        run();
        UpdateActions();
    });
    FActions.push_back(a);
    return a;
}

void TFormLibrary::addActions()
{
    addNamedAction("LIBRARY_VIEWSTYLE", [] {});
    addNamedAction("LIB_VIEW_DETAILS", [this] { SetViewStyle(TViewStyle::Details); });
    addNamedAction("LIB_VIEW_ICONS", [this] { SetViewStyle(TViewStyle::Icons); });
    if (FKind == TLibraryKind::Segments)
        addNamedAction("LIB_VIEW_SMALLICONS", [this] { SetViewStyle(TViewStyle::SmallIcons); });
    addNamedAction("RENAME_FAVORITE", [this] { RenameFavorite(); });
    addNamedAction("MODIFY_FAVORITE", [this] { ModifyFavorite(); });
    addNamedAction("DELETE_FAVORITE", [this] { DeleteFavorite(); });
    addNamedAction("EDIT_CUSTOMTABLE", [this] { EditCustomTable(); });
    // Comes last because it works on the list the calls above have filled.
    TranslateActionListImages(nullptr, FActions);
}

QAction* TFormLibrary::FindAction(const std::string& name) const
{
    for (QAction* a : FActions)
        if (SameAsciiNoCase(a->objectName().toStdString(), name))
            return a;
    return nullptr;
}

void TFormLibrary::UpdateActions()
{
    TQV_Object* user = userObject();
    for (const char* n : {"RENAME_FAVORITE", "MODIFY_FAVORITE", "DELETE_FAVORITE"})
        if (QAction* a = FindAction(n))
            a->setEnabled(user != nullptr);
    if (QAction* a = FindAction("EDIT_CUSTOMTABLE")) {
        // Editing in the designer needs a table, so the action disappears for other user objects,
        // while the three commands above are merely disabled without a user object.
        const bool table = user && dynamic_cast<TQV_Table*>(user);
        a->setVisible(table);
        a->setEnabled(table);
    }
}

void TFormLibrary::UpdateFormUIL()
{
    TranslateActionListImages(nullptr, FActions);
    const std::string captionId = FKind == TLibraryKind::Tables ? "TABLE_LIBRARY" : "SEGMENT_LIBRARY";
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", captionId, captionId)));
    for (int i = 0; i < FTabs->count(); ++i) {
        // The stored key, not the shown text, is translated again; the shown text is already in
        // the previous language.
        const std::string key = FTabs->tabData(i).toString().toStdString();
        FTabs->setTabText(i, QString::fromStdString(GetUILText("CATEGORY_TEXT", key, key)));
    }
    if (FKind == TLibraryKind::Tables)
        HideProgressBar();
    // Relists everything, so column headers and object names appear in the new language too.
    CreateColumns();
}

void TFormLibrary::UpdateFormColors()
{
    IQVTableDesignerMainForm& mf = TableDesignerMainForm();
    const QColor c = mf.FormColor();
    for (QWidget* w : {static_cast<QWidget*>(this), ClientArea(), static_cast<QWidget*>(FPreview)}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, c);
        w->setPalette(pal);
    }
    QPalette bar = FToolbar->palette();
    bar.setColor(QPalette::Window, mf.ToolbarColor());
    FToolbar->setPalette(bar);
    // The current tab takes the form's colour, so that it looks joined to the area below it.
    FTabs->SetSelectedColor(c);
    FPreview->update();
}

void TFormLibrary::closeEvent(QCloseEvent* e)
{
    // Qt must not close the window by itself: it either docks back home or is put away by
    // FormClose.
    e->ignore();
    TMyDockManager* manager = Manager();
    TDockSitePanel* home = manager ? manager->LeftSite() : nullptr;
    // A window floating or docked elsewhere returns to the bottom of the left site. Only when it
    // is already there, or when there is no such site, does closing really put it away.
    if (!home || HostDockSite() == home) {
        FormClose();
        return;
    }
    manager->DockInto(this, home, TAlign::alBottom);
}

bool TFormLibrary::eventFilter(QObject* watched, QEvent* event)
{
    // The table window has no scroll box, hence the null test. The event is passed on in either
    // case.
    if (FPreviewScroll && watched == FPreviewScroll->viewport() && event->type() == QEvent::Resize)
        LayoutPreview();
    return TDockableForm::eventFilter(watched, event);
}

void TFormLibrary::LayoutPreview()
{
    // Only the segment window has a scroll box; in the table window the splitter sizes the
    // preview.
    if (!FPreviewScroll)
        return;
    const int w = FPreviewScroll->viewport()->width();
    TQV_Object* obj = SelectedObject();
    int32_t used = 0;
    if (obj && HasGraphicsFactory()) {
        // The thumbnail's height is known once it is drawn.
        QImage scratch(101, 101, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&scratch);
        IQVCanvasPtr cvs = CreateCanvasOnPainter(p);
        obj->DrawObjectSegmentThumbnail(cvs, 100, 100, used);
        obj->FreeImageCache();
        // The 4 pixels by which paintPreview moves the thumbnail down.
        used += 4;
    }
    // The wrap width w - 20 must match the text rectangle in paintPreview, or the last lines would
    // be cut off; the height of 100000 is practically no limit. Example: a thumbnail 60 high makes
    // used 64, the text starts at 80, and if it is 30 high it ends at 110, so the box becomes 130
    // high.
    const QRect text = QFontMetrics(FPreview->font())
                           .boundingRect(QRect(0, 0, std::max(1, w - 20), 100000), Qt::TextWordWrap,
                                         QString::fromStdString(previewText(obj)));
    // The box ends 20 pixels below the hint.
    FPreview->resize(w, used + 16 + text.height() + 20);
}

TAlign TFormLibrary::GetDockEdge(int32_t y, int32_t height)
{
    // The upper half docks at the top, the middle included: for a height of 100, y = 50 gives top
    // and 51 gives bottom. A y at or above the upper edge is top whatever the height.
    return y <= 0 || y <= height - y ? TAlign::alTop : TAlign::alBottom;
}

// ---------------------------------------------------------------------------------
// Listing

void TFormLibrary::CreateColumns()
{
    // Read from the configuration again on each call, so changed column settings show after the
    // next call.
    FColumns = LibraryColumns();
    UpdateListView();
}

void TFormLibrary::SelectCategory(const std::string& key)
{
    for (int i = 0; i < FTabs->count(); ++i)
        if (SameAsciiNoCase(FTabs->tabData(i).toString().toStdString(), key)) {
            // This lists through currentChanged only when the tab really changes; the call below
            // also covers the tab that is already current. An unknown key leaves the window as it
            // is.
            FTabs->setCurrentIndex(i);
            UpdateListView();
            return;
        }
}

int32_t TFormLibrary::ItemImageIndex(TQV_Object* obj) const
{
    // The segment library shows small pictures in its details view, the table library in its small-icon view.
    const bool small = FKind == TLibraryKind::Segments ? FViewStyle != TViewStyle::Icons
                                                        : FViewStyle == TViewStyle::SmallIcons;
    // Uses the category of the last listing. The result is -1 without an object, a list or a
    // stored picture.
    IQVThumbnailList* list = small ? FLibrary.GetThumbnails_Small(FCurrentCategory)
                                   : FLibrary.GetThumbnails_Large(FCurrentCategory);
    const auto* l = dynamic_cast<const TQtThumbnailList*>(list);
    return l && obj ? l->IndexOf(obj->GetObjectName()) : -1;
}

void TFormLibrary::UpdateListView()
{
    const int tab = FTabs->currentIndex();
    // Without tabs the category is empty: no thumbnail list is requested, and just objects with a
    // matching empty category could be listed.
    FCurrentCategory = tab >= 0 ? FTabs->tabData(tab).toString().toStdString() : std::string();
    // Removes rows, headers and the selection, so the chosen row is lost with each relisting and a
    // caller that needs it must select again.
    FModel->clear();
    QStringList headers;
    for (const TLibraryColumn& c : FColumns)
        headers << QString::fromStdString(GetUILText("DATA_TEXT", c.Key, c.Key));
    FModel->setHorizontalHeaderLabels(headers);
    const bool all = SameAsciiNoCase(FCurrentCategory, "ALL");
    const bool small = FKind == TLibraryKind::Segments ? FViewStyle != TViewStyle::Icons
                                                        : FViewStyle == TViewStyle::SmallIcons;
    IQVThumbnailList* thumbs = nullptr;
    if (!FCurrentCategory.empty())
        thumbs = small ? FLibrary.GetThumbnails_Small(FCurrentCategory) : FLibrary.GetThumbnails_Large(FCurrentCategory);
    for (int32_t i = 0; i < FLibrary.Count(); ++i) {
        TQV_Object* obj = FLibrary.GetObject(i);
        bool listed = all;
        // An object may name several categories. The flag, unlike adding a row per match, lists it
        // once even if two entries match.
        if (!listed)
            for (const std::string& c : SplitCategories(obj->FCategory))
                if (SameAsciiNoCase(c, FCurrentCategory))
                    listed = true;
        if (!listed)
            continue;
        QList<QStandardItem*> row;
        // With no column switched on an item still shows the object's name.
        const std::string caption = FColumns.empty() ? LibraryColumnText(FKind, "NAME", obj)
                                                     : LibraryColumnText(FKind, FColumns.front().Key, obj);
        auto* item = new QStandardItem(QString::fromStdString(caption));
        // A raw pointer that the item does not own; it can go stale when the library frees the
        // object, which SelectedObject guards against.
        item->setData(QVariant::fromValue<void*>(obj), kObjectRole);
        item->setToolTip(QString::fromStdString(obj->GetHintText()));
        const QImage img = ThumbnailImage(thumbs, obj->GetObjectName());
        if (!img.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(img)));
        row << item;
        // Starts at 1 because the item above already fills the first column.
        for (size_t c = 1; c < FColumns.size(); ++c)
            row << new QStandardItem(QString::fromStdString(LibraryColumnText(FKind, FColumns[c].Key, obj)));
        FModel->appendRow(row);
    }
    // Set on each listing, because clearing the model also dropped its columns.
    for (size_t c = 0; c < FColumns.size(); ++c)
        FDetails->setColumnWidth(int(c), FColumns[c].Width);
    // However narrow the dock, the list keeps its first column (the names) in view.
    FDetails->setMinimumWidth((FColumns.empty() ? 0 : FColumns.front().Width) + 2 * FDetails->frameWidth() +
                              FDetails->verticalScrollBar()->sizeHint().width());
    // The reset of the model clears the selection without emitting currentChanged, so preview and
    // actions are brought up to date by hand here and below.
    LayoutPreview();
    const int iconSize = small ? 30 : kLibraryLargeThumb;
    FDetails->setIconSize(QSize(small ? 30 : 30, small ? 30 : 30));
    FIcons->setIconSize(QSize(iconSize, iconSize));
    UpdateActions();
    FPreview->update();
}

void TFormLibrary::SetViewStyle(TViewStyle style)
{
    FViewStyle = style;
    // Large and small icons share one view and differ only in picture size, which UpdateListView
    // sets.
    FStack->setCurrentWidget(style == TViewStyle::Details ? static_cast<QWidget*>(FDetails) : FIcons);
    UpdateListView();
}

void TFormLibrary::SelectRow(int row)
{
    // The row counts within the current listing, not within the library. Making it current also
    // runs the handler that updates actions and preview.
    const QModelIndex idx = FModel->index(row, 0);
    FDetails->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TQV_Object* TFormLibrary::SelectedObject() const
{
    const QModelIndex idx = FDetails->selectionModel()->currentIndex();
    if (!idx.isValid())
        return nullptr;
    // The current cell may lie in any column, but the pointer is stored in column 0 of its row.
    auto* obj = static_cast<TQV_Object*>(FModel->index(idx.row(), 0).data(kObjectRole).value<void*>());
    // The item may outlive its object only until the next listing; never hand out a gone one.
    return obj && FLibrary.HasObject(obj) ? obj : nullptr;
}

TQV_Object* TFormLibrary::userObject() const
{
    // The gate for the user commands: null when nothing is selected and for objects that are not
    // the user's own.
    TQV_Object* o = SelectedObject();
    return o && o->IsUserObject() ? o : nullptr;
}

// ---------------------------------------------------------------------------------
// Preview

std::string TFormLibrary::previewText(TQV_Object* obj) const
{
    // A selected object's hint wins over the progress text, and that over the general hint.
    if (obj)
        return obj->GetHintText();
    if (FProgressShown)
        return Format(GetUILText("UI_LABELS", "LIBRARY_PROGRESS_TEXT", "Building the pictures of %s..."),
                      GetUILText("CATEGORY_TEXT", FProgressForCategory, FProgressForCategory));
    return GetUILText("OBJECT_HINTS", "GLOBAL", "");
}

void TFormLibrary::paintPreview(QImage& image)
{
    image.fill(TableDesignerMainForm().FormColor());
    TQV_Object* obj = SelectedObject();
    QPainter p(&image);
    int32_t used = 0;
    if (obj && HasGraphicsFactory()) {
        IQVCanvasPtr cvs = CreateCanvasOnPainter(p);
        if (FKind == TLibraryKind::Tables) {
            // The shorter side limits the thumbnail, so it fits a wide as well as a tall box.
            const int32_t lim = std::min(image.width(), image.height());
            obj->DrawObjectThumbnail(cvs, lim, lim, used);
        } else {
            // Centres the 101 pixels of the drawing: a box 181 wide moves it 40 to the right, one
            // narrower than 101 not at all. The transform is reset afterwards so that overlay and
            // text use plain image coordinates.
            p.translate(std::max(0, (image.width() - 101) / 2), 4);
            obj->DrawObjectSegmentThumbnail(cvs, 100, 100, used);
            p.resetTransform();
            used += 4;
        }
        obj->FreeImageCache();
        // The overlay goes near the lower left corner of the thumbnail, starting 20 pixels above
        // its end: used = 64 puts it at y = 44.
        if (obj->CanResize() && FSizingImg)
            p.drawImage(2, used - 20, ToQImage(FSizingImg));
    }
    const std::string text = previewText(obj);
    // For segments this must stay the 20 that LayoutPreview measures with.
    const int narrower = FKind == TLibraryKind::Tables ? 4 : 20;
    p.setPen(Qt::black);
    p.drawText(QRect(2, used + 16, image.width() - narrower, std::max(0, image.height() - used - 16)),
               Qt::TextWordWrap, QString::fromStdString(text));
    // Ended before the copy, because a QImage copied while a painter is active on it is duplicated
    // in full instead of shared.
    p.end();
    FPreviewImage = image;
}

// ---------------------------------------------------------------------------------
// Progress

void TFormLibrary::ShowProgressBar(int32_t count, const std::string& category)
{
    FProgressShown = true;
    FProgressForCategory = category;
    FProgressLabel->setText(
        QString::fromStdString(GetUILText("UI_LABELS", "LIBRARY_PROGRESS_CAPTION", "Please wait...")));
    // Two steps for each counted object, so 5 objects run from 0 to 10. A count of 0 makes Qt show
    // a busy bar without an end.
    FProgressBar->setRange(0, 2 * count);
    FProgressBar->setValue(0);
    FProgressPanel->show();
    // Paints at once instead of waiting for the event loop, which may not get a turn while the
    // caller is working.
    FProgressPanel->repaint();
}

void TFormLibrary::HideProgressBar()
{
    // With the flag down, previewText returns to the general hint at the next painting.
    FProgressShown = false;
    FProgressForCategory.clear();
    FProgressPanel->hide();
}

// ---------------------------------------------------------------------------------
// Dragging out

void TFormLibrary::StartDragOfSelection()
{
    TQV_Object* obj = SelectedObject();
    if (!obj)
        return;
    // The second argument tells the drop target which of the two libraries the object comes from.
    auto payload = std::make_shared<TGroupDragObject>(
        obj, FKind == TLibraryKind::Tables ? dsTableLibrary : dsSegmentLibrary);
    if (OnStartDrag) {
        // The hook takes the registered drag over and ends it itself.
        OnStartDrag(payload, StartDrag(payload));
        return;
    }
    // Targets may copy or move, with copy as the default.
    RunPayloadDrag(this, payload, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// ---------------------------------------------------------------------------------
// User commands: only the user's own objects

void TFormLibrary::writeUserObjects()
{
    // A failed write is reported and goes no further; the change made in memory stays.
    try {
        FLibrary.SaveUserObjects(GetUserConfigPath("user_objects.xml"));
    } catch (const std::exception& e) {
        TableDesignerMainForm().ShowError(e.what());
    }
}

void TFormLibrary::RenameFavorite()
{
    TQV_Object* obj = userObject();
    if (!obj)
        return;
    TLibraryPrompts prompts;
    try {
        // The file path is passed along, so unlike the other two commands this one does not call
        // writeUserObjects. After an exception the windows are relisted as well, so they show
        // whatever the library holds by then.
        if (FLibrary.RenameUserObject(obj, prompts, GetUserConfigPath("user_objects.xml")))
            RefreshLibraryWindows();
    } catch (const std::exception& e) {
        RefreshLibraryWindows();
        TableDesignerMainForm().ShowError(e.what());
    }
}

void TFormLibrary::ModifyFavorite()
{
    TQV_Object* obj = userObject();
    if (!obj)
        return;
    TLibraryPrompts prompts;
    // False means nothing is to be relisted or written.
    if (!FLibrary.ModifyUserObject(obj, prompts))
        return;
    RefreshLibraryWindows();
    writeUserObjects();
}

void TFormLibrary::DeleteFavorite()
{
    TQV_Object* obj = userObject();
    if (!obj)
        return;
    // Clearing runs the currentChanged handler, so actions and preview let go of the object while
    // it still exists. The check below makes sure it is still in the library afterwards.
    FDetails->selectionModel()->clear();
    if (!FLibrary.HasObject(obj))
        return;
    // The designer forgets the object before it is freed.
    if (TFormTableEditor* editor = TableEditorForm())
        editor->ObjectDeleted(obj);
    // From here on obj must not be followed. Rows in both windows still hold the pointer until the
    // relisting that comes next.
    FLibrary.DeleteUserObject(obj);
    RefreshLibraryWindows();
    writeUserObjects();
}

void TFormLibrary::EditCustomTable()
{
    TQV_Object* obj = userObject();
    if (!obj || !dynamic_cast<TQV_Table*>(obj))
        return;
    // Creates the designer if there is none yet. LoadTable then asks about unsaved changes and may
    // leave the current design in place.
    if (TFormTableEditor* editor = ShowTableDesigner(true))
        editor->LoadTable(obj);
}

// ---------------------------------------------------------------------------------

TFormLibrary* TableLibraryForm() { return gTableLibraryForm; }
TFormLibrary* SegmentLibraryForm() { return gSegmentLibraryForm; }

void RefreshLibraryWindows()
{
    // Either window may not exist; the one that does is relisted, which also clears its selection.
    for (TFormLibrary* f : {gTableLibraryForm, gSegmentLibraryForm})
        if (f)
            f->UpdateListView();
}

} // namespace qv
