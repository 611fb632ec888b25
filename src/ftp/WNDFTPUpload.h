#pragma once
// "FTP Details": the sheet in which the user uploads the generated sitemap to the site's FTP
// server. It owns one control connection and one data connection while it is open, shows the
// server's replies in its status line and closes itself once the server confirms the upload.
// It keeps nothing: no setting is saved, and the password lives only in its field (and in the
// control connection until the login is done).
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "controls/EditFields.h"
#include "controls/SmoothWindow.h"
#include "ftp/ftpCommandSocket_OLD.h"
#include "ftp/ftpDataSocket_OLD.h"
#include "platform/runtime/FolderItem.h"

class WNDFTPUpload : public SmoothDialog {
public:
    // The open dialog, or a new one when none is open. Closing the dialog ends the instance,
    // so every opening starts with empty fields.
    static WNDFTPUpload& Instance();
    // True while an instance exists (open, or made and not yet shown).
    static bool HasInstance();

    ~WNDFTPUpload() override;

    // Prepares the dialog for the site's start URL and the sitemap file and shows it as a sheet
    // on `parent`; returns when the dialog has closed. The instance is gone afterwards.
    void ShowMe(const std::string& siteURL, const rt::FolderItem& file, QWidget* parent);
    void ShowStatus(const std::string& text);
    // Fields, pop-up and Upload follow `enabled`; Stop gets the opposite.
    void EnableControls(bool enabled);

    // The remote path as ShowMe built it, without the directory field's part.
    std::string uploadToDir;
    rt::FolderItem SiteFile;
    bool UploadComplete = false;   // the data connection reported the body written
    int Count = 0;                 // progress events since the last forced redraw
    // How often the progress events forced the whole window to redraw.
    int ForcedRedraws() const { return mForcedRedraws; }

    // Controls.
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* StaticText9 = nullptr;
    selectAllField* TXTServer = nullptr;
    QLabel* StaticText3 = nullptr;
    selectAllField* TXTName = nullptr;
    QLabel* StaticText4 = nullptr;
    selectAllField* TXTPass = nullptr;
    QLabel* StaticText5 = nullptr;
    selectAllField* TXTDir = nullptr;
    QComboBox* popDirNames = nullptr;
    QLabel* StaticText6 = nullptr;
    QLabel* StaticText7 = nullptr;
    QLabel* LBLPathToUpload = nullptr;
    QPushButton* PushButton2 = nullptr;   // Cancel
    QPushButton* BTNUpload = nullptr;
    QFrame* Separator1 = nullptr;
    QPushButton* BTNStop = nullptr;
    QProgressBar* PBBytesSent = nullptr;
    QLabel* StaticText8 = nullptr;
    QLabel* TXTResponse = nullptr;

    ftpDataSocket_OLD FTPData;
    ftpCommandSocket_OLD FTPCommand;

    static constexpr int kWidth = 439;
    static constexpr int kHeight = 308;
    static constexpr int kStatusHeight = 95;   // what Upload adds below for Stop, progress, status

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WNDFTPUpload();

    void createControls();
    void connectEvents();

    // Handlers.
    void TXTServer_TextChange();
    void TXTDir_TextChange();
    // True when the key is refused.
    bool TXTDir_KeyDown(const QString& key);
    void popDirNames_Change(int index);
    void BTNUpload_Action();
    void PushButton2_Action();
    void BTNStop_Action();
    void FTPData_FileTransferComplete();
    void FTPData_Error(int code);
    void FTPData_bytesTransfered(int64_t count);
    void FTPCommand_loggedIn(const std::string& text);
    void FTPCommand_gotServerError(const std::string& text);
    void FTPCommand_gotResponse(const std::string& line);
    void FTPCommand_Error(int code);
    void FTPCommand_Connected();

    // A text from the server as the status line may show it: never with the password in it.
    std::string withoutPassword(const std::string& text) const;
    // Ends both connections (the password goes with the control connection).
    void endConnections();

    bool mGrown = false;
    int mForcedRedraws = 0;
    // The status line shows the server's reason for refusing, and nothing has come since.
    // Servers often hang up right after such a reply (a login refused too often, "421"): the
    // reason stays in view, not the dropped connection.
    bool mShowsServerReason = false;
    // The server ended the upload's data connection (the error's number), and the control
    // connection has not yet told what became of the file; 0 when nothing waits. A server
    // that refuses a file resets the data connection and says why on the control connection,
    // and the reset often arrives first: the reason, the control connection's end or its
    // silence past the time-out decides what the user reads.
    int mDataFailure = 0;
    // The control connection has sent STOR and waits for what the server makes of the body.
    bool uploadAwaitsReply() const;
    static QPointer<WNDFTPUpload> sInstance;
};
