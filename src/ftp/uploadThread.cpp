#include "uploadThread.h"

#include <stdexcept>

#include "ftp/ftpDataSocket_OLD.h"
#include "ftp/mServer.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/RuntimeException.h"
#include "platform/runtime/Text.h"

namespace {
constexpr size_t kMaxQueuedBytes = 64 * 1024;
}

void uploadThread::Run() {
    ftpDataSocket_OLD* p = parent;
    if (!p) return;
    std::shared_ptr<bool> alive = mParentAlive ? mParentAlive : std::make_shared<bool>(true);
    try {
        if (!rt::EqualsIgnoreCase(p->path, "bigString")) {
            std::string typeName;
            if (p->FileTypeName) typeName = p->FileTypeName(rt::FolderItem(p->path));
            if (!*alive) return;
            if (typeName == "HTML file")
                sendLines();
            else
                sendBlocks();
        } else {
            p->sendString();
        }
    } catch (const std::exception&) {
        if (*alive) p->Close();
        rt::Alerts::MsgBox("Unable to upload file to  the FTP Server");
        return;
    }
    // Closing tells the server the body is complete; an upload that did not finish counts
    // as failed from here on.
    if (*alive) p->Close();
}

void uploadThread::sendBlocks() {
    ftpDataSocket_OLD* p = parent;
    std::shared_ptr<bool> alive = mParentAlive ? mParentAlive : std::make_shared<bool>(true);
    rt::FolderItem file(p->path);
    if (!file.IsSet() || !file.Exists() || file.Directory()) {
        p->Fail(mServer::LocalFileError);
        return;
    }
    auto stream = rt::BinaryStream::Open(file);
    if (!stream) {
        p->Fail(mServer::LocalFileError);
        return;
    }
    if (!p->waitUntilConnected()) return;
    while (!stream->EOF_()) {
        if (p->CancelRequested()) {
            stream->Close();
            p->Fail(mServer::UploadCancelledError);
            return;
        }
        if (!p->stillSending()) return;   // closed by its owner, or lost and reported
        std::string block = stream->Read(kBlockSize);
        if (stream->Error()) throw rt::RuntimeException("The file to upload could not be read");
        if (block.empty()) break;
        p->Write(block);
        p->Touch();
        p->MbytesTransfered(static_cast<int64_t>(block.size()));
        if (!*alive) return;
        while (p->BytesLeftToSend() > kMaxQueuedBytes) {
            if (!p->stillSending()) return;
            rt::Thread::YieldNow();
            if (!*alive) return;
        }
        rt::Thread::Yield();
        if (!*alive) return;
    }
    stream->Close();
    if (!p->drainSendBuffer()) return;
    p->finishUpload();
}

void uploadThread::sendLines() {
    ftpDataSocket_OLD* p = parent;
    std::shared_ptr<bool> alive = mParentAlive ? mParentAlive : std::make_shared<bool>(true);
    rt::FolderItem file(p->path);
    std::unique_ptr<rt::TextInputStream> stream;
    if (file.IsSet() && file.Exists() && !file.Directory()) stream = rt::TextInputStream::Open(file);
    if (!stream) {
        rt::Alerts::Beep();
        p->Fail(mServer::LocalFileError);
        return;
    }
    if (!p->waitUntilConnected()) return;
    while (!stream->EOF_()) {
        if (p->CancelRequested()) {
            p->Fail(mServer::UploadCancelledError);
            return;
        }
        if (!p->stillSending()) return;
        std::string line = stream->ReadLine();
        p->Write(line + "\r\n");
        p->Touch();
        p->MbytesTransfered(static_cast<int64_t>(line.size()) + 2);
        if (!*alive) return;
        while (p->BytesLeftToSend() > kMaxQueuedBytes) {
            if (!p->stillSending()) return;
            rt::Thread::YieldNow();
            if (!*alive) return;
        }
        rt::Thread::Yield();
        if (!*alive) return;
    }
    if (!p->drainSendBuffer()) return;
    p->finishUpload();
}
