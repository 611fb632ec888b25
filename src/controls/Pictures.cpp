/*
 * Builds every picture and the pointing-hand cursor in code, serves them by resource number
 * through ResourceFork, and keeps one copy of each behind the accessor functions. pictureTable
 * maps each number to a function that paints a fresh QImage. ResourceFork::GetPicture counts the
 * read, refuses withheld numbers and wraps the image in a new Picture. The accessors keep the
 * first non-null result in a heap-held pointer that is never freed, so later calls return that
 * same object, and a failed read is tried again at the next call. Masks are separate pictures,
 * black where their shape lies, that Picture::DrawIntoMask turns into alpha.
 */
#include "controls/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <functional>
#include <map>

// ---------------------------------------------------------------------------------------
// Picture

Picture::Picture(QImage image)
    : mImage(image.convertToFormat(QImage::Format_ARGB32)), mOpaque(mImage) {}

// Rebuilds the alpha channel from scratch: starting again from mOpaque means a second call
// replaces the first mask rather than combining with it. Each pixel's alpha is 255 minus the gray
// of the mask pixel under it, so black gives 255, white gives 0 and a gray of 128 gives 127.
void Picture::DrawIntoMask(const Picture& mask, int x, int y) {
    // The mask's darkness is the picture's opacity.
    QImage m = mask.mOpaque.convertToFormat(QImage::Format_ARGB32);
    mImage = mOpaque;
    for (int py = 0; py < mImage.height(); ++py) {
        QRgb* line = reinterpret_cast<QRgb*>(mImage.scanLine(py));
        for (int px = 0; px < mImage.width(); ++px) {
            // The mask is offset by (x, y): with x = 3 and y = 0, picture pixel (5, 2) reads mask
            // pixel (2, 2), and pixels left of x or above y, which the mask does not cover, stay
            // fully opaque.
            int mx = px - x, my = py - y;
            int alpha = 255;
            if (mx >= 0 && my >= 0 && mx < m.width() && my < m.height()) {
                QRgb mp = m.pixel(mx, my);
                alpha = 255 - qGray(mp);
            }
            QRgb p = line[px];
            // Color channels come from the opaque copy; only alpha changes.
            line[px] = qRgba(qRed(p), qGreen(p), qBlue(p), alpha);
        }
    }
    mHasMask = true;
}

// Draws mImage, the copy that carries the mask's alpha, never mOpaque.
void Picture::DrawAt(QPainter& g, int x, int y) const { g.drawImage(QPoint(x, y), mImage); }

// ---------------------------------------------------------------------------------------
// The art. Every picture is drawn here, at its resource's size.

namespace {

// Callers in this file all pass white, so each picture starts opaque and gets its transparency
// only through a mask.
QImage canvas(int w, int h, QColor fill = Qt::transparent) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

// A white picture with black where the shape is: the mask of that shape.
QImage maskOf(int w, int h, const std::function<void(QPainter&)>& shape) {
    QImage img = canvas(w, h, Qt::white);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::black);
    // The shape callback only draws: pen, brush and antialiasing are already set, so its smoothed
    // edges become partial alpha once DrawIntoMask reads the grays.
    shape(g);
    return img;
}

QImage deleteIcon() {
    QImage img = canvas(12, 12, Qt::white);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    // The gradient centre sits up and left of the middle (6, 6), giving a lit side; the half-pixel
    // inset keeps the 0.8 pen inside the 12 by 12 canvas.
    QRadialGradient rg(QPointF(4.5, 4.0), 7.0);
    rg.setColorAt(0, QColor(240, 110, 100));
    rg.setColorAt(1, QColor(178, 34, 30));
    g.setPen(QPen(QColor(120, 20, 18), 0.8));
    g.setBrush(rg);
    g.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    g.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(3.8, 3.8), QPointF(8.2, 8.2));
    g.drawLine(QPointF(8.2, 3.8), QPointF(3.8, 8.2));
    return img;
}

QImage calendarBack() {
    QImage img = canvas(130, 113, Qt::white);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient lg(0, 0, 0, 113);
    lg.setColorAt(0, QColor(252, 252, 250));
    lg.setColorAt(1, QColor(232, 234, 238));
    g.setPen(QPen(QColor(150, 155, 165), 1));
    g.setBrush(lg);
    // The half-pixel inset puts the 1-pixel border on whole pixels; calendarMask uses the full
    // size with a radius half a pixel larger, so the border lies inside the mask.
    g.drawRoundedRect(QRectF(0.5, 0.5, 129, 112), 7, 7);
    // header band for the weekday letters
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(222, 228, 238));
    g.drawRect(QRectF(4, 5, 122, 13));
    // faint week lines
    g.setPen(QPen(QColor(214, 218, 226), 1));
    // Five lines, r = 1 to 5, at y = 33.5, 47.5, 61.5, 75.5 and 89.5: 14 pixels apart below the
    // header band, each on a half pixel so the 1-pixel pen fills one row.
    for (int r = 1; r < 6; ++r) g.drawLine(QPointF(5, 20 + 14 * r - 0.5), QPointF(124, 20 + 14 * r - 0.5));
    return img;
}

QImage calendarMask() {
    return maskOf(130, 113, [](QPainter& g) { g.drawRoundedRect(QRectF(0, 0, 130, 113), 7.5, 7.5); });
}

enum class Look { Normal, Disabled, Pressed };

// One half of the add/remove pair, or the edit button: a small bevelled square with a glyph.
QImage buttonFace(int w, int h, Look look, const std::function<void(QPainter&, QColor)>& glyph) {
    QImage img = canvas(w, h, Qt::white);
    QPainter g(&img);
    QLinearGradient lg(0, 0, 0, h);
    QColor border(128, 128, 128), ink(40, 40, 40);
    switch (look) {
    case Look::Normal:
        lg.setColorAt(0, QColor(255, 255, 255));
        lg.setColorAt(1, QColor(214, 214, 214));
        break;
    case Look::Disabled:
        lg.setColorAt(0, QColor(246, 246, 246));
        lg.setColorAt(1, QColor(232, 232, 232));
        border = QColor(190, 190, 190);
        ink = QColor(180, 180, 180);
        break;
    case Look::Pressed:
        lg.setColorAt(0, QColor(150, 150, 150));
        lg.setColorAt(1, QColor(110, 110, 110));
        border = QColor(80, 80, 80);
        ink = QColor(255, 255, 255);
        break;
    }
    g.setPen(QPen(border, 1));
    g.setBrush(lg);
    // The border is drawn before antialiasing is switched on, so the rectangle from 0 to w - 1
    // stays on exact pixels; only the glyph is smoothed.
    g.drawRect(0, 0, w - 1, h - 1);
    g.setRenderHint(QPainter::Antialiasing);
    glyph(g, ink);
    return img;
}

void plusGlyph(QPainter& g, QColor ink) {
    g.setPen(Qt::NoPen);
    g.setBrush(ink);
    // On a 22 by 20 face both bars centre on (11, 10): the horizontal one spans x 7 to 15, the
    // vertical one y 6 to 14.
    g.drawRect(QRectF(7, 9, 8, 2));
    g.drawRect(QRectF(10, 6, 2, 8));
}

void minusGlyph(QPainter& g, QColor ink) {
    g.setPen(Qt::NoPen);
    g.setBrush(ink);
    // The same bar as the plus sign's, so the two halves of the pair line up.
    g.drawRect(QRectF(7, 9, 8, 2));
}

void pencilGlyph(QPainter& g, QColor ink) {
    // a page with a pencil across it
    g.setPen(QPen(ink, 1));
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(5.5, 4.5, 9, 11));
    g.setPen(QPen(ink, 2, Qt::SolidLine, Qt::FlatCap));
    g.drawLine(QPointF(9, 13), QPointF(17, 5));
    g.setPen(Qt::NoPen);
    g.setBrush(ink);
    QPolygonF tip;
    tip << QPointF(8, 14) << QPointF(9.8, 12.2) << QPointF(8.6, 11.4);
    g.drawPolygon(tip);
}

QImage appIcon() {
    QImage img = canvas(64, 64, Qt::white);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    // a folded site map: three panels, a route and a pin
    QColor panels[3] = {QColor(236, 226, 190), QColor(214, 230, 200), QColor(236, 226, 190)};
    for (int i = 0; i < 3; ++i) {
        QPolygonF p;
        // Panels are 17.3 wide starting at x = 6, so their edges fall at 6, 23.3, 40.6 and 57.9;
        // tops alternate between 8 and 12 so neighbours meet at one height and the map looks
        // folded.
        double x0 = 6 + i * 17.3, x1 = x0 + 17.3;
        double top0 = (i % 2) ? 12 : 8, top1 = (i % 2) ? 8 : 12;
        p << QPointF(x0, top0) << QPointF(x1, top1) << QPointF(x1, top1 + 44) << QPointF(x0, top0 + 44);
        g.setPen(QPen(QColor(120, 110, 80), 1));
        g.setBrush(panels[i]);
        g.drawPolygon(p);
    }
    QPainterPath route;
    route.moveTo(12, 46);
    route.cubicTo(22, 30, 34, 50, 44, 28);
    g.setPen(QPen(QColor(40, 90, 180), 2.2, Qt::DashLine, Qt::RoundCap));
    g.setBrush(Qt::NoBrush);
    g.drawPath(route);
    QPainterPath pin;
    pin.moveTo(44, 30);
    // Two curves meet at the tip (44, 30) and the top (44, 12), making a teardrop whose tip sits
    // at the route's end near (44, 28).
    pin.cubicTo(36, 20, 38, 12, 44, 12);
    pin.cubicTo(50, 12, 52, 20, 44, 30);
    g.setPen(QPen(QColor(130, 20, 20), 1));
    g.setBrush(QColor(210, 50, 40));
    g.drawPath(pin);
    g.setBrush(Qt::white);
    g.drawEllipse(QPointF(44, 18.5), 2.5, 2.5);
    return img;
}

QImage appIconMask() {
    return maskOf(64, 64, [](QPainter& g) {
        for (int i = 0; i < 3; ++i) {
            QPolygonF p;
            double x0 = 6 + i * 17.3, x1 = x0 + 17.3;
            double top0 = (i % 2) ? 12 : 8, top1 = (i % 2) ? 8 : 12;
            // Each panel grows by half a pixel on every side so the 1-pixel outline drawn in
            // appIcon falls inside the mask; the route and the pin lie within the panels' span and
            // need no shape of their own.
            p << QPointF(x0 - 0.5, top0 - 0.5) << QPointF(x1 + 0.5, top1 - 0.5)
              << QPointF(x1 + 0.5, top1 + 44.5) << QPointF(x0 - 0.5, top0 + 44.5);
            g.drawPolygon(p);
        }
    });
}

QCursor pointingHand() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath hand;
    // index finger up, other fingers folded, palm below
    hand.addRoundedRect(QRectF(5.5, 0.5, 3, 9), 1.5, 1.5);
    hand.addRoundedRect(QRectF(3.5, 7.5, 10, 7.5), 2.5, 2.5);
    hand.addRoundedRect(QRectF(1.0, 7.0, 3, 5), 1.5, 1.5);
    // Winding fill and simplified() merge the overlapping finger, palm and thumb rectangles into
    // one outline, so the pen strokes only the outer edge and not the seams between them.
    hand.setFillRule(Qt::WindingFill);
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(Qt::white);
    g.drawPath(hand.simplified());
    g.setPen(QPen(Qt::black, 0.8));
    g.drawLine(QPointF(8.5, 8.5), QPointF(8.5, 11));
    g.drawLine(QPointF(11, 8.5), QPointF(11, 11));
    // The painter must end before the pixmap goes to QCursor; the hot spot (7, 1) is the tip of
    // the raised finger, which spans x 5.5 to 8.5 from y 0.5.
    g.end();
    return QCursor(pm, 7, 1);
}

const std::map<int, std::function<QImage()>>& pictureTable() {
    using namespace ResourceID;
    // Built once, at the first call; its entries are painting functions, so each lookup paints a
    // new image. DeleteIcon can stay unqualified, but the other numbers share their names with the
    // global accessor functions, and an unqualified CalendarBack would be ambiguous.
    static const std::map<int, std::function<QImage()>> table = {
        {DeleteIcon, deleteIcon},
        {DeleteIconMask, [] { return maskOf(12, 12, [](QPainter& g) { g.drawEllipse(QRectF(0, 0, 12, 12)); }); }},
        {ResourceID::CalendarBack, calendarBack},
        {ResourceID::CalendarBackMask, calendarMask},
        {ResourceID::PicAdd, [] { return buttonFace(22, 20, Look::Normal, plusGlyph); }},
        {ResourceID::PicAddDisabled, [] { return buttonFace(22, 20, Look::Disabled, plusGlyph); }},
        {ResourceID::PicAddPressed, [] { return buttonFace(22, 20, Look::Pressed, plusGlyph); }},
        {ResourceID::PicRemove, [] { return buttonFace(22, 20, Look::Normal, minusGlyph); }},
        {ResourceID::PicRemoveDisabled, [] { return buttonFace(22, 20, Look::Disabled, minusGlyph); }},
        {ResourceID::PicRemovePressed, [] { return buttonFace(22, 20, Look::Pressed, minusGlyph); }},
        {ResourceID::PicField, [] { return buttonFace(23, 20, Look::Normal, pencilGlyph); }},
        {ResourceID::PicFieldDisabled, [] { return buttonFace(23, 20, Look::Disabled, pencilGlyph); }},
        {ResourceID::PicFieldPressed, [] { return buttonFace(23, 20, Look::Pressed, pencilGlyph); }},
        {ResourceID::AppIcon, appIcon},
        {ResourceID::AppIconMask, appIconMask},
    };
    return table;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ResourceFork

ResourceFork& ResourceFork::Application() {
    static ResourceFork fork;
    return fork;
}

PicturePtr ResourceFork::GetPicture(int id) {
    // Counted before any check, so withheld and unknown numbers also add to Reads.
    ++mReads;
    if (mWithheld.count(id)) return nullptr;
    auto it = pictureTable().find(id);
    if (it == pictureTable().end()) return nullptr;
    // A new Picture on every call; callers wanting one shared copy go through the accessors.
    return std::make_shared<Picture>(it->second());
}

CursorPtr ResourceFork::GetCursor(int id) {
    ++mReads;
    // Only the pointing-hand number has a cursor; any other number, like a withheld one, gives
    // nullptr and still counts as a read.
    if (mWithheld.count(id) || id != ResourceID::PointHandCursor) return nullptr;
    return std::make_shared<QCursor>(pointingHand());
}

void ResourceFork::Withhold(int id, bool withheld) {
    // The set holds each number once, so withholding twice, or releasing a number never withheld,
    // changes nothing.
    if (withheld) mWithheld.insert(id);
    else mWithheld.erase(id);
}

// ---------------------------------------------------------------------------------------
// Accessors

namespace {
PicturePtr cachedPicture(PicturePtr& cache, int id) {
    // Only a null cache reads again: a failed read is retried at the next call and a successful
    // one is never replaced.
    if (!cache) cache = ResourceFork::Application().GetPicture(id);
    return cache;
}
}  // namespace

// Each expansion defines its own function with its own static pointer, so every accessor has a
// separate cache; the pointer is never deleted, so no shared_ptr destructor runs while the program
// tears down its statics. ResourceID::Name is qualified because the bare token names the function
// being defined.
#define MS_PICTURE_ACCESSOR(Name)                                           \
    PicturePtr Name() {                                                     \
        static PicturePtr* cache = new PicturePtr;  /* held to the end */   \
        return cachedPicture(*cache, ResourceID::Name);                     \
    }

MS_PICTURE_ACCESSOR(CalendarBack)
MS_PICTURE_ACCESSOR(CalendarBackMask)
MS_PICTURE_ACCESSOR(PicAdd)
MS_PICTURE_ACCESSOR(PicAddDisabled)
MS_PICTURE_ACCESSOR(PicAddPressed)
MS_PICTURE_ACCESSOR(PicRemove)
MS_PICTURE_ACCESSOR(PicRemoveDisabled)
MS_PICTURE_ACCESSOR(PicRemovePressed)
MS_PICTURE_ACCESSOR(PicField)
MS_PICTURE_ACCESSOR(PicFieldDisabled)
MS_PICTURE_ACCESSOR(PicFieldPressed)
MS_PICTURE_ACCESSOR(AppIcon)
MS_PICTURE_ACCESSOR(AppIconMask)

#undef MS_PICTURE_ACCESSOR

CursorPtr PointHand() {
    // Held to the very end: a cursor must not be released after the application is gone.
    static CursorPtr* cache = new CursorPtr;
    // The same retry rule as the picture accessors: a null result leaves the cache empty for the
    // next call.
    if (!*cache) *cache = ResourceFork::Application().GetCursor(ResourceID::PointHandCursor);
    return *cache;
}
