#include "NameLookup.h"

#include <algorithm>
#include <atomic>
#include <netdb.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

#include "EventLoop.h"

namespace rt {

// What the resolver's thread hands over: written by it, then `ready` set; read by the event
// loop only once `ready` is seen. Shared, so whichever side is left last frees it.
struct NameLookup::Answer {
    std::atomic<bool> ready{false};
    std::vector<QHostAddress> addresses;
};

namespace {

std::vector<QHostAddress> Resolve(const std::string& host) {
    std::vector<QHostAddress> found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return found;
    for (addrinfo* a = list; a; a = a->ai_next) {
        QHostAddress address(a->ai_addr);
        if (!address.isNull() && std::find(found.begin(), found.end(), address) == found.end())
            found.push_back(address);
    }
    ::freeaddrinfo(list);
    return found;
}

// How often the event loop looks for the answer: a lookup is rare and short, so a glance now
// and then costs nothing and keeps the resolver's thread from ever touching the loop.
constexpr int kPollMs = 5;

}  // namespace

NameLookup::NameLookup(const std::string& host, Done done)
    : mAnswer(std::make_shared<Answer>()), mDone(std::move(done)), mPoll(new QTimer) {
    QObject::connect(mPoll, &QTimer::timeout, [this] { check(); });
    // An address written as numbers needs no resolver (and a bracketed IPv6 address is one).
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    QHostAddress numeric;
    if (numeric.setAddress(QString::fromStdString(bare))) {
        mAnswer->addresses.push_back(numeric);
        mAnswer->ready.store(true, std::memory_order_release);
    } else {
        try {
            std::thread([answer = mAnswer, host] {
                answer->addresses = Resolve(host);
                answer->ready.store(true, std::memory_order_release);
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the name counts as not found.
            mAnswer->ready.store(true, std::memory_order_release);
        }
    }
    // The answer always arrives through the event loop, never inside this constructor.
    mPoll->start(mAnswer->ready.load(std::memory_order_acquire) ? 0 : kPollMs);
}

NameLookup::~NameLookup() {
    mPoll->stop();
    QObject::disconnect(mPoll, nullptr, nullptr, nullptr);
    DisposeQObject(mPoll);
}

void NameLookup::check() {
    if (!mAnswer->ready.load(std::memory_order_acquire)) return;
    mPoll->stop();
    const std::vector<QHostAddress> addresses = mAnswer->addresses;
    if (Done done = mDone) done(addresses);   // may destroy this lookup
}

}  // namespace rt
