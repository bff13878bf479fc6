/*
 * Lets the user set up a sort and filter run, previews it on the editor's first lines and, from
 * the main window, applies it to the whole text. A change in a control reaches OptionsChanged,
 * which validates at once and starts a timer; the timer calls UpdatePreview, which runs the stage
 * on a pool thread and queues ShowPreview back to the dialog's thread. options_ has a value only
 * while the fields are valid, and both the preview and Apply depend on it. previewGeneration_,
 * shared with the worker, numbers the previews so that an outdated one stops or is dropped. Typed
 * text is converted to the editor's code page before it is matched, and back to be shown.
 */
#include "SortFilterDialog.h"

#include "CodePage.h"
#include "FlatControls.h"
#include "LineText.h"
#include "MemoEditor.h"
#include "RunReport.h"
#include "SortFilterStage.h"
#include "SortKeys.h"
#include "Unit1.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QTimer>

#include <charconv>
#include <random>

namespace tarvolin {

namespace {

const QColor kDialogBackground{30, 30, 30};
const QColor kErrorColour{255, 96, 96};
const QColor kPreviewBackground{250, 255, 250}; // the editor's
constexpr int kPreviewFontPixels = 13;
constexpr int kFieldHeight = 19;
constexpr int kLabelHeight = 13;
constexpr int kFieldLeft = 124;
constexpr int kButtonCornerEllipse = 4;

// Added in CreateControls to the style sheet the field already has, hence the leading space. It
// concerns disabled fields only, so the look of an enabled one stays.
const QString kDisabledField = " QLineEdit:disabled { background: rgb(48, 48, 48);"
                               " color: rgb(128, 128, 128); border-color: rgb(72, 72, 72); }";

// As the command line names them.
const QStringList kUniqueItems{"keep all", "first", "last", "once", "repeated"};
// The order must stay that of TSortKind, and the order of kUniqueItems that of TUniqueKind:
// SetOptions and Validate cast between the enum value and the list's index.
const QStringList kSortItems{"none", "text", "locale", "natural", "numeric", "length", "random"};

// Hands the widget back in its own type, so that creating, naming and assigning it fit in one
// statement.
template <class Widget> Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// One draw fills the upper 32 bits and the other the lower 32, as random_device gives an unsigned
// int at a time.
std::uint64_t DrawSeed() {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
}

// The whole text as a number of that type; none for anything else.
template <class Number> std::optional<Number> ReadNumber(const std::string& text) {
    Number value{};
    const char* const end = text.data() + text.size();
    // from_chars skips no white space and takes no plus sign, so the callers trim first and "+5"
    // is refused. A minus is read for signed types only: "-1" is a valid key field but not a valid
    // seed.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Reading "12x" gives 12 without an error but stops at the x, so the end must be compared too.
    // Empty text and a number too large for the type come back as errors.
    if (error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

// The end of the first `lines` lines of text (their breaks included), split
// as SplitLines splits.
std::size_t EndOfLines(std::string_view text, std::size_t lines, std::size_t bytes) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (std::size_t line = 0; line < lines && p < end; ++line) {
        // The byte limit is tested between lines, not within one, so the last line taken may run
        // past it and the first is taken whole. With bytes = 10 and lines of 6 bytes, the tests
        // see 6 and then 12: two lines, 12 bytes, are taken.
        if (line > 0 && static_cast<std::size_t>(p - text.data()) >= bytes)
            break;
        // A CR LF pair is stepped over as one break. Counted as two, it would use up two of the
        // lines and could leave the end between the CR and the LF.
        p = FindLineBreak(p, end);
        if (p < end)
            p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
    }
    return static_cast<std::size_t>(p - text.data());
}

// Names the field at fault in front of a pattern's error message. The return after the switch
// serves only a value outside the enum.
QString PatternCaption(TPatternPart part) {
    switch (part) {
    case TPatternPart::Substitute:
        return "Substitute";
    case TPatternPart::Replacement:
        return "Substitute with";
    case TPatternPart::KeepMatching:
        return "Keep lines matching";
    case TPatternPart::DropMatching:
        return "Drop lines matching";
    }
    return {};
}

} // namespace

// What the worker hands to ShowPreview. It carries its own options because a change in the
// controls alters options_ at once but the generation only at the next UpdatePreview; a result
// that arrives in between must be described by the options it was made with.
struct SortFilterDialog::PreviewResult {
    std::uint64_t generation = 0;
    QString text;
    TSortFilterOptions options;
    TSortFilterCounts counts;
    QString error; // the run's failure: a pattern's match limit
};

// codePage is kept as a reference and must outlive the dialog. editorUtf8 is read only during
// construction.
SortFilterDialog::SortFilterDialog(std::string_view editorUtf8, const CodePage& codePage,
                                   const TSortFilterOptions& options, QWidget* parent)
    : QDialog(parent), codePage_(codePage), drawnSeed_(DrawSeed()),
      previewGeneration_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    setObjectName("SortFilterDialog");
    setWindowTitle("Sort and filter");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(780, 560);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kDialogBackground);
    setPalette(palette);
    setAutoFillBackground(true);

    // The editor's text does not change while the dialog is open: its first
    // lines are taken once.
    const std::size_t end = EndOfLines(editorUtf8, kPreviewLines, kPreviewBytes);
    // Decides whether ShowPreview's caption speaks of all lines or of the first ones.
    allLines_ = end == editorUtf8.size();
    // The text is cut before it is converted and split, so a huge editor costs no more than its
    // preview. The vector is const, which lets the worker read it without a lock.
    previewLines_ = std::make_shared<const std::vector<std::string>>(
        SplitLines(codePage_.FromUtf8(editorUtf8.substr(0, end))));
    previewPool_.setMaxThreadCount(1);

    CreateControls();
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(kPreviewDelayMs);
    connect(previewTimer_, &QTimer::timeout, this, &SortFilterDialog::UpdatePreview);
    // Comes last because it ends in OptionsChanged, which needs the controls and the timer; this
    // also starts the first preview.
    SetOptions(options);
}

SortFilterDialog::~SortFilterDialog() {
    // A preview under way stops at its next line; its result goes nowhere.
    ++*previewGeneration_;
    // The worker uses this dialog through ShownText, so it must have ended before the members are
    // destroyed. A ShowPreview call still queued is discarded by Qt together with its receiver.
    previewPool_.waitForDone();
}

// Places everything at fixed pixel positions: the options and the error line on the left, the
// preview and its counts on the right. The signals are connected after all controls exist, because
// a change in one of them makes Validate read the others.
void SortFilterDialog::CreateControls() {
    const auto panel = [this](int top, int height) {
        auto* p = new FlatPanel(kPanelColour, this);
        p->setGeometry(10, top, 340, height);
        return p;
    };
    const auto label = [](QWidget* parent, const char* text, int left, int top) {
        auto* l = new FlatLabel(text, parent);
        l->setGeometry(left, top, l->sizeHint().width(), kLabelHeight);
        return l;
    };
    const auto edit = [](QWidget* parent, const char* name, int top, int width,
                         const char* placeholder = "") {
        auto* e = Named(new FlatEdit("", parent), name);
        e->setGeometry(kFieldLeft, top, width, kFieldHeight);
        e->setPlaceholderText(placeholder);
        // A field that does not count for the sort chosen is dimmed.
        e->setStyleSheet(e->styleSheet() + kDisabledField);
        return e;
    };
    const auto list = [](QWidget* parent, const char* name, const QStringList& items, int top) {
        auto* c = Named(new FlatComboBox(items, parent), name);
        c->setGeometry(kFieldLeft, top, 110, kFieldHeight);
        return c;
    };
    const auto box = [](QWidget* parent, const char* name, const char* text, int top) {
        auto* b = Named(new FlatCheckBox(text, parent), name);
        b->setGeometry(8, top, 324, 17);
        return b;
    };

    FlatPanel* const patterns = Named(panel(10, 106), "pnlPatterns");
    label(patterns, "Substitute", 8, 11);
    edtSubstitute = edit(patterns, "edtSubstitute", 8, 206, "regular expression");
    label(patterns, "with", 8, 35);
    edtSubstituteWith = edit(patterns, "edtSubstituteWith", 32, 206, "$1 inserts group 1");
    label(patterns, "Keep lines matching", 8, 59);
    edtKeepMatching = edit(patterns, "edtKeepMatching", 56, 206, "regular expression");
    label(patterns, "Drop lines matching", 8, 83);
    edtDropMatching = edit(patterns, "edtDropMatching", 80, 206, "regular expression");

    FlatPanel* const compare = Named(panel(124, 44), "pnlCompare");
    chkIgnoreCase = box(compare, "chkIgnoreCase", "Ignore case", 5);
    chkIgnoreSpace =
        box(compare, "chkIgnoreSpace", "Ignore white space at the ends and in runs", 22);

    FlatPanel* const unique = Named(panel(176, 54), "pnlUnique");
    label(unique, "Unique", 8, 11);
    cbbUnique = list(unique, "cbbUnique", kUniqueItems, 8);
    chkCount = box(unique, "chkCount", "Count: each line once, after its count", 31);

    FlatPanel* const sort = Named(panel(238, 130), "pnlSort");
    label(sort, "Sort", 8, 11);
    cbbSort = list(sort, "cbbSort", kSortItems, 8);
    label(sort, "Collation", 8, 35);
    const std::string collation = DefaultCollation();
    edtCollation = edit(sort, "edtCollation", 32, 110);
    // Only a hint at what DefaultCollation gives, or "root" where that is empty. The field's own
    // text stays empty, and Validate passes it on as empty.
    edtCollation->setPlaceholderText(
        QString::fromStdString(collation.empty() ? "root" : collation));
    label(sort, "Key field", 8, 59);
    edtKeyField = edit(sort, "edtKeyField", 56, 50, "0");
    label(sort, "0 the line, -1 the last", 180, 59);
    label(sort, "Key separator", 8, 83);
    edtKeySeparator = edit(sort, "edtKeySeparator", 80, 110, "white space");
    label(sort, "Seed", 8, 107);
    edtSeed = edit(sort, "edtSeed", 104, 160);

    FlatPanel* const reverse = Named(panel(376, 28), "pnlReverse");
    chkReverse = box(reverse, "chkReverse", "Reverse the order", 5);

    lblError = Named(new FlatLabel("", this), "lblError");
    lblError->setGeometry(10, 412, 340, 100);
    lblError->setWordWrap(true);
    lblError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette errorPalette = lblError->palette();
    errorPalette.setColor(QPalette::WindowText, kErrorColour);
    lblError->setPalette(errorPalette);

    lblPreview = Named(new FlatLabel("", this), "lblPreview");
    lblPreview->setGeometry(362, 12, 408, kLabelHeight);
    memPreview = Named(new QPlainTextEdit(this), "memPreview");
    memPreview->setGeometry(362, 30, 408, 392);
    memPreview->setReadOnly(true);
    memPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    memPreview->setFrameStyle(QFrame::NoFrame);
    memPreview->setFocusPolicy(Qt::ClickFocus);
    QFont font("Courier New");
    font.setPixelSize(kPreviewFontPixels);
    memPreview->setFont(font);
    QPalette previewPalette = memPreview->palette();
    previewPalette.setColor(QPalette::Base, kPreviewBackground);
    previewPalette.setColor(QPalette::Text, Qt::black);
    memPreview->setPalette(previewPalette);
    lblCounts = Named(new FlatLabel("", this), "lblCounts");
    lblCounts->setGeometry(362, 430, 408, 80);
    lblCounts->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The colours of Reset and Process.
    btnCancel = Named(new FlatButton("Cancel", {{75, 60, 10}, {100, 81, 13}, {75, 60, 10}}, this),
                      "btnCancel");
    btnCancel->setGeometry(560, 518, 85, 32);
    btnApply = Named(new FlatButton("Apply", {{57, 107, 12}, {69, 130, 15}, {57, 107, 12}}, this),
                     "btnApply");
    btnApply->setGeometry(655, 518, 115, 32);
    RoundButtonCorners(*btnCancel, kButtonCornerEllipse);
    RoundButtonCorners(*btnApply, kButtonCornerEllipse);
    connect(btnCancel, &FlatButton::clicked, this, &QDialog::reject);
    // Accepts only with valid options, so that the window's handler of finished finds them in
    // Options(). The dialog itself leaves the editor's text alone.
    connect(btnApply, &FlatButton::clicked, this, [this] {
        if (options_)
            accept();
    });

    // textChanged, toggled and currentIndexChanged also fire for changes made by code, which is
    // why SetOptions raises settingOptions_ while it fills the controls.
    for (FlatEdit* field : {edtSubstitute, edtSubstituteWith, edtKeepMatching, edtDropMatching,
                            edtCollation, edtKeyField, edtKeySeparator, edtSeed})
        connect(field, &QLineEdit::textChanged, this, &SortFilterDialog::OptionsChanged);
    for (FlatCheckBox* box : {chkIgnoreCase, chkIgnoreSpace, chkCount, chkReverse})
        connect(box, &QAbstractButton::toggled, this, &SortFilterDialog::OptionsChanged);
    for (FlatComboBox* list : {cbbUnique, cbbSort})
        connect(list, &QComboBox::currentIndexChanged, this, &SortFilterDialog::OptionsChanged);
    edtSubstitute->setFocus(Qt::OtherFocusReason);
}

// The stage sees lines in the code page's bytes, so patterns and separators must be in the same
// bytes to match them.
std::string SortFilterDialog::ControlBytes(const QString& text) const {
    return codePage_.FromUtf8(text.toStdString());
}

// Also runs on the preview's worker, so it must not touch a control or any member that the dialog
// changes after construction.
QString SortFilterDialog::ShownText(std::string_view bytes) const {
    return QString::fromStdString(codePage_.ToUtf8(bytes));
}

// Without settingOptions_, each setter would validate a mixture of old and new options. The single
// OptionsChanged at the end runs even if no control changed, so the state and the preview are
// brought up to date in any case.
void SortFilterDialog::SetOptions(const TSortFilterOptions& options) {
    settingOptions_ = true;
    // A pattern that is off becomes an empty field, which Validate reads back as off.
    const auto pattern = [this](FlatEdit* field, const std::optional<std::string>& text) {
        field->setText(text ? ShownText(*text) : QString());
    };
    pattern(edtSubstitute, options.substitutePattern);
    edtSubstituteWith->setText(ShownText(options.substituteWith));
    pattern(edtKeepMatching, options.keepMatching);
    pattern(edtDropMatching, options.dropMatching);
    chkIgnoreCase->setChecked(options.ignoreCase);
    chkIgnoreSpace->setChecked(options.ignoreSpace);
    cbbUnique->setCurrentIndex(static_cast<int>(options.unique));
    chkCount->setChecked(options.count);
    cbbSort->setCurrentIndex(static_cast<int>(options.sort));
    edtCollation->setText(QString::fromStdString(options.collation));
    // 0 is shown as an empty field, where the placeholder says "0"; for an empty field Validate
    // leaves keyField at its default.
    edtKeyField->setText(options.keyField == 0 ? QString() : QString::number(options.keyField));
    edtKeySeparator->setText(ShownText(options.keySeparator));
    // A seed that Validate took from drawnSeed_ appears here as a number when the dialog is opened
    // on those options again, so the random order is repeated.
    edtSeed->setText(options.seed ? QString::number(*options.seed) : QString());
    chkReverse->setChecked(options.reverse);
    settingOptions_ = false;
    OptionsChanged();
}

std::optional<TSortFilterOptions> SortFilterDialog::Options() const {
    return options_;
}

QString SortFilterDialog::ErrorText() const {
    return error_;
}

void SortFilterDialog::OptionsChanged() {
    if (settingOptions_)
        return;
    Validate();
    // start() on a running timer begins the delay anew: changes 15 ms apart give one preview, 20
    // ms after the last of them. Validation is not delayed, so Apply matches the fields at once.
    previewTimer_->start();
}

// Builds the options afresh from the controls and then sets error_, options_, the error line and
// the Apply button together, so that they agree. Only the first error is reported: the key field,
// then the seed, then the patterns and the collation.
void SortFilterDialog::Validate() {
    TSortFilterOptions options;
    options.textMode = codePage_.Encoding().Mode();
    // An empty pattern field is off: an empty pattern would match every line.
    const auto pattern = [this](FlatEdit* field) -> std::optional<std::string> {
        if (field->text().isEmpty())
            return std::nullopt;
        return ControlBytes(field->text());
    };
    options.substitutePattern = pattern(edtSubstitute);
    options.substituteWith = ControlBytes(edtSubstituteWith->text());
    options.keepMatching = pattern(edtKeepMatching);
    options.dropMatching = pattern(edtDropMatching);
    options.ignoreCase = chkIgnoreCase->isChecked();
    options.ignoreSpace = chkIgnoreSpace->isChecked();
    options.unique = static_cast<TUniqueKind>(cbbUnique->currentIndex());
    options.count = chkCount->isChecked();
    options.sort = static_cast<TSortKind>(cbbSort->currentIndex());
    options.reverse = chkReverse->isChecked();

    // Fields that do not count for the sort chosen are left out, and dimmed.
    const bool sorted = options.sort != TSortKind::None;
    const bool locale = options.sort == TSortKind::Locale;
    const bool random = options.sort == TSortKind::Random;
    // The key field and its separator count for every sort except "none", the random one included;
    // the collation and the seed each count for a single sort.
    edtKeyField->setEnabled(sorted);
    edtKeySeparator->setEnabled(sorted);
    edtCollation->setEnabled(locale);
    edtSeed->setEnabled(random);
    QString error;
    const std::string keyField = edtKeyField->text().trimmed().toStdString();
    if (sorted && !keyField.empty()) {
        if (const auto field = ReadNumber<std::int64_t>(keyField))
            options.keyField = *field;
        else
            error = "Key field: '" + QString::fromStdString(keyField) +
                    "' is not a valid integer value";
    }
    // Not trimmed, unlike the key field, the collation and the seed: a space or a tab can be the
    // separator.
    if (sorted)
        options.keySeparator = ControlBytes(edtKeySeparator->text());
    if (locale)
        options.collation = edtCollation->text().trimmed().toStdString();
    const std::string seed = edtSeed->text().trimmed().toStdString();
    if (random) {
        // drawnSeed_ stays the same as long as the dialog lives. A seed drawn at each validation
        // would shuffle the preview anew with every change in another field.
        if (seed.empty())
            options.seed = drawnSeed_;
        else if (const auto number = ReadNumber<std::uint64_t>(seed))
            options.seed = *number;
        else if (error.isEmpty())
            error = "Seed: '" + QString::fromStdString(seed) + "' is not a valid integer value";
    }
    if (error.isEmpty()) {
        try {
            // Built for its exceptions only and dropped at once: a pattern that does not compile
            // throws PatternError, whose Part tells the field. The collation is tried the same
            // way, but only where the sort uses it.
            const StagePatterns patterns(options);
            if (options.sort == TSortKind::Locale)
                const CollationKeys known(options.collation, options.ignoreCase);
        } catch (const PatternError& e) {
            error = PatternCaption(e.Part()) + ": " + QString::fromStdString(e.what());
        } catch (const CollationError& e) {
            error = "Collation: " + QString::fromStdString(e.what());
        }
    }

    error_ = error;
    options_ = error.isEmpty() ? std::optional(options) : std::nullopt;
    lblError->setText(error_);
    btnApply->setEnabled(options_.has_value());
}

void SortFilterDialog::UpdatePreview() {
    // After a direct call the pending timeout would only make the same preview a second time.
    previewTimer_->stop();
    // Raised before the options are looked at, so that invalid options also outdate the preview
    // under way; its result would otherwise replace the note below.
    const std::uint64_t generation = ++*previewGeneration_;
    if (!options_) {
        // The preview of the last valid options stays, marked as such.
        lblCounts->setText("No preview while the options are not valid");
        // Emitted here as well, so that whoever waits for the signal gets an answer for invalid
        // options too.
        emit previewUpdated();
        return;
    }
    // The options are copied and the lines and the generation are held by shared pointers, because
    // Validate may replace options_ while the worker runs.
    previewPool_.start([this, generation, options = *options_, lines = previewLines_,
                        latest = previewGeneration_] {
        auto result = std::make_shared<PreviewResult>();
        result->generation = generation;
        result->options = options;
        std::string out;
        try {
            // Lines are joined with a plain LF, whatever breaks the editor's text has.
            SortFilterStage stage(options, [&out](std::string_view line, std::uint8_t) {
                out.append(line);
                out += '\n';
            });
            for (std::size_t i = 0; i < lines->size(); ++i) {
                // An outdated preview ends here and posts nothing. Finish is not interrupted this
                // way; a result that became outdated during it is dropped by ShowPreview.
                if (*latest != generation)
                    return;
                stage.Add((*lines)[i], i + 1);
            }
            stage.Finish();
            result->counts = stage.Counts();
        } catch (const std::exception& e) {
            // Lines written before the failure are no result, so the text is emptied and the
            // message takes the place of the counts.
            result->error = QString::fromStdString(e.what());
            out.clear();
        }
        // Removes the LF after the last line, which would show as an extra empty line. A result of
        // one empty line then looks like no lines at all; the counts tell them apart.
        if (!out.empty())
            out.pop_back();
        result->text = ShownText(out);
        // The dialog waits for this thread before it goes: it is there to
        // take the result.
        QMetaObject::invokeMethod(
            this, [this, result] { ShowPreview(*result); }, Qt::QueuedConnection);
    });
}

void SortFilterDialog::ShowPreview(const PreviewResult& result) {
    // Compared once more, since UpdatePreview may have run while this result was waiting in the
    // event queue.
    if (result.generation != *previewGeneration_)
        return;
    // English whatever the system's locale, to fit the text around it: 1000 is shown as 1,000.
    const QLocale grouped(QLocale::English);
    const auto lines = static_cast<qlonglong>(previewLines_->size());
    lblPreview->setText(
        allLines_ ? QString("Preview of all %1 lines").arg(grouped.toString(lines))
                  : QString("Preview of the first %1 lines").arg(grouped.toString(lines)));
    memPreview->setPlainText(result.text);
    if (!result.error.isEmpty()) {
        lblCounts->setText(result.error);
    } else {
        TProcessOptions report;
        report.sortFilter = result.options;
        TRunCounts counts;
        // The report treats the preview's lines as the whole input, so its numbers describe the
        // preview and not the editor's full text.
        counts.linesIn = previewLines_->size();
        counts.linesOut = result.counts.linesOut;
        counts.sortFilter = result.counts;
        // The report without its time.
        std::string text = RunReport(report, counts, 0, TReportStyle::Window);
        // The time is the report's last line, so cutting at the last break removes it. The report
        // must contain a break here: without one, rfind gives npos and erase throws.
        text.erase(text.rfind('\n'));
        lblCounts->setText(ShownText(text));
    }
    emit previewUpdated();
}

// ------------------------------------------------------------ the window's side

void TForm1::mnSortFilter1Click() {
    // Opened on what was applied last, or on what a cancelled or failed Apply
    // was about to apply.
    auto* dialog = new SortFilterDialog(Memo1->Utf8Text(), Memo1->Encoding(),
                                        sortFilterDraft_.value_or(sortFilterSettings_), this);
    // A dialog cancelled or closed drops the draft, so the next one opens on sortFilterSettings_.
    // The options are copied out before the run, and errors end in a box instead of leaving the
    // signal's handler.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        const std::optional<TSortFilterOptions> options = dialog->Options();
        if (result == QDialog::Accepted && options)
            RunShowingErrors([this, &options] { ApplySortFilter(*options); });
        else
            sortFilterDraft_.reset();
        // Only now: the run's own event loops would otherwise delete the
        // dialog under the click that started it.
        dialog->deleteLater();
    });
    // Returns at once; the rest happens in the handler above. The dialog is modal to this window,
    // so the user cannot edit the text whose first lines the preview holds.
    dialog->open();
}

// Returns false if RunLong reports that the run did not complete. In that case, as after an
// exception, the settings keep their former values and the draft remains for the next dialog.
bool TForm1::ApplySortFilter(const TSortFilterOptions& options) {
    // Shown again by the dialog until the run has completed.
    sortFilterDraft_ = options;
    // The engine and the sort, then the editor taking the result.
    if (!RunLong("Sort and filter cancelled", 2,
                 [this, &options] { operationState_->ApplySortFilter(options, run_); }))
        return false;
    SetSortFilterSettings(options);
    return true;
}

} // namespace tarvolin
