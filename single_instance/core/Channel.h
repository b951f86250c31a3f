// SPDX-License-Identifier: MIT
// Inside the library: what one OS supplies to Instance (ChannelLinux.cpp,
// ChannelWin32.cpp), and the state they share.
#pragma once

#include "Protocol.h"

#include <OneInstance/Instance.h>

#include <functional>
#include <memory>
#include <string>

namespace oneinstance {

namespace detail {

// The later copy behind a request, as its channel reaches it.
class Caller {
public:
    virtual ~Caller() = default;
    // stream 1: its standard output, 2: its standard error.
    virtual void Write(int stream, std::string_view text) = 0;
    virtual int StandardInput() const { return -1; }
};

struct Access {
    static void SetCaller(Request& request, std::shared_ptr<Caller> caller) { request.caller_ = std::move(caller); }
    static Caller* GetCaller(const Request& request) { return request.caller_.get(); }
    // The C interface sets what its options struct cannot carry.
    static Options& OptionsOf(Instance& instance);
};

}  // namespace detail

// The lock and the way to the primary, held for the instance's life.
class Channel {
public:
    virtual ~Channel() = default;
    // Secondary: sends the request and waits as Options say.
    virtual Result Send(const protocol::RequestView& request) = 0;
    // Primary: a handler was set (or cleared).
    virtual void Listen() {}
    virtual int Fd() const { return -1; }
    virtual void Dispatch() {}
    virtual void ReportActive() {}
};

struct Instance::Impl {
    std::string name;
    Options options;
    Role role = Role::Unguarded;
    std::string error;
    std::function<int(const Request&)> handler;
    std::function<void(const Request&)> present;
    std::unique_ptr<Channel> channel;

    // Whether the primary takes a request: a command line needs a handler,
    // an activation a handler or a presenter to present it.
    bool Takes(const Request& request) const
    {
        return handler || (present && request.Present && !request.HasCommandLine);
    }
    // A request the primary takes: presented, unless its later copy asked
    // not to be, then handled.
    bool Presents(const Request& request) const { return present && request.Present; }
    int Serve(const Request& request) const
    {
        if (Presents(request)) present(request);
        return handler ? handler(request) : 0;
    }
};

inline Options& detail::Access::OptionsOf(Instance& instance)
{
    return instance.impl_->options;
}

// Acquires impl.name: sets impl.role (and impl.error when Unguarded) and
// returns the channel, or null when Unguarded.
std::unique_ptr<Channel> OpenChannel(Instance::Impl& impl);

// A request on its way out, and the bytes its views point into where they
// are not the caller's own.
struct Outgoing {
    protocol::RequestView view;
    std::vector<std::string> owned, environment;
    std::string folder;
};

// The running program's own command line and working folder (argv[0] left
// out), as views into argv where the OS gives it; false, with the reason,
// when the OS would not say.
bool OwnCommandLine(int argc, char** argv, Outgoing& out, std::string& error);
// The running program's environment, "NAME=value" each.
void OwnEnvironment(Outgoing& out);
// The value of the variable NAME in the environment this process started
// with, where the OS keeps that (Linux), or empty: toolkits take a
// launcher's activation rights out of the environment as they start (GTK 4
// before main(), GTK 3 in gtk_init()), and a later copy still hands them on.
std::string StartedWith(const char* name);

}  // namespace oneinstance
