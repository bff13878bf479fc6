// The program's one window: the editor, the seven operation panels, the three
// buttons and the status bar. It translates control events into the actions
// of TOperationState and control values into core types and back.
#pragma once

#include "FileDialogs.h"
#include "HugePages.h"
#include "OperationState.h"
#include "SettingsOptions.h"

#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QAction;
class QFileDialog;
class QMenu;
class QTimer;

namespace tarvolin {

class FlatButton;
class FlatCheckBox;
class FlatComboBox;
class FlatEdit;
class FlatLabel;
class FileDropTarget;
class FlatPanel;
class MemoEditor;
class StatusBar;
class Stripe;

// The application title: the caption of error boxes.
inline constexpr const char* kApplicationTitle = "TVL";

// Loads the fonts the window names, or stand-ins, where the system lacks them.
void EnsureWindowFonts();

class TForm1 : public QWidget, public TWindowOperations {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 807;
    static constexpr int kClientHeight = 574;
    static constexpr int kTimerIntervalMs = 100;

    // The editor shows and the operations read text in this encoding.
    explicit TForm1(QWidget* parent = nullptr, TextEncoding encoding = UserEncoding());
    ~TForm1() override;

    TextEncoding Encoding() const { return encoding_; }

    // TWindowOperations
    std::string ReadEditorText() override;
    void ClearEditor() override;
    void SetEditorText(std::string_view text, TEditorText kind) override;
    // Within a run (see RunLong); outside one, the work runs at once.
    void RunApart(const std::function<void()>& work) override;
    std::size_t EditorLineCount() override;
    std::size_t EditorSelectionLength() override;
    bool IsFilterChecked(int box) override;
    void UncheckFilter(int box) override;
    TProcessOptions ReadOptions() override;
    void PaintStripe(TOperationKind kind, TColor colour) override;
    void SetStatusText(int panel, const std::string& text) override;
    void SetStatusTip(int panel, const std::string& text) override;
    void SetProcessEnabled(bool enabled) override;

    TOperationState& OperationState() { return *operationState_; }

    // Every error that escapes a handler is shown through this; the default
    // is the modal error box. Tests put their own in its place.
    using ErrorBoxShower = std::function<void(const QString& text)>;
    void SetErrorBoxShower(ErrorBoxShower shower) { showErrorBox_ = std::move(shower); }
    // The message as the box shows it: with a full stop added when its last
    // character's code is above that of ".".
    static QString ErrorBoxText(const QString& message);
    static std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text);

    // The top-left corner that centres a window of this outer size on the screen.
    static QPoint CentredPosition(const QRect& screen, QSize outerSize);

    // Runs a handler, showing whatever error escapes it. Qt lets no exception
    // cross its event loop, so every handler is called through here.
    void RunHandler(void (TForm1::*handler)());
    void RunShowingErrors(const std::function<void()>& work);

    // Controls, named as in the window's layout (also their objectNames).
    MemoEditor* Memo1;
    FlatPanel* pnl10;
    StatusBar* StatusBar1;
    FlatPanel *butonlar, *pnl1, *pnl3, *pnl5, *pnl11, *pnl9, *pnl7;
    Stripe *xyz, *pnl2, *pnl4, *pnl6, *pnl12, *pnl13, *pnl8;
    FlatComboBox *cbb1, *cbb2, *cbb3, *cbb4, *cbb5;
    FlatEdit *FlatEdit1, *edt1, *edt2, *edt3, *edt4, *edt5;
    FlatLabel *lbl1, *lbl2, *lbl3, *lbl4, *lbl5, *lbl6, *lbl7, *lbl8, *lbl9, *lbl11, *lbl12, *lbl13;
    FlatLabel* lbl10;
    FlatCheckBox *fltchckbx1, *fltchckbx2, *fltchckbx3, *fltchckbx4;
    FlatButton *btn1, *btn2, *btn3;
    QTimer* Timer1;

    // Handlers.
    void FormCreate();
    void Timer1Timer();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void FlatEdit1Change();
    void cbb3Change();
    void butonlarClick();
    void edt1Change();
    void edt1Enter();
    void cbb1Change();
    void cbb1Enter();
    void pnl1Click();
    void edt2Change();
    void edt2Enter();
    void edt3Change();
    void edt3Enter();
    void pnl3Click();
    void edt4Change();
    void edt4Enter();
    void cbb2Change();
    void cbb2Enter();
    void pnl5Click();
    void edt5Change();
    void edt5Enter();
    void pnl11Click();
    void cbb4Change();
    void cbb5Change();
    void pnl9Click();
    void Memo1Enter();

    // Editor commands and file transfer (EditorCommands.cpp).
    QMenu* PopupMenu1;
    QAction *Kes1, *Kopyala1, *Yaptr1, *Sil1, *N1, *DosyadanYkle1, *DosyayaKaydet1, *N2, *mnSe1,
        *emizle1, *N3, *mnCommandLine1;
    QAction* mnSortFilter1;
    QFileDialog *OpenDialog1, *SaveDialog1;
    FileDropTarget* drpfltrgt1;

    void Kes1Click();
    void Kopyala1Click();
    void Yaptr1Click();
    void Sil1Click();
    void DosyadanYkle1Click();
    void DosyayaKaydet1Click();
    void mnSe1Click();
    void emizle1Click();
    // Puts on the clipboard the tarvolin-cli command that does what Process
    // would do now followed by the applied sort and filter stage.
    void mnCommandLine1Click();
    // Opens the sort and filter dialog, whose Apply runs ApplySortFilter.
    void mnSortFilter1Click();
    // Shows the capacity error for a paste or drop the editor refused.
    void Memo1TextRefused();
    void lbl10Click();
    void drpfltrgt1Drop(FileDropTarget& sender, Qt::KeyboardModifiers shift, QPoint point,
                        Qt::DropAction& effect);

    // Settings saved as a script and loaded back (SettingsScripts.cpp): the
    // active panels' options and the applied sort and filter options.
    QAction *mnSaveSettings1, *mnLoadSettings1;
    // Made as the editor's file dialogs are, so that neither proposes the
    // other's last file.
    QFileDialog *SaveScriptDialog1 = nullptr, *OpenScriptDialog1 = nullptr;
    void mnSaveSettings1Click();
    void mnLoadSettings1Click();
    // The settings as SettingsScript writes them, saved safely, a new file
    // with mode 0755 less the umask; throws FileError, or CommandTextError
    // for a value no script can carry.
    void SaveSettingsScript(const QString& path);
    // Reads the settings of a script and loads them (LoadSettings). Throws
    // FileError, or SettingsError naming the line where the script is no
    // settings script, leaving the window as it was.
    void LoadSettingsScript(const QString& path);
    // The panels get the values of the operations the settings switch on,
    // which become active as if the user had edited their panels, the others
    // inactive; the sort and filter options become the applied ones; the
    // editor's text stays. Values are read in the encoding the settings
    // name, else the locale's; throws SettingsError for one the window's
    // encoding cannot show, changing nothing.
    void LoadSettings(const RunSettings& settings);
    // The settings named on the command line; a failure shows the error box.
    void LoadStartSettings(const RunSettings& settings);

    // The file's bytes, every line break made CR LF, become the editor's text;
    // a text equal to the editor's changes nothing. Throws FileError, or
    // "Text exceeds memo capacity" beyond MemoCapacity() bytes; false when
    // the user cancelled it.
    bool LoadEditorFile(const QString& path);
    // The editor's bytes exactly, saved safely; throws FileError. A cancel
    // leaves the earlier file as it was.
    void SaveEditorFile(const QString& path);

    // Process, Revert, load and save run on a worker thread while the window
    // keeps painting and takes no input but a cancel: Esc, or a click on
    // status panel 2, where their progress shows once they have taken longer
    // than this. Closing the window cancels first.
    static constexpr std::chrono::milliseconds kProgressDelay{500};
    void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }
    // Called on the window's thread as each such run starts, its input
    // locked: tests act as the user there.
    using RunWatcher = std::function<void(RunProgress& progress)>;
    void SetRunWatcher(RunWatcher watcher) { runWatcher_ = std::move(watcher); }
    bool RunInProgress() const { return run_ != nullptr; }
    // The sort and filter stage over the whole text as a long run; false when
    // it was cancelled. Once it has completed, its options are the applied
    // ones.
    bool ApplySortFilter(const TSortFilterOptions& options);
    // The stage's options last applied, which Copy as command line writes
    // after the panels' and the dialog opens on. Set from elsewhere (a
    // settings script), they also replace what an Apply that did not
    // complete left for the dialog.
    const TSortFilterOptions& SortFilterSettings() const { return sortFilterSettings_; }
    void SetSortFilterSettings(const TSortFilterOptions& options) {
        sortFilterSettings_ = options;
        sortFilterDraft_.reset();
    }

    // The file named on the command line, loaded as a dropped file is; a
    // failure shows the error box and leaves the editor as it was.
    void LoadStartFile(const QString& path);

    // The most bytes the editor takes from a file: 512 MiB, some 17 times the
    // benchmark list of a million lines.
    static constexpr std::size_t kMemoCapacity = std::size_t{512} << 20;
    std::size_t MemoCapacity() const { return memoCapacity_; }
    void SetMemoCapacity(std::size_t bytes);

    // Tests answer the file dialogs through this.
    void SetFileDialogRunner(FileDialogRunner runner) { runFileDialog_ = std::move(runner); }

    // The address lbl10 opens: the build's setting, else the user guide
    // installed with the program.
    static QUrl LinkAddress();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class InputLock;
    // Runs work, on this thread, as a run of that many stages (see
    // RunProgress): its heavy pieces go through RunApart. False when it was
    // cancelled, which status panel 2 then says. A failure passes on.
    bool RunLong(const char* cancelledStatus, int stages, const std::function<void()>& work);
    // Esc, a press on panel 2, a close or the application quitting.
    void CancelRun();
    // Panel 2 as the operations left it, in place of a cancelled run's note.
    void ShowResultStatus();

    void CreateControls();
    void BindEvents();
    template <class Sender, class Signal>
    void Bind(Sender* sender, Signal signal, void (TForm1::*handler)());
    void CentreOnPrimaryScreen();
    void CentreOnceFrameKnown();
    void CreateEditorCommands();

    Stripe* StripeOf(TOperationKind kind) const;
    FlatCheckBox* FilterBox(int box) const;
    std::string ControlBytes(const QString& text) const;

    TextEncoding encoding_;
    HugePageMemory runMemory_; // before the state whose runs take from it
    std::unique_ptr<TOperationState> operationState_;
    ErrorBoxShower showErrorBox_;
    bool centredOnFrame_ = false;
    std::size_t memoCapacity_ = kMemoCapacity;
    FileDialogRunner runFileDialog_ = RunFileDialog;
    QString lastFile_; // loaded or saved last; the dialogs start there
    RunProgress* run_ = nullptr;
    QString resultStatus_;         // panel 2's text but for a cancelled run's note
    bool cancelNoteShown_ = false; // "... cancelled" or "Cancelling..."
    std::chrono::milliseconds progressDelay_ = kProgressDelay;
    RunWatcher runWatcher_;
    bool closeAfterRun_ = false;
    TSortFilterOptions sortFilterSettings_;
    QString lastScript_; // saved or loaded last; the script dialogs start there
    // What an Apply that did not complete was to apply.
    std::optional<TSortFilterOptions> sortFilterDraft_;
};

} // namespace tarvolin
