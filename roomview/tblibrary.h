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
class QStackedWidget;
class QStandardItemModel;
class QTabBar;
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

// The text of a column for an object.
std::string LibraryColumnText(TLibraryKind kind, const std::string& key, TQV_Object* obj);

class TFormLibrary : public TDockableForm {
    Q_OBJECT
public:
    enum class TViewStyle { Details, Icons, SmallIcons };

    TFormLibrary(TLibraryKind kind, TTableLibrary& library, TDockManager* manager);
    ~TFormLibrary() override;

    TLibraryKind Kind() const { return FKind; }
    TTableLibrary& Library() const { return FLibrary; }
    // Lists the objects of the current category.
    void UpdateListView();
    void CreateColumns();
    std::string CurrentCategory() const { return FCurrentCategory; }
    void SelectCategory(const std::string& key);
    QTabBar* Tabs() const { return FTabs; }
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
    // The preview's picture as last painted.
    QImage PreviewImage() const { return FPreviewImage; }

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

    // Starting a drag of the selected object; the payload goes to this hook (default: a QDrag).
    std::function<void(const std::shared_ptr<TQVDragPayload>&, uint64_t token)> OnStartDrag;
    void StartDragOfSelection();

    // The user commands.
    void RenameFavorite();
    void ModifyFavorite();
    void DeleteFavorite();
    void EditCustomTable();

private:
    class TPreviewBox;
    void paintPreview(QImage& image);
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
    QTabBar* FTabs = nullptr;
    TQVToolbar* FToolbar = nullptr;
    QStandardItemModel* FModel = nullptr;
    QStackedWidget* FStack = nullptr;
    QTreeView* FDetails = nullptr;
    QListView* FIcons = nullptr;
    TPreviewBox* FPreview = nullptr;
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
