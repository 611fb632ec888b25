#pragma once
// Handing things to the desktop: a URL to the browser or mail client, a document to its
// viewer, a file to the file manager. Never through a shell: argv or D-Bus only.
#include <memory>
#include <string>
#include <vector>

namespace rt {

class DesktopBackend {
public:
    virtual ~DesktopBackend() = default;
    virtual bool OpenURL(const std::string& url) = 0;
    virtual bool OpenDocument(const std::string& path) = 0;
    virtual bool RevealFile(const std::string& path) = 0;
    virtual bool ActivateFileManager() = 0;
};

// For tests: records the requests and opens nothing.
class DesktopRecorder : public DesktopBackend {
public:
    bool OpenURL(const std::string& url) override { Calls.push_back("url " + url); return Succeed; }
    bool OpenDocument(const std::string& p) override { Calls.push_back("open " + p); return Succeed; }
    bool RevealFile(const std::string& p) override { Calls.push_back("reveal " + p); return Succeed; }
    bool ActivateFileManager() override { Calls.push_back("activate"); return Succeed; }
    std::vector<std::string> Calls;
    bool Succeed = true;
};

namespace Desktop {
void SetBackend(std::shared_ptr<DesktopBackend> backend);   // nullptr: the real desktop
bool OpenURL(const std::string& url);
bool OpenDocument(const std::string& path);
// Shows the file selected in the file manager (D-Bus org.freedesktop.FileManager1); falls
// back to opening its folder.
bool RevealFile(const std::string& path);
bool ActivateFileManager();
}  // namespace Desktop

}  // namespace rt
