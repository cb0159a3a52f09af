#pragma once
// Builds every standard kind of table (and the dance floor) as segments and seats
// from a few counts, keeps those counts in the table, and lays a table out again
// when the user drags one of its edges.
//
// Counts from files, the library and callers are bounded (kMaxUnits a side,
// kMaxSeats seats a table): larger or negative counts throw
// std::invalid_argument and no table is made; positions past 32 bits throw
// std::overflow_error.

#include "model/dancefloor.h"
#include "model/tableparams.h"
#include "model/tables.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TQV_Guest;

class TQV_TableFactory {
public:
    static constexpr int32_t kMaxUnits = 1000;
    static constexpr int32_t kMaxSeats = 10000;

    std::unique_ptr<TQV_Table> CreateRectTable(int32_t length_v, int32_t length_h, int32_t seats_l, int32_t seats_t,
                                               int32_t seats_r, int32_t seats_b, const std::string& table_img,
                                               int32_t rotate, int32_t mirror, bool bCircSeats);
    std::unique_ptr<TQV_Table> CreateBeerTentTable(int32_t length_h, int32_t seats_t, int32_t seats_b,
                                                   const std::string& table_img, int32_t rotate, int32_t mirror,
                                                   bool bCircSeats);
    std::unique_ptr<TQV_Table> CreateSeminarTable(int32_t length_h, int32_t length_v, int32_t seats_t,
                                                  int32_t seats_l, int32_t seats_b, int32_t seats_r,
                                                  const std::string& table_img, int32_t rotate, int32_t mirror,
                                                  bool bCircSeats);
    std::unique_ptr<TQV_Table> CreateSeatRow(int32_t seats_h, int32_t seats_v, int32_t seats_distance_h,
                                             int32_t seats_distance_v, const std::string& table_img, int32_t rotate,
                                             int32_t mirror, bool bCircSeats);
    std::unique_ptr<TQV_Table> CreateRoundTable(int32_t seats, int32_t diameter, const std::string& table_img,
                                                bool bCircSeats);
    std::unique_ptr<TQV_Table> CreateEllipticTable(int32_t seats, int32_t diameterx, int32_t diametery,
                                                   const std::string& table_img, bool bCircSeats);
    std::unique_ptr<TQV_Table> CreateUTable(int32_t seats_h, int32_t seats_v, int32_t seats_h2, int32_t table_width,
                                            const std::string& table_img, bool bNoEndSeat, bool bNoInnerSeats,
                                            int32_t rotate, int32_t mirror, bool bCircSeats);
    std::unique_ptr<TQV_Table> CreateLTable(int32_t seats_h, int32_t seats_v, int32_t seats_bottom,
                                            int32_t seats_right, const std::string& table_img, int32_t rotate,
                                            int32_t mirror, bool bCircSeats);
    std::unique_ptr<TQV_Dancefloor> CreateDancefloor(int32_t length_h, int32_t length_v, const std::string& img,
                                                     int32_t rotate, int32_t mirror);
    // A table from a designer tree. A tree holding a table is refused: the user is
    // told (TE_SAVE_CONTAINS_TABLES) and none is returned.
    std::unique_ptr<TQV_Table> CreateCustomTable(TQV_Object* obj);
    // The first object of a text of object elements; none when it holds none.
    // Text that is no XML throws std::runtime_error.
    std::unique_ptr<TQV_Object> CreateFromXML(std::string_view xmltext);

    // Lays the table out for the new size in whole units; false (table unchanged)
    // when the size does not change by a whole unit or the kind cannot be resized.
    bool ResizeTable(TQV_Table& table, int32_t tablewidth, int32_t tableheight);
    bool ResizeDancefloor(TQV_Dancefloor& table, int32_t tablewidth, int32_t tableheight);
};

// The program-wide factory.
TQV_TableFactory& TableFactory();

// The guests of the table being resized, kept for one resize gesture: the first
// re-layout records them in seat order, later ones of the same gesture add
// nothing. The room view takes the list when the gesture ends and seats them
// again (TQV_Table::SetGuests).
bool HasPendingReseatGuests();
std::vector<TQV_Guest*> TakePendingReseatGuests();

} // namespace qv
