// Small widgets of our own in place of the flat-look control pack and the
// VCL's panels and status bar: the dark look and the few behaviours the
// window relies on (entry events, list type-ahead, click anywhere to toggle).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegion>
#include <QWidget>

#include <array>

namespace tarvolin {

inline const QColor kSilver{192, 192, 192};
inline const QColor kGrey{128, 128, 128};
// A disabled button: a grey fill and dim text, plainly apart from every
// enabled colour.
inline const QColor kDisabledButtonFill{72, 72, 72};
inline const QColor kDisabledButtonText{136, 136, 136};
inline const QColor kPanelColour{48, 48, 48};

// "Tahoma", 11 pixels high, bold: the text of every control of the panels.
QFont ControlFont();

// Focus that arrives from another control. Re-activating the window or closing
// a popup gives the focus back to the same control, which is no entry.
bool IsEntry(Qt::FocusReason reason);

class FlatEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FlatEdit(const QString& text, QWidget* parent = nullptr);

    // Lets the text use the whole inside of the border, for a field too
    // narrow for its values with the usual margins.
    void UseWholeWidth();

signals:
    void changed(); // the user changed the text
    void entered();

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// A list-only drop-down: typed letters pick the first item that begins with
// them, ignoring case, collecting until a pause of 500 ms; Backspace counts
// as a change although it selects nothing.
class FlatComboBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kTypeAheadPauseMs = 500;

    explicit FlatComboBox(const QStringList& items, QWidget* parent = nullptr);

    // The list opens below the field, as a drop-down list does (above it
    // where the screen has no room below).
    void showPopup() override;

signals:
    void changed();
    void entered();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QString typed_;
    QElapsedTimer sinceLastLetter_;
};

// Toggles on a click anywhere in its area and on Space; red check mark.
class FlatCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit FlatCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

struct ButtonColours {
    QColor normal, hover, pressed;
};

// Takes the focus on a mouse press, but is no Tab stop and ignores keys;
// a double click counts as two clicks. Disabled while it holds the focus, it
// hands the focus to no other control.
class FlatButton : public QAbstractButton {
    Q_OBJECT
public:
    FlatButton(const QString& text, ButtonColours colours, QWidget* parent = nullptr);

    QColor CurrentColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    ButtonColours colours_;
};

// The full rectangle of the size with each corner cut by an ellipse as wide
// and high as `ellipse`, pixel by pixel: no strip along an edge goes missing.
QRegion RoundedRectRegion(QSize size, int ellipse);
void RoundButtonCorners(QWidget& button, int ellipse);

// A plain coloured panel; `clicked` for a click on its background or on one
// of its labels, which leave mouse presses to it.
class FlatPanel : public QWidget {
    Q_OBJECT
public:
    FlatPanel(const QColor& colour, QWidget* parent = nullptr);

    void SetColour(const QColor& colour);
    QColor Colour() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// The coloured bar of an operation panel; swallows clicks so that its panel
// does not take them as its own.
class Stripe : public FlatPanel {
    Q_OBJECT
public:
    using FlatPanel::FlatPanel;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Silver bold text, as wide as its text.
class FlatLabel : public QLabel {
    Q_OBJECT
public:
    FlatLabel(const QString& text, QWidget* parent = nullptr);
};

class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelCount = 3;

    explicit StatusBar(QWidget* parent = nullptr);

    void SetPanelText(int panel, const QString& text);
    QString PanelText(int panel) const;
    // Shown while the pointer rests on the panel.
    void SetPanelTip(int panel, const QString& tip);
    QString PanelTip(int panel) const;
    int PanelAt(QPoint point) const;
    QRect PanelRect(int panel) const;
    // A bar filled to percent, in place of the panel's text; -1 shows the
    // text again.
    void SetPanelProgress(int panel, int percent);
    int PanelProgress(int panel) const;

signals:
    // A panel's bar appeared.
    void progressShown(int panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::array<QString, kPanelCount> texts_;
    std::array<QString, kPanelCount> tips_;
    std::array<int, kPanelCount> progress_{-1, -1, -1};
};

} // namespace tarvolin
