#pragma once
// A stand-in for the place cards' ticket-selection frames: a panel that records
// the selection strings it is given. Registered as the factory while it lives.

#include "forms/ui/ticketsel.h"

#include <QFrame>

#include <string>
#include <vector>

namespace qv::test {

class TFakeTicketSelFrame : public QFrame, public IQVTicketSelFrame {
public:
    TFakeTicketSelFrame(QWidget* owner, TTicketSelNature nature) : QFrame(owner), Nature(nature) {}
    QWidget* Widget() override { return this; }
    void SetESelString(const std::string& text) override { Selections.push_back(text); }
    TTicketSelNature Nature;
    std::vector<std::string> Selections;
};

class TFakeTicketSelFactory {
public:
    TFakeTicketSelFactory();
    ~TFakeTicketSelFactory();
    std::vector<TFakeTicketSelFrame*> Made;  // owned by their owners
};

}  // namespace qv::test
