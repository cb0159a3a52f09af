#include "ui/controls/numericedit.h"

#include "core/format.h"
#include "core/amounts.h"
#include "core/uil.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace qv {

namespace {
std::function<void()>& BeepHandler()
{
    static std::function<void()> handler;
    return handler;
}

// Rounds ten-thousandths to hundredths, halves to even.
int64_t RoundToCents(int64_t amount)
{
    const int64_t q = amount / 100, r = amount % 100;
    int64_t cents = q;
    if (r > 50 || (r == 50 && (q % 2 != 0)))
        ++cents;
    else if (r < -50 || (r == -50 && (q % 2 != 0)))
        --cents;
    return cents;
}
} // namespace

void SetBeepHandler(std::function<void()> handler)
{
    BeepHandler() = std::move(handler);
}

void Beep()
{
    if (BeepHandler())
        BeepHandler()();
    else
        QApplication::beep();
}

bool FilterNumericChar(QChar& c, TTypeForEdit type, const QString& text, bool refuseMinus, const QLocale& locale,
                       bool keepMarks)
{
    const QString dec = locale.decimalPoint(), group = locale.groupSeparator();
    if (keepMarks && type == TTypeForEdit::teNumber &&
        ((group.size() == 1 && c == group.at(0)) || (dec.size() == 1 && c == dec.at(0))))
        return true;
    if (type == TTypeForEdit::teNumber && (c == u',' || c == u'.') && !dec.isEmpty())
        c = dec.at(0);
    // The minus sign of the locales that write one (Persian) is a minus.
    if (c == u'\u2212')
        c = u'-';
    if (c == u'-' && refuseMinus)
        return false;
    // The locale's own digits too (Arabic-Indic, Persian, Bengali): they read back.
    if (c.isDigit())
        return true;
    if (c == u'+' || c == u'-')
        return true;
    if (type == TTypeForEdit::teNumber && !dec.isEmpty() && c == dec.at(0))
        return !text.contains(c);
    return false;
}

QString FormatAmount(int64_t amount, bool grouped, const QLocale& locale)
{
    const int64_t cents = RoundToCents(amount);
    const bool negative = cents < 0;
    const uint64_t abs = negative ? uint64_t(-(cents + 1)) + 1 : uint64_t(cents);
    QString whole = QString::number(abs / 100);
    if (grouped) {
        const QString sep = locale.groupSeparator();
        for (int i = int(whole.size()) - 3; i > 0; i -= 3)
            whole.insert(i, sep);
    }
    const QString frac = QStringLiteral("%1").arg(uint(abs % 100), 2, 10, QLatin1Char('0'));
    return (negative ? QStringLiteral("-") : QString()) + whole + locale.decimalPoint() + frac;
}

namespace {
// The usual spellings of the locale's grouping: where it groups with a space any space
// (plain, no-break, narrow no-break), where with an apostrophe either one.
const QString& GroupSpellings(const QLocale& locale)
{
    static const QString spaces = QStringLiteral(" \u00A0\u202F"), apostrophes = QStringLiteral("'\u2019"), none;
    const QString group = locale.groupSeparator();
    if (group.size() == 1 && spaces.contains(group))
        return spaces;
    if (group.size() == 1 && apostrophes.contains(group))
        return apostrophes;
    return none;
}
} // namespace

namespace {
// Whether the locale writes digits or marks other than ASCII (under the others another
// script's digits are read as ASCII ones first).
bool NativeSpelling(const QLocale& locale)
{
    const QString dec = locale.decimalPoint();
    return locale.zeroDigit() != QStringLiteral("0") || (!dec.isEmpty() && dec.front().unicode() >= 128);
}

// The text with every decimal digit in ASCII, the locale's decimal mark as ".", its
// signs as "+"/"-", its grouping and direction marks left out; empty when a character
// is left that belongs to no number.
QString PlainNumberText(const QString& text, const QLocale& locale)
{
    const QString dec = locale.decimalPoint(), group = locale.groupSeparator();
    const QString minus = locale.negativeSign(), plus = locale.positiveSign();
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit()) {
            out += QChar(u'0' + c.digitValue());
        } else if (text.mid(i, dec.size()) == dec || c == u'\u066B') {
            out += u'.';
            i += c == u'\u066B' ? 0 : dec.size() - 1;
        } else if (!minus.isEmpty() && text.mid(i, minus.size()) == minus) {
            out += u'-';
            i += minus.size() - 1;
        } else if (!plus.isEmpty() && text.mid(i, plus.size()) == plus) {
            out += u'+';
            i += plus.size() - 1;
        } else if (c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E') {
            out += c;
        } else if ((!group.isEmpty() && text.mid(i, group.size()) == group) || c == u'\u066C' ||
                   c.category() == QChar::Other_Format || c.isSpace()) {
            i += !group.isEmpty() && text.mid(i, group.size()) == group ? group.size() - 1 : 0;
        } else {
            return {};
        }
    }
    return out;
}
} // namespace

namespace {
bool GroupedAsTheLocaleGroups(const QString& text, const QLocale& locale);

// Under a locale of ASCII digits and marks, another script's digits as ASCII ones: "."
// and "," keep the locale's meaning, as they would beside ASCII digits.
QString WithAsciiDigits(const QString& text, const QLocale& locale)
{
    if (NativeSpelling(locale))
        return text;
    QString t = text;
    for (QChar& c : t)
        if (c.isDigit() && c.unicode() >= 128)
            c = QChar(u'0' + c.digitValue());
    return t;
}
} // namespace

std::string FixedNumberText(const QString& typed, const QLocale& locale)
{
    double v = 0;
    if (typed.trimmed().isEmpty() || !ReadTypedNumber(typed, v, locale) || !std::isfinite(v))
        return {};
    // The shortest text that reads back as the same number, never with an exponent.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0 : v, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

bool ReadTypedNumber(const QString& text, double& value, const QLocale& locale)
{
    const QString t = WithAsciiDigits(text.trimmed(), locale);
    bool ok = false;
    double v = locale.toDouble(t, &ok);
    if (!ok && NativeSpelling(locale) && GroupedAsTheLocaleGroups(t, locale))
        if (const QString plain = PlainNumberText(t, locale); !plain.isEmpty())
            v = QLocale::c().toDouble(plain, &ok);
    if (!ok) {
        // Another usual spelling of the grouping, as the locale's own.
        const QString& spellings = GroupSpellings(locale);
        const QString group = locale.groupSeparator();
        QString s = t;
        for (QChar& c : s)
            if (spellings.contains(c))
                c = group.at(0);
        if (s != t)
            v = locale.toDouble(s, &ok);
    }
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {
// Whether the text's grouping marks stand where the locale puts them: between groups of
// three digits of the whole part, never in the fraction.
bool GroupedAsTheLocaleGroups(const QString& text, const QLocale& locale)
{
    const QString& spellings = GroupSpellings(locale);
    const QString group = locale.groupSeparator();
    const auto isGroup = [&](QChar c) {
        return spellings.isEmpty() ? !group.isEmpty() && c == group.at(0) : spellings.contains(c);
    };
    const QString t = text.trimmed();
    const QString dec = locale.decimalPoint();
    const qsizetype point = dec.isEmpty() ? -1 : t.indexOf(dec);
    const qsizetype wholeEnd = point < 0 ? t.size() : point;
    for (qsizetype i = wholeEnd; i < t.size(); ++i)
        if (isGroup(t[i]))
            return false;
    int run = 0;
    bool grouped = false;
    for (qsizetype i = 0; i < wholeEnd; ++i) {
        if (isGroup(t[i])) {
            if (run == 0 || run > 3 || (grouped && run != 3))
                return false;
            grouped = true;
            run = 0;
        } else if (t[i].isDigit()) {
            ++run;
        }
    }
    return !grouped || run == 3;
}
} // namespace

bool ParseAmount(const QString& typed, int64_t& amount, const QLocale& locale)
{
    const QString text = WithAsciiDigits(typed, locale);
    // Grouped otherwise ("19.99" pasted under German): a plain number with a decimal
    // point, if it is one, rather than a hundred times the amount.
    if (!GroupedAsTheLocaleGroups(text, locale))
        return locale.decimalPoint() != QStringLiteral(".") && ParseAmount(text, amount, QLocale::c());
    // The locale's own digits, marks and signs (Arabic, Persian, Bengali) read as the
    // amount they spell, as every other typed number does.
    if (NativeSpelling(locale)) {
        const QString plain = PlainNumberText(text, locale);
        return !plain.isEmpty() && ParseAmount(plain, amount, QLocale::c());
    }
    QString s = text;
    const QString group = locale.groupSeparator();
    if (const QString& spellings = GroupSpellings(locale); !spellings.isEmpty())
        s.removeIf([&](QChar c) { return spellings.contains(c); });
    else if (!group.isEmpty())
        s.remove(group);
    s = s.trimmed();
    const QString dec = locale.decimalPoint();
    bool negative = false;
    int i = 0;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    int64_t whole = 0, frac = 0;
    int fracDigits = 0, digits = 0;
    bool inFrac = false;
    int roundDigit = -1;
    bool sticky = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!inFrac && s.mid(i, dec.size()) == dec) {
            inFrac = true;
            i += int(dec.size()) - 1;
            continue;
        }
        if (!c.isDigit() || c.unicode() >= 128)
            return false;
        const int d = c.digitValue();
        ++digits;
        if (!inFrac) {
            if (whole > (INT64_MAX / 10000 - 9) / 10)
                return false;
            whole = whole * 10 + d;
        } else if (fracDigits < 4) {
            frac = frac * 10 + d;
            ++fracDigits;
        } else if (roundDigit < 0) {
            roundDigit = d;
        } else if (d) {
            sticky = true;
        }
    }
    if (digits == 0)
        return false;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    int64_t v = whole * 10000 + frac;
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || v % 2 != 0)))
        ++v;
    // What the edit takes must read back from the stored text.
    if (v > kAmountLimit)
        return false;
    amount = negative ? -v : v;
    return true;
}

bool ParseTypedInt(const QString& text, int32_t& value, const QLocale& locale)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    double v = 0;
    bool ok = ReadTypedNumber(t, v, locale);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    v = std::round(v);
    if (v < double(INT32_MIN) || v > double(INT32_MAX))
        return false;
    value = int32_t(v);
    return true;
}

// ---- TNumericEdit

TNumericEdit::TNumericEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
}

void TNumericEdit::Change()
{
    if (FInChange)
        return;
    FInChange = true;
    if (OnChange)
        OnChange();
    FInChange = false;
}

void TNumericEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept(); // never reaches the edit
        return;
    }
    const QString t = e->text();
    // Shortcuts (paste, copy, undo) are no typed characters, whatever text they carry.
    const bool shortcut = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!shortcut && t.size() == 1 && t[0].isPrint()) {
        QChar c = t[0];
        // The key replaces the selection: the decimal mark of the number it replaces
        // does not count.
        QString left = text();
        if (hasSelectedText())
            left.remove(selectionStart(), selectedText().size());
        if (!FilterNumericChar(c, FTypeValue, left, RefuseMinus(), QLocale(), KeepsMarks())) {
            Beep();
            e->accept();
            return;
        }
        if (c != t[0]) {
            insert(QString(c));
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void TNumericEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (AutoSelect)
        selectAll();
}

// ---- TNumericStaticEdit

TNumericStaticEdit::TNumericStaticEdit(QWidget* parent) : TNumericEdit(parent)
{
    // What is typed is what the spin steps from.
    connect(this, &QLineEdit::textChanged, this, [this] { SpinFromText(); });
}

std::optional<int32_t> TNumericStaticEdit::TextPosition() const
{
    if (!FSpinEdit)
        return std::nullopt;
    const QString t = text().trimmed();
    double v = 0;
    // The locale the field stores and shows with, not the widget's.
    bool ok = ReadTypedNumber(t, v);
    if (!ok) {
        QString c = t;
        c.replace(u',', u'.');
        v = c.toDouble(&ok);
    }
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    const double scaled = std::round(v * (FSpinEdit->FDecScale > 0 ? double(FSpinEdit->FDecScale) : 1.0));
    return int32_t(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
}

void TNumericStaticEdit::SpinFromText()
{
    if (const std::optional<int32_t> p = TextPosition())
        FSpinEdit->SetPositionQuiet(*p);
}

QRect TNumericStaticEdit::EditRect() const
{
    QRect r = rect();
    if (FRightMargin > 0)
        r.setRight(r.right() - FRightMargin - 2);
    return r;
}

void TNumericStaticEdit::UpdateEditRect()
{
    const QRect r = EditRect();
    setTextMargins(0, 0, rect().right() - r.right(), 0);
    if (FLabel)
        FLabel->setGeometry(r.right() + 2, r.top() + 1, FStaticTextwidth, r.height() - 1);
}

void TNumericStaticEdit::SetStaticTextWidth(int w)
{
    FStaticTextwidth = w;
    FRightMargin = w;
    if (FSpinEdit)
        FRightMargin += FSpinEdit->width();
    if (w <= 0) {
        delete FLabel;
        FLabel = nullptr;
    } else if (!FLabel) {
        FLabel = new QLabel(this);
        FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        FLabel->setText(FStaticText);
    }
    UpdateEditRect();
}

void TNumericStaticEdit::SetStaticText(const QString& text)
{
    FStaticText = text;
    if (FLabel)
        FLabel->setText(text);
    if (FLabel || FSpinEdit)
        UpdateEditRect();
}

void TNumericStaticEdit::SetShowSpinEdit(bool show)
{
    FShowSpinEdit = show;
    if (!show || FSpinEdit)
        return;
    FSpinEdit = new TUpDown32(this);
    FSpinEdit->setFocusPolicy(Qt::NoFocus);
    FSpinEdit->setGeometry(width() - FSpinEdit->sizeHint().width(), 0, FSpinEdit->sizeHint().width(), height());
    FSpinEdit->show();
    FRightMargin = FStaticTextwidth + FSpinEdit->width();
    UpdateEditRect();
}

void TNumericStaticEdit::resizeEvent(QResizeEvent* e)
{
    TNumericEdit::resizeEvent(e);
    if (FSpinEdit)
        FSpinEdit->setGeometry(width() - FSpinEdit->width(), 0, FSpinEdit->width(), height());
    UpdateEditRect();
}

void TNumericStaticEdit::showEvent(QShowEvent* e)
{
    TNumericEdit::showEvent(e);
    UpdateEditRect();
}

bool TNumericStaticEdit::RefuseMinus() const
{
    return FSpinEdit && FSpinEdit->Min() >= 0;
}

void TNumericStaticEdit::Change()
{
    // With a spin button the change fires on Enter and on leaving only.
    if (!FSpinEdit)
        TNumericEdit::Change();
}

void TNumericStaticEdit::TextFromSpin()
{
    if (!FSpinEdit)
        return;
    const bool old = blockSignals(true);
    setText(FSpinEdit->PositionText(FSpinEdit->Position()));
    blockSignals(old);
}

void TNumericStaticEdit::keyPressEvent(QKeyEvent* e)
{
    if (FSpinEdit) {
        const int step = (e->modifiers() & Qt::ShiftModifier) ? 10 : 1;
        if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
            SpinFromText();
            // Within the range like the arrow buttons, in 64 bits so nothing wraps.
            if (FSpinEdit->StepBy(e->key() == Qt::Key_Up ? step : -step, false))
                TextFromSpin();
        } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            TNumericEdit::Change();
        }
    }
    TNumericEdit::keyPressEvent(e);
}

void TNumericStaticEdit::focusOutEvent(QFocusEvent* e)
{
    TNumericEdit::focusOutEvent(e);
    // A text that is no number stays as typed rather than showing a value it does not hold.
    // A number takes the spin's spelling before the change fires, so that what is
    // stored is what is shown ("1,000" or "1e3" pasted would read back as 1).
    if (FSpinEdit) {
        if (TextPosition())
            TextFromSpin();
        TNumericEdit::Change();
    }
}

// ---- TAmountStaticEdit

TAmountStaticEdit::TAmountStaticEdit(QWidget* parent) : TNumericStaticEdit(parent)
{
    SetStaticTextWidth(20);
    ShowAmount();
}

void TAmountStaticEdit::SetAmount(int64_t amount)
{
    fAmount = amount;
    ShowAmount();
}

void TAmountStaticEdit::ShowAmount()
{
    FShowing = true;
    setText(FormatAmount(fAmount, !hasFocus()));
    FShowing = false;
}

void TAmountStaticEdit::focusInEvent(QFocusEvent* e)
{
    ShowAmount();
    TNumericStaticEdit::focusInEvent(e);
}

void TAmountStaticEdit::focusOutEvent(QFocusEvent* e)
{
    TNumericStaticEdit::focusOutEvent(e);
    ShowAmount();
}

void TAmountStaticEdit::Change()
{
    if (!FShowing) {
        int64_t v = 0;
        if (!text().isEmpty() && !ParseAmount(text(), v)) {
            // A lone sign or the like: the old amount stays, nothing is thrown.
            Beep();
            return;
        }
        fAmount = v;
    }
    TNumericStaticEdit::Change();
}

// ---- TUpDown32

TUpDown32::TUpDown32(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    FUp = new QToolButton(this);
    FDown = new QToolButton(this);
    FUp->setArrowType(Qt::UpArrow);
    FDown->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {FUp, FDown}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        lay->addWidget(b);
    }
    connect(FUp, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(FDown, &QToolButton::clicked, this, [this] { Step(-1); });
    resize(sizeHint());
}

TUpDown32::~TUpDown32() = default;

QSize TUpDown32::sizeHint() const
{
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return QSize(w, w * 3 / 2);
}

void TUpDown32::SetMin(int32_t v)
{
    FMin = v;
}

void TUpDown32::SetMax(int32_t v)
{
    FMax = v;
}

void TUpDown32::SetIncrement(int32_t v)
{
    if (v < 0)
        throw std::invalid_argument("TUpDown32: the increment must not be negative");
    FIncrement = v;
}

bool TUpDown32::OfferChange(int32_t newValue, int32_t delta)
{
    TUpDownDirection dir = delta < 0 ? TUpDownDirection::updDown : TUpDownDirection::updUp;
    if ((newValue < FMin && delta < 0) || (newValue > FMax && delta > 0))
        dir = TUpDownDirection::updNone;
    bool allow = true;
    if (OnChanging)
        OnChanging(allow);
    if (OnChangingEx)
        OnChangingEx(allow, newValue, dir);
    return allow;
}

void TUpDown32::SetPosition(int32_t value)
{
    if (value == FPosition)
        return;
    if (!OfferChange(value, int32_t(int64_t(value) - FPosition)))
        return;
    FPosition = value;
    UpdateBuddy();
}

void TUpDown32::SetPositionQuiet(int32_t value)
{
    FPosition = value;
}

void TUpDown32::Step(int direction)
{
    StepBy(int64_t(direction) * FIncrement, true);
}

bool TUpDown32::StepBy(int64_t delta, bool click)
{
    const int64_t target = int64_t(FPosition) + delta;
    int64_t next = target;
    if (target > FMax)
        next = Wrap ? FMin : FMax;
    else if (target < FMin)
        next = Wrap ? FMax : FMin;
    if (next == FPosition)
        return false;
    const int32_t old = FPosition;
    if (!OfferChange(int32_t(next), int32_t(std::clamp<int64_t>(next - old, INT32_MIN, INT32_MAX))))
        return false;
    FPosition = int32_t(next);
    UpdateBuddy();
    if (click && OnClick)
        OnClick(FPosition > old ? TUDBtnType::btNext : TUDBtnType::btPrev);
    return true;
}

QString TUpDown32::PositionText(int32_t position) const
{
    // "0.00": no grouping, which would not read back as the number; the locale's own
    // digits, as the field shows them elsewhere.
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    if (FDecScale <= 0)
        return l.toString(position);
    const int zeros = std::min(8, int(std::lround(std::log10(double(FDecScale)))));
    return l.toString(double(position) / FDecScale, 'f', zeros);
}

void TUpDown32::UpdateBuddy()
{
    if (auto* edit = qobject_cast<QLineEdit*>(FAssociate.data())) {
        const bool old = edit->blockSignals(true);
        edit->setText(PositionText(FPosition));
        edit->blockSignals(old);
    }
}

void TUpDown32::SetAssociate(QWidget* buddy)
{
    if (buddy && parentWidget()) {
        for (auto* other : parentWidget()->findChildren<TUpDown32*>(Qt::FindDirectChildrenOnly))
            if (other != this && other->FAssociate == buddy)
                throw std::runtime_error(Format(
                    GetUILText("UI_LABELS", "UPDOWN_ALREADY_ASSOCIATED", "%s is already associated with %s"),
                    buddy->objectName().toStdString(), other->objectName().toStdString()));
    }
    FAssociate = nullptr;
    if (!buddy || buddy->parentWidget() != parentWidget() || qobject_cast<TUpDown32*>(buddy) ||
        qobject_cast<QListView*>(buddy))
        return;
    FAssociate = buddy;
    UpdateBuddy();
}

void TUpDown32::keyPressEvent(QKeyEvent* e)
{
    if (ArrowKeys && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
        Step(e->key() == Qt::Key_Up ? +1 : -1);
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace qv
