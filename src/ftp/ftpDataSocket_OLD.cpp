#include "ftpDataSocket_OLD.h"

#include <algorithm>
#include <cstdint>

#include "ftp/mServer.h"
#include "ftp/uploadThread.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

namespace {

// A binary download is kept in memory until this much has gathered.
constexpr size_t kDownloadFlushBytes = 28000;
// Acknowledgements and window updates raise no event: while only they can make a change, the
// upload looks again after 1 millisecond (a fast server answers within it, and the upload
// should not wait for a look), then twice as long each time nothing changed, up to this.
constexpr int kLongestPeerLookMs = 20;
// Seconds without traffic after which the server is asked for its window.
constexpr int kProbeSeconds = 1;

// Deletes a finished thread object once its fiber has left its body.
void deleteWhenDone(uploadThread* t) {
    if (t->IsRunning()) {
        rt::PostToMainFlow([t]() { deleteWhenDone(t); });
        return;
    }
    delete t;
}

}  // namespace

ftpDataSocket_OLD::ftpDataSocket_OLD() = default;

ftpDataSocket_OLD::~ftpDataSocket_OLD() {
    *mAlive = false;
    // Going with its window (or the program) gives the upload up as well.
    if (uploadUnfinished()) rt::TcpSocket::Reset();
    if (mThread && mThread->IsRunning() && rt::Thread::Current() == mThread.get()) {
        // Destroyed by a handler the upload thread raised: the thread sees mAlive and ends;
        // its object goes once it has.
        uploadThread* t = mThread.release();
        rt::PostToMainFlow([t]() { deleteWhenDone(t); });
    }
    mThread.reset();   // a thread still running elsewhere is ended with its stack unwound
}

void ftpDataSocket_OLD::Touch() { mLastActivity = rt::Milliseconds(); }

void ftpDataSocket_OLD::ResetTransfer() {
    mUpload = UploadState::Idle;
    mCancelRequested = false;
    mPendingCR = false;
    mWasConnected = false;
    Touch();
}

void ftpDataSocket_OLD::reapThread() {
    if (!mThread) return;
    if (mThread->IsRunning() && rt::Thread::Current() == mThread.get()) {
        uploadThread* t = mThread.release();
        t->mParentAlive = std::make_shared<bool>(false);
        rt::PostToMainFlow([t]() { deleteWhenDone(t); });
        return;
    }
    mThread.reset();
}

void ftpDataSocket_OLD::sendFile() {
    reapThread();
    mUpload = UploadState::Sending;
    Touch();
    mThread = std::make_unique<uploadThread>();
    mThread->parent = this;
    mThread->mParentAlive = mAlive;
    mThread->Start();
}

void ftpDataSocket_OLD::sendString() {
    auto alive = mAlive;
    if (mUpload == UploadState::Idle) mUpload = UploadState::Sending;
    std::string text = bigString;
    if (!Binary && text.find("\r\n") == std::string::npos) {
        std::string converted;
        converted.reserve(text.size() + text.size() / 32);
        for (char c : text) {
            converted += c;
            if (c == '\r') converted += '\n';
        }
        text.swap(converted);
    }
    if (!waitUntilConnected()) return;
    for (size_t pos = 0; pos < text.size(); pos += uploadThread::kBlockSize) {
        if (mCancelRequested) {
            close();
            if (!*alive) return;
            Fail(mServer::UploadCancelledError);
            return;
        }
        std::string piece = text.substr(pos, uploadThread::kBlockSize);
        if (!sendWhenRoom(piece, pos + piece.size() >= text.size())) return;
        MbytesTransfered(static_cast<int64_t>(piece.size()));
        if (!*alive) return;
        rt::Thread::Yield();
    }
    if (!drainSendBuffer()) return;
    mUpload = UploadState::Completed;
    close();
    if (!*alive) return;
    FileTransferComplete();
}

void ftpDataSocket_OLD::MbytesTransfered(int64_t count) { bytesTransfered(count); }

void ftpDataSocket_OLD::mFileTransferComplete() { FileTransferComplete(); }

bool ftpDataSocket_OLD::uploadUnfinished() const {
    switch (mUpload) {
        case UploadState::Completed: return false;
        case UploadState::Sending:
        case UploadState::Failed: return true;
        case UploadState::Idle: break;
    }
    // Prepared for STOR, its body not begun: ended in order now, it would be an empty file.
    return rt::EqualsIgnoreCase(status, "stor");
}

void ftpDataSocket_OLD::Close() {
    const bool reset = uploadUnfinished();
    if (mUpload == UploadState::Sending) mUpload = UploadState::Failed;
    if (reset)
        rt::TcpSocket::Reset();
    else
        rt::TcpSocket::Close();
}

void ftpDataSocket_OLD::Fail(int code) {
    const bool reset = uploadUnfinished();
    if (mUpload != UploadState::Completed) mUpload = UploadState::Failed;
    if (reset)
        rt::TcpSocket::Reset();
    else
        rt::TcpSocket::Close();
    setLastError(code);
    raiseError(code);
}

bool ftpDataSocket_OLD::waitForNetwork(int milliseconds) {
    std::shared_ptr<bool> alive = mAlive;
    WaitForProgress(milliseconds);
    return *alive;
}

bool ftpDataSocket_OLD::waitUntilConnected() {
    const int64_t deadline = rt::Milliseconds() + int64_t(mServer::IdleTimeoutSeconds()) * 1000;
    while (!IsConnected()) {
        if (mUpload != UploadState::Sending) return false;
        if (rt::Milliseconds() > deadline) {
            Fail(mServer::IdleTimeOutError);
            return false;
        }
        if (!waitForNetwork(kNetworkWaitMs)) return false;
    }
    if (mUpload != UploadState::Sending) return false;
    ProbePeerWhenIdle(kProbeSeconds);
    mSent = 0;
    mQueuedSeen = 0;
    mWindowSeen = PeerWindow();
    mWidestWindow = mWindowSeen;
    mWindowSince = rt::Milliseconds();
    mAckedSeen = 0;
    mUnreadSeen = 0;
    mMayProbe = true;
    mLastPiece = 0;
    mRoomLeft = 0;
    mRead = mReadMark = 0;
    mStartedAt = rt::Milliseconds();
    return true;
}

bool ftpDataSocket_OLD::lookAtPeer() {
    const size_t queued = BytesLeftToSend() + BytesInTransit();
    const int64_t window = PeerWindow();
    const int64_t acked = mSent - static_cast<int64_t>(queued);
    const bool changed = queued != mQueuedSeen || window != mWindowSeen;
    if (window != mWindowSeen) mWindowSince = rt::Milliseconds();
    const bool widened = window > mWidestWindow;
    mWidestWindow = std::max(mWidestWindow, window);
    const int64_t unread = mWidestWindow - window;
    // What the server has read: what it acknowledged less what it holds unread. A window
    // wider than any before may be a buffer grown rather than bytes read: no credit then.
    if (window >= 0 && !widened && acked - unread > mReadMark) mRead += acked - unread - mReadMark;
    mReadMark = acked - unread;
    if (window < 0) {
        // Without the window, bytes the server's side takes are all there is to go by.
        if (acked > mAckedSeen) Touch();
    } else if (unread < mUnreadSeen || (acked > mAckedSeen && unread == 0)) {
        // The server has read: it holds less unread than before, or takes in what arrives and
        // holds nothing unread. Bytes merely taken in by its system are no sign of it.
        Touch();
        mMayProbe = true;
    }
    mQueuedSeen = queued;
    mWindowSeen = window;
    mAckedSeen = acked;
    mUnreadSeen = unread;
    return changed;
}

bool ftpDataSocket_OLD::waitForPeer(int& look, bool changed) {
    look = changed ? 1 : std::min(2 * look, kLongestPeerLookMs);
    return waitForNetwork(BytesLeftToSend() > 0 ? kNetworkWaitMs : look);
}

int64_t ftpDataSocket_OLD::readInAnEighth() const {
    const int64_t eighth = int64_t(mServer::IdleTimeoutSeconds()) * 1000 / 8;
    // Over two seconds at least: a server's first reads may take a whole buffer at once.
    const int64_t spent = std::max<int64_t>(rt::Milliseconds() - mStartedAt, 2000);
    return mRead / spent * eighth + mRead % spent * eighth / spent;
}

bool ftpDataSocket_OLD::sendWhenRoom(const std::string& piece, bool last) {
    const int64_t size = static_cast<int64_t>(piece.size());
    const auto send = [&] {
        Write(piece);
        mSent += size;
        mLastPiece = size;
        return true;
    };
    // Room the last look found beyond the piece it let go is used up first, without a look:
    // a fast server leaves room for many pieces, and two system calls a piece would slow its
    // upload. (Room found never shrinks: the server's window only moves on, and only pieces
    // sent add to what it holds unread.)
    if (!last && mRoomLeft >= size && BytesLeftToSend() <= kMaxQueuedBytes && stillSending()) {
        mRoomLeft -= size;
        return send();
    }
    mRoomLeft = 0;
    int look = 1;
    while (true) {
        if (!stillSending()) return false;   // closed by its owner, or lost and reported
        const bool changed = lookAtPeer();
        const int64_t queued = static_cast<int64_t>(mQueuedSeen);
        bool room = BytesLeftToSend() <= kMaxQueuedBytes && (!last || queued == 0);
        if (room && mWindowSeen >= 0) {
            const int64_t unread = mWidestWindow - mWindowSeen;
            const int64_t readsInAnEighth = readInAnEighth();
            const int64_t most = std::max({mWidestWindow / 4, 4 * size, readsInAnEighth});
            // A window narrower than one piece takes it once nothing else is on its way. A
            // server that reads more than its whole window in an eighth of the time-out tells
            // its window often enough by itself: what it has no room for yet may wait in the
            // system's queue, which sends it on as the server reads, with no look needed.
            room = queued + size <= mWindowSeen || (queued == 0 && mWindowSeen > 0) || readsInAnEighth > mWidestWindow;
            if (room && unread + queued + size > most) {
                // The window a server last told is from when the bytes arrived, not from when
                // it read them. Once it has been seen reading, one piece more, with nothing
                // else on its way, has it tell its window anew.
                room = queued == 0 && mMayProbe;
                mMayProbe = mMayProbe && !room;
            } else if (room) {
                const int64_t window = readsInAnEighth > mWidestWindow ? most : mWindowSeen;
                mRoomLeft = std::max<int64_t>(std::min(window - queued, most - unread - queued) - size, 0);
            }
        }
        if (room) return send();
        if (!waitForPeer(look, changed)) return false;
    }
}

bool ftpDataSocket_OLD::drainSendBuffer() {
    const int64_t settled = int64_t(mServer::IdleTimeoutSeconds()) * 1000 / 2;
    int look = 1;
    while (true) {
        if (!stillSending()) return false;
        const bool changed = lookAtPeer();
        if (mQueuedSeen == 0 && (mWidestWindow - mWindowSeen <= mLastPiece ||
                                 rt::Milliseconds() - mWindowSince >= settled))
            return true;
        if (!waitForPeer(look, changed)) return false;
    }
}

void ftpDataSocket_OLD::finishUpload() {
    mUpload = UploadState::Completed;
    mFileTransferComplete();
}

// Turns CR LF and lone CR into LF; a CR at the end of a piece waits for the next piece, so a
// pair split between two pieces still gives one LF.
void ftpDataSocket_OLD::writeDownloadPiece(const std::string& piece) {
    std::string out;
    out.reserve(piece.size());
    for (char c : piece) {
        if (mPendingCR) {
            mPendingCR = false;
            out += '\n';
            if (c == '\n') continue;
        }
        if (c == '\r')
            mPendingCR = true;
        else
            out += c;
    }
    if (saveFile) saveFile->Write(out);
}

// ---- events ------------------------------------------------------------------------------

// Each hook is called through a copy: a handler may destroy this connection, and with it the
// hook that is running.
void ftpDataSocket_OLD::gotList(const std::string& listing) {
    if (auto hook = OngotList) hook(listing);
}
void ftpDataSocket_OLD::FileTransferComplete() {
    if (auto hook = OnFileTransferComplete) hook();
}
void ftpDataSocket_OLD::bytesTransfered(int64_t count) {
    if (auto hook = OnbytesTransfered) hook(count);
}
void ftpDataSocket_OLD::close() {
    if (auto hook = Onclose) hook();
}
void ftpDataSocket_OLD::raiseError(int code) {
    if (auto hook = OnError) hook(code);
}

// ---- socket notifications ------------------------------------------------------------------

void ftpDataSocket_OLD::Connected() {
    auto alive = mAlive;
    listData.clear();
    fileData.clear();
    mPendingCR = false;
    mWasConnected = true;
    Touch();
    rt::TcpSocket::Connected();
    if (!*alive) return;
    FileTransferDone = false;
}

void ftpDataSocket_OLD::SendComplete(bool userAborted) {
    if (FileTransferDone) FileTransferComplete();
}

void ftpDataSocket_OLD::DataAvailable() {
    Touch();
    try {
        if (rt::EqualsIgnoreCase(status, "list")) {
            listData += ReadAll();
        } else if (rt::EqualsIgnoreCase(status, "retr")) {
            std::string piece = ReadAll();
            if (Binary) {
                fileData += piece;
                if (fileData.size() > kDownloadFlushBytes) {
                    if (saveFile) saveFile->Write(fileData);
                    fileData.clear();
                }
                bytesTransfered(static_cast<int64_t>(piece.size()));
            } else {
                writeDownloadPiece(piece);
                auto lf = std::count(piece.begin(), piece.end(), '\n');
                bytesTransfered(static_cast<int64_t>(piece.size()) - lf);
            }
        }
        // An upload reads nothing.
    } catch (const std::exception&) {
        close();
    }
}

void ftpDataSocket_OLD::Error(int code) {
    Touch();
    try {
        if (rt::EqualsIgnoreCase(status, "stor")) {
            // Before its last byte has left, any end of the connection fails the upload; after
            // it, or once the failure is reported, nothing more is to be said.
            if (mUpload == UploadState::Completed || mUpload == UploadState::Failed) return;
            Fail(code);
            return;
        }
        if (code == rt::TcpSocket::LostConnection) {
            // The server's orderly close: the end of a listing or a download. What arrived
            // with the close is still to be read.
            if (rt::EqualsIgnoreCase(status, "list")) {
                listData += ReadAll();
                std::string listing;
                listing.swap(listData);
                gotList(listing);
            } else if (rt::EqualsIgnoreCase(status, "retr")) {
                if (BytesAvailable() > 0) DataAvailable();
                if (saveFile) {
                    if (Binary) {
                        saveFile->Write(fileData);
                    } else if (mPendingCR) {
                        saveFile->Write("\n");
                        mPendingCR = false;
                    }
                    fileData.clear();
                    saveFile->Close();
                }
                FileTransferComplete();
            }
            return;
        }
        if (rt::EqualsIgnoreCase(status, "retr") && saveFile) saveFile->Close();
        raiseError(code);
    } catch (const std::exception&) {
        raiseError(code);
    }
}
