// Numbers with unit and limits, dates and times of day.

#include "forms/ui/typedfields.h"

#include "forms/ui/dynframe.h"
#include "forms/ui/fieldhelpers.h"
#include "forms/ui/labelledfield.h"
#include "forms/ui/timeedit.h"

#include "core/numbers.h"
#include "core/uil.h"
#include "ui/controls/numericedit.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace qv {

double ReadFieldNumber(const std::string& text, bool* ok)
{
    // Earlier versions stored the text as shown, in the locale's own digits, decimal
    // mark, grouping and minus sign (Arabic, Persian, Bengali): read as the number.
    QString t;
    for (const QChar c : QString::fromStdString(text)) {
        if (c.isDigit())
            t += QChar(u'0' + c.digitValue());
        else if (c == u',' || c == u'\u066B')
            t += u'.';
        else if (c == u'\u2212')
            t += u'-';
        else if (c != u'\u066C' && c.category() != QChar::Other_Format)
            t += c;
    }
    bool good = false;
    const double v = t.trimmed().toDouble(&good);
    if (ok)
        *ok = good && std::isfinite(v);
    return good && std::isfinite(v) ? v : 0.0;
}

// Lengths are counted in UTF-8 bytes, and one unit at most is removed: "12.50KG" with the unit
// "kg" gives "12.50". A space before the unit stays, which ReadFieldNumber trims.
std::string StripUnit(const std::string& value, const std::string& unit)
{
    if (unit.empty() || value.size() < unit.size())
        return value;
    const QString tail = QString::fromStdString(value.substr(value.size() - unit.size()));
    if (tail.compare(QString::fromStdString(unit), Qt::CaseInsensitive) != 0)
        return value;
    return value.substr(0, value.size() - unit.size());
}

// Ten characters are tried as a plain date and keep their day. Anything else must be a date-time,
// whose day is the one in UTC: "2024-03-01T00:30:00+02:00" is 22:30 of the day before and gives
// "2024-02-29".
std::string IsoToStoredDate(const std::string& value)
{
    const QString v = QString::fromStdString(value).trimmed();
    if (v.isEmpty())
        return {};
    QDate d = v.size() == 10 ? QDate::fromString(v, Qt::ISODate) : QDate();
    if (!d.isValid()) {
        QDateTime dt = QDateTime::fromString(v, Qt::ISODateWithMs);
        if (!dt.isValid())
            return {};
        // Changes the zone and not the clock reading, so toUTC below leaves the day as written
        // whatever the computer's zone.
        if (dt.timeSpec() == Qt::LocalTime)
            dt.setTimeSpec(Qt::UTC);  // a time without zone is taken as UTC
        d = dt.toUTC().date();
    }
    return d.isValid() ? d.toString("yyyy-MM-dd").toStdString() : std::string();
}

// 30600 seconds give hour 8, minute 510 % 60 = 30 and second 0, so "1899-12-30T08:30:00.000Z". The
// result is a real time of day only for 0 to 86399.
std::string StoredTime(int seconds)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "1899-12-30T%.2d:%.2d:%.2d.000Z", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

// The ISO form is tried first, then the formats below in order, and the first that fits wins.
// "8:30" is 30600 at the latest through "H:mm". Fractions of a second are dropped.
std::optional<int> ReadFieldTime(const std::string& value)
{
    const QString v = QString::fromStdString(value).trimmed();
    if (v.isEmpty())
        return 0;
    QDateTime dt = QDateTime::fromString(v, Qt::ISODateWithMs);
    if (dt.isValid()) {
        if (dt.timeSpec() == Qt::LocalTime)
            dt.setTimeSpec(Qt::UTC);
        const QTime t = dt.toUTC().time();
        return t.hour() * 3600 + t.minute() * 60 + t.second();
    }
    // A time in the user's format, or with a colon.
    for (const QString& f : {QLocale().timeFormat(QLocale::ShortFormat), QLocale().timeFormat(QLocale::LongFormat),
                             QString("H:mm"), QString("H:mm:ss")}) {
        const QTime t = QLocale().toTime(v, f);
        if (t.isValid())
            return t.hour() * 3600 + t.minute() * 60 + t.second();
    }
    return std::nullopt;
}

namespace {

// Labelled single control, standard placement.
class TTypedField : public TLabelledFieldBase {
public:
    using TLabelledFieldBase::TLabelledFieldBase;

protected:
    // Reads WindowText or PlaceholderText and writes the Text role, so the two source colours
    // survive and the call can be repeated as the field switches between editable and not.
    void ColourText(QWidget* w, bool editable)
    {
        if (FFrame->UseDisabledTextColor()) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::Text, w->palette().color(editable ? QPalette::WindowText : QPalette::PlaceholderText));
            w->setPalette(pal);
        }
    }
};

// ---- Numeric ------------------------------------------------------------------------

class TFormField_Numeric : public TTypedField {
public:
    // The limits count in units of the last decimal, like the spin position: with decpos 2 a
    // max-value of 1000 allows 10.00. A missing limit becomes plus or minus 2147483647.
    TFormField_Numeric(const TFieldCreateParams& p) : TTypedField(p)
    {
        auto attr = [&](const char* n) { return FormAttribute(p.attribs, n); };
        FMaxDigits = TextToInt(attr("max-digits"));
        FMax = HasFormAttribute(p.attribs, "max-value") ? TextToIntDef(attr("max-value"), 2147483647) : 2147483647;
        FMin = HasFormAttribute(p.attribs, "min-value") ? TextToIntDef(attr("min-value"), -2147483647) : -2147483647;
        FSpin = TextToBool(attr("spin-edit"), false);
        FUnit = attr("unit");
        FUnitWidth = LayoutNumber(attr("unit-width"));
        // More than nine decimals would not fit a 32-bit spin position.
        FDecPos = std::clamp(TextToInt(attr("decpos")), 0, 9);
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* e = new TNumericStaticEdit(parent);
        FEdit = e;
        e->SetAlignment(Qt::AlignRight);
        e->AutoSelect = true;
        if (FSpin) {
            e->SetShowSpinEdit(true);
            if (TUpDown32* s = e->SpinEdit()) {
                s->SetMin(FMin);
                s->SetMax(FMax);
                s->FDecScale = FDecPos > 0 ? Scale() : 0;
                s->OnClick = [this](TUpDown32::TUDBtnType) { SpinClick(); };
            }
        }
        if (!FUnit.empty() && FUnitWidth > 0) {
            e->SetStaticText(QString::fromStdString(FUnit));
            e->SetStaticTextWidth(FUnitWidth);
        }
        if (FMaxDigits > 0)
            e->setMaxLength(FMaxDigits);
        e->OnChange = [this] { Changed(); };
        // The text is brought into its final form first, so the validation sees what the field
        // goes on showing.
        QObject::connect(e, &QLineEdit::editingFinished, e, [this, e] {
            ShowFormatted();
            ValidateWhenLeft(FFrame, this, e);
        });
        return Place(e, parent, pos, std::max(fheight, 20));
    }
    // An empty or unreadable value shows as zero. Signals are blocked while the text is set, and
    // the caret is put back because setText moves it to the end.
    void SetData(const std::string& value) override
    {
        // While GetData corrects the text, a value bound back to the field is ignored.
        if (!FEdit || FInGetData)
            return;
        std::string v = value.empty() ? "0" : value;
        v = StripUnit(v, FUnit);
        const double number = ReadFieldNumber(v);
        const int caret = FEdit->cursorPosition();
        {
            QSignalBlocker b(FEdit);
            FEdit->setText(Format(number));
            FEdit->setCursorPosition(caret);
        }
        // The spin position is a whole number: 12.5 with two decimals is position 1250.
        if (TUpDown32* s = FEdit->SpinEdit(); s && !FEdit->text().isEmpty())
            s->SetPosition(ClampToInt(number * double(Scale())));
    }
    // Reading can also correct: a number beyond a limit is replaced by the limit in the control
    // itself, hence the const_cast. An empty field gives the unit alone.
    std::string GetData() const override
    {
        if (!FEdit)
            return {};
        auto* self = const_cast<TFormField_Numeric*>(this);
        const QString text = FEdit->text();
        if (text.trimmed().isEmpty())
            return FUnit;
        double number = 0;
        // The text is read as typed input first and in the stored form second; if both fail the
        // number is 0.
        if (!ReadTypedNumber(text, number))
            number = ReadFieldNumber(text.toStdString());
        // Compared in doubles: 25 digits or 10^9 scaling never wrap around.
        const double scaled = std::round(number * double(Scale()));
        // With two decimals and FMax 1000, a typed 12.34 scales to 1234, so the limit becomes 1000
        // / 100 = 10.00.
        std::optional<double> limit;
        if (scaled < double(FMin))
            limit = double(FMin) / double(Scale());
        else if (scaled > double(FMax))
            limit = double(FMax) / double(Scale());
        if (limit) {
            number = *limit;
            self->FInGetData = true;
            QSignalBlocker b(FEdit);
            FEdit->setText(Format(number));
            // The text was set with signals blocked, so the spin position is brought into line by
            // hand.
            FEdit->SpinFromText();
            self->FInGetData = false;
        }
        // Stored in the fixed form, whatever the user's digits and marks: the field
        // itself shows what was typed, as typed, until it is left.
        return StoredNumber(number) + FUnit;
    }
    void UpdateControlState() override
    {
        if (!FEdit)
            return;
        const bool on = Editable();
        // Read-only instead of disabled, so the text can still be selected and copied.
        FEdit->setReadOnly(!on);
        if (TUpDown32* s = FEdit->SpinEdit())
            s->setEnabled(on);
        ColourText(FEdit, on);
    }

private:
    // Ten to the power of FDecPos. The constructor keeps that at 9 or less, so the largest result
    // is 1000000000.
    int64_t Scale() const
    {
        int64_t s = 1;
        for (int i = 0; i < FDecPos; ++i)
            s *= 10;
        return s;
    }
    static int32_t ClampToInt(double v)
    {
        // NaN is the one value unequal to itself. It is caught here, as converting it to an
        // integer is undefined.
        if (!(v == v))
            return 0;
        return int32_t(std::clamp(std::round(v), double(std::numeric_limits<int32_t>::min()),
                                  double(std::numeric_limits<int32_t>::max())));
    }
    QString Format(double number) const
    {
        QLocale l;
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l.toString(number, 'f', FDecPos);
    }
    std::string StoredNumber(double number) const
    {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::OmitGroupSeparator);
        return c.toString(number, 'f', FDecPos).toStdString();
    }
    // Left: the number in the user's own format ("1.000" pasted shows 1000, ASCII
    // digits typed under Arabic show the Arabic ones); the stored value is the same.
    void ShowFormatted()
    {
        if (!FEdit || FEdit->text().trimmed().isEmpty())
            return;
        double number = 0;
        // Text that cannot be read as a number stays as typed.
        if (!ReadTypedNumber(FEdit->text(), number))
            return;
        if (const QString shown = Format(number); shown != FEdit->text()) {
            QSignalBlocker b(FEdit);
            FEdit->setText(shown);
            FEdit->SpinFromText();
        }
    }
    // Turns the position back into text, 1250 with two decimals into 12.50. The signals are
    // released before the single call of Changed, so handlers meet a control that works normally.
    void SpinClick()
    {
        TUpDown32* s = FEdit->SpinEdit();
        FEdit->setFocus();
        QSignalBlocker b(FEdit);
        FEdit->setText(Format(double(s->Position()) / double(Scale())));
        b.unblock();
        Changed();
    }

    QPointer<TNumericStaticEdit> FEdit;
    int FMaxDigits, FMax, FMin, FUnitWidth, FDecPos;
    bool FSpin;
    std::string FUnit;
    bool FInGetData = false;
};

// ---- Date ----------------------------------------------------------------------------

// The minimum date stands for "no date" and shows the special text.
class TFormDateEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Delete goes back to "no date". Backspace on "no date" is swallowed, since setting the
        // same date again changes nothing; on a real date it edits as usual.
        if (e->key() == Qt::Key_Delete || (e->key() == Qt::Key_Backspace && date() == minimumDate())) {
            setDate(minimumDate());
            return;
        }
        QDateEdit::keyPressEvent(e);
    }
};

// Holds a day without a time. "No date" is stored as an empty string and shown as the special
// text, which Qt displays whenever the date equals the minimum.
class TFormField_Date : public TTypedField {
public:
    using TTypedField::TTypedField;
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* d = new TFormDateEdit(parent);
        FDate = d;
        d->setCalendarPopup(true);
        d->setDisplayFormat("dd.MM.yyyy");
        d->setMinimumDate(NoDate());
        d->setSpecialValueText(QString::fromStdString(GetUILText("UI_LABELS", "CHOOSE_DATE", "Choose a date")));
        d->setDate(NoDate());
        // Connected after the first setDate, so building the control does not count as an edit.
        QObject::connect(d, &QDateEdit::dateChanged, d, [this] { Changed(); });
        return Place(d, parent, pos, 20);
    }
    void SetData(const std::string& value) override
    {
        if (!FDate)
            return;
        // An empty or unreadable value ends up as "no date".
        const std::string iso = IsoToStoredDate(value);
        const QDate d = iso.empty() ? NoDate() : QDate::fromString(QString::fromStdString(iso), "yyyy-MM-dd");
        if (FDate->date() != d) {
            // Binding shows; only the user's edits write back.
            QSignalBlocker b(FDate);
            FDate->setDate(d);
        }
    }
    std::string GetData() const override
    {
        if (!FDate || FDate->date() == NoDate())
            return {};
        return FDate->date().toString("yyyy-MM-dd").toStdString();
    }
    void UpdateControlState() override
    {
        if (FDate)
            FDate->setEnabled(Editable());
    }

private:
    // Minimum and "no date" at once, so this day itself cannot be entered or stored as a real
    // date.
    static QDate NoDate() { return QDate(1752, 9, 14); }
    QPointer<QDateEdit> FDate;
};

// ---- Time ----------------------------------------------------------------------------

class TFormField_Time : public TTypedField {
public:
    using TTypedField::TTypedField;
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* t = new TTimeEdit(parent);
        FTime = t;
        // Set before SetRange, because SetDelimiters changes only the mask and SetRange then shows
        // it.
        t->SetDelimiters("::,");
        t->SetRange(4, 2);
        // textChanged and not textEdited: the edit puts its text in place with setText, which
        // emits textChanged alone.
        QObject::connect(t, &QLineEdit::textChanged, t, [this] { Changed(); });
        QObject::connect(t, &QLineEdit::editingFinished, t, [this, t] { ValidateWhenLeft(FFrame, this, t); });
        return Place(t, parent, pos, 20);
    }
    void SetData(const std::string& value) override
    {
        if (!FTime)
            return;
        // SetTime would otherwise emit textChanged and write the bound value straight back.
        QSignalBlocker b(FTime);
        // An unreadable time shows midnight, never the previous record's time.
        FTime->SetTime(ReadFieldTime(value).value_or(0));
    }
    // A text the mask cannot read as a time counts as 0 seconds and is stored as midnight.
    std::string GetData() const override { return FTime ? StoredTime(FTime->Time()) : std::string(); }
    void UpdateControlState() override
    {
        if (FTime)
            FTime->setReadOnly(!Editable());
    }

private:
    QPointer<TTimeEdit> FTime;
};

}  // namespace

void RegisterTypedFields()
{
    RegisterFormFieldKind(fftNumeric, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_Numeric>(p); });
    RegisterFormFieldKind(fftDate, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_Date>(p); });
    RegisterFormFieldKind(fftTime, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_Time>(p); });
}

}  // namespace qv
