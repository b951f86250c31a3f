/* SPDX-License-Identifier: MIT */
/* cprobe: the C interface, as a C program uses it.
 *
 *   cprobe again NAME           makes, frees and makes again a handle of NAME:
 *                               prints each role
 *   cprobe hand-over NAME MS [ARG...]
 *                               a later copy with a timeout of MS: hands its
 *                               command line, environment and standard input
 *                               over, prints the result and exits with the
 *                               status (100: not delivered)
 *   cprobe serve NAME           a first copy: prints "primary", then for each
 *                               request "args N terminated|unterminated",
 *                               the CPROBE_ variables it came with and
 *                               whether it came with an input
 *   cprobe empty                oneinstance_new("") and its reason */
#include <OneInstance/oneinstance.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *role(oneinstance_t *instance)
{
    if (!instance) return "none";
    switch (oneinstance_get_role(instance)) {
    case ONEINSTANCE_PRIMARY: return "primary";
    case ONEINSTANCE_SECONDARY: return "secondary";
    default: return "unguarded";
    }
}

static int take(const oneinstance_request *request, void *data)
{
    (void)data;
    printf("args %zu %s", request->argument_count,
           request->arguments[request->argument_count] ? "unterminated" : "terminated");
    for (size_t i = 0; i < request->environment_count; ++i)
        if (!strncmp(request->environment[i], "CPROBE_", 7)) printf(" env:%s", request->environment[i]);
    printf(" stdin:%s\n", oneinstance_request_stdin(request) >= 0 ? "yes" : "no");
    fflush(stdout);
    oneinstance_request_print(request, "from the first copy\n", 20);
    return 42;
}

int main(int argc, char **argv)
{
    if (argc == 2 && !strcmp(argv[1], "empty")) {
        oneinstance_t *instance = oneinstance_new("", 0);
        printf("%s: %s\n", role(instance), oneinstance_new_error());
        return instance ? 1 : 0;
    }
    if (argc == 3 && !strcmp(argv[1], "again")) {
        oneinstance_t *first = oneinstance_new(argv[2], 0);
        printf("%s ", role(first));
        oneinstance_free(first);
        oneinstance_t *second = oneinstance_new(argv[2], 0);
        printf("%s\n", role(second));
        oneinstance_free(second);
        return 0;
    }
    if (argc >= 4 && !strcmp(argv[1], "hand-over")) {
        oneinstance_options options = {atoi(argv[3]), 1};
        oneinstance_t *instance = oneinstance_new_with_options(argv[2], &options);
        if (!instance || oneinstance_get_role(instance) != ONEINSTANCE_SECONDARY) {
            printf("%s\n", role(instance));
            return 101;
        }
        const oneinstance_result r = oneinstance_hand_over(instance, argc, argv);
        if (!r.delivered) printf("not delivered: %s\n", r.error);
        const int status = r.delivered ? r.exit_status : 100;
        oneinstance_free(instance);
        return status;
    }
    if (argc == 3 && !strcmp(argv[1], "serve")) {
        oneinstance_t *instance = oneinstance_new(argv[2], 0);
        printf("%s\n", role(instance));
        fflush(stdout);
        if (!instance || oneinstance_get_role(instance) != ONEINSTANCE_PRIMARY) return 1;
        oneinstance_on_request(instance, take, NULL);
        for (;;) {
            struct pollfd p = {oneinstance_fd(instance), POLLIN, 0};
            if (poll(&p, 1, -1) > 0) oneinstance_dispatch(instance);
        }
    }
    fprintf(stderr, "usage: see the head of cprobe.c\n");
    return 2;
}
