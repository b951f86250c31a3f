// SPDX-License-Identifier: MIT
// The C interface: every call catches what the C++ one throws, since no
// exception may cross into C.
#include <OneInstance/oneinstance.h>

#include <OneInstance/Instance.h>

#include "../Channel.h"

#include <memory>
#include <type_traits>
#include <new>
#include <string>
#include <vector>

// What a C caller holds. The strings own the text behind the pointers that results and the output
// getters give out, so such a pointer is good only until the next call that yields a result, or
// until oneinstance_free().
struct oneinstance_instance {
    std::unique_ptr<oneinstance::Instance> instance;
    std::string lastError, lastOutput, lastErrorOutput;
};

namespace {

// What a handler is given: the C view first, so that the handler's pointer
// leads back to the C++ request.
struct CRequest {
    oneinstance_request view;
    const oneinstance::Request* request;
};
// In a standard-layout struct the address of the first member is the address of the whole. The
// request functions below rely on this when they cast a handler's pointer back, so view has to
// stay first.
static_assert(std::is_standard_layout_v<CRequest>);

// One string per thread, so a failed oneinstance_new() has to be looked up on the thread that made
// the call.
std::string& NewError()
{
    static thread_local std::string error;
    return error;
}

oneinstance_result ToC(oneinstance_t* self, const oneinstance::Result& r)
{
    // The texts are copied into the instance because r is gone once the call returns, while the C
    // result carries a bare pointer.
    self->lastError = r.Error;
    self->lastOutput = r.Output;
    self->lastErrorOutput = r.ErrorOutput;
    return oneinstance_result{r.Delivered ? 1 : 0, r.ExitStatus, self->lastError.c_str(), r.Active ? 1 : 0};
}

template <class F>
oneinstance_result Guarded(oneinstance_t* self, F&& f) noexcept
{
    try {
        // ToC() runs inside the try as well, so running out of memory while copying the texts is
        // also turned into a result.
        return ToC(self, f());
    } catch (const std::exception& e) {
        // Otherwise the output of an earlier call could be taken for that of the failed one.
        self->lastOutput.clear();
        self->lastErrorOutput.clear();
        // Copying the words can itself fail for lack of memory. The result then reports no
        // delivery, with an empty error.
        try {
            self->lastError = e.what();
        } catch (...) {
            self->lastError.clear();
        }
        return oneinstance_result{0, 0, self->lastError.c_str(), 0};
    }
}

}  // namespace

oneinstance_t* oneinstance_new(const char* name, int timeout_ms)
{
    const oneinstance_options options{timeout_ms, 0};
    return oneinstance_new_with_options(name, &options);
}

oneinstance_t* oneinstance_new_with_options(const char* name, const oneinstance_options* c)
{
    try {
        NewError().clear();
        if (!name) {
            NewError() = "the name is NULL";
            return nullptr;
        }
        oneinstance::Options options;
        // Refused here, so that the words name the C parameter instead of the C++ option. A
        // timeout of 0 passes and leaves the default of Options in place.
        if (c && c->timeout_ms < 0) {
            NewError() = "oneinstance_new: timeout_ms is negative (" + std::to_string(c->timeout_ms) + ")";
            return nullptr;
        }
        if (c && c->timeout_ms > 0) options.Timeout = std::chrono::milliseconds(c->timeout_ms);
        if (c) options.SendEnvironment = c->send_environment != 0;
        auto self = std::make_unique<oneinstance_instance>();
        self->instance = std::make_unique<oneinstance::Instance>(name, options);
        // Ownership passes to the caller only after everything has been built. Until then a throw
        // frees the half-made object, and afterwards oneinstance_free() has to.
        return self.release();
    } catch (const std::exception& e) {
        try {
            NewError() = e.what();
        } catch (...) {
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

const char* oneinstance_new_error(void)
{
    // The text belongs to the library. The next attempt to make an instance on this thread clears
    // it.
    return NewError().c_str();
}

void oneinstance_free(oneinstance_t* self)
{
    // Deleting a null pointer does nothing, so NULL may be passed.
    delete self;
}

oneinstance_role oneinstance_get_role(const oneinstance_t* self)
{
    switch (self->instance->GetRole()) {
    case oneinstance::Role::Primary: return ONEINSTANCE_PRIMARY;
    case oneinstance::Role::Secondary: return ONEINSTANCE_SECONDARY;
    case oneinstance::Role::Unguarded: break;
    }
    return ONEINSTANCE_UNGUARDED;
}

const char* oneinstance_error(const oneinstance_t* self)
{
    // Points into the instance itself, so it must not be used after oneinstance_free().
    return self->instance->Error().c_str();
}

oneinstance_result oneinstance_hand_over(oneinstance_t* self, int argc, char** argv)
{
    return Guarded(self, [&] { return self->instance->HandOver(argc, argv); });
}

oneinstance_result oneinstance_hand_over_arguments(oneinstance_t* self, const char* const* arguments,
                                                   size_t argument_count, const char* folder)
{
    return Guarded(self, [&] {
        // Built inside the guarded call, so a failed allocation comes back as a result and does
        // not leave the function as an exception.
        std::vector<std::string> args;
        // A NULL entry, or a NULL array, becomes empty arguments, so the count and the positions
        // stay as the caller gave them.
        for (size_t i = 0; i < argument_count; ++i) args.emplace_back(arguments && arguments[i] ? arguments[i] : "");
        // A NULL folder becomes an empty one, which HandOver() refuses with its own words.
        return self->instance->HandOver(args, folder ? folder : "");
    });
}

oneinstance_result oneinstance_activate(oneinstance_t* self)
{
    return Guarded(self, [&] { return self->instance->Activate(); });
}

void oneinstance_set_present(oneinstance_t* self, int present)
{
    // Set on the instance and not on one request, so it holds until it is set again. Any value but
    // 0 means yes.
    oneinstance::detail::Access::OptionsOf(*self->instance).Present = present != 0;
}

void oneinstance_set_capture_output(oneinstance_t* self, int capture)
{
    oneinstance::detail::Access::OptionsOf(*self->instance).CaptureOutput = capture != 0;
}

const char* oneinstance_output(const oneinstance_t* self, size_t* length)
{
    // The output may contain NUL bytes, where a C string would seem to end, so the length is the
    // reliable measure.
    if (length) *length = self->lastOutput.size();
    return self->lastOutput.c_str();
}

const char* oneinstance_error_output(const oneinstance_t* self, size_t* length)
{
    if (length) *length = self->lastErrorOutput.size();
    return self->lastErrorOutput.c_str();
}

void oneinstance_on_request(oneinstance_t* self, oneinstance_handler handler, void* user_data)
{
    // A null pointer inside the lambda below would still make a non-empty function, which would
    // then be called and crash. Passing nullptr on leaves the handler truly unset.
    if (!handler) {
        self->instance->OnRequest(nullptr);
        return;
    }
    // The lambda keeps user_data as a bare pointer, so what it points to must live as long as the
    // handler can be called.
    self->instance->OnRequest([handler, user_data](const oneinstance::Request& r) {
        // These arrays live only while the handler runs, so it has to copy whatever it wants to
        // keep. Both end with a NULL that the counts do not include.
        std::vector<const char*> args, env;
        for (const std::string& a : r.Arguments) args.push_back(a.c_str());
        args.push_back(nullptr);
        for (const std::string& e : r.Environment) env.push_back(e.c_str());
        env.push_back(nullptr);
        const CRequest request{
            {args.data(), r.Arguments.size(), r.Folder.c_str(), r.ActivationToken.c_str(), r.HasCommandLine ? 1 : 0,
             r.FolderDeleted ? 1 : 0, env.data(), r.Environment.size(), r.Present ? 1 : 0},
            &r};
        return handler(&request.view, user_data);
    });
}

// The request must be the very pointer the handler was given. A copy of the C struct lacks the C++
// pointer that follows it, and the cast would read whatever lies there.
void oneinstance_request_print(const oneinstance_request* request, const char* text, size_t length)
{
    try {
        if (request && text) reinterpret_cast<const CRequest*>(request)->request->Print({text, length});
    } catch (...) {
    }
}

void oneinstance_request_print_error(const oneinstance_request* request, const char* text, size_t length)
{
    try {
        if (request && text) reinterpret_cast<const CRequest*>(request)->request->PrintError({text, length});
    } catch (...) {
    }
}

int oneinstance_request_stdin(const oneinstance_request* request)
{
    // The same cast as for printing, so the same rule on the pointer applies. NULL gives -1, as
    // does a request without a caller.
    return request ? reinterpret_cast<const CRequest*>(request)->request->StandardInput() : -1;
}

void oneinstance_report_active(oneinstance_t* self)
{
    self->instance->ReportActive();
}

int oneinstance_fd(const oneinstance_t* self)
{
    return self->instance->Fd();
}

void oneinstance_dispatch(oneinstance_t* self)
{
    try {
        self->instance->Dispatch();
    } catch (...) {
        // Out of memory while reading a request: that request is lost, the
        // instance goes on.
    }
}
