/*
 * Builds the main window and connects its controls to TOperationState, which decides what the
 * operations do. Signals pass through Bind and RunHandler to short handlers, most of which only
 * name the operation their control belongs to; an exception on the way ends in an error box. In
 * the other direction TOperationState works through the window's methods, which read the controls
 * and set the stripes, the status bar and the Process button. Text goes from the controls to the
 * operations in the editor's code page and comes back converted to UTF-8. Construction follows a
 * fixed order: controls, then operationState_, then the signals, and the timer last.
 */
#include "Unit1.h"

#include "FileIO.h"
#include "FlatControls.h"
#include "LineText.h"
#include "MemoEditor.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <exception>

#include <stdexcept>

namespace tarvolin {

namespace {

const QColor kWindowBackground{30, 30, 30};
const QColor kStripeInitialColour{kStripeInitial.r, kStripeInitial.g, kStripeInitial.b};
const QColor kFilterStripeInitialColour{kStripeFilterIdle.r, kStripeFilterIdle.g,
                                        kStripeFilterIdle.b};
constexpr int kWindowFontPixels = 11;
constexpr int kPanelLeft = 470;
constexpr int kPanelWidth = 320;
constexpr int kFieldHeight = 19;
constexpr int kLabelHeight = 13;
constexpr int kButtonCornerEllipse = 4;

const char* const kInitialEditorText = "abc - xyz\r\n"
                                       "abc - xyz\r\n"
                                       "abc - xyz\r\n"
                                       "\r\n"
                                       "right click to load a file\r\n"
                                       "(or drag & drop from desktop)\r\n";

// Fonts shipped by Debian packages that stand in for the Windows fonts.
struct FontStandIn {
    // The name looked up among the installed families; the files are loaded only if it is missing.
    const char* family;
    // A place not used is nullptr, which EnsureWindowFonts skips.
    const char* files[2];
};
constexpr FontStandIn kFontFiles[] = {
    {"Tahoma", {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}},
    {"MS Sans Serif", {"/usr/share/wine/fonts/ms_sans_serif.ttf", nullptr}},
};

// Keeps the widget's own type, so that a control can be created, named and stored in its member in
// one statement.
template <class Widget> Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

} // namespace

// Does its work once per process, however many windows are made, so that no file is registered
// twice. It needs the application object to exist and has to run before the window picks its
// fonts.
void EnsureWindowFonts() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Taken once, before anything is added, so the checks below go by what the system itself has
    // installed.
    const QStringList families = QFontDatabase::families();
    for (const auto& font : kFontFiles) {
        if (families.contains(font.family))
            continue;
        // A file that is not there only makes addApplicationFont return -1; Qt then chooses
        // another font for the family by itself.
        for (const char* file : font.files)
            if (file)
                QFontDatabase::addApplicationFont(file);
    }
    // Liberation Mono has the metrics of Courier New; from version 2 on
    // (fonts-liberation2) it also places combining marks on their letters,
    // where version 1 draws them beside.
    if (!families.contains("Courier New"))
        QFont::insertSubstitution("Courier New", "Liberation Mono");
}

// The order of the calls matters. FormCreate needs the buttons and creates operationState_, which
// the handlers use, so the signals are bound after it; what the controls emit while they are being
// set up reaches no handler. The timer's handler needs operationState_ as well, so the timer
// starts last.
TForm1::TForm1(QWidget* parent, TextEncoding encoding) : QWidget(parent), encoding_(encoding) {
    EnsureWindowFonts();
    setObjectName("Form1");
    setWindowTitle("Tarvolin ");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    QFont font("MS Sans Serif");
    font.setPixelSize(kWindowFontPixels);
    setFont(font);
    // exec() holds the caller until the box is closed. The temporary unique_ptr lives until the
    // end of that statement and then deletes the box.
    showErrorBox_ = [this](const QString& text) { MakeErrorBox(this, text)->exec(); };

    CreateControls();
    CreateEditorCommands();
    FormCreate();
    BindEvents();
    Timer1->start();
}

TForm1::~TForm1() = default;

// Each control gets a parent, which owns and deletes it; the member pointers own nothing. The
// positions are plain pixels, which works because the window's size is fixed.
void TForm1::CreateControls() {
    Memo1 = Named(new MemoEditor(this, CodePage::Of(encoding_)), "Memo1");
    Memo1->SetCapacity(memoCapacity_);
    Memo1->setGeometry(0, 0, 449, 555);
    Memo1->SetBytes(kInitialEditorText);

    pnl10 = Named(new FlatPanel(kGrey, this), "pnl10");
    pnl10->setGeometry(449, 0, 4, 555);

    StatusBar1 = Named(new StatusBar(this), "StatusBar1");
    StatusBar1->setGeometry(0, 555, 807, 19);

    const auto panel = [this](const char* name, int top, int height) {
        auto* p = Named(new FlatPanel(kPanelColour, this), name);
        p->setGeometry(kPanelLeft, top, kPanelWidth, height);
        return p;
    };
    // The default place ends at 306 + 8 = 314, six pixels short of the panel's right edge at 320.
    // The filter panel, 79 high instead of 47, passes a taller place of its own.
    const auto stripe = [](FlatPanel* parent, const char* name, const QColor& colour,
                           QRect geometry = QRect(306, 5, 8, 36)) {
        auto* s = Named(new Stripe(colour, parent), name);
        s->setGeometry(geometry);
        return s;
    };
    const auto label = [](FlatPanel* parent, const char* name, const char* text, int left,
                          int top) {
        // The width follows the text as the font draws it, so the window's font must be set before
        // the labels are made.
        auto* l = Named(new FlatLabel(text, parent), name);
        l->setGeometry(left, top, l->sizeHint().width(), kLabelHeight);
        return l;
    };
    const auto edit = [](FlatPanel* parent, const char* name, const char* text, int left, int top,
                         int width) {
        auto* e = Named(new FlatEdit(text, parent), name);
        e->setGeometry(left, top, width, kFieldHeight);
        return e;
    };
    const auto list = [](FlatPanel* parent, const char* name, const QStringList& items, int left,
                         int top, int width) {
        auto* c = Named(new FlatComboBox(items, parent), name);
        c->setGeometry(left, top, width, kFieldHeight);
        return c;
    };
    const auto box = [](FlatPanel* parent, const char* name, const char* text, int top, int width) {
        auto* b = Named(new FlatCheckBox(text, parent), name);
        b->setGeometry(8, top, width, 17);
        return b;
    };

    butonlar = panel("butonlar", 18, 47);
    // The order of the items is relied on in ReadOptions, where index 1 means "Suffix". The same
    // holds for the other lists: index 1 is "ending" in cbb1, "Right" in cbb2 and "lowercase" in
    // cbb5, and the index of cbb4 is cast to TCaseTarget.
    cbb3 = list(butonlar, "cbb3", {"Prefix", "Suffix"}, 8, 14, 97);
    lbl6 = label(butonlar, "lbl6", "each line with ", 110, 17);
    FlatEdit1 = edit(butonlar, "FlatEdit1", "somestring", 195, 14, 100);
    xyz = stripe(butonlar, "xyz", kStripeInitialColour);

    pnl1 = panel("pnl1", 82, 47);
    lbl1 = label(pnl1, "lbl1", "Delete ", 9, 17);
    edt1 = edit(pnl1, "edt1", "1", 50, 14, 23);
    edt1->UseWholeWidth(); // three digits
    lbl2 = label(pnl1, "lbl2", "chars from ", 78, 17);
    cbb1 = list(pnl1, "cbb1", {"beginning", "ending"}, 144, 14, 81);
    lbl8 = label(pnl1, "lbl8", "of each line", 230, 17);
    pnl2 = stripe(pnl1, "pnl2", kStripeInitialColour);

    pnl3 = panel("pnl3", 146, 47);
    lbl4 = label(pnl3, "lbl4", "Search ", 8, 16);
    edt2 = edit(pnl3, "edt2", "lorem", 56, 13, 49);
    lbl3 = label(pnl3, "lbl3", "and replace  with ", 112, 16);
    edt3 = edit(pnl3, "edt3", "ipsum", 211, 13, 84);
    pnl4 = stripe(pnl3, "pnl4", kStripeInitialColour);

    pnl5 = panel("pnl5", 210, 47);
    lbl7 = label(pnl5, "lbl7", "Remove", 8, 16);
    cbb2 = list(pnl5, "cbb2", {"Left", "Right"}, 64, 14, 60);
    lbl5 = label(pnl5, "lbl5", "of char", 129, 17);
    edt4 = edit(pnl5, "edt4", "/", 176, 14, 33);
    lbl9 = label(pnl5, "lbl9", "on each line", 222, 17);
    pnl6 = stripe(pnl5, "pnl6", kStripeInitialColour);

    pnl11 = panel("pnl11", 274, 47);
    lbl13 = label(pnl11, "lbl13", "Remove line if contains", 8, 16);
    edt5 = edit(pnl11, "edt5", "someword", 150, 14, 145);
    pnl12 = stripe(pnl11, "pnl12", kStripeInitialColour);

    pnl9 = panel("pnl9", 330, 47);
    lbl12 = label(pnl9, "lbl12", "Convert", 8, 17);
    cbb4 = list(pnl9, "cbb4", {"first letter", "all letters", "last letter"}, 62, 14, 97);
    lbl11 = label(pnl9, "lbl11", "to", 166, 17);
    cbb5 = list(pnl9, "cbb5", {"uppercase", "lowercase"}, 184, 14, 113);
    pnl13 = stripe(pnl9, "pnl13", kStripeInitialColour);

    pnl7 = panel("pnl7", 386, 79);
    fltchckbx1 = box(pnl7, "fltchckbx1", "Remove empty lines", 8, 257);
    fltchckbx2 = box(pnl7, "fltchckbx2", "Strip whitespaces", 24, 257);
    // Stands above fltchckbx3 although its number is higher; FilterBox goes by the number and not
    // by the place. With 289 pixels it ends at 297, still left of the stripe at 306.
    fltchckbx4 = box(pnl7, "fltchckbx4", "Strip everything except numbers and letters", 40, 289);
    fltchckbx3 = box(pnl7, "fltchckbx3", "Remove duplicate lines", 56, 257);
    pnl8 = stripe(pnl7, "pnl8", kFilterStripeInitialColour, QRect(306, 6, 8, 67));

    btn2 =
        Named(new FlatButton("Reset", {{75, 60, 10}, {100, 81, 13}, {75, 60, 10}}, this), "btn2");
    btn2->setGeometry(472, 476, 73, 32);
    btn3 =
        Named(new FlatButton("Revert", {{123, 72, 4}, {154, 91, 5}, {75, 60, 10}}, this), "btn3");
    btn3->setGeometry(552, 476, 85, 32);
    btn1 = Named(new FlatButton("Process", {{57, 107, 12}, {69, 130, 15}, {57, 107, 12}}, this),
                 "btn1");
    btn1->setGeometry(642, 476, 145, 32);
    // Disabled from the start; SetProcessEnabled changes that later.
    btn1->setEnabled(false);

    lbl10 = Named(new FlatLabel("User guide", this), "lbl10");
    lbl10->setGeometry(668, 513, 121, kLabelHeight);

    Timer1 = Named(new QTimer(this), "Timer1");
    Timer1->setInterval(kTimerIntervalMs);

    // The Tab key runs through the fields only; panels, stripes, the status
    // bar and the buttons are no stops. The buttons, which a press gives the
    // focus, stand between the drop panel's field and the case lists, so that
    // Tab from one of them goes on from there.
    QWidget* const tabOrder[] = {
        Memo1,      FlatEdit1,  cbb3,       cbb1, edt1, edt2, edt3, edt4, cbb2, fltchckbx1,
        fltchckbx2, fltchckbx4, fltchckbx3, edt5, btn1, btn2, btn3, cbb4, cbb5};
    // setTabOrder joins two widgets at a time, so the 19 entries take 18 calls, made from front to
    // back so that each pair continues the chain of the one before.
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    // The first focus goes to a control without an entered handler. A field such as edt1 would
    // switch its operation on merely by receiving the focus.
    fltchckbx1->setFocus(Qt::OtherFocusReason);
}

// The window is placed here by the size known so far; CentreOnceFrameKnown corrects the place when
// the frame has appeared.
void TForm1::FormCreate() {
    RoundButtonCorners(*btn1, kButtonCornerEllipse);
    RoundButtonCorners(*btn2, kButtonCornerEllipse);
    RoundButtonCorners(*btn3, kButtonCornerEllipse);
    CentreOnPrimaryScreen();
    // Receives this window to read from and write to, so the controls must exist by now.
    operationState_ = std::make_unique<TOperationState>(*this, &runMemory_);
}

// Connects a signal to a handler by way of RunHandler, because an exception must not leave a slot
// into Qt's event loop. Arguments of the signal are dropped, and with this window as context the
// connection ends when the window does.
template <class Sender, class Signal>
void TForm1::Bind(Sender* sender, Signal signal, void (TForm1::*handler)()) {
    connect(sender, signal, this, [this, handler] { RunHandler(handler); });
}

// Changes and panel clicks switch an operation on, and so does entering a field or list, except
// for FlatEdit1, cbb3, cbb4 and cbb5, which are bound for changes only. The filter check boxes are
// not bound here; IsFilterChecked gives their state when asked.
void TForm1::BindEvents() {
    Bind(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    Bind(btn1, &FlatButton::clicked, &TForm1::btn1Click);
    Bind(btn2, &FlatButton::clicked, &TForm1::btn2Click);
    Bind(btn3, &FlatButton::clicked, &TForm1::btn3Click);

    Bind(FlatEdit1, &FlatEdit::changed, &TForm1::FlatEdit1Change);
    Bind(cbb3, &FlatComboBox::changed, &TForm1::cbb3Change);
    Bind(butonlar, &FlatPanel::clicked, &TForm1::butonlarClick);

    Bind(edt1, &FlatEdit::changed, &TForm1::edt1Change);
    Bind(edt1, &FlatEdit::entered, &TForm1::edt1Enter);
    Bind(cbb1, &FlatComboBox::changed, &TForm1::cbb1Change);
    Bind(cbb1, &FlatComboBox::entered, &TForm1::cbb1Enter);
    Bind(pnl1, &FlatPanel::clicked, &TForm1::pnl1Click);

    Bind(edt2, &FlatEdit::changed, &TForm1::edt2Change);
    Bind(edt2, &FlatEdit::entered, &TForm1::edt2Enter);
    Bind(edt3, &FlatEdit::changed, &TForm1::edt3Change);
    Bind(edt3, &FlatEdit::entered, &TForm1::edt3Enter);
    Bind(pnl3, &FlatPanel::clicked, &TForm1::pnl3Click);

    Bind(edt4, &FlatEdit::changed, &TForm1::edt4Change);
    Bind(edt4, &FlatEdit::entered, &TForm1::edt4Enter);
    Bind(cbb2, &FlatComboBox::changed, &TForm1::cbb2Change);
    Bind(cbb2, &FlatComboBox::entered, &TForm1::cbb2Enter);
    Bind(pnl5, &FlatPanel::clicked, &TForm1::pnl5Click);

    Bind(edt5, &FlatEdit::changed, &TForm1::edt5Change);
    Bind(edt5, &FlatEdit::entered, &TForm1::edt5Enter);
    Bind(pnl11, &FlatPanel::clicked, &TForm1::pnl11Click);

    Bind(cbb4, &FlatComboBox::changed, &TForm1::cbb4Change);
    Bind(cbb5, &FlatComboBox::changed, &TForm1::cbb5Change);
    Bind(pnl9, &FlatPanel::clicked, &TForm1::pnl9Click);

    Bind(Memo1, &MemoEditor::entered, &TForm1::Memo1Enter);
    Bind(Memo1, &MemoEditor::textRefused, &TForm1::Memo1TextRefused);
}

void TForm1::RunHandler(void (TForm1::*handler)()) {
    RunShowingErrors([this, handler] { (this->*handler)(); });
}

// The clause for FileError has to stay first, as the first matching clause is taken and the two
// decode their messages differently. Anything thrown that is not a std::exception or a FileError
// passes through.
void TForm1::RunShowingErrors(const std::function<void()>& work) {
    try {
        work();
    } catch (const FileError& error) {
        // File messages carry names and reasons of the system, not editor bytes.
        showErrorBox_(ErrorBoxText(QString::fromLocal8Bit(error.what())));
    } catch (const std::exception& error) {
        // Such a message may quote the user's text in the editor's bytes, so it is decoded with
        // the editor's code page. Read as UTF-8 directly, quoted letters outside ASCII could come
        // out wrong.
        const std::string_view what = error.what();
        showErrorBox_(ErrorBoxText(QString::fromStdString(Memo1->Encoding().ToUtf8(what))));
    }
}

QString TForm1::ErrorBoxText(const QString& message) {
    // Letters and digits have codes above that of '.', so "not found" gets a full stop, while a
    // message ending in '.', '!' or ')' stays as it is. The test for empty comes first because
    // back() needs a character.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + '.';
    return message;
}

// Only builds the box; showing it is left to the caller, who also owns it. Deleting it through the
// unique_ptr removes it from its parent's children, so it is not deleted twice.
std::unique_ptr<QMessageBox> TForm1::MakeErrorBox(QWidget* parent, const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, kApplicationTitle, text,
                                             QMessageBox::Ok, parent);
    return box;
}

// Each half is rounded down on its own. A window of 807 by 600 on a screen of 1920 by 1080 at 0,0
// goes to 960 - 403 = 557 and 540 - 300 = 240; halving the difference of the widths in one step
// would give 556. Adding left and top serves a screen that does not begin at 0,0.
QPoint TForm1::CentredPosition(const QRect& screen, QSize outerSize) {
    return {screen.left() + screen.width() / 2 - outerSize.width() / 2,
            screen.top() + screen.height() / 2 - outerSize.height() / 2};
}

void TForm1::CentreOnPrimaryScreen() {
    // Without a primary screen the window stays where it is. frameGeometry includes the title bar
    // and borders once the system has reported them; before that it equals the bare window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(CentredPosition(screen->geometry(), frameGeometry().size()));
}

// The frame's size may become known with a show, a move or a resize, so each of the three events
// makes the attempt after the base class has handled it.
void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    CentreOnceFrameKnown();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    CentreOnceFrameKnown();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    CentreOnceFrameKnown();
}

void TForm1::CentreOnceFrameKnown() {
    // A window manager puts its frame around the window after it shows, and
    // some tell its size later still (with a move of the window): the outer
    // size that decides the place is known only then. Without a frame the
    // place from the start stays.
    if (centredOnFrame_ || !isVisible() || frameGeometry().size() == size())
        return;
    // Set before the move, because moving the window brings another moveEvent and with it another
    // call of this method. It also leaves the window alone once the user has dragged it elsewhere.
    centredOnFrame_ = true;
    CentreOnPrimaryScreen();
}

// ------------------------------------------------------ TWindowOperations

std::size_t TForm1::EditorLineCount() {
    return Memo1->LineCount();
}

std::size_t TForm1::EditorSelectionLength() {
    return Memo1->SelectionLength();
}

// Boxes are numbered from 1: box 3 is index 2, fltchckbx3. at() throws for a number outside the
// array, and for 0 as well, since -1 turns into a huge unsigned index.
FlatCheckBox* TForm1::FilterBox(int box) const {
    const std::array<FlatCheckBox*, kFilterBoxCount> boxes{fltchckbx1, fltchckbx2, fltchckbx3,
                                                           fltchckbx4};
    return boxes.at(static_cast<std::size_t>(box - 1));
}

bool TForm1::IsFilterChecked(int box) {
    return FilterBox(box)->isChecked();
}

void TForm1::UncheckFilter(int box) {
    FilterBox(box)->setChecked(false);
}

// The operations compare and insert bytes of the editor's text, so what is typed into a field has
// to be in the same code page.
std::string TForm1::ControlBytes(const QString& text) const {
    return Memo1->Encoding().FromUtf8(text.toStdString());
}

// Takes a snapshot of the controls, so that a run does not depend on them afterwards. The number
// of characters to delete is handed over as typed; nothing here checks that it is a number.
TProcessOptions TForm1::ReadOptions() {
    TProcessOptions options;
    options.textMode = encoding_.Mode();
    options.affixText = ControlBytes(FlatEdit1->text());
    options.affixAtEnd = cbb3->currentIndex() == 1;
    options.deleteCountText = ControlBytes(edt1->text());
    options.deleteFromEnd = cbb1->currentIndex() == 1;
    options.searchText = ControlBytes(edt2->text());
    options.replaceText = ControlBytes(edt3->text());
    options.cutSeparatorText = ControlBytes(edt4->text());
    options.cutRemoveRight = cbb2->currentIndex() == 1;
    options.dropText = ControlBytes(edt5->text());
    options.keepAlphaNumeric = fltchckbx4->isChecked();
    options.stripWhitespace = fltchckbx2->isChecked();
    options.removeEmpty = fltchckbx1->isChecked();
    options.removeDuplicates = fltchckbx3->isChecked();
    options.caseTarget = static_cast<TCaseTarget>(cbb4->currentIndex());
    options.caseLower = cbb5->currentIndex() == 1;
    return options;
}

// The position in the array is the value of TOperationKind, so a new kind needs its stripe at the
// matching place. This is not the order on screen: pnl8 comes before pnl13 here, though its panel
// stands below.
Stripe* TForm1::StripeOf(TOperationKind kind) const {
    const std::array<Stripe*, kOperationCount> stripes{xyz, pnl2, pnl4, pnl6, pnl12, pnl8, pnl13};
    return stripes.at(static_cast<std::size_t>(kind));
}

void TForm1::PaintStripe(TOperationKind kind, TColor colour) {
    StripeOf(kind)->SetColour(QColor(colour.r, colour.g, colour.b));
}

void TForm1::SetStatusText(int panel, const std::string& text) {
    const QString shown = QString::fromStdString(Memo1->Encoding().ToUtf8(text));
    StatusBar1->SetPanelText(panel, shown);
    // The text of the result panel is also kept in resultStatus_. A cancel note no longer counts
    // as shown, since this text has just replaced it.
    if (panel == spResult) {
        resultStatus_ = shown;
        cancelNoteShown_ = false;
    }
}

void TForm1::SetStatusTip(int panel, const std::string& text) {
    StatusBar1->SetPanelTip(panel, QString::fromStdString(Memo1->Encoding().ToUtf8(text)));
}

void TForm1::SetProcessEnabled(bool enabled) {
    btn1->setEnabled(enabled);
}

// ---------------------------------------------------------------- Handlers

void TForm1::Timer1Timer() {
    operationState_->Tick();
}

void TForm1::btn1Click() {
    // The engine, then the editor taking the result.
    RunLong("Process cancelled", 2, [this] { operationState_->ProcessLines(run_); });
}

void TForm1::btn2Click() {
    operationState_->ResetOperations();
}

void TForm1::btn3Click() {
    // Counts one step where btn1Click counts two, and hands over no run_.
    RunLong("Revert cancelled", 1, [this] { operationState_->RevertLines(); });
}

// This handler and those below only tell which operation their control belongs to. Entering edt1
// and then typing in it reports the same operation several times, so ActivateOperation must accept
// one that is already on.
void TForm1::FlatEdit1Change() {
    operationState_->ActivateOperation(okAffix);
}
void TForm1::cbb3Change() {
    operationState_->ActivateOperation(okAffix);
}
// Switches the operation on with the text and the list as they stand. Merely entering FlatEdit1 or
// cbb3 does not, since only their changes are bound.
void TForm1::butonlarClick() {
    operationState_->ActivateOperation(okAffix);
}
void TForm1::edt1Change() {
    operationState_->ActivateOperation(okDeleteChars);
}
// Entering the field is enough, so that the operation can be used with the value already there,
// "1" at the start, without typing it again.
void TForm1::edt1Enter() {
    operationState_->ActivateOperation(okDeleteChars);
}
void TForm1::cbb1Change() {
    operationState_->ActivateOperation(okDeleteChars);
}
void TForm1::cbb1Enter() {
    operationState_->ActivateOperation(okDeleteChars);
}
void TForm1::pnl1Click() {
    operationState_->ActivateOperation(okDeleteChars);
}
void TForm1::edt2Change() {
    operationState_->ActivateOperation(okReplace);
}
void TForm1::edt2Enter() {
    operationState_->ActivateOperation(okReplace);
}
void TForm1::edt3Change() {
    operationState_->ActivateOperation(okReplace);
}
// The search and the replacement text belong to one operation, so entering either field switches
// on the same kind.
void TForm1::edt3Enter() {
    operationState_->ActivateOperation(okReplace);
}
void TForm1::pnl3Click() {
    operationState_->ActivateOperation(okReplace);
}
void TForm1::edt4Change() {
    operationState_->ActivateOperation(okCutAtChar);
}
void TForm1::edt4Enter() {
    operationState_->ActivateOperation(okCutAtChar);
}
void TForm1::cbb2Change() {
    operationState_->ActivateOperation(okCutAtChar);
}
// Entering the list counts like entering edt4, so the side can be kept as it is and the operation
// still comes on.
void TForm1::cbb2Enter() {
    operationState_->ActivateOperation(okCutAtChar);
}
void TForm1::pnl5Click() {
    operationState_->ActivateOperation(okCutAtChar);
}
void TForm1::edt5Change() {
    operationState_->ActivateOperation(okDropIfContains);
}
// With a single field in its panel, this operation comes on by entering the field, changing it or
// clicking the panel.
void TForm1::edt5Enter() {
    operationState_->ActivateOperation(okDropIfContains);
}
void TForm1::pnl11Click() {
    operationState_->ActivateOperation(okDropIfContains);
}
void TForm1::cbb4Change() {
    operationState_->ActivateOperation(okConvertCase);
}
void TForm1::cbb5Change() {
    operationState_->ActivateOperation(okConvertCase);
}
// The way to switch the conversion on with both lists left as they are, because cbb4 and cbb5
// report only their changes.
void TForm1::pnl9Click() {
    operationState_->ActivateOperation(okConvertCase);
}

void TForm1::Memo1Enter() {
    // Entering the editor switches no operation on.
}

} // namespace tarvolin
