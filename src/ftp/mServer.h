#pragma once
// Texts for the error numbers of the FTP connections, the idle time-out and the reply
// deadline of a control connection, and the check that keeps command arguments on one line.
#include <cstddef>
#include <string>
#include <string_view>

namespace mServer {

// Numbers the FTP connections report beside the socket's own 100-108, through the same
// error event and LastErrorCode, so the owner shows them all the same way.
enum FtpErrorCode {
    IdleTimeOutError = 120,      // the server stopped answering, or left a reply unfinished
    UnsafeArgumentError = 121,   // a login, password or path holds CR, LF or NUL
    LocalFileError = 122,        // the local file to upload cannot be read
    UploadCancelledError = 123,  // the user cancelled the upload
    DataAddressError = 124,      // no address the server could connect back to
    ReplyTooLongError = 125      // a reply line or a whole reply past what any server sends
};

// What a control connection holds of one reply at most. FTP replies are short lines; a
// server that sends more (a line that never ends, a multi-line reply that never closes) is
// broken or hostile, and the connection ends rather than fill the memory.
constexpr size_t kMaxReplyLine = 8 * 1024;
constexpr size_t kMaxReply = 256 * 1024;

// The text the user sees for an error number of either connection.
std::string ReturnSocketError(int code);

// Seconds a control connection waits for the server before it gives up (the "Timeout"
// setting; 30 while none is stored).
int IdleTimeoutSeconds();

// Seconds a control connection gives the server to complete one reply, counted from the
// command it answers (or from its first byte, for a reply no command asked for), however the
// bytes come in: twice the idle time-out.
int ReplyDeadlineSeconds();

// True when the text holds CR, LF or NUL: written into a command it would end that command
// and start another one of the server's choosing.
bool HoldsLineBreakOrNul(std::string_view text);

}  // namespace mServer
