/*
 * Sends an upload's body on its own thread. Run picks the source from the parent's path and type
 * name. sendBlocks or sendLines opens the local file, and sendPieces feeds its pieces through the
 * parent's waitUntilConnected, sendWhenRoom and drainSendBuffer, then finishUpload. A shared flag
 * tells when the parent was destroyed during a wait or a handler, after which the parent must not
 * be touched.
 */
#include "uploadThread.h"

#include <optional>
#include <stdexcept>

#include "ftp/ftpDataSocket_OLD.h"
#include "ftp/mServer.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/RuntimeException.h"
#include "platform/runtime/Text.h"

void uploadThread::Run() {
    ftpDataSocket_OLD* p = parent;
    if (!p) return;
    // Without a flag from the parent, a fresh true one is used, so the thread cannot see its
    // parent go.
    std::shared_ptr<bool> alive = mParentAlive ? mParentAlive : std::make_shared<bool>(true);
    try {
        if (!rt::EqualsIgnoreCase(p->path, "bigString")) {
            std::string typeName;
            if (p->FileTypeName) typeName = p->FileTypeName(rt::FolderItem(p->path));
            // FileTypeName runs the owner's code, which may destroy the connection and leave p
            // dangling.
            if (!*alive) return;
            if (typeName == "HTML file")
                sendLines();
            else
                sendBlocks();
        } else {
            p->sendString();
        }
    } catch (const std::exception&) {
        // The parent is closed only while it still exists; the alert is shown either way.
        if (*alive) p->Close();
        rt::Alerts::MsgBox("Unable to upload file to  the FTP Server");
        return;
    }
    // An orderly end tells the server the body is complete; an upload that did not finish is
    // reset instead (see Close) and counts as failed from here on.
    if (*alive) p->Close();
}

void uploadThread::sendBlocks() {
    rt::FolderItem file(parent->path);
    std::unique_ptr<rt::BinaryStream> stream;
    // An unset path, a missing file or a folder leaves stream null, which is reported as
    // LocalFileError.
    if (file.IsSet() && file.Exists() && !file.Directory()) stream = rt::BinaryStream::Open(file);
    if (!stream) {
        parent->Fail(mServer::LocalFileError);
        return;
    }
    sendPieces([&] { return stream->EOF_(); },
               [&]() -> std::optional<std::string> {
                   std::string block = stream->Read(kBlockSize);
                   // A read error becomes an exception that Run catches, closing the connection
                   // and alerting the user.
                   if (stream->Error()) throw rt::RuntimeException("The file to upload could not be read");
                   if (block.empty()) return std::nullopt;
                   return block;
               });
}

void uploadThread::sendLines() {
    rt::FolderItem file(parent->path);
    std::unique_ptr<rt::TextInputStream> stream;
    if (file.IsSet() && file.Exists() && !file.Directory()) stream = rt::TextInputStream::Open(file);
    if (!stream) {
        rt::Alerts::Beep();
        parent->Fail(mServer::LocalFileError);
        return;
    }
    sendPieces([&] { return stream->EOF_(); },
               [&]() -> std::optional<std::string> { return stream->ReadLine() + "\r\n"; });
}

void uploadThread::sendPieces(const std::function<bool()>& atEnd,
                              const std::function<std::optional<std::string>()>& next) {
    ftpDataSocket_OLD* p = parent;
    std::shared_ptr<bool> alive = mParentAlive ? mParentAlive : std::make_shared<bool>(true);
    if (!p->waitUntilConnected()) return;
    // One piece is read ahead: the last one goes out on its own (see sendWhenRoom).
    std::optional<std::string> piece;
    // An empty file yields no piece, so the loop is skipped and the upload goes straight to
    // draining and finishing.
    if (!atEnd()) piece = next();
    while (piece) {
        if (p->CancelRequested()) {
            p->Fail(mServer::UploadCancelledError);
            return;
        }
        if (!p->stillSending()) return;   // closed by its owner, or lost and reported
        std::optional<std::string> following;
        if (!atEnd()) following = next();
        // Passing !following flags only the final piece: a file of three blocks gives false,
        // false, true.
        if (!p->sendWhenRoom(*piece, !following)) return;
        p->MbytesTransfered(static_cast<int64_t>(piece->size()));
        // Progress handlers and the yield may destroy the parent, so the flag is checked before p
        // is used again.
        if (!*alive) return;
        rt::Thread::Yield();
        if (!*alive) return;
        piece = std::move(following);
    }
    if (!p->drainSendBuffer()) return;
    p->finishUpload();
}
