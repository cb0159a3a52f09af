#pragma once
// The mail status monitor: the user's batches on the mail web service and their
// recipients as a tree, refreshed every 2 seconds while a batch runs, with retries and
// the acknowledgement that hides a finished batch.

#include "online/mailstatus.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QTimer;
class QTreeView;

namespace qv {

class TCustomIniFile;
class TFieldItems;
class TQV_Guest;

enum TMailNodeType { ntBatch, ntItem };

struct TMailNodeData {
    TMailNodeType NodeType = ntBatch;
    std::string BatchId;
    int ItemIndex = -1;
};

// The tree's rows over the batch data, by batch id and item index. The shape (batch
// order and item counts) is taken at each rebuild; a rebuild with the same shape only
// repaints, so the selection and the expansion stay.
class TMailStatusModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TMailStatusModel(const TMailStatusData& data, QObject* parent = nullptr);

    void SetColumns(std::vector<std::string> ids, std::vector<std::string> captions);
    const std::vector<std::string>& ColumnIds() const { return FColumns; }
    // True when the rows were made anew (the view lost its selection).
    bool Rebuild();
    TMailNodeData NodeData(const QModelIndex& index) const;

    // The guest of a recipient's "contextId" in the open event; tests replace it.
    std::function<const TQV_Guest*(const std::string& contextId)> FindGuest;
    // The guest's small role picture; none draws none.
    std::function<QPixmap(const TQV_Guest& guest)> RoleImage;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVariant BatchData(const std::string& id, const std::string& col, int role) const;
    QVariant ItemData(const std::string& id, int item, const std::string& col, int role) const;

    const TMailStatusData& FData;
    std::vector<std::string> FColumns, FCaptions;
    std::vector<std::string> FOrder;  // the shape the rows were made from
    std::vector<int> FCounts;
    std::vector<QPixmap> FMailStateImages;
};

class TfrmMailStatusMonitor : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMailStatusMonitor(QWidget* parent = nullptr);
    ~TfrmMailStatusMonitor() override;

    // The user settings that keep the columns and the program configuration that gives
    // their defaults; none keeps nothing.
    void SetSettings(TCustomIniFile* userSettings, const TCustomIniFile* programConfig);
    void SetUserId(const std::string& userId) { FUserId = userId; }
    const std::string& UserId() const { return FUserId; }

    void RefreshClick();
    void RetryFailedClick();
    void RetrySelectedClick();
    void AcknowledgeClick();
    void TimerTick();
    void Rebuild();
    void UpdateButtons();
    void SaveColumns();

    TMailStatusData& Data() { return FData; }
    TMailStatusModel* Model() const { return FModel; }
    QTreeView* Tree() const { return vstTree; }
    QTimer* Timer() const { return tmrRefresh; }
    QPushButton* Button(const std::string& name) const;
    const TFieldItems& ColumnFields() const { return *FColumnFields; }

    // Messages ("MAIL_STATUS" keys) and the Yes/No questions; tests replace them.
    std::function<void(const std::string& key, const std::string& text)> Inform;
    std::function<void(const std::string& key, const std::string& text)> ShowError;
    std::function<bool(const std::string& key, const std::string& text)> AskYes;

    const int FRefreshInterval = 2000;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void LoadColumns();
    void BuildColumns();
    void LayoutButtons();
    std::string FocusedBatch() const;
    void AfterChange();

    std::string FUserId;
    TMailStatusData FData;
    std::unique_ptr<TFieldItems> FColumnFields;
    TCustomIniFile* FUserSettings = nullptr;
    const TCustomIniFile* FProgramConfig = nullptr;
    TMailStatusModel* FModel = nullptr;
    QTreeView* vstTree = nullptr;
    QWidget* FBottom = nullptr;
    QPushButton *btnRetryFailed = nullptr, *btnRetrySelected = nullptr, *btnAcknowledge = nullptr,
                *btnRefresh = nullptr, *btnClose = nullptr;
    QTimer* tmrRefresh = nullptr;
    bool FBuildingColumns = false;
};

// Shows the one monitor window for the user (made on first use, brought to the front).
// The settings are those of SetSettings, taken when the window is made.
TfrmMailStatusMonitor* ShowMonitor(const std::string& userId, TCustomIniFile* userSettings = nullptr,
                                   const TCustomIniFile* programConfig = nullptr);
// The open monitor window, or none.
TfrmMailStatusMonitor* MailStatusMonitor();
// Shows the monitor when the mail service is set up and the user has pending batches.
void CheckAndShowOnStartup(const std::string& userId, TCustomIniFile* userSettings = nullptr,
                           const TCustomIniFile* programConfig = nullptr);

} // namespace qv
