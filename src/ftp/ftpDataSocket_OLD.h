#pragma once
// The data connection of the FTP client. The control connection prepares it before each
// transfer (status, Binary, path, bigString, saveFile) and connects it to the server's passive
// port or lets it listen for the server. An upload body is written by an uploadThread; a
// download is written into saveFile; a listing is gathered in listData.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/FolderItem.h"
#include "platform/runtime/TcpSocket.h"

class uploadThread;

class ftpDataSocket_OLD : public rt::TcpSocket {
public:
    ftpDataSocket_OLD();
    ~ftpDataSocket_OLD() override;

    std::string listData;      // listing text received so far
    bool Binary = false;       // TYPE I transfer
    std::string status;        // "stor", "retr" or "list"
    std::string path;          // native path of the file to upload, or "bigString"
    std::string remoteFileName;
    std::shared_ptr<rt::TextOutputStream> saveFile;   // the local file of a download
    std::string fileData;      // downloaded binary data not yet written to saveFile
    std::string bigString;     // the text to upload when path is "bigString"
    bool FileTransferDone = false;

    // The name of the program's registered file type that matches a file; files of the type
    // "HTML file" are sent line by line, every other file byte for byte. Unset: no file is
    // of that type.
    std::function<std::string(const rt::FolderItem&)> FileTypeName;

    // Starts an uploadThread for the body; returns at once.
    void sendFile();
    // Sends bigString (run by the upload thread).
    void sendString();
    void MbytesTransfered(int64_t count);
    void mFileTransferComplete();

    // The user's request to cancel the running upload; the upload thread stops at its next
    // block and the upload is reported as failed.
    void Cancel() { mCancelRequested = true; }
    bool CancelRequested() const { return mCancelRequested; }

    // Clears the outcome of the previous upload; called when a new transfer is prepared.
    void ResetTransfer();
    // True once every byte of the current upload has been handed to the network.
    bool UploadCompleted() const { return mUpload == UploadState::Completed; }
    bool UploadFailed() const { return mUpload == UploadState::Failed; }
    bool UploadRunning() const { return mUpload == UploadState::Sending; }
    // True once the server has had this transfer's connection (it was made since the transfer
    // was prepared): when it fails, the server knows of it and may say why on the control
    // connection. A connection that never stood has no such reason behind it.
    bool WasConnected() const { return mWasConnected; }

    // Ends the connection; an upload still running stops quietly and counts as failed (the
    // caller knows why it closed). An upload that has not sent its last byte, or has not
    // begun, is reset rather than ended in order: the server counts an orderly end as the
    // end of the file, and would keep what it had as the whole of it.
    void Close();
    void Disconnect() { Close(); }
    // Ends the transfer as failed for `code` (its connection reset as by Close) and raises
    // Error with that code.
    void Fail(int code);

    // When this connection last moved data (runtime milliseconds); the control connection
    // counts it as activity, so a long upload does not look like a silent server.
    int64_t LastActivity() const { return mLastActivity; }
    void Touch();

    // Events. Each default calls the hook of the same name when it is set.
    virtual void gotList(const std::string& listing);
    virtual void FileTransferComplete();
    virtual void bytesTransfered(int64_t count);
    virtual void close();
    std::function<void(const std::string&)> OngotList;
    std::function<void()> OnFileTransferComplete;
    std::function<void(int64_t)> OnbytesTransfered;
    std::function<void()> Onclose;
    // Connected and Error are the socket's own events (OnConnected, OnError): this class
    // handles them and raises them on to the owner.

    // Socket notifications.
    void Connected() override;
    void DataAvailable() override;
    void SendComplete(bool userAborted) override;
    void Error(int code) override;

private:
    friend class uploadThread;
    enum class UploadState { Idle, Sending, Completed, Failed };

    // The upload waits while more than this is queued for the network, so a large file is not
    // read into memory whole and the progress follows what really left.
    static constexpr size_t kMaxQueuedBytes = 64 * 1024;
    // A wait for the network ends when the connection does something, or after this long at
    // most (so the waiter still looks at its deadline while the network is silent).
    static constexpr int kNetworkWaitMs = 50;

    // Waits until the connection does something or `milliseconds` have passed, asleep
    // meanwhile; false when this connection was destroyed during the wait.
    bool waitForNetwork(int milliseconds);
    // Waits on the upload thread until the connection is made; false when it ends first. From
    // then on the server's side of the upload is followed.
    bool waitUntilConnected();
    // Waits on the upload thread until the piece may be sent, then sends it; the last piece
    // of the body waits until the server's side has acknowledged every byte before it, so the
    // window told for it shows what the server had read by then. What is queued or
    // on its way must fit in the server's receive window, so nothing waits in the system's
    // queue while that window is closed. And what the server holds unread, with what is on
    // its way, must stay within a quarter of the widest window it has offered: a server whose
    // buffer is about half full or more stops telling its window as it reads, and would look
    // silent. Asked for its window whenever the connection is quiet, the server shows its
    // reading at least every second. False when the upload ended first.
    bool sendWhenRoom(const std::string& piece, bool last);
    // Waits on the upload thread until the server has taken the body in: every byte is
    // acknowledged and its window lacks no more of the widest it offered than the last piece
    // (it has read them), or has not moved for half the idle time-out (it has read what it
    // will; its final reply, or its silence, tells the rest). False when the connection ended
    // first.
    bool drainSendBuffer();
    // One look at the server's side: what is still queued for it, and its window. Reading is
    // activity, so a server that goes on taking the body in is not silent. True when
    // something changed.
    bool lookAtPeer();
    // Sleeps until the next look: at once when the connection moves its own queue, else after
    // `look` milliseconds, which start short after a change and grow while nothing changes.
    bool waitForPeer(int& look, bool changed);
    // What the server reads, at its pace so far, in an eighth of the idle time-out: a server
    // that reads that much is no slow one, and may hold it unread.
    int64_t readInAnEighth() const;
    bool stillSending() const { return mUpload == UploadState::Sending && IsConnected(); }
    // This connection carries an upload, under way or still to begin, that has not sent its
    // last byte.
    bool uploadUnfinished() const;
    void finishUpload();
    void writeDownloadPiece(const std::string& piece);
    void reapThread();
    void raiseError(int code);

    UploadState mUpload = UploadState::Idle;
    bool mCancelRequested = false;
    bool mPendingCR = false;   // a text download's piece ended in CR
    bool mWasConnected = false;
    int64_t mLastActivity = 0;
    // The server's side as last looked at (lookAtPeer). A window of -1: the system cannot
    // tell, and the upload goes by what is queued alone.
    int64_t mSent = 0;             // bytes of the body handed to the connection
    size_t mQueuedSeen = 0;
    int64_t mWindowSeen = -1;
    int64_t mWidestWindow = -1;
    int64_t mWindowSince = 0;      // when the window last moved (runtime milliseconds)
    int64_t mAckedSeen = 0;        // bytes the server's side has acknowledged
    int64_t mUnreadSeen = 0;       // what its window lacks of the widest it offered
    bool mMayProbe = true;         // the server has read since the last piece sent to ask
    int64_t mLastPiece = 0;        // the size of the piece sent last
    int64_t mRoomLeft = 0;         // room for more pieces the last look found, not used yet
    int64_t mRead = 0;             // bytes the server has been seen to read
    int64_t mReadMark = 0;         // what it had read, acknowledged less unread, at the last look
    int64_t mStartedAt = 0;        // when the body began (runtime milliseconds)
    std::unique_ptr<uploadThread> mThread;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
