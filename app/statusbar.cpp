/*
 * Keeps a cached copy of the open event's six counts and draws it beside a hint text. Notices from
 * the listener lists arm a single-shot timer, whose timeout reads the counts and asks for a
 * repaint when a value differs. Painting, panel texts and tooltips use the cache and never ask the
 * event themselves. PanelRect is the one source of the layout, both for drawing and for finding
 * the panel under the mouse.
 */
#include "app/statusbar.h"

#include "core/format.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "ui/imagelist.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace qv {

namespace {

struct TCountHint {
    const char* Key;
    const char* Default;
};
// Indexed by panel - 1, like the values in TStatusCounts, so both must keep the same order. Each
// text carries one %d, which HintAt fills with the count.
const TCountHint kCountHints[6] = {{"HINT_PERSONCOUNT", "%d persons in this event"},
                                   {"HINT_INVITEDCOUNT", "%d invited guests"},
                                   {"HINT_CANCELEDCOUNT", "%d cancellations"},
                                   {"HINT_UNCONFIRMEDCOUNT", "%d unconfirmed guests"},
                                   {"HINT_CONFIRMEDCOUNT", "%d confirmed guests"},
                                   {"HINT_SEATEDCOUNT", "%d seated guests"}};

// The constructor and the destructor both walk this list, so a kind added here is registered and
// removed again without further change.
const TListenerKind kCountListenerKinds[] = {TListenerKind::GuestList, TListenerKind::GroupList,
                                            TListenerKind::SeatList,   TListenerKind::Ticket,
                                            TListenerKind::GuestData};

} // namespace

TStatusCounts ReadStatusCounts(TQV_Event& event)
{
    TStatusCounts c;
    c.Values = {event.GetPersonCount(),      event.GetGuestCount(),     event.GetCancelledCount(),
                event.GetUnconfirmedCount(), event.GetConfirmedCount(), event.GetSeatedCount()};
    return c;
}

TQVStatusBar::TQVStatusBar(QWidget* parent, TQVListenerLists* listeners, std::function<TQV_Event*()> event,
                           TImageList* images)
    : QWidget(parent), FListeners(listeners), FEvent(std::move(event)), FImages(images)
{
    setObjectName("StatusBar1");
    setMouseTracking(true);
    FTimer.setSingleShot(true);
    FTimer.setInterval(kRecountDelayMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { UpdateCounts(); });
    if (FListeners)
        for (TListenerKind k : kCountListenerKinds)
            FListeners->Add(k, this);
    // The event may be made after the bar.
    ScheduleUpdate();
}

TQVStatusBar::~TQVStatusBar()
{
    if (FListeners)
        for (TListenerKind k : kCountListenerKinds)
            FListeners->Remove(k, this);
}

void TQVStatusBar::ListNotice(TListNotice) { ScheduleUpdate(); }

void TQVStatusBar::ScheduleUpdate()
{
    // Never restarted: a steady stream of notices still recounts every 250 ms.
    if (!FTimer.isActive())
        FTimer.start();
}

void TQVStatusBar::UpdateCounts()
{
    // A direct call also settles a recount still pending, so the timer need not fire for it.
    FTimer.stop();
    TQV_Event* ev = FEvent ? FEvent() : nullptr;
    const TStatusCounts now = ev ? ReadStatusCounts(*ev) : TStatusCounts{};
    // Tells an event whose counts are all 0 from no event at all, since the values are zeros in
    // both cases: PanelText gives "0" for the first and nothing for the second.
    FHasCounts = ev != nullptr;
    ++FRecounts;
    if (now == FCounts)
        return;
    FCounts = now;
    update();
}

QString TQVStatusBar::PanelText(int panel) const
{
    if (panel == 0)
        return FHint;
    if (panel >= 1 && panel <= 6 && FHasCounts)
        return QString::number(FCounts[panel - 1]);
    return {};
}

QRect TQVStatusBar::PanelRect(int panel) const
{
    // The panels at the right take 6 * 50 + 15 = 315 of these 320 pixels. At a width of 640 the
    // counts start at 320 and the last panel covers 620 to 634. At 320 or less the text panel has
    // no width left.
    const int first = std::max(0, width() - 320);
    if (panel == 0)
        return {0, 0, first, height()};
    if (panel >= 1 && panel <= 6)
        return {first + (panel - 1) * kCountWidth, 0, kCountWidth, height()};
    if (panel == 7)
        return {first + 6 * kCountWidth, 0, kLastWidth, height()};
    return {};
}

QString TQVStatusBar::HintAt(QPoint pos, QRect* cursorRect) const
{
    for (int panel = 1; panel < kPanelCount; ++panel) {
        const QRect r = PanelRect(panel);
        if (!r.contains(pos))
            continue;
        // Set before the hint is known, so the caller gets the rectangle even when the answer is
        // empty.
        if (cursorRect)
            *cursorRect = r;
        if (panel > 6 || !FHasCounts)
            return {};
        const TCountHint& h = kCountHints[panel - 1];
        return QString::fromStdString(Format(GetUILTextMultiline("UI_HINTS", h.Key, h.Default), FCounts[panel - 1]));
    }
    return {};
}

void TQVStatusBar::SetHintText(const QString& text)
{
    if (text == FHint)
        return;
    FHint = text;
    update(PanelRect(0));
}

QSize TQVStatusBar::sizeHint() const { return {640, std::max(20, fontMetrics().height() + 6)}; }

void TQVStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect text0 = PanelRect(0).adjusted(4, 0, -4, 0);
    p.setPen(palette().windowText().color());
    p.drawText(text0, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(FHint, Qt::ElideRight, text0.width()));
    for (int panel = 1; panel <= 6; ++panel) {
        const QRect r = PanelRect(panel);
        p.fillRect(r, QColor(kCountColor));
        int right = r.right() - 1;
        if (FImages && panel - 1 < FImages->Count())
            FImages->Draw(p, right - 16, r.top(), panel - 1);
        // The picture's place stays free even when none is drawn. For a panel starting at 320,
        // right goes from 368 to 351, the picture starts at 352 and the number gets 31 pixels.
        right -= 17;
        p.drawText(QRect(r.left(), r.top(), std::max(0, right - r.left()), r.height()),
                   Qt::AlignVCenter | Qt::AlignRight, PanelText(panel));
    }
}

bool TQVStatusBar::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        QRect cursor;
        const QString hint = HintAt(he->pos(), &cursor);
        // The panel is the hint's area, so moving to the next panel asks anew.
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(he->globalPos(), hint, this, cursor);
        // Reported as handled even without a hint, so QWidget does not process the tooltip event
        // as well.
        return true;
    }
    return QWidget::event(e);
}

} // namespace qv
