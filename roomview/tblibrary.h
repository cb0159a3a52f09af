#pragma once
// The table library and segment library windows: the objects of the program's
// table library by category, with chosen columns, thumbnails and a preview; drag
// sources for rooms (table library) and the table designer (segment library); the
// user's own objects renamed, edited, deleted and opened in the table designer.

#include "model/tablelibrary.h"
#include "ui/controls/dockform.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QListView;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

namespace qv {

class TQVDragPayload;
class TQVToolbar;

// Thumbnail lists the library fills, holding Qt images.
std::shared_ptr<IQVThumbnailList> CreateQtThumbnailList(int32_t size);
TThumbnailListFactory QtThumbnailListFactory();
// The picture of a name in a list made by the factory above; null when none.
QImage ThumbnailImage(const IQVThumbnailList* list, const std::string& name);

// The tabs of the windows: values of "Table Categories" and "Segment Categories".
std::vector<std::string> TableCategories();
std::vector<std::string> SegmentCategories();

// The columns of the lists: keys of "Library Columns" switched on ("1"), in file
// order, with their widths (the section's first line 200 pixels, others 100).
struct TLibraryColumn {
    std::string Key;
    int32_t Width = 100;
};
std::vector<TLibraryColumn> LibraryColumns();

enum class TLibraryKind { Tables, Segments };

// The category tabs, in as many rows as their texts need: 20 pixels a row plus 4;
// the selected tab in the main window's colour, the others white, texts centred.
class TCategoryTabs : public QWidget {
    Q_OBJECT
public:
    explicit TCategoryTabs(QWidget* parent = nullptr);
    int addTab(const QString& text, const QString& key);
    int count() const { return int(FTabs.size()); }
    QString tabText(int i) const;
    void setTabText(int i, const QString& text);
    QVariant tabData(int i) const; // the category key
    int currentIndex() const { return FCurrent; }
    void setCurrentIndex(int i);
    QRect tabRect(int i) const;
    int RowCount() const { return FRows; }
    void SetSelectedColor(const QColor& c);
    QSize sizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    struct TTab {
        QString Text, Key;
        QRect Rect;
    };
    std::vector<TTab> FTabs;
    int FCurrent = -1;
    int FRows = 1;
    QColor FSelectedColor = Qt::white;
};

// The text of a column for an object.
std::string LibraryColumnText(TLibraryKind kind, const std::string& key, TQV_Object* obj);

class TFormLibrary : public TDockableForm {
    Q_OBJECT
public:
    enum class TViewStyle { Details, Icons, SmallIcons };

    TFormLibrary(TLibraryKind kind, TTableLibrary& library, TMyDockManager* manager);
    ~TFormLibrary() override;

    TLibraryKind Kind() const { return FKind; }
    TTableLibrary& Library() const { return FLibrary; }
    // Lists the objects of the current category.
    void UpdateListView();
    void CreateColumns();
    std::string CurrentCategory() const { return FCurrentCategory; }
    void SelectCategory(const std::string& key);
    TCategoryTabs* Tabs() const { return FTabs; }
    QStandardItemModel* Model() const { return FModel; }
    QTreeView* DetailsView() const { return FDetails; }
    QListView* IconView() const { return FIcons; }
    QWidget* Preview() const;
    TViewStyle ViewStyle() const { return FViewStyle; }
    void SetViewStyle(TViewStyle style);
    // The item of a row of the list selected, and its object.
    void SelectRow(int row);
    TQV_Object* SelectedObject() const;
    // The image index an item takes in the current view.
    int32_t ItemImageIndex(TQV_Object* obj) const;
    // The preview's picture as last painted; the scroll box it sits in (segment library).
    QImage PreviewImage() const { return FPreviewImage; }
    QScrollArea* PreviewScrollBox() const { return FPreviewScroll; }
    // The segment library's preview takes the height its picture and hint need.
    void LayoutPreview();

    void ShowProgressBar(int32_t count, const std::string& category);
    void HideProgressBar();
    bool ProgressShown() const { return FProgressShown; }

    QAction* FindAction(const std::string& name) const;
    const std::vector<QAction*>& Actions() const { return FActions; }
    void UpdateActions();
    void UpdateFormUIL();
    bool CanCloseForm() const override { return FKind != TLibraryKind::Segments; }
    TAlign CalcDockZoneRect(QRect&, QPoint) override { return TAlign::alNone; }
    // A window docked onto this one goes to its top or bottom.
    static TAlign GetDockEdge(int32_t y, int32_t height);
    void UpdateFormColors();

    // Starting a drag of the selected object; the payload goes to this hook (default: a QDrag).
    std::function<void(const std::shared_ptr<TQVDragPayload>&, uint64_t token)> OnStartDrag;
    void StartDragOfSelection();

    // The user commands.
    void RenameFavorite();
    void ModifyFavorite();
    void DeleteFavorite();
    void EditCustomTable();

protected:
    // Hidden in its home dock site; from anywhere else it goes back there instead.
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TPreviewBox;
    void paintPreview(QImage& image);
    std::string previewText(TQV_Object* obj) const;
    void addActions();
    QAction* addNamedAction(const char* name, std::function<void()> run);
    TQV_Object* userObject() const;
    void writeUserObjects();

    TLibraryKind FKind;
    TTableLibrary& FLibrary;
    std::vector<std::string> FCategories;
    std::vector<TLibraryColumn> FColumns;
    std::string FCurrentCategory;
    std::string FProgressForCategory;
    bool FProgressShown = false;
    IQVImagePtr FSizingImg;
    TViewStyle FViewStyle = TViewStyle::Details;
    TCategoryTabs* FTabs = nullptr;
    TQVToolbar* FToolbar = nullptr;
    QStandardItemModel* FModel = nullptr;
    QStackedWidget* FStack = nullptr;
    QTreeView* FDetails = nullptr;
    QListView* FIcons = nullptr;
    TPreviewBox* FPreview = nullptr;
    QScrollArea* FPreviewScroll = nullptr;
    QWidget* FProgressPanel = nullptr;
    QLabel* FProgressLabel = nullptr;
    QProgressBar* FProgressBar = nullptr;
    QImage FPreviewImage;
    std::vector<QAction*> FActions;
};

// The open library windows (made by the main window and the table editor window).
TFormLibrary* TableLibraryForm();
TFormLibrary* SegmentLibraryForm();
// Relists every open library window.
void RefreshLibraryWindows();

} // namespace qv
