#pragma once
// The program's pictures and its pointing-hand cursor, read by resource number from the
// application's resources the first time they are asked for and kept for the whole run.
#include <QCursor>
#include <QImage>
#include <memory>
#include <set>

class QPainter;

// A picture that may carry a mask: where the mask is black the picture shows, where it is
// white the picture is transparent.
class Picture {
public:
    explicit Picture(QImage image);
    int Width() const { return mImage.width(); }
    int Height() const { return mImage.height(); }
    // The picture as drawn, with its mask applied.
    const QImage& Image() const { return mImage; }
    bool HasMask() const { return mHasMask; }
    // Draws `mask` at (x, y) into this picture's mask.
    void DrawIntoMask(const Picture& mask, int x = 0, int y = 0);
    // Draws the picture at its own size with its top left corner at (x, y).
    void DrawAt(QPainter& g, int x, int y) const;

private:
    QImage mImage;     // ARGB, alpha from the mask
    QImage mOpaque;    // the picture without its mask
    bool mHasMask = false;
};

using PicturePtr = std::shared_ptr<Picture>;
using CursorPtr = std::shared_ptr<QCursor>;

// The application's resources: pictures and cursors by number. Each read makes a new object;
// the accessors below keep the first one.
class ResourceFork {
public:
    static ResourceFork& Application();
    PicturePtr GetPicture(int id);   // nullptr when there is no such picture
    CursorPtr GetCursor(int id);     // nullptr when there is no such cursor
    int Reads() const { return mReads; }
    // Makes a resource unreadable (or readable again), as a damaged resource would be.
    void Withhold(int id, bool withheld);

private:
    int mReads = 0;
    std::set<int> mWithheld;
};

// Resource numbers.
namespace ResourceID {
constexpr int DeleteIcon = 312, DeleteIconMask = 313;
constexpr int CalendarBack = 314, CalendarBackMask = 315;
constexpr int PicAdd = 316, PicAddDisabled = 317, PicAddPressed = 318;
constexpr int PicRemove = 319, PicRemoveDisabled = 320, PicRemovePressed = 321;
constexpr int PicField = 322, PicFieldDisabled = 323, PicFieldPressed = 324;
constexpr int AppIcon = 325, AppIconMask = 326;
constexpr int PointHandCursor = 168;
}  // namespace ResourceID

// Accessors: the same object on every call once it could be read; nullptr (and another try
// at the next call) while it cannot.
PicturePtr CalendarBack();
PicturePtr CalendarBackMask();
PicturePtr PicAdd();
PicturePtr PicAddDisabled();
PicturePtr PicAddPressed();
PicturePtr PicRemove();
PicturePtr PicRemoveDisabled();
PicturePtr PicRemovePressed();
PicturePtr PicField();
PicturePtr PicFieldDisabled();
PicturePtr PicFieldPressed();
PicturePtr AppIcon();
PicturePtr AppIconMask();
CursorPtr PointHand();
