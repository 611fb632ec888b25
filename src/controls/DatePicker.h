#pragma once
// Entering a date: a button that shows its date and, when clicked, a small pop-up window
// with a month calendar just below it.
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "controls/MiniCalendar.h"

class WNDSelectDate : public QWidget {
    Q_OBJECT
public:
    // The one pop-up: the existing one, or a new one when there is none.
    static WNDSelectDate* Instance();
    // Whether a pop-up exists now (without making one).
    static WNDSelectDate* Existing();

    DatePtr TheDate;   // the calendar's date when the last run of GetDate ended

    QPushButton* BevelButton1;   // next year
    QPushButton* BevelButton2;   // previous year
    QPushButton* BevelButton3;   // next month
    QPushButton* BevelButton4;   // previous month
    QPushButton* BevelButton5;   // close
    QLineEdit* TXTMONTH;
    QLineEdit* TXTYear;
    MiniCalendar* MiniCalendar1;

    // Places the pop-up at (left, top) in screen coordinates, puts d (the object itself)
    // into the calendar when given, and runs the pop-up modally until it is hidden. Answers
    // whether the user picked: clicked a day or stepped the month or year. Opening and
    // closing alone is no pick.
    bool GetDate(int left, int top, DatePtr d);
    bool UserPicked() const { return mPicked; }
    bool IsRunning() const { return mRunning; }

protected:
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    WNDSelectDate();
    void MiniCalendar1_DateChanged();
    bool mPicked = false;
    bool mRunning = false;
    bool mWasActive = false;
    class QEventLoop* mLoop = nullptr;
    static QPointer<WNDSelectDate> sInstance;
};

class SelectDateBevel : public QPushButton {
    Q_OBJECT
public:
    explicit SelectDateBevel(QWidget* parent = nullptr);

    DatePtr DateModified;   // null until a date is picked or set

    // The date as SQL date text (YYYY-MM-DD), or empty while the button holds none.
    QString FormattedDate() const;
    // With a date: the caption becomes its short form and the button keeps a copy of it.
    void SetDate(const DatePtr& d);

    // The click: opens the pop-up at the held date (today while none is held) and takes the
    // calendar's date only when the user picked one.
    void Pick();
};
