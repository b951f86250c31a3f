/* SPDX-License-Identifier: MIT */
/** @file
 * @brief The single-instance library for C programs and other languages.
 *
 * The operations of <OneInstance/Instance.h> as oneinstance_* functions.
 *
 * @code
 *     oneinstance_t *instance = oneinstance_new("org.example.Viewer", 0);
 *     if (!instance) return 1;  (an empty name, or out of memory)
 *     if (oneinstance_get_role(instance) == ONEINSTANCE_SECONDARY) {
 *         oneinstance_result r = oneinstance_hand_over(instance, argc, argv);
 *         if (!r.delivered) fprintf(stderr, "viewer: %s\n", r.error);
 *         int status = r.delivered ? r.exit_status : 1;
 *         oneinstance_free(instance);
 *         return status;
 *     }
 *     oneinstance_on_request(instance, open_files, &state);
 *     ... poll oneinstance_fd(instance), then oneinstance_dispatch(instance)
 * @endcode
 *
 * Strings are UTF-8 on Windows and the OS's bytes on Linux. No function
 * takes a NULL instance, except oneinstance_free. Every call is made on the
 * thread that made the instance. */
#ifndef ONEINSTANCE_C_H
#define ONEINSTANCE_C_H

#include <OneInstance/Export.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** An instance: one copy's hold on a name (oneinstance::Instance). */
typedef struct oneinstance_instance oneinstance_t;

/** What this copy is (oneinstance::Role). */
typedef enum oneinstance_role {
    ONEINSTANCE_PRIMARY = 0,   /**< The first copy: it takes the later copies' requests. */
    ONEINSTANCE_SECONDARY = 1, /**< Another copy holds the name: hand over and end. */
    ONEINSTANCE_UNGUARDED = 2  /**< The guard could not decide (oneinstance_error() says why). */
} oneinstance_role;

/** What a later copy hands to the primary (oneinstance::Request). */
typedef struct oneinstance_request {
    const char *const *arguments;   /**< Its arguments, without the program. */
    size_t argument_count;          /**< How many arguments there are. */
    const char *folder;             /**< Its working folder, absolute. */
    const char *activation_token;   /**< Its activation rights; "" when the later copy had none. */
    int has_command_line;           /**< 0: the later copy only asked to come to the front. */
    int folder_deleted;             /**< Its working folder was deleted; folder is where it was. */
    const char *const *environment; /**< "NAME=value" each, when the later copy sent it. */
    size_t environment_count;       /**< How many environment strings there are. */
    int present;                    /**< 0: the later copy asked not to be presented. */
} oneinstance_request;

/** What a secondary learns of its request (oneinstance::Result). */
typedef struct oneinstance_result {
    int delivered;     /**< The primary took it, and its handler returned exit_status. */
    int exit_status;   /**< The primary's handler's return value, when delivered. */
    /** Why it was not delivered; valid until the next call on the instance. */
    const char *error;
    int active; /**< The primary reported its window active before this copy stopped waiting. */
} oneinstance_result;

/** Acquires name at once; timeout_ms 0 takes the default (a few seconds).
 * NULL for a NULL or empty name, a negative timeout_ms, or when memory runs
 * out: oneinstance_new_error() says which. */
ONEINSTANCE_API oneinstance_t *oneinstance_new(const char *name, int timeout_ms);

/** How an instance acquires its name and hands over (oneinstance::Options). */
typedef struct oneinstance_options {
    int timeout_ms;       /**< How long a hand-over waits for the primary; 0: the default. */
    int send_environment; /**< Hand this copy's environment over with its requests. */
} oneinstance_options;
/** As oneinstance_new; options may be NULL. */
ONEINSTANCE_API oneinstance_t *oneinstance_new_with_options(const char *name, const oneinstance_options *options);
/** Why the last oneinstance_new* on this thread returned NULL; "" after one
 * that did not. Valid until the next oneinstance_new* on this thread. */
ONEINSTANCE_API const char *oneinstance_new_error(void);
/** Releases the instance and its name; NULL does nothing. */
ONEINSTANCE_API void oneinstance_free(oneinstance_t *instance);

/** Primary, secondary or unguarded, decided by oneinstance_new(). */
ONEINSTANCE_API oneinstance_role oneinstance_get_role(const oneinstance_t *instance);
/** Why the instance is unguarded; "" otherwise. */
ONEINSTANCE_API const char *oneinstance_error(const oneinstance_t *instance);

/** Secondary: the program's own command line (argv[0] left out) and folder. */
ONEINSTANCE_API oneinstance_result oneinstance_hand_over(oneinstance_t *instance, int argc, char **argv);
/** Secondary: these arguments and this folder. */
ONEINSTANCE_API oneinstance_result oneinstance_hand_over_arguments(oneinstance_t *instance, const char *const *arguments,
                                                   size_t argument_count, const char *folder);
/** Secondary: only asks the primary to come to the front. */
ONEINSTANCE_API oneinstance_result oneinstance_activate(oneinstance_t *instance);
/** Secondary, before it hands over (oneinstance::Options::Present): 0 asks
 * the primary to run its handler without coming to the front. 1 by default. */
ONEINSTANCE_API void oneinstance_set_present(oneinstance_t *instance, int present);
/** Secondary, before it hands over (oneinstance::Options::CaptureOutput): 1
 * keeps what the handler prints for oneinstance_output() and
 * oneinstance_error_output() instead of writing it to this copy's standard
 * output and error. 0 by default. */
ONEINSTANCE_API void oneinstance_set_capture_output(oneinstance_t *instance, int capture);
/** What the handler printed to the standard output or error during the last
 * hand-over or activation, when captured; its length in *length (which may be
 * NULL; the text may hold NUL bytes). Valid until the next call on the
 * instance. */
/** @{ */
ONEINSTANCE_API const char *oneinstance_output(const oneinstance_t *instance, size_t *length);
ONEINSTANCE_API const char *oneinstance_error_output(const oneinstance_t *instance, size_t *length);
/** @} */

/** The primary's handler of a request; its return value is the later copy's exit status. */
typedef int (*oneinstance_handler)(const oneinstance_request *request, void *user_data);
/** Primary: the handler's return value is the secondary's exit status; the
 * request and its strings are valid during the call. NULL removes it. */
ONEINSTANCE_API void oneinstance_on_request(oneinstance_t *instance, oneinstance_handler handler, void *user_data);
/** During the handler: text to the later copy's standard output or error,
 * written there before its exit status; dropped if it has gone. */
/** @{ */
ONEINSTANCE_API void oneinstance_request_print(const oneinstance_request *request, const char *text, size_t length);
ONEINSTANCE_API void oneinstance_request_print_error(const oneinstance_request *request, const char *text, size_t length);
/** @} */
/** During the handler: the later copy's standard input (Linux), or -1. */
ONEINSTANCE_API int oneinstance_request_stdin(const oneinstance_request *request);
/** The window presented for the latest request is active now: its
 * secondary may end (oneinstance::Instance::ReportActive()). */
ONEINSTANCE_API void oneinstance_report_active(oneinstance_t *instance);
/** Linux: poll it for reading, then dispatch. Windows: -1; requests come
 * through the thread's message loop. */
/** @{ */
ONEINSTANCE_API int oneinstance_fd(const oneinstance_t *instance);
ONEINSTANCE_API void oneinstance_dispatch(oneinstance_t *instance);
/** @} */

#ifdef __cplusplus
}
#endif

#endif
