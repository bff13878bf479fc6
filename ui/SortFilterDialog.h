// The dialog of the sort and filter stage: every option of the stage, a live
// preview of its result on the editor's first lines, and Apply, which the
// window runs over the whole text.
#pragma once

#include "SortFilter.h"

#include <QDialog>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPlainTextEdit;
class QTimer;

namespace tarvolin {

class CodePage;
class FlatButton;
class FlatCheckBox;
class FlatComboBox;
class FlatEdit;
class FlatLabel;

class SortFilterDialog : public QDialog {
    Q_OBJECT
public:
    // The preview's lines: at most this many of the editor's first lines, and
    // no more than kPreviewBytes of them unless the first line alone is more.
    static constexpr std::size_t kPreviewLines = 1000;
    static constexpr std::size_t kPreviewBytes = std::size_t{4} << 20;
    // A change shows in the preview once the options have been still this
    // long, so that a burst of changes costs one preview.
    static constexpr int kPreviewDelayMs = 20;

    // editorUtf8: the editor's text as it shows it, whose first lines the
    // preview takes; codePage: how its bytes are characters; options: the
    // settings shown first.
    SortFilterDialog(std::string_view editorUtf8, const CodePage& codePage,
                     const TSortFilterOptions& options, QWidget* parent = nullptr);
    ~SortFilterDialog() override;

    // The options the controls give, with the seed the preview used where
    // the random sort has none of its own; none while a field is invalid.
    std::optional<TSortFilterOptions> Options() const;
    void SetOptions(const TSortFilterOptions& options);
    // What is wrong with the options, as shown; empty when Apply may run.
    QString ErrorText() const;

    // Shows the preview for the options now, without waiting for the delay.
    void UpdatePreview();

    // Controls (also their objectNames).
    FlatEdit *edtSubstitute, *edtSubstituteWith, *edtKeepMatching, *edtDropMatching;
    FlatCheckBox *chkIgnoreCase, *chkIgnoreSpace;
    FlatComboBox* cbbUnique;
    FlatCheckBox* chkCount;
    FlatComboBox* cbbSort;
    FlatEdit *edtCollation, *edtKeyField, *edtKeySeparator, *edtSeed;
    FlatCheckBox* chkReverse;
    FlatLabel *lblError, *lblPreview, *lblCounts;
    QPlainTextEdit* memPreview;
    FlatButton *btnApply, *btnCancel;

signals:
    // The preview shows the result of the options as they are now.
    void previewUpdated();

private:
    struct PreviewResult;

    void CreateControls();
    void OptionsChanged();
    // Checks the options, shows what is wrong, and enables Apply or not.
    void Validate();
    std::string ControlBytes(const QString& text) const;
    QString ShownText(std::string_view bytes) const;
    void ShowPreview(const PreviewResult& result);

    const CodePage& codePage_;
    // The preview's lines, shared with the preview's worker.
    std::shared_ptr<const std::vector<std::string>> previewLines_;
    bool allLines_ = false; // whether they are all of the editor's lines
    // Where the random sort has no seed, the preview and Apply use this one,
    // so that what is applied is what was seen.
    std::uint64_t drawnSeed_;
    std::optional<TSortFilterOptions> options_; // as the controls give them
    QString error_;
    QTimer* previewTimer_;
    // The preview works on its own thread, one preview at a time; a preview
    // for options that have changed since stops at its next line.
    QThreadPool previewPool_;
    std::shared_ptr<std::atomic<std::uint64_t>> previewGeneration_;
    bool settingOptions_ = false;
};

} // namespace tarvolin
