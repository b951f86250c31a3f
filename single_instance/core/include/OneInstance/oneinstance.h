/* The single-instance library for C programs and other languages: the
 * operations of <OneInstance/Instance.h> as oneinstance_* functions.
 *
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
 *
 * Strings are UTF-8 on Windows and the OS's bytes on Linux. No function
 * takes a NULL instance, except oneinstance_free. Every call is made on the
 * thread that made the instance. */
#ifndef ONEINSTANCE_C_H
#define ONEINSTANCE_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct oneinstance_instance oneinstance_t;

typedef enum oneinstance_role {
    ONEINSTANCE_PRIMARY = 0,
    ONEINSTANCE_SECONDARY = 1,
    ONEINSTANCE_UNGUARDED = 2
} oneinstance_role;

typedef struct oneinstance_request {
    const char *const *arguments; /* without the program */
    size_t argument_count;
    const char *folder;
    const char *activation_token; /* "" when the later copy had none */
    int has_command_line;         /* 0: the later copy only asked to come to the front */
    int folder_deleted;
    const char *const *environment; /* "NAME=value" each, when the later copy sent it */
    size_t environment_count;
} oneinstance_request;

typedef struct oneinstance_result {
    int delivered;
    int exit_status;
    /* Why it was not delivered; valid until the next call on the instance. */
    const char *error;
    int active; /* the primary's window was reported active */
} oneinstance_result;

/* Acquires name at once; timeout_ms 0 takes the default (a few seconds).
 * NULL for a NULL or empty name, or when memory runs out:
 * oneinstance_new_error() says which. */
oneinstance_t *oneinstance_new(const char *name, int timeout_ms);

typedef struct oneinstance_options {
    int timeout_ms;       /* 0: the default */
    int send_environment; /* hand this copy's environment over with its requests */
} oneinstance_options;
/* As oneinstance_new; options may be NULL. */
oneinstance_t *oneinstance_new_with_options(const char *name, const oneinstance_options *options);
/* Why the last oneinstance_new* on this thread returned NULL; "" after one
 * that did not. Valid until the next oneinstance_new* on this thread. */
const char *oneinstance_new_error(void);
void oneinstance_free(oneinstance_t *instance);

oneinstance_role oneinstance_get_role(const oneinstance_t *instance);
/* Why the instance is unguarded; "" otherwise. */
const char *oneinstance_error(const oneinstance_t *instance);

/* Secondary: the program's own command line (argv[0] left out) and folder. */
oneinstance_result oneinstance_hand_over(oneinstance_t *instance, int argc, char **argv);
oneinstance_result oneinstance_hand_over_arguments(oneinstance_t *instance, const char *const *arguments,
                                                   size_t argument_count, const char *folder);
oneinstance_result oneinstance_activate(oneinstance_t *instance);

/* Primary: the handler's return value is the secondary's exit status; the
 * request and its strings are valid during the call. NULL removes it. */
typedef int (*oneinstance_handler)(const oneinstance_request *request, void *user_data);
void oneinstance_on_request(oneinstance_t *instance, oneinstance_handler handler, void *user_data);
/* During the handler: text to the later copy's standard output or error,
 * written there before its exit status; dropped if it has gone. */
void oneinstance_request_print(const oneinstance_request *request, const char *text, size_t length);
void oneinstance_request_print_error(const oneinstance_request *request, const char *text, size_t length);
/* During the handler: the later copy's standard input (Linux), or -1. */
int oneinstance_request_stdin(const oneinstance_request *request);
void oneinstance_report_active(oneinstance_t *instance);
/* Linux: poll it for reading, then dispatch. Windows: -1; requests come
 * through the thread's message loop. */
int oneinstance_fd(const oneinstance_t *instance);
void oneinstance_dispatch(oneinstance_t *instance);

#ifdef __cplusplus
}
#endif

#endif
