#pragma once
// The start-up check for a newer version: fetches the version document (an XML property list
// on the maker's web server), reads the newest version, the release notes, the product page
// and the download addresses out of it, compares the newest version with the running one and
// reports once through Finished(code):
//   0 "No new version"   1 an argument was empty   2 a socket error   3 404 or not XML
//   4 no version in the document                   5 "New version found"
// The document is read as text, never run or opened; only the user's "More Info" hands its
// product page to the browser, and only when that is an http or https address.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/HTTPSocket.h"

namespace VersionCheck {

// The maker's web server, which serves the version document.
inline constexpr char kMakerHost[] = "www.brindle.com";
inline constexpr char kDocumentPath[] = "/pads/mapsmithPAD.plist";

// The host in use: kMakerHost unless SetMakerHost gave another ("host" or "host:port");
// an empty text returns to kMakerHost.
std::string MakerHost();
void SetMakerHost(const std::string& host);
// "http://" + MakerHost() + kDocumentPath
std::string DocumentURL();

// The longest version text the check compares; a document with a longer one has no usable
// version (code 4).
inline constexpr size_t kMaxVersionLength = 256;

// The new-version dialog's texts.
inline constexpr char kHeadline[] = "A New Version Is Available";
inline constexpr char kExplanation[] =
    "A new version is now available for you to download. Click the More Info button to be "
    "taken to the download page to learn more about what the latest update has to offer.";
inline constexpr char kMoreInfo[] = "More Info";
inline constexpr char kRemindLater[] = "Remind Later";
inline constexpr char kDisable[] = "Disable";

// True for an "http://" or "https://" address without blanks or control characters.
bool IsWebAddress(const std::string& url);

}  // namespace VersionCheck

class MacPADVersionCheckSocket : public rt::HTTPSocket {
public:
    MacPADVersionCheckSocket();
    ~MacPADVersionCheckSocket() override;

    // Starts a check of the document at url against currentVersion; an empty argument
    // finishes the check with code 1 before this returns.
    void CheckVersion(const std::string& url, const std::string& currentVersion);
    // Keeps the message, ends the request and raises Finished(code).
    void returnError(int code, const std::string& message);

    // True when newVersion is newer than currentVersion (both lower-case).
    static bool compareVersion(const std::string& newVersion, const std::string& currentVersion);
    // Runs of digits, runs of other characters and each "." become parts: 1.10b3 gives
    // 1 . 10 b 3. An empty version gives one empty part.
    static void splitVersion(const std::string& version, std::vector<std::string>& parts);
    // "&lt;", "&gt;", "&quot;" and last "&amp;", each over the whole text.
    static std::string translateEntities(const std::string& text);
    // 1 number, 2 text, 3 period.
    static int getCharType(const std::string& part);

    std::string ErrorMessage() const { return pErrorMessage; }
    std::string ReleaseNotes() const { return pReleaseNotes; }
    std::string NewVersion() const { return pNewVersion; }
    std::string ProductPageURL() const { return pProductPageURL; }
    // The address at index (from 0); empty outside the list.
    std::string DownloadURL(int index) const;
    int DownloadURLCount() const { return static_cast<int>(pDownloadURLs.size()); }

    // The check's one report; the default calls OnFinished when it is set.
    virtual void Finished(int code);
    std::function<void(int)> OnFinished;

protected:
    bool SendProgress(int64_t bytesSent, int64_t bytesLeft) override;
    void Error(int code) override;
    void PageReceived(const std::string& url, int httpStatus, const Headers& headers,
                      const std::string& content) override;

private:
    std::string pNewVersion;
    std::string pCurrentVersion;
    std::string pReleaseNotes;
    std::string pErrorMessage;
    std::string pProductPageURL;
    std::vector<std::string> pDownloadURLs;
};

// The check the program runs when it opens: a newer version brings up the three-button
// dialog; every other outcome passes silently.
class OnOpenVersionCheck : public MacPADVersionCheckSocket {
public:
    void Finished(int code) override;

    // Starts a check that keeps itself alive until it has reported and is released then;
    // the caller keeps no reference.
    static void Start(const std::string& url, const std::string& currentVersion);
    // Checks started by Start that have not been released yet.
    static int Running();
    // Drops the checks still under way, their connections closed: the program is ending, and
    // a connection must not outlive the application object it belongs to.
    static void EndAll();
};
