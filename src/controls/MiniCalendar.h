#pragma once
// A small month calendar: one month as six rows of seven days (Sunday first) under the
// weekday letters, with the current date highlighted. A click or drag on a day makes it the
// current date. The date object is the owner's: every change is made in place.
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/runtime/Date.h"

class QPainter;

using DatePtr = std::shared_ptr<rt::Date>;

class MiniCalendar : public QWidget {
    Q_OBJECT
public:
    explicit MiniCalendar(QWidget* parent = nullptr);

    static constexpr QRgb HighlightColour = 0xC4E0FB;   // RGB(196, 224, 251)

    int pNumbers[6][7] = {};
    DatePtr pDate;

    std::function<void()> DateChanged;
    std::function<void()> Open;
    std::function<void(int, int)> MouseDown;
    std::function<void(int, int)> MouseDrag;

    void DrawHeader(QPainter& g);
    void FillArray();
    void DrawArray(QPainter& g);
    void DrawHighlight(QPainter& g);

    // The current date: the very object, not a copy.
    DatePtr CurrentDate() const { return pDate; }
    void SetCurrentDate(DatePtr d);
    DatePtr FirstOfMonth() const;
    void MonthIncrease();
    void MonthDecrease();
    static DatePtr CopyDate(const DatePtr& d);
    void DayIncrease();
    void DayDecrease();
    void YearIncrease();
    void YearDecrease();
    QString MonthStr() const;
    // The day number shown at (x, y) in the grid of the last paint, 0 for none.
    int DayAt(int x, int y) const;

    // The opening step (runs once; also at the first show): size, background mask, today.
    void OpenControl();
    bool IsOpen() const { return mOpened; }

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    bool hitTest(int x, int y);   // false outside the accepted area
    void changed();
    bool mOpened = false;
};
