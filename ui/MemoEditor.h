// The editor pane: a QScintilla editor that holds bytes of the system's code
// page. Scintilla stores them as UTF-8 of the code page's characters, so the
// screen and the clipboard show the right characters and every byte value,
// 0 included, comes back unchanged. Counts come from Scintilla's indexes and
// cost no walk over the text.
#pragma once

#include "CodePage.h"
#include "LineRoutines.h"

#include <Qsci/qsciscintillabase.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Scintilla's interface for filling a document no view shows (MemoEditor.cpp).
class ILoader;

namespace tarvolin {

// Raised when the editor cannot take a text (memory runs out).
inline constexpr const char* kCapacityMessage = "Text exceeds memo capacity";

class MemoEditor : public QsciScintillaBase {
    Q_OBJECT
public:
    explicit MemoEditor(QWidget* parent = nullptr, const CodePage& codePage = CodePage::System());

    const CodePage& Encoding() const { return codePage_; }

    // The whole text as bytes, line breaks as they are.
    std::string Bytes() const;
    // Replaces the whole text by these bytes, unchanged (no line break is
    // converted); the undo history is emptied. Throws std::runtime_error with
    // kCapacityMessage when the editor cannot take them, and keeps its text then.
    void SetBytes(std::string_view bytes);
    // Empties the editor and gives its memory back.
    void Clear();

    // A new document filled piece by piece away from the view, several times
    // faster than through it, and on any thread; released unless shown.
    class DocumentBuilder {
    public:
        ~DocumentBuilder();
        DocumentBuilder(const DocumentBuilder&) = delete;
        DocumentBuilder& operator=(const DocumentBuilder&) = delete;
        // Bytes of the editor's code page, in pieces; onPiece is told the
        // bytes of each piece once it is in (and may throw to stop).
        void Fill(std::string_view bytes, const std::function<void(std::size_t)>& onPiece = {});

    private:
        friend class MemoEditor;
        DocumentBuilder(const MemoEditor& editor, std::size_t utf8Bytes);
        void AddUtf8(std::string_view utf8);
        void* Finish();

        const CodePage& codePage_;
        ::ILoader* loader_;
    };
    // On the editor's thread, for these bytes, whose room is taken at once.
    // The editor goes on showing its text as it was until the new document
    // is shown.
    std::unique_ptr<DocumentBuilder> NewDocument(std::string_view bytes);
    // The filled document becomes the editor's, its undo history empty.
    void ShowDocument(DocumentBuilder& builder);
    // The text as Scintilla holds it (UTF-8 also for a single-byte code
    // page), valid until the text changes.
    std::string_view Utf8Text() const;

    // Where the caret, the selection and the scrolling stand.
    struct ViewState {
        long anchor = 0, caret = 0, firstLine = 0, xOffset = 0;
        std::uint64_t document = 0; // which of the editor's documents
    };
    ViewState SaveView() const;
    // As saved, on a document of the same text shown since.
    void RestoreView(const ViewState& view);

    // The most bytes the editor takes, counted as a file of its text once
    // every line break is CR LF; a paste or drop beyond it is refused.
    void SetCapacity(std::size_t bytes) { capacity_ = bytes; }
    // Whether the clipboard's text, put in place of the selection, fits.
    bool PasteFits(const QMimeData* source) const;

    std::size_t LineCount() const;
    // In characters, a CR LF counting as two.
    std::size_t SelectionLength() const;

signals:
    void entered();
    // A paste or drop that would have passed the capacity inserted nothing.
    void textRefused();
    // The whole text was replaced (SetBytes, SetLines).
    void textReplaced();

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // The clipboard carries the editor's own bytes beside the text, so that a
    // malformed byte copied in UTF-8 mode is pasted here as itself (other
    // programs see the text, with U+FFFD in its place).
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override;
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;

private:
    void OnModified(int position, int type, const char* text, int length);
    std::size_t CharacterIndex(long position) const;
    const char* TextPointer() const;
    void ShowDocument(void* document);
    // Shows the editor's own document again, the view as it was.
    void ShowSameDocument();
    static void ReleaseFreedMemory();
    // An empty document, settings included, in place of the current one.
    void UseFreshDocument();
    // The keys of a plain multi-line edit and no others.
    void UsePlainEditKeys();

    // Bytes of the editor's text, or of its selections, in the file's terms.
    std::size_t ByteCount(long start, long end) const;

    const CodePage& codePage_;
    bool replacing_ = false;
    std::uint64_t documents_ = 0; // shown so far
    std::size_t capacity_ = SIZE_MAX;
};

} // namespace tarvolin
