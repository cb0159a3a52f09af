// Combo drop-down width and printer page metrics.
#include "qtapp.h"

#include "ui/uiutils.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPrinter>
#include <QStyle>

#include <gtest/gtest.h>

using namespace qv;

TEST(ComboDropDown, WidestItemPlusEightAndAScrollBarWhenNeeded)
{
    // Widgets need a live QApplication; this returns the shared one, creating it if there is none
    // yet.
    qv::Testing::TestApplication();
    QComboBox combo;
    combo.resize(40, 20);
    combo.addItems({"a", "a much longer item text than the box"});
    SetComboDropDownWidth(&combo);
    const QFontMetrics fm(combo.font());
    // Two items stay within the combo box's default visible count, so no scroll bar is expected
    // here.
    const int widest = fm.horizontalAdvance("a much longer item text than the box") + 8;
    EXPECT_EQ(combo.view()->minimumWidth(), widest);

    // Two items against one visible row now call for a scroll bar. The second call computes the
    // width afresh rather than adding to the first.
    combo.setMaxVisibleItems(1);
    SetComboDropDownWidth(&combo);
    EXPECT_EQ(combo.view()->minimumWidth(),
              widest + combo.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &combo));

    QComboBox wide;
    wide.resize(500, 20);
    wide.addItem("x");
    SetComboDropDownWidth(&wide);
    EXPECT_EQ(wide.view()->minimumWidth(), 500); // never narrower than the box
    // A null box is accepted and ignored; the check is that the call returns.
    SetComboDropDownWidth(nullptr);
}

TEST(PrinterMetrics, PaperPrintableAreaAndResolutionInMillimetres)
{
    qv::Testing::TestApplication();
    QPrinter printer(QPrinter::HighResolution);
    // PDF output makes the metrics independent of any installed printer.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(qv::Testing::TempPath("metrics.pdf")));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(10, 15, 10, 15), QPageLayout::Millimeter);
    TQVRectF printable;
    TQVSizeF paper;
    TQVResolution res;
    // Starts as true so that the final check proves the call wrote it.
    bool mono = true;
    GetPrinterPageMetrics(printer, printable, paper, res, mono);
    EXPECT_EQ(res.X, 1200);
    EXPECT_EQ(res.Y, 1200);
    EXPECT_NEAR(paper.Width, 210, 0.1);
    EXPECT_NEAR(paper.Height, 297, 0.1);
    EXPECT_NEAR(printable.X, 10, 0.5); // margins snap to the PDF device's points
    EXPECT_NEAR(printable.Y, 15, 0.5);
    // The paper less both margins: 210 - 10 - 10 = 190 wide and 297 - 15 - 15 = 267 high.
    EXPECT_NEAR(printable.Width, 190, 0.5);
    EXPECT_NEAR(printable.Height, 267, 0.5);
    EXPECT_FALSE(mono);
}
