#include "NameLookup.h"

#include <QUrl>
#include <algorithm>
#include <atomic>
#include <netdb.h>
#include <sys/socket.h>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "EventLoop.h"

namespace rt {

// What the resolver's thread hands over: written by it, then `ready` set; read by the event
// loop only once `ready` is seen. Shared, so whichever side is left last frees it.
struct NameLookup::Answer {
    std::atomic<bool> ready{false};
    std::vector<QHostAddress> addresses;
};

namespace {

std::vector<QHostAddress> Resolve(const std::string& name) {
    std::vector<QHostAddress> found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (result == EAI_BADFLAGS) {   // a resolver that does not know the flag: ask plainly
        hints.ai_flags = 0;
        result = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    }
    if (result != 0) return found;
    for (addrinfo* a = list; a; a = a->ai_next) {
        QHostAddress address(a->ai_addr);
        if (!address.isNull() && std::find(found.begin(), found.end(), address) == found.end())
            found.push_back(address);
    }
    ::freeaddrinfo(list);
    return found;
}

// How often the event loop looks for the answer: a lookup is rare and mostly short, so a glance
// now and then costs nothing and keeps the resolver's thread from ever touching the loop. The
// glances come soon at first and then further apart, so a lookup that takes long (behind a name
// server that does not answer) does not wake the loop hundreds of times a second.
constexpr int kFirstPollMs = 2;
constexpr int kLongestPollMs = 100;

// Answers by name, and lookups under way. Touched by the event loop only; the resolver's
// threads see nothing but their own Answer.
struct Kept {
    std::shared_ptr<NameLookup::Answer> answer;
    int64_t answeredAt = -1;   // when the event loop first saw the answer; -1 before
};
std::unordered_map<std::string, Kept>& KeptAnswers() {
    static std::unordered_map<std::string, Kept> kept;
    return kept;
}
// Past this many names, answers no longer of use are let go of before another is kept.
constexpr size_t kKeptNames = 256;

// An address written as numbers (a bracketed IPv6 address is one), needing no resolver.
std::optional<QHostAddress> Numeric(const std::string& host) {
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    QHostAddress numeric;
    if (numeric.setAddress(QString::fromStdString(bare))) return numeric;
    return std::nullopt;
}

// The name as the resolver is asked it: an international name in its ASCII form, in lower
// case, which is also how answers are kept. Empty for what cannot be a name.
std::string ResolverName(const std::string& host) {
    return QUrl::toAce(QString::fromStdString(NameLookup::AsciiName(host))).toLower().toStdString();
}

// The kept entry's answer when it is still of use, marking when it was first seen; an answer
// that is not (a name not found, or an old answer) is forgotten.
bool Usable(std::unordered_map<std::string, Kept>::iterator it) {
    Kept& k = it->second;
    if (!k.answer->ready.load(std::memory_order_acquire)) return true;   // under way: wait for it
    const int64_t now = Milliseconds();
    if (k.answeredAt < 0) k.answeredAt = now;
    if (!k.answer->addresses.empty() && now - k.answeredAt < NameLookup::kKeepAnswerMs) return true;
    KeptAnswers().erase(it);
    return false;
}

void Prune() {
    auto& kept = KeptAnswers();
    if (kept.size() < kKeptNames) return;
    for (auto it = kept.begin(); it != kept.end();) {
        auto next = std::next(it);
        Usable(it);
        it = next;
    }
}

}  // namespace

std::optional<std::vector<QHostAddress>> NameLookup::Known(const std::string& host) {
    if (std::optional<QHostAddress> numeric = Numeric(host)) return std::vector<QHostAddress>{*numeric};
    auto& kept = KeptAnswers();
    auto it = kept.find(ResolverName(host));
    if (it == kept.end() || !it->second.answer->ready.load(std::memory_order_acquire)) return std::nullopt;
    std::shared_ptr<Answer> answer = it->second.answer;
    if (!Usable(it)) return std::nullopt;
    return answer->addresses;
}

std::string NameLookup::AsciiName(const std::string& host) {
    // What a name may hold once decoded: no control byte, blank or delimiter of an address,
    // so that a decoded name can never say more in a request than its escaped form did.
    auto nameLike = [](const std::string& name) {
        return std::none_of(name.begin(), name.end(), [](char c) {
            const unsigned char b = static_cast<unsigned char>(c);
            return b <= 0x20 || b == 0x7F || std::string_view("%/?#@:[]\\").find(c) != std::string_view::npos;
        });
    };
    // A name may come percent-encoded ("www.b%C3%BCcher.test"): its bytes are UTF-8.
    std::string name = host;
    if (host.find('%') != std::string::npos) {
        name = QByteArray::fromPercentEncoding(QByteArray::fromStdString(host)).toStdString();
        if (!nameLike(name)) return host;
    }
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return name;
    const QByteArray ace = QUrl::toAce(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    std::string ascii(ace.constData(), static_cast<size_t>(ace.size()));
    return !ascii.empty() && nameLike(ascii) ? ascii : host;
}

void NameLookup::Answered(const std::string& host, const QHostAddress& address) {
    if (host.empty() || Numeric(host)) return;
    auto& kept = KeptAnswers();
    auto it = kept.find(ResolverName(host));
    // Once ready, an answer is the event loop's alone: its resolver's thread has let go of it.
    if (it == kept.end() || !it->second.answer->ready.load(std::memory_order_acquire)) return;
    std::vector<QHostAddress>& addresses = it->second.answer->addresses;
    auto found = std::find(addresses.begin(), addresses.end(), address);
    if (found != addresses.end() && found != addresses.begin()) std::rotate(addresses.begin(), found, found + 1);
}

NameLookup::NameLookup(const std::string& host, Done done)
    : mAnswer(std::make_shared<Answer>()), mDone(std::move(done)), mPoll(new QTimer) {
    QObject::connect(mPoll, &QTimer::timeout, [this] { check(); });
    if (std::optional<QHostAddress> numeric = Numeric(host)) {
        mAnswer->addresses.push_back(*numeric);
        mAnswer->ready.store(true, std::memory_order_release);
    } else if (std::string name = ResolverName(host); name.empty()) {
        mAnswer->ready.store(true, std::memory_order_release);   // not a name: not found
    } else {
        mKey = name;
        auto& kept = KeptAnswers();
        if (auto it = kept.find(name); it != kept.end() && Usable(it)) {
            mAnswer = it->second.answer;
        } else {
            Prune();
            kept[name] = Kept{mAnswer};
            try {
                std::thread([answer = mAnswer, name] {
                    answer->addresses = Resolve(name);
                    answer->ready.store(true, std::memory_order_release);
                }).detach();
            } catch (const std::system_error&) {
                // No thread to be had: the name counts as not found.
                mAnswer->ready.store(true, std::memory_order_release);
            }
        }
    }
    // The answer always arrives through the event loop, never inside this constructor.
    mPoll->start(mAnswer->ready.load(std::memory_order_acquire) ? 0 : kFirstPollMs);
}

NameLookup::~NameLookup() {
    mPoll->stop();
    QObject::disconnect(mPoll, nullptr, nullptr, nullptr);
    DisposeQObject(mPoll);
}

void NameLookup::check() {
    if (!mAnswer->ready.load(std::memory_order_acquire)) {
        if (mPoll->interval() < kLongestPollMs) mPoll->setInterval(std::min(2 * mPoll->interval(), kLongestPollMs));
        return;
    }
    mPoll->stop();
    if (!mKey.empty()) {
        auto& kept = KeptAnswers();
        if (auto it = kept.find(mKey); it != kept.end() && it->second.answer == mAnswer) Usable(it);
    }
    const std::vector<QHostAddress> addresses = mAnswer->addresses;
    if (Done done = mDone) done(addresses);   // may destroy this lookup
}

}  // namespace rt
