#include "platform/dbus/BusCallThread.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace pelimor::platform {

/// A call on the wire: the slot that its reply arrives through. Destroying it forgets the call.
struct BusCallThread::Pending {
    BusCallThread *owner = nullptr;
    std::uint64_t id = 0;
    sd_bus_slot *slot = nullptr;

    ~Pending() { sd_bus_slot_unref(slot); }
};

namespace {

// The eventfd refuses a write only when its counter would overflow, and then wakes are already
// pending; an interrupted write is tried again, since a lost wake would leave a call unsent.
void wakeUp(int fd) {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Resets the counter; with none pending the non-blocking read fails with EAGAIN, which is as good.
void drainWakes(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

} // namespace

BusCallThread::BusCallThread(BusKind kind, std::string destination, std::string path, std::string interface,
                             std::chrono::milliseconds timeout, Deliver deliver)
    : kind_(kind), destination_(std::move(destination)), path_(std::move(path)),
      interface_(std::move(interface)), timeout_(timeout), deliver_(std::move(deliver)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_.isOpen()) {
        throw std::runtime_error(std::string("eventfd failed: ") + std::strerror(errno));
    }
    thread_ = std::thread([this] { run(); });
}

BusCallThread::~BusCallThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeUp(wake_.get());
    thread_.join();
}

void BusCallThread::send(Call call) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(call));
    }
    wakeUp(wake_.get());
}

void BusCallThread::dropConnection() {
    {
        std::lock_guard lock(mutex_);
        dropRequested_ = true;
    }
    wakeUp(wake_.get());
}

void BusCallThread::run() {
    for (;;) {
        drainWakes(wake_.get());
        std::deque<Call> calls;
        bool drop = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
            calls.swap(queue_);
            drop = std::exchange(dropRequested_, false);
        }
        if (drop) {
            closeConnection("the connection was closed");
        }
        for (Call &call : calls) {
            start(std::move(call));
        }
        process();
        wait();
    }
    // The owner is going away: nobody is left to hear the calls still in flight.
    pending_.clear();
    bus_.reset();
}

void BusCallThread::start(Call call) {
    if (bus_ && !bus_->isOpen()) {
        closeConnection("the bus closed the connection");
    }
    if (!bus_) {
        bus_ = BusConnection::open(kind_, timeout_);
        if (!bus_) {
            deliver_(Result{call.id, std::nullopt, "could not connect to the bus"});
            return;
        }
    }
    auto pending = std::make_unique<Pending>();
    pending->owner = this;
    pending->id = call.id;
    sd_bus *bus = bus_->get();
    const char *destination = destination_.c_str(), *path = path_.c_str(), *interface = interface_.c_str();
    const char *member = call.member.c_str();
    int r = 0;
    if (const bool *flag = std::get_if<bool>(&call.argument)) {
        r = sd_bus_call_method_async(bus, &pending->slot, destination, path, interface, member, onReply,
                                     pending.get(), "b", static_cast<int>(*flag));
    } else if (const double *number = std::get_if<double>(&call.argument)) {
        r = sd_bus_call_method_async(bus, &pending->slot, destination, path, interface, member, onReply,
                                     pending.get(), "d", *number);
    } else {
        r = sd_bus_call_method_async(bus, &pending->slot, destination, path, interface, member, onReply,
                                     pending.get(), nullptr);
    }
    if (r < 0) {
        deliver_(Result{call.id, std::nullopt, std::string("could not send the call: ") + std::strerror(-r)});
        return;
    }
    pending_.emplace(call.id, std::move(pending));
}

int BusCallThread::onReply(sd_bus_message *reply, void *userdata, sd_bus_error *) {
    const Pending *pending = static_cast<const Pending *>(userdata);
    pending->owner->finish(pending->id, reply);
    return 0;
}

// Runs inside sd-bus's processing, which keeps the slot alive until the callback returns, so the
// call's record (and its slot reference) can go here.
void BusCallThread::finish(std::uint64_t id, sd_bus_message *reply) {
    Result result{id, std::nullopt, {}};
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error *error = sd_bus_message_get_error(reply);
        result.error = error != nullptr && error->name != nullptr ? error->name : "an unnamed error";
        if (error != nullptr && error->message != nullptr) {
            result.error += std::string(": ") + error->message;
        }
    } else {
        int value = 0;
        if (sd_bus_message_read_basic(reply, 'b', &value) > 0) {
            result.answer = value != 0;
        } else {
            result.error = "the reply carries no Boolean";
        }
    }
    pending_.erase(id);
    deliver_(std::move(result));
}

void BusCallThread::process() {
    while (bus_) {
        const int r = sd_bus_process(bus_->get(), nullptr);
        if (r < 0) {
            // A peer that hung up shows here, after sd-bus has failed the calls waiting on it.
            closeConnection(std::string("the bus connection ended: ") + std::strerror(-r));
            return;
        }
        if (r == 0) {
            return;
        }
    }
}

void BusCallThread::wait() {
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    int timeoutMs = -1;
    if (bus_) {
        const int events = sd_bus_get_events(bus_->get());
        const int fd = sd_bus_get_fd(bus_->get());
        if (events < 0 || fd < 0) {
            closeConnection("the bus connection ended");
        } else {
            fds[1] = {fd, static_cast<short>(events), 0};
            count = 2;
            std::uint64_t due = 0;
            // sd-bus's own deadlines (a call's time-out) are on the monotonic clock.
            if (sd_bus_get_timeout(bus_->get(), &due) >= 0 && due != UINT64_MAX) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                              static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
                timeoutMs = due <= nowUsec ? 0 : static_cast<int>((due - nowUsec + 999) / 1000);
            }
        }
    }
    (void)::poll(fds, count, timeoutMs);
}

void BusCallThread::closeConnection(const std::string &reason) {
    auto unanswered = std::move(pending_);
    pending_.clear();
    for (auto &[id, pending] : unanswered) {
        deliver_(Result{id, std::nullopt, reason});
    }
    unanswered.clear(); // the slots hold the connection; they go first
    bus_.reset();
}

} // namespace pelimor::platform
