/*
 * Gives the object base concrete subclasses whose overrides answer from plain public fields, so a
 * test sets a field and then watches what the base makes of it. Seats, tables and segments report
 * their kind through virtual calls, and the label collects the text handed to it. The root and the
 * host stand at the receiving end: notifications that reach them raise counters or land in vectors
 * for a test to read afterwards.
 */
#pragma once
// Small stand-ins for the kinds built on the object base (tables, seats, labels,
// the room root), enough to drive the base's tree, seat and label logic in tests.

#include "model/helplines.h"
#include "model/modelhost.h"
#include "model/printareas.h"
#include "model/qvobjs.h"

#include <string>
#include <vector>

namespace qv::Testing {

class FakeSeat : public TQV_Object {
public:
    explicit FakeSeat(const TQVRect& r = TQVRect::Create(0, 0, 60, 60), bool occupied = false)
        : TQV_Object(qvChair, r), Occupied(occupied) {}
    int32_t GetSeatCount() override { return 1; }
    TQV_Object* GetSeat(int32_t i) override { return i == 0 ? this : nullptr; }
    // Adds to both counters instead of setting them, so one pair can run through a whole tree: a
    // free seat turns 3 and 1 into 4 and 1. The caller sets the start values.
    void CalcSeatCount(int32_t& total, int32_t& occupied) override
    {
        ++total;
        if (Occupied)
            ++occupied;
    }
    // Appends without clearing the list and answers how many were added. The list gets a plain
    // pointer, so it must not be used after the seat is gone.
    int32_t GetSeats(TQV_ObjectList& list) override
    {
        list.push_back(this);
        return 1;
    }
    TSeatRole GetSeatRole() const override { return Role; }
    void SetSeatRole(TSeatRole r) override { Role = r; }
    std::unique_ptr<TQV_Object> CreateCopy(bool, bool) override
    {
        auto c = std::make_unique<FakeSeat>(FRect, Occupied);
        CopyBaseFieldsTo(*c);
        return c;
    }
    bool Occupied = false;
    TSeatRole Role = -1;
};

class FakeTable : public TQV_Object {
public:
    explicit FakeTable(const TQVRect& r = TQVRect::Create(0, 0, 200, 100)) : TQV_Object(qvTable, r) {}
    bool IsTable() override { return true; }
    std::string GetTableID() override { return TableID; }
    std::string TableID;
};

class FakeSegment : public TQV_Object {
public:
    FakeSegment(TTableSegmentType t, const TQVRect& r) : TQV_Object(qvSegment, r), Type(t) {}
    bool GetSegmentType(TTableSegmentType& t) const override
    {
        t = Type;
        return true;
    }
    TTableSegmentType Type;
};

// An info label that was drawn at a fixed room rectangle.
class FakeLabel : public TQV_Object {
public:
    explicit FakeLabel(const TQVRectF& drawn = {}) : TQV_Object(qvLabel, TQVRect::Create(0, 0, 50, 50)), Drawn(drawn) {}
    bool GetLabelHitRect(TQVRectF& r) const override
    {
        r = Drawn;
        return true;
    }
    // Text and breaks are joined in call order: "a", a break and "b" give "a\nb".
    void AddXMLText(const std::string& t) override { Text += t; }
    void AddXMLLineBreak() override { Text += "\n"; }
    std::unique_ptr<TQV_Object> CreateCopy(bool, bool) override
    {
        // Drawn and Text belong to this class, so they are carried over here; CopyBaseFieldsTo
        // sees to the base.
        auto c = std::make_unique<FakeLabel>(Drawn);
        CopyBaseFieldsTo(*c);
        c->Text = Text;
        return c;
    }
    TQVRectF Drawn;
    std::string Text;
};

// The room's root: counts tree changes and keeps print areas and help lines.
class FakeRoot : public TQV_Object {
public:
    // Areas gets this while Lines is not yet built, so its constructor must not use the help
    // lines.
    FakeRoot() : TQV_Object(qvGroup, TQVRect::Create(0, 0, 0, 0)), Areas(this) {}
    bool IsRoomRoot() const override { return true; }
    void RootTreeChanged() override { ++TreeChanges; }
    TPrintAreas* GetPrintAreas() override { return &Areas; }
    THelpLines* GetHelpLines() override { return &Lines; }
    int TreeChanges = 0;
    TPrintAreas Areas;
    THelpLines Lines;
};

class FakeHost : public IQVModelHost {
public:
    void NotifySeatListChange(bool) override { ++SeatListChanges; }
    TGUID GetEventGUID() const override { return Event; }
    void PromptInfo(const std::string& id) override { Prompts.push_back(id); }
    uint64_t GetLastModified() const override { return LastModified; }
    // Takes ownership: the data sets are moved behind those of earlier calls and live as long as
    // the host.
    void ImportDBEntries(std::vector<std::unique_ptr<TGenericDataSet>> entries) override
    {
        for (auto& e : entries)
            Imported.push_back(std::move(e));
    }
    int SeatListChanges = 0;
    TGUID Event;
    std::vector<std::string> Prompts;
    uint64_t LastModified = 0;
    std::vector<std::unique_ptr<TGenericDataSet>> Imported;
};

} // namespace qv::Testing
