#pragma once
// The control connection of the FTP client: logs in, walks one transfer through a reply-code
// state machine and hands the body to its data connection. The owner sets Port and dataPort;
// one entry point (UploadOneFile, downloadOneFile) sets the server and starts everything.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ftp/ftpDataSocket_OLD.h"
#include "platform/runtime/FolderItem.h"
#include "platform/runtime/TcpSocket.h"
#include "platform/runtime/Timer.h"

class ftpCommandSocket_OLD : public rt::TcpSocket {
public:
    ftpCommandSocket_OLD();
    ~ftpCommandSocket_OLD() override;

    bool codeFound = false;
    std::string status;         // the reply state machine's step, by name; set only through setStep
    std::string expectedCode;   // the reply code the last command waits for
    std::string password;       // for PASS; kept only while the connection needs it
    std::string userID;
    std::string result;         // received reply text not yet handled (capped, see mServer)
    std::string type;           // "A" or "I"
    std::string fileName;       // remote name for STOR and RETR
    ftpDataSocket_OLD* dataPort = nullptr;
    std::string sys;            // the system word of the reply to SYST
    std::shared_ptr<rt::TextOutputStream> saveFile;
    bool usePASV = false;
    int userTries = 0;
    bool oneFile = false;
    bool dOneFile = false;
    std::string macType;
    std::string macCreator;
    std::string directory;      // argument of the next LIST
    rt::FolderItem thedownloadedfile;

    // Command senders.
    void sendUSER();
    void sendPASS();
    void sendPORT();
    void sendLIST();
    void sendCWD(const std::string& dir);
    void sendRETR();
    void sendSTOR();
    std::string getPort();
    void sendTYPE();
    void getList();
    void getFile(const std::string& remoteName, const std::string& localPath, const std::string& fileType,
                 const std::string& fileMacType, const std::string& fileMacCreator);
    void sendQUIT();
    void sendPWD();
    void storFile(const std::string& localPath, const std::string& remoteName, const std::string& fileType);
    void deleteFile(const std::string& name);
    void makeDirectory(const std::string& name);
    void sendSYST();
    void sendNLST();
    void getNlst();
    void storString(const std::string& text, const std::string& remoteName, const std::string& fileType);
    void sendPASV();
    int setupPasvPort(const std::string& reply);

    // Entry points. They answer false, raise Error and connect nothing when an argument would
    // break the command line (CR, LF or NUL) or the local file cannot be read.
    bool UploadOneFile(const std::string& server, const std::string& user, const std::string& pass,
                       const std::string& localPath, const std::string& remoteName,
                       const std::string& fileType, bool passive);
    bool downloadOneFile(const std::string& server, const std::string& user, const std::string& pass,
                         const std::string& localPath, const std::string& remoteName,
                         const std::string& fileType, bool passive, const std::string& fileMacType,
                         const std::string& fileMacCreator);
    void getDirList(const std::string& dir);
    void deletefolder(const std::string& name);
    void sendPERM(int mode, const std::string& name);

    // Ends the connection and forgets the password.
    void Close();
    void Disconnect() { Close(); }

    // The port of a 227 reply: six fields 0-255 and a port 1-65535, else 0. Of a 229 reply
    // (to EPSV): the port between the delimiters of "(|||port|)", else 0.
    static int ParsePasvPort(const std::string& reply);
    // The argument of PORT for an IPv4 address and a port ("10,0,0,5,4,26"); empty when the
    // address is not IPv4 or the port is out of range.
    static std::string FormatPortArgument(const std::string& address, int port);
    // The argument of EPRT for an IPv6 address and a port ("|2|::1|1050|"); empty when the
    // address is not IPv6 or the port is out of range.
    static std::string FormatEprtArgument(const std::string& address, int port);

    // The reply that the last gotServerError is about, its lines with their CR LF. The event
    // carries all the text received with it, which may begin with replies before that one
    // (a 150 read together with the refusal that follows it).
    const std::string& ErrorReply() const { return mErrorReply; }

    // Events. Each default calls the hook of the same name when it is set.
    virtual void gotResponse(const std::string& line);
    virtual void gotServerError(const std::string& text);
    virtual void loggedIn(const std::string& text);
    virtual void remoteDirChanged(const std::string& text);
    virtual void userCancelledUpload();
    std::function<void(const std::string&)> OngotResponse;
    std::function<void(const std::string&)> OngotServerError;
    std::function<void(const std::string&)> OnloggedIn;
    std::function<void(const std::string&)> OnremoteDirChanged;
    std::function<void()> OnuserCancelledUpload;
    // Connected is the socket's own event (OnConnected), raised once the class has prepared
    // for the greeting. Socket errors, and the class's own (mServer), reach the owner through
    // the socket's Error event (OnError) and LastErrorCode.

    // Socket notifications.
    void Connected() override;
    void DataAvailable() override;
    void Error(int code) override;

protected:
    // The reply handler: appends what arrived to `result` and handles every complete reply.
    // DataAvailable hands it what the socket holds; the fuzz target hands it bytes directly.
    void takeReplies(const std::string& bytes);
    // Puts the reply state machine into the step `status` names (ignoring case); a name that
    // is no step leaves it with none. For the fuzz target, which starts in any step.
    void setStatus(const std::string& name);

private:
    // The reply state machine's steps: what the next expected reply moves on to.
    enum class Step {
        None, User, Pass, LoginPwd, StorType, StorPort, Stor, Storing, RetrType, RetrPort, Retr,
        ListPort, NlistPort, Cwd, Pwd, Syst, Pasv, Quit
    };
    // The only way the step changes; keeps `status` in step with it.
    void setStep(Step step);

    // Writes one command line. A line that would carry CR, LF or NUL is not written: the
    // connection is closed and UnsafeArgumentError raised instead.
    bool writeCommand(const std::string& line);
    void beginCommand(const std::string& expected);
    // Handles one complete reply; false ends the batch. `text` is the reply's own lines,
    // `buffer` all the received text the batch began with.
    bool handleReply(const std::string& code, const std::string& lastLine, const std::string& text,
                     const std::string& buffer);
    void takeStep(const std::string& code, const std::string& text, const std::string& buffer);
    // Ends the connection with ReplyTooLongError when a line of `lineLength` bytes, or the
    // reply being gathered with it, is past its cap.
    bool replyTooLong(size_t lineLength);
    bool codeMatches(const std::string& code) const;
    // Gives the reply now awaited its deadline; starts the check when it is not running.
    void armReplyDeadline();
    // True when the reply just handled, with no command written since, ends the wait for the
    // last command's answer.
    bool answersCommand(const std::string& code) const;
    void stepToPasvPort(const std::string& text, const std::string& buffer, void (ftpCommandSocket_OLD::*send)());
    bool prepareSession(const std::string& server, const std::string& user, const std::string& pass,
                        const std::string& localPath, const std::string& remoteName,
                        const std::string& fileType, bool passive);
    void failLocally(int code);
    void raiseError(int code);
    void forgetPassword();
    bool awaitingReply() const;
    // The connection reached its server over IPv6: the data connection is then negotiated with
    // EPSV and EPRT, since PASV and PORT carry only IPv4 addresses.
    bool overIPv6() const;
    void checkIdle();
    void touch();

    std::string mReplyText;    // lines of the reply being gathered, with their CR LF
    std::string mErrorReply;   // see ErrorReply
    uint64_t mSession = 0;     // counts Close calls: a pass over replies stops at a change
    bool mTakingReplies = false;   // a pass over `result` is running (see takeReplies)
    std::string mMultiCode;    // code of an unfinished multi-line reply
    bool mConnecting = false;
    bool mErrorSinceCommand = false;   // the server refused the last command
    int mRepliesSinceCommand = 0;
    int64_t mLastActivity = 0;
    int64_t mIdleTimeoutMs = 30000;
    int64_t mReplyDeadlineMs = 60000;
    int64_t mReplyDue = 0;     // when the reply under way must be complete (runtime ms); 0: none
    rt::Timer mIdleTimer;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    Step mStep = Step::None;
};
