#pragma once
// One-line labels: a counter that its owner raises by steps, and a hyperlink.
#include <QColor>
#include <QLabel>
#include <functional>

class AddLabel : public QLabel {
    Q_OBJECT
public:
    explicit AddLabel(QWidget* parent = nullptr);

    std::function<void(int)> Added;

    // Adds n to the number the label shows, then raises Added(n).
    void Add(int n);
    // Shows "0"; no event.
    void Reset();
};

class LinkText : public QLabel {
    Q_OBJECT
public:
    explicit LinkText(QWidget* parent = nullptr);

    std::string sURL;
    std::function<void()> Open;

    static constexpr QRgb NormalColour = 0x0000FF;
    static constexpr QRgb HoverColour = 0x006699;
    static constexpr QRgb PressedColour = 0x3366FF;

    QColor TextColour() const;
    void OpenControl();
    bool IsOpen() const { return mOpened; }

protected:
    void showEvent(QShowEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setTextColour(QRgb rgb, bool redrawNow);
    bool mOpened = false;
};
