#include "FlatControls.h"

#include "OperationState.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QValidator>
#include <QWheelEvent>

#include <algorithm>

namespace tarvolin {

namespace {

constexpr int kControlFontPixels = 11;
constexpr int kEditPadding = 1; // left and right, within the border
constexpr int kListItemHeight = 13;
constexpr int kArrowButtonWidth = 16;
constexpr int kCheckBoxSize = 13;
const QColor kArrowButtonColour{217, 214, 197};

void SetBackground(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

class ListItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kListItemHeight};
    }
};

// A single-line field takes a pasted or dropped text only up to its first line
// break, as a single-line edit of the platform does: a field's text is one line,
// and a break in it would split every line it is added to.
class SingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        const qsizetype at = input.indexOf(kLineBreak);
        if (at >= 0) {
            // The field held no break before, so the breaks lie in the text just
            // inserted, which ends at the cursor; the text behind it stays.
            input = input.left(at) + input.mid(std::max<qsizetype>(pos, at));
            pos = static_cast<int>(at);
        }
        return Acceptable;
    }

private:
    inline static const QRegularExpression kLineBreak{"[\r\n]"};
};

// The font to draw with through a painter that scales (a screen of more than
// one device pixel to a pixel): the window's "MS Sans Serif" has bitmaps only,
// which are drawn at their one size whatever the scale, tiny and spread out.
// An outline font of its kind stands in there.
QFont ScalableFont(const QFont& font, const QPainter& painter) {
    const QFontInfo chosen(font);
    if (!painter.deviceTransform().isScaling() ||
        QFontDatabase::isSmoothlyScalable(chosen.family(), chosen.styleName()))
        return font;
    QFont outline = font;
    outline.setFamilies({"Microsoft Sans Serif", "Tahoma"});
    outline.setStyleStrategy(QFont::ForceOutline);
    return outline;
}

} // namespace

QFont ControlFont() {
    QFont font("Tahoma");
    font.setPixelSize(kControlFontPixels);
    font.setBold(true);
    return font;
}

bool IsEntry(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
           reason != Qt::MenuBarFocusReason;
}

// ---------------------------------------------------------------- FlatEdit

FlatEdit::FlatEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    setFont(ControlFont());
    setFrame(false);
    setStyleSheet(QString("QLineEdit { background: rgb(0, 0, 0); color: rgb(192, 192, 192);"
                          " border: 1px solid rgb(128, 128, 128); padding: 0 %1px;"
                          " selection-background-color: palette(highlight);"
                          " selection-color: palette(highlighted-text); }")
                      .arg(kEditPadding));
    setValidator(new SingleLineValidator(this));
    connect(this, &QLineEdit::textEdited, this, &FlatEdit::changed);
}

void FlatEdit::UseWholeWidth() {
    // Qt keeps the text two pixels from each side of the padding, and scrolls
    // it unless the text's advance and a column for the insertion point fit
    // in between: 23 pixels showed "00" of 100. The text starts right inside
    // the border, and the insertion point behind the last digit may stand on
    // the right border.
    constexpr int kQtTextMargin = 2;
    setTextMargins(-(kEditPadding + kQtTextMargin), 0, -(kEditPadding + kQtTextMargin + 1), 0);
}

void FlatEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (IsEntry(event->reason()))
        emit entered();
}

// ------------------------------------------------------------ FlatComboBox

FlatComboBox::FlatComboBox(const QStringList& items, QWidget* parent) : QComboBox(parent) {
    addItems(items);
    setCurrentIndex(0);
    setFont(ControlFont());
    setItemDelegate(new ListItemDelegate(this));
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, kSilver);
    view()->setPalette(palette);
    // Only the user's choices reach the window: items are never set by code
    // once the window runs.
    connect(this, &QComboBox::currentIndexChanged, this, &FlatComboBox::changed);
}

void FlatComboBox::showPopup() {
    QComboBox::showPopup();
    QWidget* const popup = view()->window();
    QPoint below = mapToGlobal(QPoint(0, height()));
    if (const QScreen* screen = this->screen();
        screen && below.y() + popup->height() > screen->availableGeometry().bottom() + 1)
        below.setY(mapToGlobal(QPoint(0, 0)).y() - popup->height());
    popup->move(below);
}

void FlatComboBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace) {
        typed_.clear();
        emit changed();
        return;
    }
    const QString text = event->text();
    const bool printable =
        !text.isEmpty() && text.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!printable) {
        QComboBox::keyPressEvent(event);
        return;
    }
    if (!sinceLastLetter_.isValid() || sinceLastLetter_.elapsed() > kTypeAheadPauseMs)
        typed_.clear();
    sinceLastLetter_.start();
    typed_ += text;
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).startsWith(typed_, Qt::CaseInsensitive)) {
            setCurrentIndex(i);
            break;
        }
    }
}

void FlatComboBox::wheelEvent(QWheelEvent* event) {
    // Only the list with the focus turns its items; a wheel turned over
    // another one would switch an operation on unseen.
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

void FlatComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    if (IsEntry(event->reason()))
        emit entered();
}

void FlatComboBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect all = rect();
    const QRect field(0, 0, width() - kArrowButtonWidth, height());
    const QRect arrow(width() - kArrowButtonWidth, 0, kArrowButtonWidth, height());
    const bool focused = hasFocus();

    painter.fillRect(all, Qt::black);
    const QRect itemRect = field.adjusted(2, 2, -1, -2);
    if (focused)
        painter.fillRect(itemRect, palette().color(QPalette::Highlight));
    painter.setFont(font());
    painter.setPen(focused ? palette().color(QPalette::HighlightedText) : kSilver);
    painter.drawText(itemRect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     currentText());
    if (focused) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = itemRect;
        option.backgroundColor = palette().color(QPalette::Highlight);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }

    painter.fillRect(arrow, kArrowButtonColour);
    painter.setPen(kGrey);
    painter.drawRect(arrow.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const QPoint c = arrow.center();
    const QPoint triangle[] = {{c.x() - 3, c.y() - 1}, {c.x() + 4, c.y() - 1}, {c.x(), c.y() + 3}};
    painter.drawPolygon(triangle, 3);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(focused ? palette().color(QPalette::Highlight) : kGrey);
    painter.drawRect(all.adjusted(0, 0, -1, -1));
}

// ------------------------------------------------------------ FlatCheckBox

FlatCheckBox::FlatCheckBox(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFont(ControlFont());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

bool FlatCheckBox::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

void FlatCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box(0, (height() - kCheckBoxSize) / 2, kCheckBoxSize, kCheckBoxSize);
    QColor fill = kPanelColour;
    if (isDown())
        fill = kGrey;
    else if (hasFocus() || underMouse())
        fill = Qt::black;
    painter.fillRect(box, fill);
    painter.setPen(kSilver);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (isChecked()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        const QPointF tick[] = {{box.left() + 3.0, box.top() + 6.5},
                                {box.left() + 5.5, box.top() + 9.5},
                                {box.left() + 10.0, box.top() + 3.5}};
        painter.drawPolyline(tick, 3);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    painter.setFont(font());
    painter.setPen(kSilver);
    painter.drawText(rect().adjusted(kCheckBoxSize + 5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

// -------------------------------------------------------------- FlatButton

FlatButton::FlatButton(const QString& text, ButtonColours colours, QWidget* parent)
    : QAbstractButton(parent), colours_(colours) {
    setText(text);
    setFont(ControlFont());
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QColor FlatButton::CurrentColour() const {
    if (!isEnabled())
        return kDisabledButtonFill;
    if (isDown())
        return colours_.pressed;
    if (isEnabled() && underMouse())
        return colours_.hover;
    return colours_.normal;
}

bool FlatButton::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

bool FlatButton::focusNextPrevChild(bool next) {
    // Qt passes the focus of a widget being disabled on to the next one in
    // the chain, which here is a list: the next key would change a setting.
    // Refused, the focus goes to no control; a click or Tab enters one.
    if (!isEnabled())
        return false;
    return QAbstractButton::focusNextPrevChild(next);
}

void FlatButton::keyPressEvent(QKeyEvent* event) {
    event->ignore();
}

void FlatButton::keyReleaseEvent(QKeyEvent* event) {
    event->ignore();
}

void FlatButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CurrentColour());
    painter.setFont(font());
    painter.setPen(isEnabled() ? QColor(255, 255, 255) : kDisabledButtonText);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

QRegion RoundedRectRegion(QSize size, int ellipse) {
    QRegion region(0, 0, size.width(), size.height());
    const double radius = ellipse / 2.0;
    const int corner = (ellipse + 1) / 2;
    // A pixel stays when its centre lies inside the corner's ellipse.
    for (int y = 0; y < corner; ++y) {
        for (int x = 0; x < corner; ++x) {
            const double dx = radius - (x + 0.5);
            const double dy = radius - (y + 0.5);
            if (dx * dx + dy * dy <= radius * radius)
                continue;
            const int right = size.width() - 1 - x;
            const int bottom = size.height() - 1 - y;
            region -= QRegion(x, y, 1, 1);
            region -= QRegion(right, y, 1, 1);
            region -= QRegion(x, bottom, 1, 1);
            region -= QRegion(right, bottom, 1, 1);
        }
    }
    return region;
}

void RoundButtonCorners(QWidget& button, int ellipse) {
    button.setMask(RoundedRectRegion(button.size(), ellipse));
}

// --------------------------------------------------------------- FlatPanel

FlatPanel::FlatPanel(const QColor& colour, QWidget* parent) : QWidget(parent) {
    SetBackground(*this, colour);
}

void FlatPanel::SetColour(const QColor& colour) {
    // The tick repaints the filter stripe ten times a second.
    if (colour == Colour())
        return;
    SetBackground(*this, colour);
}

QColor FlatPanel::Colour() const {
    return palette().color(QPalette::Window);
}

void FlatPanel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
}

void FlatPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit clicked();
}

void Stripe::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void Stripe::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// --------------------------------------------------------------- FlatLabel

FlatLabel::FlatLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFont(ControlFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, kSilver);
    setPalette(palette);
}

// --------------------------------------------------------------- StatusBar

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    SetBackground(*this, QColor(240, 240, 240));
}

void StatusBar::SetPanelText(int panel, const QString& text) {
    if (texts_.at(panel) == text)
        return;
    texts_.at(panel) = text;
    update(PanelRect(panel));
}

QString StatusBar::PanelText(int panel) const {
    return texts_.at(panel);
}

void StatusBar::SetPanelTip(int panel, const QString& tip) {
    tips_.at(panel) = tip;
}

QString StatusBar::PanelTip(int panel) const {
    return tips_.at(panel);
}

int StatusBar::PanelAt(QPoint point) const {
    for (int panel = 0; panel < kPanelCount; ++panel)
        if (PanelRect(panel).contains(point))
            return panel;
    return -1;
}

void StatusBar::SetPanelProgress(int panel, int percent) {
    const int before = progress_.at(panel);
    if (before == percent)
        return;
    progress_.at(panel) = percent;
    update(PanelRect(panel));
    if (before < 0 && percent >= 0)
        emit progressShown(panel);
}

int StatusBar::PanelProgress(int panel) const {
    return progress_.at(panel);
}

bool StatusBar::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int panel = PanelAt(help->pos());
    if (panel < 0 || tips_[panel].isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // The tip goes when the pointer leaves the panel it belongs to.
        QToolTip::showText(help->globalPos(), tips_[panel], this, PanelRect(panel));
    }
    return true;
}

QRect StatusBar::PanelRect(int panel) const {
    static constexpr int kWidths[] = {100, 300};
    int left = 0;
    for (int i = 0; i < panel; ++i)
        left += kWidths[i];
    const int width = panel < 2 ? kWidths[panel] : this->width() - left;
    return {left, 0, width, height()};
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(ScalableFont(font(), painter));
    for (int panel = 0; panel < kPanelCount; ++panel) {
        const QRect r = PanelRect(panel).adjusted(0, 2, -2, 0);
        painter.setPen(QColor(160, 160, 160));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(Qt::white);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        painter.setPen(Qt::black);
        const QRect inside = r.adjusted(3, 0, -2, 0);
        if (progress_[panel] < 0) {
            painter.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft, texts_[panel]);
            continue;
        }
        // The colour of an active operation's stripe.
        const QRect bar = r.adjusted(1, 3, -1, -2);
        painter.fillRect(bar.adjusted(0, 0, -bar.width() * (100 - progress_[panel]) / 100, 0),
                         QColor(kStripeActive.r, kStripeActive.g, kStripeActive.b));
        painter.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft,
                         QString::number(progress_[panel]) + " %");
    }
}

} // namespace tarvolin
