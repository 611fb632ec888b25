#include "ftpDataSocket_OLD.h"

#include <algorithm>

#include "ftp/mServer.h"
#include "ftp/uploadThread.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

namespace {

// A binary download is kept in memory until this much has gathered.
constexpr size_t kDownloadFlushBytes = 28000;
// Bytes leaving the system's queue raise no event: while only they are left, the upload looks
// again when, at the pace they have been leaving, they should all be gone (a fast server takes
// them within milliseconds, and the end of the upload should not wait for a look), but after
// at least 1 and at most this many milliseconds.
constexpr int kLongestTransitLookMs = 20;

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
        if (!stillSending()) return;
        std::string piece = text.substr(pos, uploadThread::kBlockSize);
        Write(piece);
        Touch();
        MbytesTransfered(static_cast<int64_t>(piece.size()));
        if (!*alive) return;
        while (BytesLeftToSend() > kMaxQueuedBytes) {
            if (!stillSending()) return;
            if (!waitForNetwork(kNetworkWaitMs)) return;
        }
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

void ftpDataSocket_OLD::Close() {
    if (mUpload == UploadState::Sending) mUpload = UploadState::Failed;
    rt::TcpSocket::Close();
}

void ftpDataSocket_OLD::Fail(int code) {
    if (mUpload != UploadState::Completed) mUpload = UploadState::Failed;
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
    return mUpload == UploadState::Sending;
}

bool ftpDataSocket_OLD::drainSendBuffer() {
    // The body has left once the server's side has taken every byte: the connection's own queue
    // empties first, then the system's. Each step forward counts as activity, so a slow server
    // that keeps reading what the system still holds is not taken for a silent one.
    size_t left = BytesLeftToSend() + BytesInTransit();
    int64_t lookedAt = rt::Microseconds();
    int look = 1;
    while (left > 0) {
        if (!stillSending()) return false;
        if (!waitForNetwork(BytesLeftToSend() > 0 ? kNetworkWaitMs : look)) return false;
        const size_t now = BytesLeftToSend() + BytesInTransit();
        const int64_t at = rt::Microseconds();
        if (now != left) Touch();
        if (now < left) {
            const double restUs = double(now) * double(at - lookedAt) / double(left - now);
            look = int(std::clamp(restUs / 1000.0 + 1.0, 1.0, double(kLongestTransitLookMs)));
        } else {
            look = std::min(2 * look, kLongestTransitLookMs);
        }
        left = now;
        lookedAt = at;
    }
    return stillSending();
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
