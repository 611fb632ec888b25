#include "controls/EditFields.h"

#include <QAction>
#include <QKeyEvent>

#include "platform/runtime/Text.h"

// ---------------------------------------------------------------------------------------
// selectAllField

selectAllField::selectAllField(QWidget* parent) : QLineEdit(parent) {}

void selectAllField::selectAll() { setSelection(0, int(text().size())); }

void selectAllField::MenuEnablingPass() {
    if (QAction* item = EditSelectAll()) item->setEnabled(true);
}

bool selectAllField::MenuHandler(const QString& itemName) {
    if (itemName.compare(QLatin1String("EditSelectAll"), Qt::CaseInsensitive) == 0) return EditSelectAllHandler();
    return false;
}

bool selectAllField::EditSelectAllHandler() {
    selectAll();
    return false;
}

void selectAllField::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    MenuEnabling::Request();
}

// ---------------------------------------------------------------------------------------
// NumbField

NumbField::NumbField(QWidget* parent) : selectAllField(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] { filterText(); });
}

void NumbField::OpenControl() {
    if (mOpened) return;
    mOpened = true;
    IntegersOnly = false;
    PlusMinusAllowed = false;
    blocktextchange = false;
    maxvalue = 99999999;
    if (Open) Open();
}

void NumbField::showEvent(QShowEvent* e) {
    OpenControl();
    selectAllField::showEvent(e);
}

namespace {
// The character code the key stands for, with the keys that type no character mapped to the
// character codes the key filter knows them by (arrows 28 to 31, return 13, enter 3 ...).
int keyCode(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return: return 13;
    case Qt::Key_Enter: return 3;
    case Qt::Key_Left: return 28;
    case Qt::Key_Right: return 29;
    case Qt::Key_Up: return 30;
    case Qt::Key_Down: return 31;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Delete: return 127;
    case Qt::Key_Tab: return 9;
    default: break;
    }
    QString t = e->text();
    return t.isEmpty() ? 0 : t.at(0).unicode();
}
}  // namespace

void NumbField::keyPressEvent(QKeyEvent* e) {
    blocktextchange = false;
    // Shortcuts (copy, paste, cut, select all, undo) go to the field; whatever they change
    // in the text passes the text filter below.
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        selectAllField::keyPressEvent(e);
        return;
    }
    int c = keyCode(e);
    bool pass = false;
    if (c == 13 || c == 3) {
        pass = true;
    } else if (c >= '0' && c <= '9') {
        blocktextchange = true;
        pass = true;
    } else if (c >= 28 && c <= 31) {
        // The arrow keys. The space bar (32) is not let in: a blank would cut the number short.
        pass = true;
    } else if (c == 8 || c == 127) {
        blocktextchange = true;
        pass = true;
    } else if (c == 9) {
        pass = true;
    } else if (c == '+' || c == '-') {
        int start = hasSelectedText() ? selectionStart() : cursorPosition();
        if (PlusMinusAllowed && start == 0) {
            blocktextchange = true;
            pass = true;
        }
    } else if (c == '.') {
        if (!IntegersOnly && !text().contains(QLatin1Char('.'))) {
            blocktextchange = true;
            pass = true;
        }
    }
    if (!pass) {
        // The field does not act on it. A key that types nothing (Escape, function keys) goes
        // on to the window, so a dialog's cancel and other window keys still work.
        if (e->text().isEmpty() || c == 27) e->ignore();
        else e->accept();
        return;
    }
    selectAllField::keyPressEvent(e);
    // A key that changed nothing (backspace at the start) must not leave the flag set, or
    // the next paste would slip past the filter.
    blocktextchange = false;
}

bool NumbField::checkchar(QChar ch, int position) const {
    ushort c = ch.unicode();
    if (c >= '0' && c <= '9') return false;
    // Blanks, arrows and deleting characters mean something only as keys; inside the text
    // they would cut the number short.
    if (c == '+' || c == '-') return !(PlusMinusAllowed && position == 1);
    if (c == '.') {
        if (IntegersOnly) return true;
        qsizetype first = text().indexOf(QLatin1Char('.')) + 1;   // 1-based
        return !(first >= position);
    }
    return true;
}

void NumbField::filterText() {
    if (blocktextchange) {
        blocktextchange = false;
        return;
    }
    const QString current = text();
    QString kept;
    kept.reserve(current.size());
    int cursor = cursorPosition(), newCursor = cursor;
    for (int i = 0; i < current.size(); ++i) {
        if (!checkchar(current.at(i), i + 1)) kept += current.at(i);
        else if (i < cursor) --newCursor;
    }
    if (kept != current) {
        setText(kept);
        setCursorPosition(newCursor);
        if (TextChange) TextChange();
    }
}

void NumbField::checkmaxandmin() {
    if (text().isEmpty()) return;
    if (rt::Val(text().toStdString()) > double(maxvalue)) setText(QString::number(maxvalue));
    if (rt::Val(text().toStdString()) < double(minvalue)) setText(QString::number(minvalue));
}

QString NumbField::Text() {
    checkmaxandmin();
    return text();
}

void NumbField::focusInEvent(QFocusEvent* e) {
    selectAllField::focusInEvent(e);   // asks for the menu-enabling pass
    if (GotFocus) GotFocus();
}

void NumbField::focusOutEvent(QFocusEvent* e) {
    selectAllField::focusOutEvent(e);
    MenuEnabling::Request();
    checkmaxandmin();
    if (LostFocus) LostFocus();
}
