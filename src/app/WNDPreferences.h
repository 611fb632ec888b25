#pragma once
// The "Preferences" window: the defaults that post-scan processing gives to pages without
// their own priority, change frequency and date, the version check at start, and the
// crawler's connection count, time-out and delay. Every opening reads the preferences file
// anew; "Save" writes every setting shown and saves the file at once. There is one window at
// a time, shown without being modal.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QPushButton>

#include "controls/DatePicker.h"
#include "controls/EditFields.h"
#include "controls/SmoothWindow.h"
#include "controls/Toolbox.h"

class WNDPreferences : public SmoothWindow {
    Q_OBJECT
public:
    // The open window, or a new one (which reads the file) when none is open. The caller
    // shows it; asking again while it is open gives the same window with its edits.
    static WNDPreferences* Instance();
    // The open window without making one.
    static WNDPreferences* Existing();

    // Shows the window (not modally) and brings it in front.
    void ShowMe();

    EnhanceTabPanel* TabPanel1;

    // "General Settings"
    QLabel* StaticText4;
    QLabel* StaticText3;
    QComboBox* popDefaultPriority;
    QLabel* StaticText5;
    QComboBox* PopDefaultFreq;
    QLabel* StaticText6;
    SelectDateBevel* BVLEnterDate;
    QCheckBox* chkCheckUpdate;

    // "Link Spidering"
    QLabel* StaticText7;
    QLabel* StaticText1;
    QComboBox* popMaxConnections;
    QLabel* StaticText8;
    QLabel* StaticText2;
    NumbField* TXTTimeout;
    QLabel* StaticText9;
    QLabel* StaticText10;
    QLabel* StaticText11;
    NumbField* TXTDelay;
    QLabel* StaticText12;
    QLabel* StaticText13;

    QPushButton* PushButton2;   // Cancel
    QPushButton* PushButton1;   // Save

    // Handlers.
    void Open();
    void PushButton1_Action();
    void PushButton2_Action();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    WNDPreferences();
    // Places a control given in window coordinates on a page of the tab panel.
    template <class W>
    W* place(W* control, QWidget* page, int left, int top, int width, int height);
    // Keeps the page controls at their window coordinates once the pages have their place.
    void placeTabControls();
    QLabel* label(QWidget* page, const QString& text, int left, int top, int width, int height,
                  int pixelSize);

    QWidget* mContent;
    QPoint mPageOrigin;   // where the tab pages begin, in window coordinates
    static QPointer<WNDPreferences> sInstance;
};
