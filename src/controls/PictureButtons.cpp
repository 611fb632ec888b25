/*
 * Paints and drives two picture buttons. AddRemoveButtons is a 45 by 20 pair, with Add drawn at x
 * 0 and Remove at x 23. It keeps the pressed half in mButton (0 none, 1 Add, 2 Remove) and fires
 * Add or Remove on a release over an enabled half. AddRemoveExtension is a single 23 by 20 button;
 * its mState shows the pressed picture while the pointer is held inside, and a release inside
 * fires Action. Both repaint at once on state changes and schedule a paint when enabling changes.
 */
#include "controls/PictureButtons.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
void drawPicture(QPainter& g, const PicturePtr& pic, int x, int y) {
    if (pic) pic->DrawAt(g, x, y);   // a missing picture draws nothing
}
}  // namespace

// ---------------------------------------------------------------------------------------
// AddRemoveButtons

AddRemoveButtons::AddRemoveButtons(QWidget* parent) : QWidget(parent) {
    resize(45, 20);
}

void AddRemoveButtons::OpenControl() {
    if (mOpened) return;
    mOpened = true;
    // Opening enables both halves, which overrides any SetAddEnabled or SetRemoveEnabled call made
    // before the first show.
    mAddEnabled = true;
    mRemoveEnabled = true;
    if (Open) Open();
}

void AddRemoveButtons::showEvent(QShowEvent* e) {
    OpenControl();
    QWidget::showEvent(e);
}

// The state shows at once, without waiting for the next paint.
void AddRemoveButtons::Update() { repaint(); }

void AddRemoveButtons::SetAddEnabled(bool value) {
    mAddEnabled = value;
    Update();
}

void AddRemoveButtons::SetRemoveEnabled(bool value) {
    mRemoveEnabled = value;
    Update();
}

void AddRemoveButtons::PushRemove() {
    if (Remove) Remove();
}

void AddRemoveButtons::PushAdd() {
    if (Add) Add();
}

void AddRemoveButtons::paintEvent(QPaintEvent*) {
    QPainter g(this);
    bool on = isEnabled();
    // A pressed half draws its pressed picture in place of its normal one. While the widget is
    // disabled, each unpressed half draws its disabled picture.
    if (mButton != 1) drawPicture(g, (mAddEnabled && on) ? PicAdd() : PicAddDisabled(), 0, 0);
    if (mButton != 2) drawPicture(g, (mRemoveEnabled && on) ? PicRemove() : PicRemoveDisabled(), 23, 0);
    if (mButton == 1) drawPicture(g, PicAddPressed(), 0, 0);
    if (mButton == 2) drawPicture(g, PicRemovePressed(), 23, 0);
}

int AddRemoveButtons::halfAt(int x) const {
    // Add covers x 1 to 22 and Remove covers x 23 to the right edge. Both x 0 and a disabled half
    // give 0, so a press there shows nothing pressed and fires nothing.
    if (x >= 1 && x <= 22 && mAddEnabled) return 1;
    if (x >= 23 && x < width() && mRemoveEnabled) return 2;
    return 0;
}

void AddRemoveButtons::mousePressEvent(QMouseEvent* e) {
    mButton = halfAt(e->position().toPoint().x());
    Update();
    e->accept();
}

void AddRemoveButtons::mouseMoveEvent(QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    // Moving outside y 1 to height - 1 clears the pressed look. Moving back over an enabled half
    // shows that half pressed.
    mButton = (p.y() >= 1 && p.y() < height()) ? halfAt(p.x()) : 0;
    Update();
}

void AddRemoveButtons::mouseReleaseEvent(QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    if (p.y() >= 1 && p.y() < height()) {
        // The command follows the enabled half under the release, which can differ from the half
        // first pressed.
        int half = halfAt(p.x());
        if (half == 1 && Add) Add();
        if (half == 2 && Remove) Remove();
    }
    mButton = 0;
    Update();
}

void AddRemoveButtons::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(e);
}

// ---------------------------------------------------------------------------------------
// AddRemoveExtension

AddRemoveExtension::AddRemoveExtension(QWidget* parent) : QWidget(parent) {
    resize(23, 20);
}

void AddRemoveExtension::OpenControl() {
    if (mOpened) return;
    mOpened = true;
    if (Open) Open();
}

void AddRemoveExtension::showEvent(QShowEvent* e) {
    OpenControl();
    QWidget::showEvent(e);
}

void AddRemoveExtension::Update() { repaint(); }

void AddRemoveExtension::Push() {
    if (Action) Action();
}

void AddRemoveExtension::paintEvent(QPaintEvent*) {
    QPainter g(this);
    // The disabled picture wins over the pressed one, and any nonzero mState shows the pressed
    // picture.
    const PicturePtr& pic = !isEnabled() ? ImageDisabled : (mState != 0 ? ImagePressed : ImageEnabled);
    drawPicture(g, pic, 0, 0);
}

bool AddRemoveExtension::inside(const QPoint& p) const {
    // Edge pixels are outside, so x 0 and y 0 do not count. A disabled button is never inside, so
    // it neither shows pressed nor fires Action.
    return isEnabled() && p.x() > 0 && p.x() < width() && p.y() > 0 && p.y() < height();
}

void AddRemoveExtension::mousePressEvent(QMouseEvent* e) {
    mState = inside(e->position().toPoint()) ? 1 : 0;
    Update();
    e->accept();
}

void AddRemoveExtension::mouseMoveEvent(QMouseEvent* e) {
    mState = inside(e->position().toPoint()) ? 1 : 0;
    Update();
}

void AddRemoveExtension::mouseReleaseEvent(QMouseEvent* e) {
    if (inside(e->position().toPoint()) && Action) Action();
    mState = 0;
    Update();
}

void AddRemoveExtension::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(e);
}
