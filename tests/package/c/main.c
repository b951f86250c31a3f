/* The guard through its C interface only: the first copy shows a window; a
 * later one hands its command line to it and ends with the status the first
 * copy's handler returned.
 *     c-example [--no-handler] [ARGUMENT...]   (EXAMPLE_NAME: the instance name)
 * The first copy prints "request COUNT folder=HEX token=HEX :HEX..." for each
 * request (folder, activation token, arguments), every string hex-encoded,
 * and answers with COUNT + 10; with --no-handler it takes no requests. */
#include <OneInstance/oneinstance.h>

#include "window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_hex(const char *s)
{
    for (; *s; ++s) printf("%02x", (unsigned)(unsigned char)*s);
}

static int take(const oneinstance_request *request, void *data)
{
    size_t i;
    (void)data;
    window_present(request->activation_token);
    printf("request %lu folder=", (unsigned long)request->argument_count);
    print_hex(request->folder);
    printf(" token=");
    print_hex(request->activation_token);
    for (i = 0; i < request->argument_count; ++i) {
        printf(" :");
        print_hex(request->arguments[i]);
    }
    printf("\n");
    fflush(stdout);
    return (int)request->argument_count + 10;
}

static void dispatch(void *instance)
{
    oneinstance_dispatch((oneinstance_t *)instance);
}

int main(int argc, char **argv)
{
    const char *name = getenv("EXAMPLE_NAME");
    oneinstance_t *instance;
    if (!name || !*name) name = "org.example.CExample";
    instance = oneinstance_new(name, 0);
    if (!instance) {
        fprintf(stderr, "c-example: cannot make the instance\n");
        return 1;
    }
    if (oneinstance_get_role(instance) == ONEINSTANCE_SECONDARY) {
        oneinstance_result r = oneinstance_hand_over(instance, argc, argv);
        int status = r.delivered ? r.exit_status : 1;
        if (r.delivered)
            printf("delivered %d\n", status);
        else
            fprintf(stderr, "c-example: not delivered: %s\n", r.error);
        oneinstance_free(instance);
        return status;
    }
    if (oneinstance_get_role(instance) == ONEINSTANCE_UNGUARDED)
        fprintf(stderr, "c-example: running unguarded: %s\n", oneinstance_error(instance));

    window_open(name);
    if (!(argc > 1 && strcmp(argv[1], "--no-handler") == 0)) oneinstance_on_request(instance, take, NULL);
    window_run(oneinstance_fd(instance), dispatch, instance);
    oneinstance_free(instance);
    return 0;
}
