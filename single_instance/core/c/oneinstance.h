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
} oneinstance_request;

typedef struct oneinstance_result {
    int delivered;
    int exit_status;
    /* Why it was not delivered; valid until the next call on the instance. */
    const char *error;
} oneinstance_result;

/* Acquires name at once; timeout_ms 0 takes the default (a few seconds).
 * NULL for a NULL or empty name, or when memory runs out. */
oneinstance_t *oneinstance_new(const char *name, int timeout_ms);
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
void oneinstance_report_active(oneinstance_t *instance);
/* Linux: poll it for reading, then dispatch. Windows: -1; requests come
 * through the thread's message loop. */
int oneinstance_fd(const oneinstance_t *instance);
void oneinstance_dispatch(oneinstance_t *instance);

#ifdef __cplusplus
}
#endif

#endif
