// SPDX-License-Identifier: MIT
#include "Channel.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace oneinstance {

namespace {

// The launcher's activation rights, when this copy was not told better: as
// the environment has them, or had them when this copy started.
std::string TokenFromEnvironment()
{
    // The names are tried in turn, and for each one the live environment comes before the value
    // this copy started with. A start value of the first name therefore wins over a live value of
    // the second. A variable that is set but empty counts as missing.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const char* v = std::getenv(name); v && *v) return v;
        if (std::string started = StartedWith(name); !started.empty()) return started;
    }
    return {};
}

// Only a secondary has somebody to hand over to.
bool NotSecondary(const Instance::Impl& impl, const char* call, Result& out)
{
    // True means the calling method must stop and return out, which is filled only in that case.
    if (impl.role == Role::Secondary) return false;
    out.Error = std::string(call) +
                (impl.role == Role::Primary
                     ? " is for a later copy, and this copy is the first: the name was free, so there is nobody to hand over to"
                     : " needs a first copy to hand over to, and this copy runs unguarded: " + impl.error);
    return true;
}

// The common end of both HandOver() forms and Activate(), which have already checked the role and
// filled in the command line, or marked it as absent.
Result Send(Instance::Impl& impl, Outgoing& out)
{
    // The view set below points into this local string, so it has to live until the channel's
    // Send() returns. A token set in the options wins over the environment.
    std::string token = impl.options.ActivationToken.empty() ? TokenFromEnvironment() : impl.options.ActivationToken;
    out.view.ActivationToken = token;
    out.view.Present = impl.options.Present;
    if (impl.options.SendEnvironment) OwnEnvironment(out);
    return impl.channel->Send(out.view);
}

}  // namespace

void Request::Print(std::string_view text) const
{
    // Without a caller the text is dropped silently. The 1 is the stream number of standard
    // output, as PrintError() passes 2 for standard error.
    if (caller_) caller_->Write(1, text);
}

void Request::PrintError(std::string_view text) const
{
    if (caller_) caller_->Write(2, text);
}

int Request::StandardInput() const
{
    return caller_ ? caller_->StandardInput() : -1;
}

// The arguments are checked before the channel is opened, so a throw from these checks leaves no
// channel behind.
Instance::Instance(std::string name, Options options) : impl_(std::make_unique<Impl>())
{
    if (name.empty()) throw std::invalid_argument("oneinstance::Instance: the name is empty");
    // DecodeRequest() refuses any string with a NUL in it, so such a name could not be read back
    // from a request.
    if (name.find('\0') != std::string::npos)
        throw std::invalid_argument("oneinstance::Instance: the name holds a NUL character");
    if (options.Timeout.count() < 0)
        throw std::invalid_argument("oneinstance::Instance: Options::Timeout is negative (" +
                                    std::to_string(options.Timeout.count()) + " ms)");
    if (options.ActivationWait.count() < 0)
        throw std::invalid_argument("oneinstance::Instance: Options::ActivationWait is negative (" +
                                    std::to_string(options.ActivationWait.count()) + " ms)");
    // A longer wait is shortened without an error: 5000 ms becomes 1000 ms, while 0 stays 0.
    options.ActivationWait = std::min(options.ActivationWait, std::chrono::milliseconds(1000));
    // A day stands for "for ever", and keeps every deadline computable.
    options.Timeout = std::min(options.Timeout, std::chrono::milliseconds(std::chrono::hours(24)));
    // The name and options must be in place before OpenChannel(), which is given the whole Impl to
    // work from.
    impl_->name = std::move(name);
    impl_->options = std::move(options);
    impl_->channel = OpenChannel(*impl_);
}

Instance::~Instance() = default;

Role Instance::GetRole() const
{
    return impl_->role;
}

const std::string& Instance::Name() const
{
    return impl_->name;
}

const std::string& Instance::Error() const
{
    return impl_->error;
}

Result Instance::HandOver(const std::vector<std::string>& arguments, const std::string& folder)
{
    Result refused;
    if (NotSecondary(*impl_, "HandOver()", refused)) return refused;
    // Refusing here gives the caller words for the exact cause, and nothing has been sent yet.
    if (folder.empty()) return Result{false, 0, "the folder to hand over is empty"};
    if (folder.find('\0') != std::string::npos) return Result{false, 0, "the folder holds a NUL character"};
    for (const std::string& a : arguments)
        if (a.find('\0') != std::string::npos) return Result{false, 0, "an argument holds a NUL character"};
    Outgoing out;
    // These are views of the caller's strings, not copies. That holds because both references
    // outlive the Send() below.
    out.view.Arguments.assign(arguments.begin(), arguments.end());
    out.view.Folder = folder;
    return Send(*impl_, out);
}

Result Instance::HandOver(int argc, char** argv)
{
    Result refused;
    if (NotSecondary(*impl_, "HandOver()", refused)) return refused;
    Outgoing out;
    std::string error;
    // On failure the words in error become the result's, and nothing is sent.
    if (!OwnCommandLine(argc, argv, out, error)) return Result{false, 0, error};
    return Send(*impl_, out);
}

Result Instance::Activate()
{
    Result refused;
    if (NotSecondary(*impl_, "Activate()", refused)) return refused;
    Outgoing out;
    // DecodeRequest() refuses a request without a command line that still has a folder or
    // arguments, so both are left untouched here.
    out.view.HasCommandLine = false;
    return Send(*impl_, out);
}

void Instance::SetActivationToken(std::string token)
{
    // Send() reads the token anew at every call, so this counts from the next one. An empty token
    // brings back the lookup in the environment.
    impl_->options.ActivationToken = std::move(token);
}

void Instance::OnRequest(std::function<int(const Request&)> handler)
{
    // The handler is stored before listening starts, so a request that arrives at once finds it.
    // In another role it is only stored.
    impl_->handler = std::move(handler);
    if (impl_->role == Role::Primary) impl_->channel->Listen();
}

void Instance::BeforeRequest(std::function<void(const Request&)> present)
{
    impl_->present = std::move(present);
}

void Instance::ReportActive()
{
    if (impl_->role == Role::Primary) impl_->channel->ReportActive();
}

int Instance::Fd() const
{
    // A copy that is not the primary has nothing to wait on and gets -1, which a caller must not
    // poll as a descriptor.
    return impl_->role == Role::Primary ? impl_->channel->Fd() : -1;
}

void Instance::Dispatch()
{
    if (impl_->role == Role::Primary) impl_->channel->Dispatch();
}

}  // namespace oneinstance
