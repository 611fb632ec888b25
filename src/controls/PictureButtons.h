#pragma once
// Push buttons drawn entirely from pictures: the joined add/remove pair and a single button
// with three pictures of its owner's choosing.
#include <QWidget>
#include <functional>

#include "controls/Pictures.h"

class AddRemoveButtons : public QWidget {
    Q_OBJECT
public:
    explicit AddRemoveButtons(QWidget* parent = nullptr);

    int mButton = 0;   // drawn pressed: 0 none, 1 add, 2 remove
    bool mAddEnabled = false;
    bool mRemoveEnabled = false;

    std::function<void()> Add;
    std::function<void()> Remove;
    std::function<void()> Open;

    void Update();
    bool AddEnabled() const { return mAddEnabled; }
    bool RemoveEnabled() const { return mRemoveEnabled; }
    void SetAddEnabled(bool value);
    void SetRemoveEnabled(bool value);
    void PushRemove();
    void PushAdd();

    // The opening step (runs once; also at the first show): both halves on, then Open.
    void OpenControl();
    QSize sizeHint() const override { return QSize(45, 20); }

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    int halfAt(int x) const;
    bool mOpened = false;
};

class AddRemoveExtension : public QWidget {
    Q_OBJECT
public:
    explicit AddRemoveExtension(QWidget* parent = nullptr);

    PicturePtr ImageEnabled;
    PicturePtr ImageDisabled;
    PicturePtr ImagePressed;
    int mState = 0;   // 1 while pressed

    std::function<void()> Action;
    std::function<void()> Open;

    void Update();
    void Push();

    void OpenControl();
    QSize sizeHint() const override { return QSize(23, 20); }

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool inside(const QPoint& p) const;
    bool mOpened = false;
};
