#include "app/RecentItems.h"

#include <QCoreApplication>
#include <QMenu>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>

#include "app/MenuBar1.h"
#include "app/core/Preferences.h"
#include "platform/runtime/Thread.h"

namespace fs = std::filesystem;

namespace {
const char kFileName[] = "Mapsmith Recent Items";
std::function<void(const rt::FolderItem&)> gOpenDocument;

// Where the entries of Open Recent end: the separator above "Clear Menu", looked for from
// the bottom (entries are never separators, and a long list is read entry by entry).
int entriesEnd(RecentItem* recent) {
    for (int i = recent->Count() - 1; i >= 0; --i)
        if (recent->Item(i)->isSeparator()) return i;
    return recent->Count();
}

// Paths as the system names the file: absolute and without "." or ".." steps. Two paths that
// differ in letter case name two files here, so they are compared exactly.
std::string absolutePath(const rt::FolderItem& f) {
    std::error_code ec;
    fs::path p = fs::absolute(f.Path(), ec);
    if (ec) p = f.Path();
    return p.lexically_normal().string();
}

void leave(RecentItem* entry) {
    entry->Close();
    entry->deleteLater();
}

void putBigEndian(std::string& out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}
}  // namespace

// ---------------------------------------------------------------------------------------

RecentItem::RecentItem() : MenuItem() {}

RecentItem::RecentItem(const rt::FolderItem& file, bool atTop) : MenuItem() {
    if (!file.IsSet()) return;
    File = file;
    // A file's "&" is part of its name, not a mnemonic.
    SetCaption(QString::fromStdString(file.Name()).replace(QLatin1String("&"), QLatin1String("&&")));
    // A name that happens to be "-" is still a file to open.
    setSeparator(false);
    if (RecentItem* recent = FileOpenRecent()) recent->Insert(atTop ? 0 : entriesEnd(recent), this);
}

void RecentItem::EnableMenu() { setEnabled(true); }

bool RecentItem::Action() {
    // The list keeps the entry; the opening puts a new one on top and lets this one go.
    Close();
    if (gOpenDocument && File.IsSet()) gOpenDocument(File);
    return false;
}

void ClearMenu::EnableMenu() { setEnabled(RecentItems::HasItems()); }

bool ClearMenu::Action() {
    RecentItems::ClearMenu();
    return true;
}

RecentItem* FileOpenRecent() {
    return qobject_cast<RecentItem*>(Menus::FindItem(Menus::ApplicationMenuBar(), QStringLiteral("FileOpenRecent")));
}

// ---------------------------------------------------------------------------------------

namespace RecentItems {

std::vector<RecentItem*> Items;

void SetOpenDocumentCall(std::function<void(const rt::FolderItem&)> call) { gOpenDocument = std::move(call); }

rt::FolderItem File() {
    rt::FolderItem base = rt::SpecialFolder::Preferences();
    if (!base.IsSet()) return {};
    return base.Child(Preferences::kFolderName).Child(kFileName);
}

rt::FolderItem Anchor() {
    if (!QCoreApplication::instance()) return {};
    return rt::FolderItem(fs::path(QCoreApplication::applicationFilePath().toStdString()));
}

std::string SaveInfo(const rt::FolderItem& file, const rt::FolderItem& anchor) {
    std::string absolute = absolutePath(file);
    std::string relative;
    if (anchor.IsSet()) relative = fs::path(absolute).lexically_relative(fs::path(absolutePath(anchor)).parent_path()).string();
    return relative + '\0' + absolute;
}

rt::FolderItem ResolveSaveInfo(const std::string& saved, const rt::FolderItem& anchor) {
    const std::string_view all = saved;
    const size_t nul = all.find('\0');
    const std::string_view relative = nul == std::string_view::npos ? std::string_view() : all.substr(0, nul);
    const std::string_view absolute = nul == std::string_view::npos ? all : all.substr(nul + 1);
    std::error_code ec;
    // The system looks up no path of PATH_MAX bytes or more, so such a one is not even made.
    if (!absolute.empty() && absolute.size() < PATH_MAX) {
        fs::path p(absolute);
        if (p.is_absolute() && fs::exists(p, ec)) return rt::FolderItem(p);
    }
    if (!relative.empty() && anchor.IsSet()) {
        fs::path p = (fs::path(absolutePath(anchor)).parent_path() / relative).lexically_normal();
        if (fs::exists(p, ec)) return rt::FolderItem(p);
    }
    return {};
}

std::string NameField(const std::string& name) {
    if (name.size() <= 255) return name;
    size_t cut = 255;
    // Step back over continuation bytes so that no character is cut in two.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

bool HasItems() { return !Items.empty(); }

void Add(const rt::FolderItem& file) {
    if (!file.IsSet()) return;
    const std::string path = absolutePath(file);
    for (size_t i = Items.size(); i-- > 0;) {
        if (absolutePath(Items[i]->File) == path) {
            leave(Items[i]);
            Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        rt::Thread::Yield();
    }
    Items.insert(Items.begin(), new RecentItem(file, true));
}

void ClearMenu() {
    while (!Items.empty()) {
        leave(Items.back());
        Items.pop_back();
        rt::Thread::Yield();
    }
    SaveItems();
}

void SaveItems() {
    rt::FolderItem f = File();
    if (!f.IsSet()) return;
    const rt::FolderItem anchor = Anchor();
    std::string bytes;
    for (RecentItem* entry : Items) {
        std::string name = NameField(entry->File.Name());
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(name.size())));
        bytes += name;
        std::string saved = SaveInfo(entry->File, anchor);
        putBigEndian(bytes, static_cast<int32_t>(saved.size()));
        bytes += saved;
        rt::Thread::Yield();
    }
    // Written aside and renamed over the old file, so a failed write leaves the old list.
    if (!f.Parent().Exists()) f.Parent().CreateAsFolder();
    rt::WriteFileAtomically(f.Path(), bytes);
}

void LoadItems() {
    rt::FolderItem f = File();
    if (!f.IsSet()) return;
    // Read record by record, so that however long the file is, only the record at hand and
    // the entries made so far are held.
    std::unique_ptr<rt::BinaryStream> in = rt::BinaryStream::Open(f);
    if (!in) return;
    const rt::FolderItem anchor = Anchor();
    // A record cut short or with a reference length that cannot be right ends the reading;
    // the records before it are kept.
    for (;;) {
        const std::string nameLength = in->Read(1);
        if (nameLength.size() != 1) break;
        const size_t n = static_cast<unsigned char>(nameLength[0]);
        if (in->Read(n).size() != n) break;   // the name is for information only
        const std::string lengthField = in->Read(4);
        if (lengthField.size() != 4) break;
        uint32_t u = 0;
        for (char c : lengthField) u = (u << 8) | static_cast<unsigned char>(c);
        const int32_t length = static_cast<int32_t>(u);
        if (length <= 0 || length > kMaxReferenceLength) break;
        const std::string saved = in->Read(static_cast<size_t>(length));
        if (saved.size() != static_cast<size_t>(length)) break;
        rt::FolderItem file = ResolveSaveInfo(saved, anchor);
        if (file.IsSet()) Items.push_back(new RecentItem(file, false));
        rt::Thread::Yield();
    }
}

void Discard() {
    for (RecentItem* entry : Items) leave(entry);
    Items.clear();
}

}  // namespace RecentItems
