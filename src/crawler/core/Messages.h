#pragma once
// How the crawl thread and its URL store report progress to the main window, and the names
// of the messages they send. Every sender and receiver uses these names; the texts themselves
// are what a receiver sees.
#include <optional>
#include <string>

// A message's value: a text, or nothing.
using MessageValue = std::optional<std::string>;

// Where the crawl thread and its store report progress. Messages are delivered by a direct
// call on the sender's flow; the sender goes on only when the receiver returns, so a receiver
// must not wait for anything the sender's flow would have to do. Receivers compare names
// ignoring case.
class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    virtual MessageValue ReceiveMessage(const std::string& name, const MessageValue& value) = 0;
};

namespace CrawlMessage {
// The crawl thread: the project file is open and fetching begins (value: the file's name).
inline constexpr char kDBCreated[] = "DBCreated";
// The crawl thread: the project file could not be opened (value: the folder's name).
inline constexpr char kDBFailed[] = "DBFailed";
// The store: a web URL seen for the first time was put on the stack (value: the URL).
inline constexpr char kUniqueURLAdded[] = "UniqueURLAdded";
// The store: a fetch result was recorded (value: the URL).
inline constexpr char kUniqueURLChecked[] = "UniqueURLChecked";
// The store: one occurrence of a web link (value: the URL).
inline constexpr char kURLAdded[] = "URLAdded";
// The store: one occurrence of a URL that was already stored (value: the URL).
inline constexpr char kURLChecked[] = "URLChecked";
// The crawl thread: it has stopped and will send nothing more (no value).
inline constexpr char kKillThread[] = "KillThread";
}  // namespace CrawlMessage
