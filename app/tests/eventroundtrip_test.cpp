// Random sequences of the event model's own commands, saved as an event file and as an
// event container and opened again: the event read back is the event that was saved.

#include "appfixture.h"
#include "core/widgets/msgdlg.h"
#include "eventgenerator.h"

namespace qv::testing {
namespace {

class EventRoundTripTest : public TAppTest {
protected:
    void Step(std::mt19937& rnd, std::vector<std::string>& log) { TEventGenerator::Step(*Form->Event(), rnd, log); }
};

TEST_F(EventRoundTripTest, SavedAndReopenedEventsAreTheEventsThatWereSaved)
{
    Form->show();
    Form->FormShow();
    for (uint32_t seed = 1; seed <= 6; ++seed)
        for (const char* ext : {".qve", ".qvex"}) {
            std::mt19937 rnd(seed);
            std::vector<std::string> log;
            Dialogs->Answers = {mrNo};
            Form->NewEvent();
            for (int i = 0; i < 40; ++i)
                Step(rnd, log);
            std::string steps;
            for (const std::string& s : log)
                steps += s + " ";
            SCOPED_TRACE("seed " + std::to_string(seed) + " " + ext + " commands " + steps);
            const std::string before = Dump(*Form->Event());
            const std::string file = Path("roundtrip" + std::to_string(seed) + ext);
            Dialogs->Files = {file};
            Form->SaveEventAs();
            ASSERT_EQ(Form->GetELoadedEventFileName(), file);
            ASSERT_FALSE(Form->GetEModified());
            Form->OpenEventFile(file);
            ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front();
            EXPECT_EQ(Difference(before, Dump(*Form->Event())), "");
            // And once more: what a reopened event writes reads back the same.
            Form->SaveEvent();
            Form->OpenEventFile(file);
            EXPECT_EQ(Difference(before, Dump(*Form->Event())), "");
        }
}

} // namespace
} // namespace qv::testing
