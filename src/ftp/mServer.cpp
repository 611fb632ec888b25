/*
 * Turns the FTP connections' error numbers into the text the user sees, derives the idle time-out
 * from the stored "Timeout" setting and the reply deadline from it, and checks command arguments
 * for characters that would split a command.
 */
#include "mServer.h"

#include <algorithm>

#include "app/core/Preferences.h"

namespace mServer {

// Any number not listed, such as 104, falls to the default and is shown as its digits, "104".
std::string ReturnSocketError(int code) {
    switch (code) {
        case 100: return "Could not initialize drivers. Make sure Open Transport is installed and up to date";
        case 101: return "Error opening connection";
        case 102: return "Connection Dropped";
        case 103: return "Domain for address not found. Make sure your server address is correct";
        case 105: return "Address in use";
        case 107: return "Invalid port specified. Make sure you have the privilages to bind it";
        case IdleTimeOutError: return "The FTP server stopped answering. Please try again later";
        case UnsafeArgumentError:
            return "The login, password or path contains a line break. Please remove it and try again";
        case LocalFileError: return "The file to upload could not be read. Make sure it still exists";
        case UploadCancelledError: return "Upload cancelled";
        case DataAddressError: return "Could not open a data connection the server can reach";
        case ReplyTooLongError: return "The FTP server sent a reply too long to be read. The connection was closed";
        default: return std::to_string(code);
    }
}

int IdleTimeoutSeconds() {
    // The one place that decides how long a silent server is waited for: the user's
    // "Timeout" setting, or half a minute while none is stored.
    constexpr int kDefaultSeconds = 30;
    // Clamped to 1 through kMaxTimeoutSeconds, so a stored zero or negative value still gives one
    // second, and a reply deadline of two.
    return std::clamp(int(Preferences::IntegerValue(Preferences::Keys::Timeout, kDefaultSeconds)), 1,
                      int(Preferences::kMaxTimeoutSeconds));
}

int ReplyDeadlineSeconds() { return 2 * IdleTimeoutSeconds(); }

bool HoldsLineBreakOrNul(std::string_view text) {
    // The length 3 keeps the NUL in the set; a view built from the literal alone would stop before
    // it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace mServer
