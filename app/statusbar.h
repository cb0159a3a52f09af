#pragma once
// The main window's status bar: a text panel, six counts of the open event drawn with
// their pictures, and a small last panel. The counts follow the guest, guest data and
// seat notices: a notice arms a timer, so a burst of notices costs one recount.

#include "event/eventservices.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

namespace qv {

class TImageList;
class TQV_Event;

// Persons, invited, cancelled, unconfirmed, confirmed and seated, in panel order.
struct TStatusCounts {
    std::array<int32_t, 6> Values{};
    int32_t operator[](int i) const { return Values[size_t(i)]; }
    bool operator==(const TStatusCounts&) const = default;
};
TStatusCounts ReadStatusCounts(TQV_Event& event);

class TQVStatusBar : public QWidget, public IQVListListener {
    Q_OBJECT
public:
    static constexpr int kPanelCount = 8;
    static constexpr int kCountWidth = 50;
    static constexpr int kLastWidth = 15;
    static constexpr int kRecountDelayMs = 250;
    static constexpr QRgb kCountColor = qRgb(222, 240, 255);

    // event answers the open event (none without one); images holds the six count
    // pictures at 0..5 and may be none.
    TQVStatusBar(QWidget* parent, TQVListenerLists* listeners, std::function<TQV_Event*()> event,
                 TImageList* images);
    ~TQVStatusBar() override;

    // Guest, guest data, group, seat and ticket notices schedule a recount.
    void ListNotice(TListNotice notice) override;
    void ScheduleUpdate();
    // Reads the six counts now (STATUSBARUPDATE).
    void UpdateCounts();
    const TStatusCounts& Counts() const { return FCounts; }
    int32_t RecountsDone() const { return FRecounts; }
    QTimer& RecountTimer() { return FTimer; }

    QString PanelText(int panel) const;
    QRect PanelRect(int panel) const;
    // The hint of a count panel under pos and, in cursorRect, the panel it belongs to;
    // empty over any other panel.
    QString HintAt(QPoint pos, QRect* cursorRect = nullptr) const;
    // Panel 0: the hint of what the mouse is over.
    void SetHintText(const QString& text);
    QString HintText() const { return FHint; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    TQVListenerLists* FListeners;
    std::function<TQV_Event*()> FEvent;
    TImageList* FImages;
    QTimer FTimer;
    TStatusCounts FCounts;
    bool FHasCounts = false;
    int32_t FRecounts = 0;
    QString FHint;
};

} // namespace qv
