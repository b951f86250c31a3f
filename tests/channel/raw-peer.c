/* SPDX-License-Identifier: MIT */
/* raw-peer: what another program, of this user or another, can do to a
 * single-instance channel by hand, for tests/channel/linux-channel.
 *
 *   raw-peer connect SOCKET N          N connections, held until killed; prints
 *                                      "connected K" and the first error
 *   raw-peer bind SOCKET               binds (and listens at) SOCKET, prints
 *                                      "bound" or the error, holds it
 *   raw-peer abstract NAME             binds the abstract NAME, holds it
 *   raw-peer lock FILE                 flock(LOCK_EX) on FILE, holds it
 *   raw-peer serve SOCKET LOCK         as a primary would: locks LOCK, binds
 *                                      SOCKET, and prints "got <bytes>" for
 *                                      whatever arrives
 *   raw-peer linger SOCKET FDS EMPTY   sends a frame with FDS descriptors, one
 *                                      of them a TCP socket that lingers
 *                                      (SO_LINGER {1, 100000}, send buffer
 *                                      full), then makes EMPTY connections
 *                                      that say nothing; holds everything
 *   raw-peer silent SOCKET SECONDS     one connection that says nothing;
 *                                      prints "dropped" when the other end
 *                                      closes it within SECONDS, else "kept"
 *   raw-peer request SOCKET NAME [unsealed|size BYTES|short BYTES|trailing|folder PATH]
 *                                      one request in a memfd, as a later
 *                                      copy sends it (or with the fault
 *                                      named: short announces BYTES more
 *                                      than the sealed memfd holds, trailing
 *                                      sends a byte after the frame); prints
 *                                      the answer's kind and status, or "no
 *                                      answer" after 5 s
 *   raw-peer stdin-linger SOCKET NAME CHURN
 *                                      a request whose standard input is a
 *                                      Unix socket holding, in flight, a TCP
 *                                      socket that lingers, and nobody else
 *                                      holding either; prints the answer,
 *                                      then makes CHURN connections that end
 *                                      at once, prints "churned K"; holds
 *   raw-peer locks FOLDER N            flock(LOCK_EX) on N files made in
 *                                      FOLDER, held
 *   raw-peer tcp-stdin - COMMAND...    runs COMMAND with a TCP connection as
 *                                      its standard input; prints how the
 *                                      connection ended ("fin" or "reset")
 *                                      and exits with COMMAND's status
 *
 * Every mode that holds prints "ready" once it holds, and then waits to be
 * killed. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

static void hold(void)
{
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
}

/* A path that starts with '@' names an abstract socket. */
static socklen_t address(const char *path, struct sockaddr_un *a, int abstract)
{
    if (path[0] == '@') {
        ++path;
        abstract = 1;
    }
    memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    size_t n = strlen(path);
    if (n > sizeof a->sun_path - 2) n = sizeof a->sun_path - 2;
    memcpy(a->sun_path + (abstract ? 1 : 0), path, n);
    return (socklen_t)(offsetof(struct sockaddr_un, sun_path) + n + 1);
}

static int connect_to(const char *path, int *error)
{
    struct sockaddr_un a;
    const socklen_t n = address(path, &a, 0);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0 || connect(s, (struct sockaddr *)&a, n) != 0) {
        *error = errno;
        if (s >= 0) close(s);
        return -1;
    }
    return s;
}

static void put32(unsigned char *out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[i] = (unsigned char)(v >> (8 * i));
}

/* The 16-byte frame of a request of size bytes. */
static void frame(unsigned char out[16], uint64_t size)
{
    memcpy(out, "OIRQ", 4);
    put32(out + 4, 1);
    put32(out + 8, (uint32_t)size);
    put32(out + 12, (uint32_t)(size >> 32));
}

static int send_fds(int s, const unsigned char *bytes, size_t size, const int *fds, int count)
{
    struct iovec iov = {(void *)bytes, size};
    char control[CMSG_SPACE(253 * sizeof(int))];
    memset(control, 0, sizeof control);
    struct msghdr msg = {0};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (count > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(count * sizeof(int));
        struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(count * sizeof(int));
        memcpy(CMSG_DATA(c), fds, count * sizeof(int));
    }
    for (;;) {
        const ssize_t n = sendmsg(s, &msg, MSG_NOSIGNAL);
        if (n >= 0) return (int)n;
        if (errno != EAGAIN && errno != EINTR) return -1;
        usleep(1000);
    }
}

/* A TCP connection to a listener of ours that never reads, its send buffer
 * full, set to linger for a day and more on its last close. */
static int lingering_socket(void)
{
    const int l = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (l < 0 || bind(l, (struct sockaddr *)&a, sizeof a) != 0 || listen(l, 1) != 0 ||
        getsockname(l, (struct sockaddr *)&a, &n) != 0) {
        perror("raw-peer: tcp listener");
        exit(2);
    }
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(c, (struct sockaddr *)&a, sizeof a) != 0) {
        perror("raw-peer: tcp connect");
        exit(2);
    }
    /* The listener keeps the other end, unread. */
    fcntl(c, F_SETFL, O_NONBLOCK);
    static char junk[65536];
    while (send(c, junk, sizeof junk, MSG_NOSIGNAL) > 0) {
    }
    fcntl(c, F_SETFL, 0);
    const struct linger forever = {1, 100000};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &forever, sizeof forever);
    return c;
}

/* The standard input a request hands over, when not -1. */
static int request_input = -1;

static int request(const char *path, const char *name, const char *fault, const char *arg)
{
    const char *folder = fault && !strcmp(fault, "folder") ? arg : "/";
    const size_t nlen = strlen(name), flen = strlen(folder);
    const int shortened = fault && !strcmp(fault, "short");
    /* short: a page, its last bytes those of an argument that goes on past
     * the memfd's end (not a NUL before it, where reading would stop). */
    size_t size = shortened ? 4096 : 16 + 4 + nlen + 4 + flen + 4;
    unsigned char *bytes = calloc(1, size);
    memcpy(bytes, "OIRQ", 4);
    put32(bytes + 4, 1);
    put32(bytes + 8, 1); /* the command line is handed over */
    put32(bytes + 12, 0);
    put32(bytes + 16, (uint32_t)nlen);
    memcpy(bytes + 20, name, nlen);
    put32(bytes + 20 + nlen, (uint32_t)flen);
    memcpy(bytes + 24 + nlen, folder, flen);
    put32(bytes + 24 + nlen + flen, 0);
    if (shortened) {
        /* One argument, whose bytes the memfd does not hold. */
        const size_t at = 32 + nlen + flen;
        put32(bytes + 12, 1);
        put32(bytes + 28 + nlen + flen, (uint32_t)(size - at + strtoul(arg, NULL, 10)));
        memset(bytes + at, 'a', size - at);
    }
    const int m = memfd_create("raw-peer", MFD_ALLOW_SEALING);
    size_t announced = size;
    if (fault && !strcmp(fault, "size")) announced = strtoull(arg, NULL, 10);
    if (write(m, bytes, size) != (ssize_t)size) return 2;
    if (announced > size && ftruncate(m, (off_t)announced) != 0) return 2;
    if (shortened) announced = size + strtoull(arg, NULL, 10);
    if (!fault || strcmp(fault, "unsealed"))
        fcntl(m, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    int error = 0;
    const int s = connect_to(path, &error);
    if (s < 0) {
        printf("cannot connect: %s\n", strerror(error));
        return 1;
    }
    unsigned char f[17] = {0};
    frame(f, announced);
    const int fds[2] = {m, request_input};
    const size_t sent = fault && !strcmp(fault, "trailing") ? 17 : 16;
    if (send_fds(s, f, sent, fds, request_input >= 0 ? 2 : 1) != (int)sent) return 2;
    close(m);
    if (request_input >= 0) close(request_input);
    fcntl(s, F_SETFL, 0);
    unsigned char reply[16];
    for (;;) {
        size_t got = 0;
        while (got < sizeof reply) {
            struct pollfd p = {s, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) {
                printf("no answer\n");
                return 0;
            }
            const ssize_t n = recv(s, reply + got, sizeof reply - got, 0);
            if (n <= 0) {
                printf("closed\n");
                return 0;
            }
            got += (size_t)n;
        }
        const uint32_t kind = reply[4] | reply[5] << 8 | reply[6] << 16 | (uint32_t)reply[7] << 24;
        const int32_t status = (int32_t)(reply[8] | reply[9] << 8 | reply[10] << 16 | (uint32_t)reply[11] << 24);
        static const char *kinds[] = {"?", "answered", "refused", "active", "output"};
        printf("%s %d\n", kind < 5 ? kinds[kind] : "?", (int)status);
        fflush(stdout);
        if (kind != 4) {
            close(s);
            return 0;
        }
        /* The text of an output frame. */
        for (uint32_t left = reply[12] | reply[13] << 8 | reply[14] << 16 | (uint32_t)reply[15] << 24; left;) {
            char text[4096];
            const ssize_t n = recv(s, text, left < sizeof text ? left : sizeof text, 0);
            if (n <= 0) break;
            left -= (uint32_t)n;
        }
    }
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: see the head of raw-peer.c\n");
        return 2;
    }
    const char *mode = argv[1], *path = argv[2];
    if (!strcmp(mode, "connect") && argc > 3) {
        const int n = atoi(argv[3]);
        int connected = 0, error = 0;
        for (int i = 0; i < n; ++i) {
            int e = 0;
            if (connect_to(path, &e) >= 0)
                ++connected;
            else if (!error)
                error = e;
        }
        printf("connected %d%s%s\n", connected, error ? " first error: " : "", error ? strerror(error) : "");
        hold();
    } else if (!strcmp(mode, "bind") || !strcmp(mode, "abstract")) {
        struct sockaddr_un a;
        const socklen_t n = address(path, &a, !strcmp(mode, "abstract"));
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(s, (struct sockaddr *)&a, n) != 0 || listen(s, 4096) != 0)
            printf("cannot bind: %s\n", strerror(errno));
        else
            printf("bound\n");
        hold();
    } else if (!strcmp(mode, "lock")) {
        const int fd = open(path, O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            printf("cannot lock: %s\n", strerror(errno));
        else
            printf("locked\n");
        hold();
    } else if (!strcmp(mode, "serve") && argc > 3) {
        const int lock = open(argv[3], O_RDWR | O_CREAT, 0600);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) {
            printf("cannot lock: %s\n", strerror(errno));
            return 1;
        }
        unlink(path);
        struct sockaddr_un a;
        const socklen_t n = address(path, &a, 0);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(s, (struct sockaddr *)&a, n) != 0 || listen(s, 16) != 0) {
            printf("cannot bind: %s\n", strerror(errno));
            return 1;
        }
        chmod(path, 0777);
        printf("ready\n");
        fflush(stdout);
        for (;;) {
            const int c = accept(s, NULL, NULL);
            if (c < 0) continue;
            char buffer[256];
            ssize_t got;
            while ((got = recv(c, buffer, sizeof buffer, 0)) > 0) {
                printf("got %zd\n", got);
                fflush(stdout);
            }
            close(c);
        }
    } else if (!strcmp(mode, "linger") && argc > 4) {
        const int count = atoi(argv[3]), empty = atoi(argv[4]);
        int fds[253];
        /* The lingering socket goes last: past whatever room a receiver
         * leaves for descriptors, where the kernel closes what does not fit. */
        const int last = (count < 253 ? count : 253) - 1;
        fds[0] = memfd_create("raw-peer", 0);
        for (int i = 1; i < last; ++i) fds[i] = open("/dev/null", O_RDONLY);
        fds[last] = lingering_socket();
        int error = 0;
        const int s = connect_to(path, &error);
        if (s < 0) {
            printf("cannot connect: %s\n", strerror(error));
            hold();
        }
        unsigned char f[16];
        frame(f, 32);
        printf("sent %d\n", send_fds(s, f, sizeof f, fds, last + 1));
        close(fds[last]);
        int connected = 0;
        for (int i = 0; i < empty; ++i)
            if (connect_to(path, &error) >= 0) ++connected;
        printf("empty %d\n", connected);
        hold();
    } else if (!strcmp(mode, "silent") && argc > 3) {
        int error = 0;
        const int s = connect_to(path, &error);
        if (s < 0) {
            printf("cannot connect: %s\n", strerror(error));
            return 1;
        }
        struct pollfd p = {s, POLLIN, 0};
        char byte;
        const int ready = poll(&p, 1, atoi(argv[3]) * 1000);
        printf("%s\n", ready > 0 && recv(s, &byte, 1, 0) <= 0 ? "dropped" : "kept");
        return 0;
    } else if (!strcmp(mode, "stdin-linger") && argc > 4) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 2;
        const int tcp = lingering_socket();
        unsigned char byte = 'x';
        if (send_fds(pair[1], &byte, 1, &tcp, 1) != 1) return 2;
        close(tcp);
        close(pair[1]);
        request_input = pair[0];
        request(path, argv[3], NULL, "");
        int connected = 0, error = 0;
        for (int i = 0; i < atoi(argv[4]); ++i) {
            const int c = connect_to(path, &error);
            if (c < 0) continue;
            ++connected;
            close(c);
            /* One at a time, as programs come and go. */
            usleep(1000);
        }
        printf("churned %d\n", connected);
        hold();
    } else if (!strcmp(mode, "tcp-stdin") && argc > 3) {
        const int l = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a = {0};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (l < 0 || bind(l, (struct sockaddr *)&a, sizeof a) != 0 || listen(l, 1) != 0 ||
            getsockname(l, (struct sockaddr *)&a, &n) != 0)
            return 2;
        const int c = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(c, (struct sockaddr *)&a, sizeof a) != 0) return 2;
        const int other = accept(l, NULL, NULL);
        const pid_t child = fork();
        if (child == 0) {
            dup2(c, 0);
            close(c);
            close(other);
            close(l);
            execvp(argv[3], argv + 3);
            _exit(127);
        }
        close(c);
        int status = 0;
        waitpid(child, &status, 0);
        char byte;
        const ssize_t got = recv(other, &byte, 1, 0);
        printf("%s\n", got == 0 ? "fin" : got < 0 && errno == ECONNRESET ? "reset" : "other");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (!strcmp(mode, "locks") && argc > 3) {
        const int n = atoi(argv[3]);
        int locked = 0;
        for (int i = 0; i < n; ++i) {
            char file[4096];
            snprintf(file, sizeof file, "%s/%d", path, i);
            const int fd = open(file, O_RDWR | O_CREAT, 0600);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ++locked;
        }
        printf("locked %d\n", locked);
        hold();
    } else if (!strcmp(mode, "request") && argc > 3) {
        return request(path, argv[3], argc > 4 ? argv[4] : NULL, argc > 5 ? argv[5] : "");
    }
    fprintf(stderr, "usage: see the head of raw-peer.c\n");
    return 2;
}
