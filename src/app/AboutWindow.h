#pragma once
// The about box: the application's icon, name, long version and copyright line, and on
// request a credits text whose simple tags (<b>, <i>, <font size="n"> and their closing
// forms) become styles. There is at most one about box at a time.
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include "controls/MenuItems.h"

class QLabel;

// The credits field: a multi-line styled text whose whole text Edit > Select All selects.
class CreditsField : public QTextEdit, public MenuClient {
    Q_OBJECT
public:
    explicit CreditsField(QWidget* parent = nullptr);
    void MenuEnablingPass() override;
    bool MenuHandler(const QString& itemName) override;

protected:
    void focusInEvent(QFocusEvent* e) override;
};

class AboutWindow : public QWidget, public MenuClient {
    Q_OBJECT
public:
    // The open about box, or a new one when none is open.
    static AboutWindow* Instance();
    // The open about box, or null.
    static AboutWindow* Existing();

    // Whether the credits field is shown.
    bool UseCredits = false;

    // UseCredits = useCredits, SetupWindow, then shows the box in front.
    void Show(bool useCredits);
    // Fills the texts and sizes the box for UseCredits.
    void SetupWindow();
    // Puts text into the credits field; with formatTags its tags are removed and each one
    // styles everything after it until a later tag changes that style again.
    void SetCreditsFieldText(const QString& text, bool formatTags);

    // File > Close (and Close Window) while the box is in front: closes it and lets the
    // command go on.
    bool MenuHandler(const QString& itemName) override;

    static constexpr char kAppName[] = "BRINDLE Mapsmith";
    static constexpr char kCopyright[] = "Copyright \xC2\xA9 Brindle Software.\nAll rights reserved.";
    static constexpr int kWidth = 284;
    static constexpr int kHeightWithCredits = 335;
    static constexpr int kHeightWithoutCredits = 187;

    // Controls.
    QWidget* AppIconCanvas = nullptr;
    QLabel* StatAppName = nullptr;
    QLabel* StatAppVersion = nullptr;
    CreditsField* EditAppCredits = nullptr;
    QLabel* StatAppCopyright = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    AboutWindow();
    bool mVersionOpened = false;
    static QPointer<AboutWindow> sInstance;
};
