/* SPDX-License-Identifier: MIT */
/* c-example: a program that runs once per user, through the library's C
 * interface. A later copy hands its command line to the first one, which
 * lists the files in its window and comes to the front; the later copy ends
 * with the first copy's answer (0, or 2 when an argument names no readable
 * file).
 *     c-example [--no-handler] [FILE...]
 * With --no-handler the first copy takes no command lines (later copies are
 * told so). The first copy logs each request on its standard output. */
#include <OneInstance/oneinstance.h>

#include "window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

static int readable(const char *folder, const char *file)
{
    char path[4096];
    FILE *f;
    if (!*file) return 0;
    if (file[0] == '/' || (file[0] && file[1] == ':'))
        snprintf(path, sizeof path, "%s", file);
    else
        snprintf(path, sizeof path, "%s/%s", folder, file);
#ifdef _WIN32
    {
        /* The library's strings are UTF-8 on Windows; fopen takes the ANSI code page. */
        wchar_t wide[4096];
        if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096)) return 0;
        f = _wfopen(wide, L"rb");
    }
#else
    f = fopen(path, "rb");
#endif
    if (!f) return 0;
    fclose(f);
    return 1;
}

static int take(const oneinstance_request *request, void *data)
{
    size_t i;
    int status = 0;
    (void)data;
    window_present(request->activation_token);
    printf("request from %s, activation \"%s\", %lu file(s)\n", request->folder, request->activation_token,
           (unsigned long)request->argument_count);
    for (i = 0; i < request->argument_count; ++i) {
        const char *file = request->arguments[i];
        if (readable(request->folder, file)) {
            printf("listed %s\n", file);
            window_add(file);
        } else {
            /* Said where it was asked: in the later copy's terminal. */
            char said[1100];
            const int n = snprintf(said, sizeof said, "c-example: cannot read \"%s\"\n", file);
            printf("cannot read \"%s\"\n", file);
            if (n > 0) oneinstance_request_print_error(request, said, (size_t)n < sizeof said ? (size_t)n : sizeof said - 1);
            status = 2;
        }
    }
    fflush(stdout);
    return status;
}

static void dispatch(void *instance)
{
    oneinstance_dispatch((oneinstance_t *)instance);
}

int main(int argc, char **argv)
{
    oneinstance_t *instance = oneinstance_new(INSTANCE_NAME, 0);
    if (!instance) {
        fprintf(stderr, "c-example: %s\n", oneinstance_new_error());
        return 1;
    }
    if (oneinstance_get_role(instance) == ONEINSTANCE_SECONDARY) {
        oneinstance_result r = oneinstance_hand_over(instance, argc, argv);
        int status = r.delivered ? r.exit_status : 1;
        if (!r.delivered) fprintf(stderr, "c-example: not delivered: %s\n", r.error);
        oneinstance_free(instance);
        return status;
    }
    if (oneinstance_get_role(instance) == ONEINSTANCE_UNGUARDED)
        fprintf(stderr, "c-example: running unguarded: %s\n", oneinstance_error(instance));

    window_open("C example");
    if (!(argc > 1 && strcmp(argv[1], "--no-handler") == 0)) oneinstance_on_request(instance, take, NULL);
    window_run(oneinstance_fd(instance), dispatch, instance);
    oneinstance_free(instance);
    return 0;
}
