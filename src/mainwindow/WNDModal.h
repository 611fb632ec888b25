#pragma once
// The "Cleaning Up" sheet: shown over the main window after Stop while the crawl thread is
// still scanning a page, so that the user sees the program busy until the thread has let go.
// It has no buttons and nothing the user does closes it; only the window's handling of
// "KillThread" (or its own check that nothing scans any more) does, through CloseSheet.
// Each opening makes a fresh sheet: closing it ends the instance.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

class WNDModal : public QDialog {
    Q_OBJECT
public:
    // The open sheet, or a new one when none is open.
    static WNDModal* Instance();
    // The open sheet without making one (nullptr when none is open).
    static WNDModal* Existing();
    // Closes the open sheet, if there is one; the modal wait over it then ends.
    static void CloseSheet();

    // Shows the sheet modally within `parent` and returns once it has been closed. The event
    // loop, socket events and the crawl thread go on meanwhile. The sheet is gone afterwards.
    void ShowModalWithin(QWidget* parent);

    QLabel* StaticText1;           // "Cleaning Up"
    QProgressBar* ProgressBar1;    // no maximum: it shows activity, not an amount

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    explicit WNDModal(QWidget* parent = nullptr);
    bool mMayClose = false;
    static QPointer<WNDModal> sInstance;
};
