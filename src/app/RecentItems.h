#pragma once
// The projects the user opened or wrote a sitemap for, newest first and without a limit, shown
// as the entries of File > Open Recent and kept between runs in the file "Mapsmith Recent
// Items" in the user's preferences folder.
//
// The file holds one record per entry, newest first, with no header: a length byte and that
// many bytes of the file's name (for a reader's information only), a big-endian signed 32-bit
// length and that many bytes of the file's saved reference.
#include <functional>
#include <string>
#include <vector>

#include "app/MenuModel.h"
#include "platform/runtime/FolderItem.h"

// An entry of Open Recent; the Open Recent item itself is one made without a file.
class RecentItem : public MenuItem {
    Q_OBJECT
public:
    RecentItem();
    // Captioned with the file's name and put into Open Recent: at the top, or after the
    // entries already there.
    RecentItem(const rt::FolderItem& file, bool atTop);

    rt::FolderItem File;

    // Always enabled.
    void EnableMenu() override;
    // Leaves the submenu and asks for the project to be opened (which brings it back on top).
    bool Action() override;
};

// "Clear Menu": enabled while there are recent items; empties the list.
class ClearMenu : public MenuItem {
    Q_OBJECT
public:
    using MenuItem::MenuItem;
    void EnableMenu() override;
    bool Action() override;
};

// The Open Recent item of the application's menu bar, or null while it has none.
RecentItem* FileOpenRecent();

namespace RecentItems {

// The entries, index 0 the newest; the very objects that stand in the submenu.
extern std::vector<RecentItem*> Items;

// Makes the file the newest entry: an entry with the same path leaves the list first.
void Add(const rt::FolderItem& file);
// Empties the list and the submenu, then saves (an empty file).
void ClearMenu();
bool HasItems();
// Writes the file from the list, whole or not at all.
void SaveItems();
// Appends an entry for every record of the file whose file can still be found.
void LoadItems();

// The recent-items file (unset when the user's preferences folder cannot be found).
rt::FolderItem File();

// The open-document call that choosing an entry makes; the application object installs it.
void SetOpenDocumentCall(std::function<void(const rt::FolderItem&)> call);

// The saved form of a file reference, anchored at another file (the program's executable):
// the way from the anchor's folder to the file, a NUL, and the file's absolute path.
// Resolving tries the absolute path, then the way from the anchor; a file found by neither
// gives an unset item.
std::string SaveInfo(const rt::FolderItem& file, const rt::FolderItem& anchor);
rt::FolderItem ResolveSaveInfo(const std::string& saved, const rt::FolderItem& anchor);
// The anchor of the saved references: the running program's executable file.
rt::FolderItem Anchor();

// The record cut to the name field's 255 bytes at a character boundary.
std::string NameField(const std::string& name);

// Longest saved reference the reader accepts.
inline constexpr int32_t kMaxReferenceLength = 64 * 1024;

// Drops every entry without saving, as at a fresh start (for a new run in one process).
void Discard();

}  // namespace RecentItems
