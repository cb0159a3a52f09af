/*
 * Shows mail batches and their recipients as a two-level tree and lets the user retry or hide
 * them. A fetch fills the TMailStatusData that the model reads by reference; Rebuild has to
 * follow, because the rows rest on a copy of the batch order and item counts taken there. The
 * retry and acknowledge handlers ask the service for a change, then fetch and rebuild, while a
 * timer repeats the fetch until the batches are finished. Column ids and widths live in
 * FColumnFields and reach the model through BuildColumns. ShowMonitor keeps one shared window,
 * which disposes of itself on close.
 */
#include "online/mailui/mailstatusmonitor.h"
#include "core/widgets/msgdlg.h"

#include "core/fields.h"
#include "core/format.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/texts.h"
#include "core/uil.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "online/mailconfig.h"
#include "online/mailhooks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace qv {

namespace {

using json = nlohmann::ordered_json;

const char* const kMonitorSection = "MailStatusMonitor Config";
// Last resort of LoadColumns, used when neither the user settings nor the program configuration
// gives a column list.
const char* const kDefaultColumns =
    "DESCRIPTION:1:180,EMAIL:1:160,STATUS:1:100,SENT_AT:1:130,TEMPLATE:1:100,SUBJECT:1:130,RETRIES:1:50,ERROR:1:180";

std::string MsText(const char* key, const char* def) { return GetUILText("MAIL_STATUS", key, def); }

// Draws a 12 pixel dot centred in a transparent 16 x 16 picture. QPixmap needs a running GUI
// application, so this must not be called from a static initialiser.
QPixmap StateCircle(const QColor& color)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    return p;
}

// Finds the translated heading of a column id, ignoring ASCII case. An id that is not in the table
// is its own heading, so a column added by configuration still gets a caption.
std::string ColumnCaption(const std::string& id)
{
    static const char* const table[][3] = {
        {"DESCRIPTION", "COL_DESCRIPTION", "Batch / Recipient"}, {"EMAIL", "COL_EMAIL", "Email"},
        {"STATUS", "COL_STATUS", "Status"},   {"SUBJECT", "COL_SUBJECT", "Subject"},
        {"TEMPLATE", "COL_TEMPLATE", "Template"}, {"RETRIES", "COL_RETRIES", "Retries"},
        {"ERROR", "COL_ERROR", "Error"},      {"SENT_AT", "COL_SENT_AT", "Sent At"},
    };
    for (const auto& row : table)
        if (SameAsciiNoCase(id, row[0]))
            return MsText(row[1], row[2]);
    return id;
}

// Resolves a recipient's context id to a guest, or null when no event is open, the id is empty or
// it is no GUID. The id is tried with braces added first and then as it stands, so both the bare
// and the braced form are accepted.
const TQV_Guest* GuestOfOpenEvent(const std::string& contextId)
{
    IQVEvent* e = OpenEvent();
    TGUID g;
    if (!e || contextId.empty() || (!TryBracedTextToGUID("{" + contextId + "}", g) && !TryBracedTextToGUID(contextId, g)))
        return nullptr;
    return e->GetGuest(g);
}

// Holds the shared window without owning it. The QPointer turns null by itself when the window is
// destroyed, for example together with its parent, so ShowMonitor never reuses a dead one.
QPointer<TfrmMailStatusMonitor>& MonitorInstance()
{
    static QPointer<TfrmMailStatusMonitor> instance;
    return instance;
}

} // namespace

// ---- model ---------------------------------------------------------------------------------

TMailStatusModel::TMailStatusModel(const TMailStatusData& data, QObject* parent) : QAbstractItemModel(parent), FData(data)
{
    FindGuest = GuestOfOpenEvent;
    // The order is fixed by the state numbers in ItemData: 0 sent, 1 failed, 2 sending or queued,
    // 3 retry pending. A new picture goes at the end, or those numbers must change too.
    FMailStateImages = {StateCircle(QColor(0, 128, 0)), StateCircle(QColor(255, 0, 0)), StateCircle(QColor(0, 0, 255)),
                        StateCircle(QColor(255, 128, 0))};
}

// Both lists must have the same length and order: headerData checks a section against FCaptions
// and then reads FColumns at the same position. The reset is needed because the number of columns
// may change.
void TMailStatusModel::SetColumns(std::vector<std::string> ids, std::vector<std::string> captions)
{
    beginResetModel();
    FColumns = std::move(ids);
    FCaptions = std::move(captions);
    endResetModel();
}

// Compares the fresh batch order and item counts with the copy the rows were made from. With
// batches A and B holding 3 and 2 items, a mere status change only repaints; a third item in B, or
// B moving before A, resets the model.
bool TMailStatusModel::Rebuild()
{
    std::vector<int> counts;
    for (const std::string& id : FData.BatchOrder())
        counts.push_back(FData.ItemCount(id));
    // A batch whose items grew gets its new rows too.
    if (FData.BatchOrder() == FOrder && counts == FCounts) {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, std::max(0, columnCount() - 1)));
        // The two corners of a dataChanged range must share one parent, so the recipients are
        // announced batch by batch and not with the top-level rows.
        for (int r = 0; r < rowCount(); ++r) {
            const QModelIndex p = index(r, 0);
            if (rowCount(p) > 0)
                emit dataChanged(index(0, 0, p), index(rowCount(p) - 1, std::max(0, columnCount() - 1), p));
        }
        return false;
    }
    // FOrder and FCounts decide what index() and rowCount() answer, so they may change only
    // between these two calls; otherwise the view would hold indexes to rows that are gone.
    beginResetModel();
    FOrder = FData.BatchOrder();
    FCounts = std::move(counts);
    endResetModel();
    return true;
}

// Turns an index back into a batch id and item number. Ids come from FOrder, the copy behind the
// rows, and not from the live data, whose order may already differ after a fetch. An invalid index
// gives an empty BatchId, which callers take as "nothing focused".
TMailNodeData TMailStatusModel::NodeData(const QModelIndex& i) const
{
    TMailNodeData d;
    if (!i.isValid())
        return d;
    if (i.internalId() == 0) {
        d.NodeType = ntBatch;
        d.BatchId = size_t(i.row()) < FOrder.size() ? FOrder[size_t(i.row())] : std::string();
        d.ItemIndex = -1;
    } else {
        const size_t b = size_t(i.internalId() - 1);
        d.NodeType = ntItem;
        d.BatchId = b < FOrder.size() ? FOrder[b] : std::string();
        d.ItemIndex = i.row();
    }
    return d;
}

// The internal id carries the level: 0 marks a batch row, any other value is the parent batch's
// row plus 1. Recipient 2 of the batch in row 3 thus has row 2 and internal id 4, and parent()
// gets back to row 3 by taking 1 off. The plus 1 keeps recipients of batch 0 apart from batch
// rows.
QModelIndex TMailStatusModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid())
        return size_t(row) < FOrder.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0 || size_t(parent.row()) >= FCounts.size() || row >= FCounts[size_t(parent.row())])
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex TMailStatusModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // A parent index is made in column 0, matching rowCount(), which reports children for that
    // column alone.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TMailStatusModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(FOrder.size());
    // Recipients have no children, so the tree ends at two levels.
    if (parent.internalId() != 0 || parent.column() != 0 || size_t(parent.row()) >= FCounts.size())
        return 0;
    return FCounts[size_t(parent.row())];
}

int TMailStatusModel::columnCount(const QModelIndex&) const { return int(FColumns.size()); }

QVariant TMailStatusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= FCaptions.size())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(FCaptions[size_t(section)]);
    if (role == Qt::TextAlignmentRole && SameAsciiNoCase(FColumns[size_t(section)], "RETRIES"))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TMailStatusModel::data(const QModelIndex& i, int role) const
{
    if (!i.isValid() || size_t(i.column()) >= FColumns.size())
        return {};
    const TMailNodeData d = NodeData(i);
    const std::string& col = FColumns[size_t(i.column())];
    return d.NodeType == ntBatch ? BatchData(d.BatchId, col, role) : ItemData(d.BatchId, d.ItemIndex, col, role);
}

// Gives a batch row's look. The batch is looked up by id in the live data and may have gone since
// the rows were made; the cell is then blank until the next rebuild.
QVariant TMailStatusModel::BatchData(const std::string& id, const std::string& col, int role) const
{
    const json* b = FData.Batch(id);
    if (!b)
        return {};
    const int failed = MailStatusIntMember(b, "failedCount", 0);
    switch (role) {
    case Qt::DisplayRole:
        return SameAsciiNoCase(col, "DESCRIPTION") ? QString::fromStdString(MailStatusBatchText(*b)) : QString();
    case Qt::FontRole: {
        QFont f = QApplication::font();
        f.setBold(true);
        f.setPixelSize(14);
        return f;
    }
    case Qt::ForegroundRole:
        if (SameAsciiNoCase(col, "STATUS")) {
            // Green needs a complete batch without failures. One failed mail makes it orange,
            // whether complete or not, and a batch still running without failures is blue.
            if (MailStatusBoolMember(b, "isComplete", false) && failed == 0)
                return QColor(0, 128, 0);
            return failed <= 0 ? QColor(0, 0, 255) : QColor(255, 128, 0);
        }
        if (SameAsciiNoCase(col, "FAILED") && failed > 0)
            return QColor(255, 0, 0);
        return {};
    default:
        return {};
    }
}

// Gives a recipient cell its text, colour or picture. As with batches, the item is read live, so
// an index that no longer exists yields an empty value.
QVariant TMailStatusModel::ItemData(const std::string& id, int index, const std::string& col, int role) const
{
    const json* item = FData.Item(id, index);
    if (!item)
        return {};
    const std::string status = MailStatusMember(item, "status");
    const bool description = SameAsciiNoCase(col, "DESCRIPTION");
    switch (role) {
    case Qt::DisplayRole: {
        // The name stays empty when the guest is not found in the open event; MailStatusItemText
        // gets it either way and decides on the text.
        std::string name;
        if (description && FindGuest)
            if (const TQV_Guest* g = FindGuest(MailStatusMember(item, "contextId")))
                name = g->GetFieldValue("NAME");
        return QString::fromStdString(MailStatusItemText(item, col, name));
    }
    case Qt::TextAlignmentRole:
        return SameAsciiNoCase(col, "RETRIES") ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ForegroundRole:
        if (!SameAsciiNoCase(col, "STATUS"))
            return {};
        if (SameAsciiNoCase(status, "SENT"))
            return QColor(0, 128, 0);
        if (SameAsciiNoCase(status, "FAILED"))
            return QColor(255, 0, 0);
        if (SameAsciiNoCase(status, "RETRY_PENDING"))
            return QColor(255, 128, 0);
        if (SameAsciiNoCase(status, "SENDING") || SameAsciiNoCase(status, "QUEUED"))
            return QColor(0, 0, 255);
        return {};
    case Qt::DecorationRole: {
        if (!description)
            return {};
        // Stays -1 for a status not listed here, which then draws no dot.
        int state = -1;
        if (SameAsciiNoCase(status, "SENT"))
            state = 0;
        else if (SameAsciiNoCase(status, "FAILED"))
            state = 1;
        else if (SameAsciiNoCase(status, "SENDING") || SameAsciiNoCase(status, "QUEUED"))
            state = 2;
        else if (SameAsciiNoCase(status, "RETRY_PENDING"))
            state = 3;
        // Hides the parameter of the same name for the rest of this block: from here on, role is
        // the guest's picture and not the Qt role.
        QPixmap role;
        if (FindGuest && RoleImage)
            if (const TQV_Guest* g = FindGuest(MailStatusMember(item, "contextId")))
                role = RoleImage(*g);
        if (state < 0 && role.isNull())
            return {};
        // The state picture, then the guest's role picture.
        QPixmap both(role.isNull() ? 16 : 16 + 2 + role.width(), std::max(16, role.isNull() ? 16 : role.height()));
        both.fill(Qt::transparent);
        QPainter p(&both);
        if (state >= 0)
            p.drawPixmap(0, (both.height() - 16) / 2, FMailStateImages[size_t(state)]);
        if (!role.isNull())
            p.drawPixmap(18, (both.height() - role.height()) / 2, role);
        return both;
    }
    default:
        return {};
    }
}

// ---- window --------------------------------------------------------------------------------

TfrmMailStatusMonitor::TfrmMailStatusMonitor(QWidget* parent) : QDialog(parent), FColumnFields(std::make_unique<TFieldItems>())
{
    setObjectName("frmMailStatusMonitor");
    // Closing must not delete a window that a caller made for itself; closeEvent deletes just the
    // one held by MonitorInstance.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont f("Segoe UI");
    f.setPixelSize(12);
    setFont(f);
    resize(800, 550);
    setWindowTitle(QString::fromStdString(MsText("TITLE", "Mail Status Monitor")));
    // Defaults that talk to the user through message boxes. The handlers call these members
    // without testing them, so a replacement must not be empty.
    Inform = [](const std::string&, const std::string& text) { TellText(mtInformation, text); };
    ShowError = [](const std::string&, const std::string& text) { TellText(mtError, text); };
    AskYes = [](const std::string& id, const std::string& text) { return AskYesNoText(id, text); };

    FModel = new TMailStatusModel(FData, this);
    vstTree = new QTreeView(this);
    vstTree->setObjectName("vstTree");
    vstTree->setModel(FModel);
    vstTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    vstTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vstTree->setRootIsDecorated(true);
    vstTree->setUniformRowHeights(false);
    vstTree->header()->setSectionsMovable(true);
    vstTree->header()->setSortIndicatorShown(true);
    vstTree->header()->setStretchLastSection(true);
    // The selection model comes into being with setModel(), so these connections have to follow
    // it; setting another model later would leave them on the old one.
    connect(vstTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButtons(); });
    connect(vstTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    // Keeps a width the user dragged. The logical section equals the position in ColumnIds(),
    // since hidden fields get no section. Resizes made by BuildColumns are ignored, or loading the
    // columns would write them straight back.
    connect(vstTree->header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (FBuildingColumns || logical < 0 || size_t(logical) >= FModel->ColumnIds().size())
            return;
        if (TFieldItem* f = FColumnFields->GetByName(FModel->ColumnIds()[size_t(logical)]))
            f->SetWidth(uint32_t(size));
        SaveColumns();
    });
    connect(vstTree->header(), &QHeaderView::sectionMoved, this, [this] {
        if (!FBuildingColumns)
            SaveColumns();
    });
    // Connected after setModel(), so the view has dealt with the reset itself before the new rows
    // are expanded; a reset forgets which rows were open.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { vstTree->expandAll(); });

    FBottom = new QWidget(this);
    // Makes a button whose handler runs inside a try block. Qt does not support exceptions passing
    // through its signal delivery, so one that derives from std::exception ends in the debug log
    // instead.
    auto button = [this](const char* name, const char* key, const char* def, void (TfrmMailStatusMonitor::*slot)()) {
        auto* b = new QPushButton(QString::fromStdString(MsText(key, def)), FBottom);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, [this, slot] {
            try {
                (this->*slot)();
            } catch (const std::exception& e) {
                MailDebugLog(std::string("Mail status monitor: ") + e.what());
            }
        });
        return b;
    };
    btnRetryFailed = button("btnRetryFailed", "BTN_RETRY_FAILED", "Retry Failed", &TfrmMailStatusMonitor::RetryFailedClick);
    btnRetrySelected =
        button("btnRetrySelected", "BTN_RETRY_SELECTED", "Retry Selected", &TfrmMailStatusMonitor::RetrySelectedClick);
    btnAcknowledge = button("btnAcknowledge", "BTN_ACKNOWLEDGE", "Acknowledge", &TfrmMailStatusMonitor::AcknowledgeClick);
    btnRefresh = button("btnRefresh", "BTN_REFRESH", "Refresh", &TfrmMailStatusMonitor::RefreshClick);
    btnClose = new QPushButton(QString::fromStdString(MsText("BTN_CLOSE", "Close")), FBottom);
    btnClose->setObjectName("btnClose");
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    btnRetryFailed->setEnabled(false);
    btnRetrySelected->setEnabled(false);
    btnAcknowledge->setEnabled(false);

    tmrRefresh = new QTimer(this);
    tmrRefresh->setInterval(FRefreshInterval);
    connect(tmrRefresh, &QTimer::timeout, this, [this] { TimerTick(); });
    // Fills in the default columns, as no settings are known yet; SetSettings loads them again.
    LoadColumns();
    // The window is not visible yet and Qt holds back the resize event until it is shown, so the
    // first layout is done by hand.
    LayoutButtons();
}

TfrmMailStatusMonitor::~TfrmMailStatusMonitor() { tmrRefresh->stop(); }

// Keeps both pointers without taking ownership: the settings must outlive the window, as each
// column resize by the user writes to them.
void TfrmMailStatusMonitor::SetSettings(TCustomIniFile* userSettings, const TCustomIniFile* programConfig)
{
    FUserSettings = userSettings;
    FProgramConfig = programConfig;
    LoadColumns();
}

// Takes the first column list that is not empty: the user's, then the program's, then the built-in
// one. The extra choices are added after it. Clearing first matters because this runs again from
// SetSettings.
void TfrmMailStatusMonitor::LoadColumns()
{
    std::string list = FUserSettings ? FUserSettings->ReadString(kMonitorSection, "ColumnFields", "") : std::string();
    if (list.empty())
        list = FProgramConfig ? FProgramConfig->ReadString(kMonitorSection, "ColumnFields", kDefaultColumns)
                              : std::string(kDefaultColumns);
    FColumnFields->ClearFields();
    FColumnFields->AddFields(list);
    if (FProgramConfig)
        FColumnFields->AddFields(FProgramConfig->ReadString("Value Sets", "MAILSTATUS_COLUMNS_CHOICE", ""));
    BuildColumns();
}

// Gives the model the visible fields and sizes their sections. Hidden fields are skipped, so with
// the second field hidden the third one becomes section 1.
void TfrmMailStatusMonitor::BuildColumns()
{
    FBuildingColumns = true;
    std::vector<std::string> ids, captions;
    std::vector<int> widths;
    for (int i = 0; i < FColumnFields->Count(); ++i) {
        const TFieldItem* f = FColumnFields->GetField(i);
        if (!f->Visible())
            continue;
        ids.push_back(f->FieldID());
        captions.push_back(ColumnCaption(f->FieldID()));
        widths.push_back(int(f->Width()));
    }
    FModel->SetColumns(ids, captions);
    // Widths can be set only once SetColumns has made the sections. A width of 0 leaves the
    // header's own size.
    for (size_t i = 0; i < widths.size(); ++i)
        if (widths[i] > 0)
            vstTree->header()->resizeSection(int(i), widths[i]);
    vstTree->expandAll();
    FBuildingColumns = false;
}

void TfrmMailStatusMonitor::SaveColumns()
{
    if (FUserSettings)
        FUserSettings->WriteString(kMonitorSection, "ColumnFields", FColumnFields->toString());
}

// Places the left group from x 8 rightwards and the right group from the right edge inwards, which
// is why btnClose comes before btnRefresh in its list. A 25 pixel button in the 40 pixel bar sits
// at y 7.
void TfrmMailStatusMonitor::LayoutButtons()
{
    const int h = 40;
    FBottom->setGeometry(0, height() - h, width(), h);
    vstTree->setGeometry(0, 0, width(), height() - h);
    auto fit = [](QPushButton* b) {
        b->resize(QFontMetrics(b->font()).horizontalAdvance(b->text()) + 16, 25);
    };
    int x = 8;
    for (QPushButton* b : {btnRetryFailed, btnRetrySelected, btnAcknowledge}) {
        fit(b);
        b->move(x, (h - b->height()) / 2);
        x += b->width() + 6;
    }
    x = width() - 8;
    for (QPushButton* b : {btnClose, btnRefresh}) {
        fit(b);
        x -= b->width();
        b->move(x, (h - b->height()) / 2);
        x -= 6;
    }
}

void TfrmMailStatusMonitor::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    LayoutButtons();
}

QPushButton* TfrmMailStatusMonitor::Button(const std::string& name) const
{
    return FBottom->findChild<QPushButton*>(QString::fromStdString(name));
}

void TfrmMailStatusMonitor::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // they need no new fetch.
    if (e->spontaneous())
        return;
    FData.FetchFullBatchData(FUserId);
    Rebuild();
    // Started whatever the fetch returned, so a first fetch that failed is followed by another try
    // one interval later.
    tmrRefresh->start(FRefreshInterval);
}

// Stops the polling and, for the shared window, clears the pointer at once, so that a ShowMonitor
// call before the actual deletion makes a new window. deleteLater() is needed because this handler
// still runs inside the object.
void TfrmMailStatusMonitor::closeEvent(QCloseEvent* e)
{
    tmrRefresh->stop();
    QDialog::closeEvent(e);
    if (MonitorInstance() == this) {
        MonitorInstance() = nullptr;
        deleteLater();
    }
}

void TfrmMailStatusMonitor::Rebuild()
{
    FModel->Rebuild();
    // A batch row's text runs over its empty neighbours.
    for (int r = 0; r < FModel->rowCount(); ++r)
        vstTree->setFirstColumnSpanned(r, QModelIndex(), true);
    vstTree->viewport()->update();
    UpdateButtons();
}

// A focused recipient counts as its batch, because NodeData fills BatchId for both kinds of row.
std::string TfrmMailStatusMonitor::FocusedBatch() const
{
    return FModel->NodeData(vstTree->currentIndex()).BatchId;
}

// Called on selection changes and also from Rebuild, because new data can change failedCount or
// isComplete while the selection stays the same. A batch that has left the data disables the three
// batch buttons.
void TfrmMailStatusMonitor::UpdateButtons()
{
    const std::string batch = FocusedBatch();
    const json* b = batch.empty() ? nullptr : FData.Batch(batch);
    btnRetryFailed->setEnabled(b && MailStatusIntMember(b, "failedCount", 0) > 0);
    bool anyItem = false;
    for (const QModelIndex& i : vstTree->selectionModel()->selectedRows())
        anyItem = anyItem || FModel->NodeData(i).NodeType == ntItem;
    btnRetrySelected->setEnabled(b && anyItem);
    btnAcknowledge->setEnabled(b && MailStatusBoolMember(b, "isComplete", false));
}

void TfrmMailStatusMonitor::TimerTick()
{
    // After a failed fetch the rows stay as they are and the timer runs on, so the next tick tries
    // again.
    if (!FData.FetchFullBatchData(FUserId))
        return;
    Rebuild();
    // Checked after the rebuild, so the final states are on screen before the polling ends.
    if (FData.AllBatchesFinished())
        tmrRefresh->stop();
}

void TfrmMailStatusMonitor::RefreshClick()
{
    FData.FetchFullBatchData(FUserId);
    Rebuild();
    // The timer may have stopped when the batches finished earlier; a newly found running batch
    // needs it again.
    if (!FData.AllBatchesFinished())
        tmrRefresh->start(FRefreshInterval);
}

// Follows a successful retry. The timer starts without asking AllBatchesFinished, as a finished
// batch may be running again; if none is, the next tick stops it.
void TfrmMailStatusMonitor::AfterChange()
{
    FData.FetchFullBatchData(FUserId);
    Rebuild();
    tmrRefresh->start(FRefreshInterval);
}

void TfrmMailStatusMonitor::RetryFailedClick()
{
    const std::string batch = FocusedBatch();
    if (batch.empty())
        return;
    const int n = TMailStatusData::RetryFailedMails(batch);
    if (n <= 0)
        return Inform("NO_RETRY", MsText("NO_RETRY", "No failed emails to retry."));
    Inform("RETRIED", Format(MsText("RETRIED", "%d emails queued for retry."), n));
    AfterChange();
}

void TfrmMailStatusMonitor::RetrySelectedClick()
{
    if (FocusedBatch().empty())
        return;
    // Each batch gets only its own recipients' indices, in tree order.
    std::vector<std::pair<std::string, std::vector<int>>> perBatch;
    bool anySent = false;
    QModelIndexList rows = vstTree->selectionModel()->selectedRows();
    // Orders by batch row, then by row within the batch. The loop below compares with the last
    // entry only, so the rows of one batch must be adjacent: picks from batches 0, 1, 0 would
    // otherwise give batch 0 two entries and two requests. Batch rows sort in among the
    // recipients, which does no harm as they are skipped.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
        const int pa = a.parent().isValid() ? a.parent().row() : a.row();
        const int pb = b.parent().isValid() ? b.parent().row() : b.row();
        return pa != pb ? pa < pb : a.row() < b.row();
    });
    for (const QModelIndex& i : rows) {
        const TMailNodeData d = FModel->NodeData(i);
        if (d.NodeType != ntItem)
            continue;
        if (perBatch.empty() || perBatch.back().first != d.BatchId)
            perBatch.emplace_back(d.BatchId, std::vector<int>());
        perBatch.back().second.push_back(d.ItemIndex);
        anySent = anySent || SameAsciiNoCase(MailStatusMember(FData.Item(d.BatchId, d.ItemIndex), "status"), "SENT");
    }
    if (perBatch.empty())
        return Inform("SELECT_ITEMS", MsText("SELECT_ITEMS", "Please select items to retry."));
    // Asked once for the whole selection. The ids and indices are already copied into perBatch, so
    // a refresh while the question is open does not alter the list.
    if (anySent &&
        !AskYes("CONFIRM_RESEND", MsText("CONFIRM_RESEND", "Some selected emails were already sent successfully. Resend them?")))
        return;
    int total = 0;
    // A negative result counts as 0, so it cannot eat into the other batches: results of 3, -1 and
    // 2 report 5 mails.
    for (const auto& [batch, indices] : perBatch)
        total += std::max(0, TMailStatusData::RetrySelectedMails(batch, indices));
    if (total <= 0)
        return;
    Inform("RETRIED", Format(MsText("RETRIED", "%d emails queued for retry."), total));
    AfterChange();
}

void TfrmMailStatusMonitor::AcknowledgeClick()
{
    const std::string batch = FocusedBatch();
    if (batch.empty())
        return;
    if (!AskYes("CONFIRM_ACK", MsText("CONFIRM_ACK", "Hide this batch from the monitor?")))
        return;
    // The timer is left alone here, since hiding a batch queues no mail.
    if (TMailStatusData::AcknowledgeBatch(batch)) {
        FData.FetchFullBatchData(FUserId);
        Rebuild();
    } else {
        ShowError("ACK_FAILED", MsText("ACK_FAILED", "Failed to acknowledge batch."));
    }
}

TfrmMailStatusMonitor* MailStatusMonitor() { return MonitorInstance(); }

// Settings passed while a window is already open are ignored; the user id is taken on each call.
TfrmMailStatusMonitor* ShowMonitor(const std::string& userId, TCustomIniFile* userSettings,
                                   const TCustomIniFile* programConfig)
{
    if (!MonitorInstance()) {
        MonitorInstance() = new TfrmMailStatusMonitor(QApplication::activeWindow());
        MonitorInstance()->SetSettings(userSettings, programConfig);
    }
    TfrmMailStatusMonitor* m = MonitorInstance();
    // Must come before show(), whose show event fetches the batches of FUserId.
    m->SetUserId(userId);
    m->show();
    m->raise();
    m->activateWindow();
    return m;
}

void CheckAndShowOnStartup(const std::string& userId, TCustomIniFile* userSettings,
                           const TCustomIniFile* programConfig)
{
    // The address is tested first, so without a configured service, or with one made of blanks, no
    // batches are asked for.
    if (!TrimView(MailConfig().FAPIBaseURL).empty() && TMailStatusData::HasPendingBatches(userId))
        ShowMonitor(userId, userSettings, programConfig);
}

} // namespace qv
