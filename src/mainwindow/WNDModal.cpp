#include "mainwindow/WNDModal.h"

#include <QCloseEvent>
#include <QKeyEvent>

QPointer<WNDModal> WNDModal::sInstance;

WNDModal* WNDModal::Instance() {
    if (!sInstance) sInstance = new WNDModal();
    return sInstance;
}

WNDModal* WNDModal::Existing() { return sInstance; }

void WNDModal::CloseSheet() {
    if (WNDModal* sheet = sInstance) {
        sheet->mMayClose = true;
        sheet->close();
    }
}

WNDModal::WNDModal(QWidget* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Untitled");
    resize(369, 85);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    StaticText1 = new QLabel("Cleaning Up", this);
    StaticText1->setGeometry(20, 20, 100, 20);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(20, 45, 329, 20);
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setTextVisible(false);
}

void WNDModal::ShowModalWithin(QWidget* parent) {
    if (parent) {
        setParent(parent, Qt::Dialog);
        setWindowModality(Qt::WindowModal);
    }
    // Closed before it could be shown: there is nothing to wait for.
    if (mMayClose) return;
    // The sheet deletes itself when it closes; nothing of it may be touched after the wait.
    exec();
}

void WNDModal::closeEvent(QCloseEvent* e) {
    // The window manager's close box is not a way out: the scan is still being wound up.
    if (!mMayClose) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void WNDModal::keyPressEvent(QKeyEvent* e) {
    // Escape would reject the dialog; the sheet has no way out for the user.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
