#include "ftpCommandSocket_OLD.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

#include "ftp/mServer.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Thread.h"

namespace {

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// An IPv4 address as Qt may write it for a dual-stack socket ("::ffff:10.0.0.5") in its
// plain form, so addresses compare and format the same way.
std::string plainAddress(const std::string& address) {
    static const std::string kMapped = "::ffff:";
    if (address.size() > kMapped.size() && rt::StartsWithIgnoreCase(address, kMapped) &&
        address.find('.') != std::string::npos)
        return address.substr(kMapped.size());
    return address;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

// A number field of an address: 1 to 3 digits, 0 to 255; -1 when it is not one.
int byteField(const std::string& field) {
    std::string f = rt::TrimASCII(field);
    if (!allDigits(f) || f.size() > 3) return -1;
    int v = std::stoi(f);
    return v <= 255 ? v : -1;
}

void wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

}  // namespace

ftpCommandSocket_OLD::ftpCommandSocket_OLD() {
    mIdleTimer.SetPeriod(1000);
    mIdleTimer.OnAction = [this]() { checkIdle(); };
}

ftpCommandSocket_OLD::~ftpCommandSocket_OLD() {
    *mAlive = false;
    mIdleTimer.SetMode(rt::Timer::ModeOff);
    forgetPassword();
}

// ---- entry points ------------------------------------------------------------------------

bool ftpCommandSocket_OLD::UploadOneFile(const std::string& server, const std::string& user,
                                         const std::string& pass, const std::string& localPath,
                                         const std::string& remoteName, const std::string& fileType,
                                         bool passive) {
    if (!rt::EqualsIgnoreCase(localPath, "bigString")) {
        rt::FolderItem file(localPath);
        if (!mServer::HoldsLineBreakOrNul(localPath) &&
            (!file.IsSet() || !file.Exists() || file.Directory() || !file.IsReadable())) {
            failLocally(mServer::LocalFileError);
            return false;
        }
    }
    if (!prepareSession(server, user, pass, localPath, remoteName, fileType, passive)) return false;
    oneFile = true;
    dOneFile = false;
    Connect();
    return true;
}

bool ftpCommandSocket_OLD::downloadOneFile(const std::string& server, const std::string& user,
                                           const std::string& pass, const std::string& localPath,
                                           const std::string& remoteName, const std::string& fileType,
                                           bool passive, const std::string& fileMacType,
                                           const std::string& fileMacCreator) {
    if (!prepareSession(server, user, pass, localPath, remoteName, fileType, passive)) return false;
    dOneFile = true;
    oneFile = false;
    macType = fileMacType;
    macCreator = fileMacCreator;
    Connect();
    return true;
}

bool ftpCommandSocket_OLD::prepareSession(const std::string& server, const std::string& user,
                                          const std::string& pass, const std::string& localPath,
                                          const std::string& remoteName, const std::string& fileType,
                                          bool passive) {
    // Each of these goes into a command line; a line break in one would end that command and
    // let the rest be read as a command of its own.
    for (const std::string* s : {&user, &pass, &localPath, &remoteName, &fileType}) {
        if (mServer::HoldsLineBreakOrNul(*s)) {
            failLocally(mServer::UnsafeArgumentError);
            return false;
        }
    }
    // One connection at a time: connections still open from an earlier try go first.
    if (dataPort) dataPort->Close();
    Close();
    Address = server;
    userID = user;
    password = pass;
    type = fileType;
    fileName = remoteName;
    if (dataPort) {
        dataPort->path = localPath;
        dataPort->remoteFileName = remoteName;
    }
    usePASV = passive;
    setStep(Step::None);
    result.clear();
    codeFound = false;
    mErrorSinceCommand = false;
    mIdleTimeoutMs = int64_t(mServer::IdleTimeoutSeconds()) * 1000;
    mReplyDeadlineMs = int64_t(mServer::ReplyDeadlineSeconds()) * 1000;
    mConnecting = true;
    touch();
    mIdleTimer.SetMode(rt::Timer::ModeMultiple);
    return true;
}

void ftpCommandSocket_OLD::storFile(const std::string& localPath, const std::string& remoteName,
                                   const std::string& fileType) {
    rt::FolderItem file(localPath);
    if (!mServer::HoldsLineBreakOrNul(localPath) &&
        (!file.IsSet() || !file.Exists() || file.Directory() || !file.IsReadable())) {
        failLocally(mServer::LocalFileError);
        return;
    }
    setStep(Step::StorType);
    type = fileType;
    fileName = remoteName;
    if (dataPort) {
        dataPort->remoteFileName = remoteName;
        dataPort->path = localPath;
    }
    sendTYPE();
}

void ftpCommandSocket_OLD::storString(const std::string& text, const std::string& remoteName,
                                     const std::string& fileType) {
    setStep(Step::StorType);
    type = fileType;
    fileName = remoteName;
    if (dataPort) {
        dataPort->remoteFileName = remoteName;
        dataPort->bigString = text;
        dataPort->path = "bigString";
    }
    sendTYPE();
}

void ftpCommandSocket_OLD::getList() {
    setStep(Step::ListPort);
    if (usePASV)
        sendPASV();
    else
        sendPORT();
}

void ftpCommandSocket_OLD::getDirList(const std::string& dir) {
    directory = dir;
    getList();
}

void ftpCommandSocket_OLD::getNlst() {
    setStep(Step::NlistPort);
    if (usePASV)
        sendPASV();
    else
        sendPORT();
}

void ftpCommandSocket_OLD::getFile(const std::string& remoteName, const std::string& localPath,
                                  const std::string& fileType, const std::string& fileMacType,
                                  const std::string& fileMacCreator) {
    try {
        size_t slash = remoteName.rfind('/');
        std::string name = slash == std::string::npos ? remoteName : remoteName.substr(slash + 1);
        // The name becomes a file in the temporary folder: it must stay a name there.
        if (name.empty() || name == "." || name == ".." || mServer::HoldsLineBreakOrNul(name)) {
            userCancelledUpload();
            return;
        }
        rt::FolderItem temp = rt::SpecialFolder::Temporary();
        if (!temp.IsSet()) {
            userCancelledUpload();
            return;
        }
        rt::FolderItem file = temp.Child(name);
        std::unique_ptr<rt::TextOutputStream> out = rt::TextOutputStream::Create(file);
        if (!out) {
            userCancelledUpload();
            return;
        }
        saveFile = std::shared_ptr<rt::TextOutputStream>(std::move(out));
        // Files here carry no Mac type or creator; the codes are kept with the download.
        macType = fileMacType;
        macCreator = fileMacCreator;
        thedownloadedfile = file;
        setStep(Step::RetrType);
        type = fileType;
        fileName = remoteName;
        sendTYPE();
    } catch (const std::exception&) {
        if (saveFile) saveFile->Close();
    }
}

void ftpCommandSocket_OLD::sendCWD(const std::string& dir) {
    beginCommand("250");
    setStep(Step::Cwd);
    writeCommand("CWD " + dir);
}

void ftpCommandSocket_OLD::deleteFile(const std::string& name) {
    beginCommand("250");
    writeCommand("DELE " + name);
}

void ftpCommandSocket_OLD::makeDirectory(const std::string& name) {
    beginCommand("257");
    writeCommand("MKD " + name);
}

void ftpCommandSocket_OLD::deletefolder(const std::string& name) {
    beginCommand("250");
    writeCommand("RMD " + name);
}

void ftpCommandSocket_OLD::sendPERM(int mode, const std::string& name) {
    beginCommand("200");
    writeCommand("SITE CHMOD " + std::to_string(mode) + " " + name);
}

void ftpCommandSocket_OLD::sendSYST() {
    beginCommand("215");
    setStep(Step::Syst);
    writeCommand("SYST");
}

void ftpCommandSocket_OLD::Close() {
    forgetPassword();
    mConnecting = false;
    mIdleTimer.SetMode(rt::Timer::ModeOff);
    mReplyDue = 0;
    // Replies still waiting belong to the connection that ends here.
    ++mSession;
    result.clear();
    mMultiCode.clear();
    mReplyText.clear();
    rt::TcpSocket::Close();
}

// ---- command senders ---------------------------------------------------------------------

void ftpCommandSocket_OLD::beginCommand(const std::string& expected) {
    codeFound = false;
    expectedCode = expected;
}

bool ftpCommandSocket_OLD::writeCommand(const std::string& line) {
    if (mServer::HoldsLineBreakOrNul(line)) {
        failLocally(mServer::UnsafeArgumentError);
        return false;
    }
    mRepliesSinceCommand = 0;
    mErrorSinceCommand = false;
    touch();
    armReplyDeadline();
    std::string wire = line + "\r\n";
    Write(wire);
    wipe(wire);   // it may hold the password
    return true;
}

void ftpCommandSocket_OLD::sendUSER() {
    beginCommand("331");
    userTries += 1;
    writeCommand("USER " + userID);
}

void ftpCommandSocket_OLD::sendPASS() {
    beginCommand("230");
    std::string line = "PASS " + password;
    writeCommand(line);
    wipe(line);
}

void ftpCommandSocket_OLD::sendPWD() {
    beginCommand("257");
    writeCommand("PWD");
}

void ftpCommandSocket_OLD::sendTYPE() {
    beginCommand("200");
    writeCommand("TYPE " + type);
}

void ftpCommandSocket_OLD::sendPASV() {
    if (overIPv6()) {
        beginCommand("229");
        writeCommand("EPSV");
        return;
    }
    beginCommand("227");
    writeCommand("PASV");
}

void ftpCommandSocket_OLD::sendPORT() {
    beginCommand("200");
    const bool extended = overIPv6();
    std::string arg = getPort();
    if (arg.empty()) {
        // Nothing the server could connect back to: the transfer cannot start.
        mErrorSinceCommand = true;
        if (dataPort) {
            int code = dataPort->LastErrorCode() ? dataPort->LastErrorCode() : mServer::DataAddressError;
            dataPort->Fail(code);
        }
        return;
    }
    writeCommand((extended ? "EPRT " : "PORT ") + arg);
}

void ftpCommandSocket_OLD::sendSTOR() {
    beginCommand("150");
    if (dataPort) {
        dataPort->status = "stor";
        dataPort->Binary = rt::EqualsIgnoreCase(type, "I");
        dataPort->ResetTransfer();
    }
    writeCommand("STOR " + fileName);
}

void ftpCommandSocket_OLD::sendRETR() {
    beginCommand("150");
    if (dataPort) {
        dataPort->status = "retr";
        dataPort->Binary = rt::EqualsIgnoreCase(type, "I");
        dataPort->saveFile = saveFile;
        dataPort->ResetTransfer();
    }
    writeCommand("RETR " + fileName);
}

void ftpCommandSocket_OLD::sendLIST() {
    beginCommand("226");
    if (dataPort) {
        dataPort->status = "list";
        dataPort->Binary = false;
        dataPort->ResetTransfer();
    }
    std::string line = directory.empty() ? std::string("LIST") : "LIST " + directory;
    directory.clear();
    writeCommand(line);
}

void ftpCommandSocket_OLD::sendNLST() {
    beginCommand("226");
    if (dataPort) {
        dataPort->status = "list";
        dataPort->Binary = false;
        dataPort->ResetTransfer();
    }
    writeCommand("NLST");
}

void ftpCommandSocket_OLD::sendQUIT() { writeCommand("QUIT"); }

// ---- data ports --------------------------------------------------------------------------

int ftpCommandSocket_OLD::ParsePasvPort(const std::string& reply) {
    if (reply.rfind("229", 0) == 0) {
        // "(<d><d><d><port><d>)": no protocol and no address (the data connection goes to
        // the server this connection reached), one delimiter character throughout.
        size_t open = reply.find('(');
        size_t close = open == std::string::npos ? std::string::npos : reply.find(')', open);
        if (close == std::string::npos || close - open < 6) return 0;
        const std::string inner = reply.substr(open + 1, close - open - 1);
        const char d = inner[0];
        if (d < 33 || d > 126 || std::isdigit(static_cast<unsigned char>(d)) || inner[1] != d ||
            inner[2] != d || inner.back() != d)
            return 0;
        const std::string digits = inner.substr(3, inner.size() - 4);
        if (!allDigits(digits) || digits.size() > 5) return 0;
        const int port = std::stoi(digits);
        return port >= 1 && port <= 65535 ? port : 0;
    }
    std::string fields;
    size_t open = reply.find('(');
    size_t close = open == std::string::npos ? std::string::npos : reply.find(')', open);
    if (open != std::string::npos && close != std::string::npos) {
        fields = reply.substr(open + 1, close - open - 1);
    } else {
        // Without parentheses: the first run of digits and commas after the reply code.
        size_t from = std::min<size_t>(3, reply.size());
        size_t begin = reply.find_first_of("0123456789", from);
        if (begin == std::string::npos) return 0;
        size_t end = reply.find_first_not_of("0123456789,", begin);
        fields = reply.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    std::vector<std::string> parts = split(fields, ',');
    if (parts.size() != 6) return 0;
    int values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = byteField(parts[i]);
        if (values[i] < 0) return 0;
    }
    int port = values[4] * 256 + values[5];
    return port >= 1 && port <= 65535 ? port : 0;
}

std::string ftpCommandSocket_OLD::FormatPortArgument(const std::string& address, int port) {
    std::vector<std::string> parts = split(plainAddress(address), '.');
    if (parts.size() != 4 || port < 1 || port > 65535) return {};
    std::string out;
    for (const std::string& p : parts) {
        int v = byteField(p);
        if (v < 0 || rt::TrimASCII(p) != p) return {};
        out += std::to_string(v) + ",";
    }
    return out + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

std::string ftpCommandSocket_OLD::FormatEprtArgument(const std::string& address, int port) {
    // A zone ("%eth0") names an interface of this machine, nothing the server could use.
    const std::string plain = address.substr(0, address.find('%'));
    if (plain.find(':') == std::string::npos || plainAddress(plain) != plain || port < 1 || port > 65535)
        return {};
    return "|2|" + plain + "|" + std::to_string(port) + "|";
}

int ftpCommandSocket_OLD::setupPasvPort(const std::string& reply) {
    int port = ParsePasvPort(reply);
    if (port == 0 || !dataPort) return 0;
    // The data connection goes to the server this connection reached, whatever address the
    // reply names: a reply must not send our data to a third host.
    std::string peer = plainAddress(RemoteAddress());
    if (peer.empty()) peer = Address;
    dataPort->Address = peer;
    dataPort->Port = port;
    dataPort->Connect();
    return port;
}

std::string ftpCommandSocket_OLD::getPort() {
    if (!dataPort) return {};
    std::string local = plainAddress(LocalAddress());
    std::string peer = plainAddress(RemoteAddress());
    // Listen where the server reached us, on a port the system picks, and take only the
    // server this connection talks to.
    dataPort->Address = local;
    dataPort->Port = 0;
    dataPort->AcceptPeer = [peer](const std::string& from) { return plainAddress(from) == peer; };
    if (!dataPort->Listen()) return {};
    std::string arg = overIPv6() ? FormatEprtArgument(local, dataPort->Port) : FormatPortArgument(local, dataPort->Port);
    if (arg.empty()) dataPort->Close();
    return arg;
}

// ---- socket notifications ------------------------------------------------------------------

void ftpCommandSocket_OLD::Connected() {
    mConnecting = false;
    codeFound = false;
    expectedCode = "220";
    userTries = 0;
    mErrorSinceCommand = false;
    mRepliesSinceCommand = 0;
    touch();
    armReplyDeadline();   // for the greeting
    rt::TcpSocket::Connected();
}

void ftpCommandSocket_OLD::Error(int code) {
    mConnecting = false;
    if (!IsConnected()) {
        mIdleTimer.SetMode(rt::Timer::ModeOff);
        forgetPassword();
    }
    raiseError(code);
}

void ftpCommandSocket_OLD::DataAvailable() { takeReplies(ReadAll()); }

void ftpCommandSocket_OLD::takeReplies(const std::string& bytes) {
    auto alive = mAlive;
    result += bytes;
    touch();
    // Every arrival counts as activity, so the idle time-out cannot stop a server that keeps
    // sending without ever finishing its line or its reply: the caps bound the memory, the
    // reply's deadline the time.
    size_t lastEol = result.rfind("\r\n");
    size_t unfinished = lastEol == std::string::npos ? result.size() : result.size() - lastEol - 2;
    if (replyTooLong(unfinished)) return;
    // A handler may run a nested event loop that brings more bytes: they wait in `result` for
    // the pass already running, which would otherwise lose its place.
    if (mTakingReplies) return;
    mTakingReplies = true;
    struct PassEnd {
        ftpCommandSocket_OLD* self;
        std::shared_ptr<bool> alive;
        ~PassEnd() {
            if (!*alive) return;
            self->mTakingReplies = false;
            // A reply has begun and is not complete: it gets a deadline even when no command
            // asked for it.
            if (self->mReplyDue == 0 && (!self->result.empty() || !self->mMultiCode.empty()))
                self->armReplyDeadline();
        }
    } passEnd{this, alive};

    // What the events that report a whole reply carry: everything received and not yet
    // handled, the unfinished lines of a multi-line reply included.
    const std::string buffer = mReplyText + result;
    // Lines are taken by position and dropped together at the end: dropping each from the
    // front would cost time in the square of the lines a server sends at once.
    const uint64_t session = mSession;
    size_t pos = 0;
    size_t eol;
    while (mSession == session && (eol = result.find("\r\n", pos)) != std::string::npos) {
        if (replyTooLong(eol + 2 - pos)) return;
        std::string line = result.substr(pos, eol - pos);
        pos = eol + 2;
        mReplyText += line;
        mReplyText += "\r\n";
        std::string code = line.substr(0, 3);

        // A reply of several lines ("xyz-" ... "xyz ") is complete only at its last line; the
        // lines before it are text, whatever they begin with.
        bool complete = true;
        if (!mMultiCode.empty()) {
            complete = code == mMultiCode && (line.size() == 3 || line[3] == ' ');
        } else if (line.size() >= 4 && line[3] == '-' && allDigits(code)) {
            mMultiCode = code;
            complete = false;
        }
        if (!complete) {
            gotResponse(line);
            if (!*alive) return;
            rt::Thread::Yield();
            if (!*alive) return;
            continue;
        }
        mMultiCode.clear();
        std::string text;
        text.swap(mReplyText);
        ++mRepliesSinceCommand;
        bool goOn = handleReply(code, line, text, buffer);
        if (!*alive) return;
        // A command written by the handler has started its own deadline.
        if (mSession == session && mRepliesSinceCommand > 0 && answersCommand(code)) mReplyDue = 0;
        if (!goOn) {
            if (mSession != session) return;
            // The batch ends here: complete lines after this reply are not looked at.
            size_t last = result.rfind("\r\n");
            result.erase(0, last == std::string::npos ? pos : std::max(pos, last + 2));
            mReplyText.clear();
            mMultiCode.clear();
            return;
        }
        rt::Thread::Yield();
        if (!*alive) return;
    }
    // A session closed or started again by a handler has dropped what was left.
    if (mSession == session) result.erase(0, pos);
}

bool ftpCommandSocket_OLD::replyTooLong(size_t lineLength) {
    if (lineLength <= mServer::kMaxReplyLine && mReplyText.size() + lineLength <= mServer::kMaxReply) return false;
    wipe(result);
    wipe(mReplyText);
    failLocally(mServer::ReplyTooLongError);
    return true;
}

namespace {
bool isPreliminary(const std::string& code) { return code.size() == 3 && code[0] == '1' && allDigits(code); }
}  // namespace

bool ftpCommandSocket_OLD::codeMatches(const std::string& code) const {
    if (code == expectedCode) return true;
    // Any preliminary reply opens the transfer (servers send 125 as well as 150).
    if (expectedCode == "150" && isPreliminary(code)) return true;
    // A server may log a user in without a password.
    if (expectedCode == "331" && code == "230") return true;
    return false;
}

bool ftpCommandSocket_OLD::answersCommand(const std::string& code) const {
    // A preliminary reply answers for now: the final one follows a transfer, and the idle
    // time-out watches that, data connection included. A reply that is neither the awaited
    // one nor a refusal leaves the command waiting, so its deadline runs on.
    return codeFound || mErrorSinceCommand || isPreliminary(code);
}

bool ftpCommandSocket_OLD::handleReply(const std::string& code, const std::string& lastLine,
                                       const std::string& text, const std::string& buffer) {
    auto alive = mAlive;
    const uint64_t session = mSession;
    if (codeMatches(code)) {
        codeFound = true;
    } else if (rt::ValInt(code) >= 400) {
        mErrorSinceCommand = true;
        if (rt::ValInt(code) == 530 && userTries < 3) {
            setStep(Step::User);
            sendUSER();
            return false;
        }
        mErrorReply = text;
        gotServerError(buffer);
        return false;
    }
    gotResponse(lastLine);
    // An owner that ended the connection over this reply has heard all it needed of it.
    if (!*alive || mSession != session) return false;

    if (code == "220") {
        setStep(Step::User);
        sendUSER();
        return true;
    }
    if ((oneFile || dOneFile) && code == "226") {
        setStep(Step::Quit);
        oneFile = false;
        dOneFile = false;
        sendQUIT();
        return true;
    }
    if (!codeFound) return true;
    takeStep(code, text, buffer);
    return true;
}

void ftpCommandSocket_OLD::stepToPasvPort(const std::string& text, const std::string& buffer,
                                          void (ftpCommandSocket_OLD::*send)()) {
    if (usePASV && setupPasvPort(text) == 0) {
        // A reply without a usable address and port: the transfer stops here, as for any
        // refusal of the server.
        mErrorSinceCommand = true;
        mErrorReply = text;
        gotServerError(buffer);
        return;
    }
    (this->*send)();
}

void ftpCommandSocket_OLD::takeStep(const std::string& code, const std::string& text,
                                    const std::string& buffer) {
    auto alive = mAlive;
    switch (mStep) {
        case Step::User:
            if (code == "230") {
                // Logged in by the user name alone.
                forgetPassword();
                setStep(Step::LoginPwd);
                sendPWD();
            } else {
                setStep(Step::Pass);
                sendPASS();
            }
            break;
        case Step::Pass:
            // The password has done its work; it is not kept beyond the login.
            forgetPassword();
            setStep(Step::LoginPwd);
            sendPWD();
            break;
        case Step::LoginPwd:
            setStep(Step::None);
            loggedIn(buffer);
            if (!*alive) return;
            if (oneFile) {
                setStep(Step::StorType);
                sendTYPE();
            } else if (dOneFile) {
                getFile(fileName, dataPort ? dataPort->path : std::string(), type, macType, macCreator);
            }
            break;
        case Step::StorType:
            setStep(Step::StorPort);
            if (usePASV)
                sendPASV();
            else
                sendPORT();
            break;
        case Step::StorPort:
            setStep(Step::Stor);
            stepToPasvPort(text, buffer, &ftpCommandSocket_OLD::sendSTOR);
            break;
        case Step::Stor:
            setStep(Step::Storing);
            if (dataPort) dataPort->sendFile();
            break;
        case Step::RetrType:
            setStep(Step::RetrPort);
            if (usePASV)
                sendPASV();
            else
                sendPORT();
            break;
        case Step::RetrPort:
            setStep(Step::Retr);
            stepToPasvPort(text, buffer, &ftpCommandSocket_OLD::sendRETR);
            break;
        case Step::Retr:
            setStep(Step::None);
            break;
        case Step::ListPort:
            setStep(Step::None);
            stepToPasvPort(text, buffer, &ftpCommandSocket_OLD::sendLIST);
            break;
        case Step::NlistPort:
            setStep(Step::None);
            stepToPasvPort(text, buffer, &ftpCommandSocket_OLD::sendNLST);
            break;
        case Step::Cwd:
            setStep(Step::Pwd);
            sendPWD();
            break;
        case Step::Pwd:
            remoteDirChanged(buffer);
            break;
        case Step::Syst: {
            std::string firstLine = text.substr(0, text.find("\r\n"));
            std::vector<std::string> words = split(firstLine, ' ');
            sys = words.size() > 1 ? words[1] : std::string();
            setStep(Step::None);
            break;
        }
        case Step::Pasv:
            setStep(Step::None);
            setupPasvPort(text);
            break;
        case Step::None:
        case Step::Storing:
        case Step::Quit:
            break;
    }
}

namespace {
// The text `status` shows for each step, in the order of the steps.
constexpr const char* kStepNames[] = {"",          "user",      "pass",       "login-pwd", "stor-type",
                                      "stor-port", "stor",      "storing",    "retr-type", "retr-port",
                                      "retr",      "list-port", "nlist-port", "cwd",       "pwd",
                                      "syst",      "pasv",      "quit"};
}  // namespace

void ftpCommandSocket_OLD::setStep(Step step) {
    mStep = step;
    status = kStepNames[static_cast<int>(step)];
}

void ftpCommandSocket_OLD::setStatus(const std::string& name) {
    for (size_t i = 0; i < std::size(kStepNames); ++i) {
        if (rt::EqualsIgnoreCase(name, kStepNames[i])) {
            setStep(static_cast<Step>(i));
            return;
        }
    }
    setStep(Step::None);
}

// ---- errors, time-out, password ------------------------------------------------------------

void ftpCommandSocket_OLD::failLocally(int code) {
    auto alive = mAlive;
    if (dataPort) dataPort->Close();
    Close();
    setLastError(code);
    raiseError(code);
}

void ftpCommandSocket_OLD::forgetPassword() { wipe(password); }

void ftpCommandSocket_OLD::touch() { mLastActivity = rt::Milliseconds(); }

bool ftpCommandSocket_OLD::overIPv6() const {
    return plainAddress(RemoteAddress()).find(':') != std::string::npos;
}

bool ftpCommandSocket_OLD::awaitingReply() const {
    if (mConnecting) return true;
    if (!IsConnected()) return false;
    if (mErrorSinceCommand) return false;   // the server refused; the owner decides
    if (mStep == Step::Quit) return mRepliesSinceCommand == 0;
    if (!mMultiCode.empty() || !codeFound) return true;
    return oneFile || dOneFile;             // the transfer's 226 is still to come
}

void ftpCommandSocket_OLD::armReplyDeadline() {
    mReplyDue = rt::Milliseconds() + mReplyDeadlineMs;
    if (mIdleTimer.GetMode() == rt::Timer::ModeOff) mIdleTimer.SetMode(rt::Timer::ModeMultiple);
}

void ftpCommandSocket_OLD::checkIdle() {
    const int64_t now = rt::Milliseconds();
    // Every arrival counts as activity, so a server that drips its reply never looks idle;
    // the reply's deadline holds whatever comes in.
    const bool replyLate = mReplyDue != 0 && now >= mReplyDue;
    if (!replyLate) {
        if (!awaitingReply()) return;
        int64_t last = mLastActivity;
        if (dataPort) last = std::max(last, dataPort->LastActivity());
        if (now - last < mIdleTimeoutMs) return;
    }

    // The server has stopped answering: give up the session, data connection included.
    bool afterQuit = mStep == Step::Quit;
    if (dataPort) dataPort->Close();
    Close();
    if (afterQuit) return;   // the transfer's outcome is already known
    setLastError(mServer::IdleTimeOutError);
    raiseError(mServer::IdleTimeOutError);
}

// ---- events ------------------------------------------------------------------------------
// Each hook is called through a copy: a handler may destroy this connection, and with it the
// hook that is running.

void ftpCommandSocket_OLD::gotResponse(const std::string& line) {
    if (auto hook = OngotResponse) hook(line);
}
void ftpCommandSocket_OLD::gotServerError(const std::string& text) {
    if (auto hook = OngotServerError) hook(text);
}
void ftpCommandSocket_OLD::loggedIn(const std::string& text) {
    if (auto hook = OnloggedIn) hook(text);
}
void ftpCommandSocket_OLD::remoteDirChanged(const std::string& text) {
    if (auto hook = OnremoteDirChanged) hook(text);
}
void ftpCommandSocket_OLD::userCancelledUpload() {
    if (auto hook = OnuserCancelledUpload) hook();
}

void ftpCommandSocket_OLD::raiseError(int code) {
    if (auto hook = OnError) hook(code);
}
