#pragma once
// Looks a host name up without making anyone wait for it. The system's resolver may take as
// long as its name servers do (for ever, behind one that drops queries), so it runs on a thread
// of its own that nothing ever joins: neither the event loop nor the end of the program waits
// for it. The answer is handed to the event loop; a lookup dropped before then is forgotten, and
// its thread ends unseen whenever the resolver returns.
//
// Answers are kept for a minute, so a scan that connects once a page asks the resolver about
// its host once a minute, not once a page; and lookups of a name whose lookup is under way wait
// for that one rather than asking again. A name that was not found is not kept.
#include <QHostAddress>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rt {

class NameLookup {
public:
    using Done = std::function<void(const std::vector<QHostAddress>& addresses)>;

    // Starts looking `host` up (a name, or an address written as numbers, which is answered at
    // once). `done` is called once, from the event loop, with the addresses found in the order
    // the resolver gives them; none when the name is not found. Never called once the lookup
    // has been destroyed.
    NameLookup(const std::string& host, Done done);
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // The addresses of `host` when they are known without asking the resolver: the address
    // itself when it is written as numbers, or an answer kept from a recent lookup.
    static std::optional<std::vector<QHostAddress>> Known(const std::string& host);
    // The connection to `host` was made at `address`: while the answer is kept, that address
    // comes first in it, so the next connection tries it first. Nothing for an address written
    // as numbers, or a name whose answer is not kept.
    static void Answered(const std::string& host, const QHostAddress& address);
    // A host name as it goes to a server (in a "Host" header, say): its ASCII form. An
    // international name becomes its IDNA form ("www.xn--bcher-kva.test"), also when it comes
    // percent-encoded as in a link ("www.b%C3%BCcher.test"); a name that is ASCII already, or
    // that has no ASCII form, is left exactly as it is.
    static std::string AsciiName(const std::string& host);
    // How long an answer is kept, in milliseconds.
    static constexpr int64_t kKeepAnswerMs = 60'000;

    struct Answer;

private:
    void check();

    std::shared_ptr<Answer> mAnswer;
    std::string mKey;   // the name as the resolver is asked it; empty for an address
    Done mDone;
    QTimer* mPoll;   // let go of through the event loop: `done` may end the lookup from inside it
};

}  // namespace rt
