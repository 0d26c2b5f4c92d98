/* The baseline for reading an archive: every raw file memory-mapped, its
 * frames evaluated in place by a pool of threads taking frames in turn, as a
 * program of one's own would do it with the library. With --unmap, the
 * thread that evaluates a file's last frame unmaps the file, as a program
 * whose memory must stay bounded would; without it, nothing is unmapped while
 * it runs. Prints the seconds from the first mapping to the last figure, and
 * the frames.
 *
 * The kernels this was measured on tear a process's mappings down after its
 * parent has seen it end, once it has made 8 threads or more, but not once it
 * has set its futex hash itself (prctl PR_FUTEX_HASH): --futex-hash sets it,
 * so that the pool's end includes tearing its mappings down, as a process of
 * one thread's does. Elsewhere the option changes nothing.
 * usage: mapped_pool [--unmap] [--futex-hash] THREADS WIDTH HEIGHT FILE... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "GetIndexofY16.h"

#ifndef PR_FUTEX_HASH /* in the kernel's headers since 6.16 */
#  define PR_FUTEX_HASH 78
#  define PR_FUTEX_HASH_SET_SLOTS 1
#endif

struct Frame {
    const uint16_t* samples;
    size_t file;
};

struct File {
    const unsigned char* at;
    size_t bytes;
    atomic_size_t framesLeft;
};

static struct Frame* frames;
static struct File* files;
static int unmap;
static size_t frameCount;
static atomic_size_t next;
static int32_t width, height;
static double sums[256];

static void* Work(void* arg) {
    const size_t self = (size_t)arg;
    /* The tool's defaults: A a quarter-size box at the centre, B the same top left. */
    const int32_t w = width / 4, h = height / 4, l = (width - w) / 2, t = (height - h) / 2;
    double keep = 0;
    for (size_t i; (i = atomic_fetch_add(&next, 1)) < frameCount;) {
        const IndexofY16 r =
            GetIndexofY16(frames[i].samples, l, t, l + w, t + h, 0, 0, w, h, width, height);
        keep += r.mean;
        struct File* file = &files[frames[i].file];
        if (unmap && atomic_fetch_sub(&file->framesLeft, 1) == 1)
            munmap((void*)file->at, file->bytes);
    }
    sums[self] = keep;
    return NULL;
}

int main(int argc, char** argv) {
    unmap = argc > 1 && strcmp(argv[1], "--unmap") == 0;
    argc -= unmap;
    argv += unmap;
    const int futexHash = argc > 1 && strcmp(argv[1], "--futex-hash") == 0;
    argc -= futexHash;
    argv += futexHash;
    if (argc < 5) {
        fprintf(stderr,
                "usage: mapped_pool [--unmap] [--futex-hash] THREADS WIDTH HEIGHT FILE...\n");
        return 2;
    }
    /* 16 slots, as many as a process of a few threads gets; an error where
     * the kernel has no such hash. */
    if (futexHash) prctl(PR_FUTEX_HASH, PR_FUTEX_HASH_SET_SLOTS, 16, 0, 0);
    const int threads = atoi(argv[1]);
    width = atoi(argv[2]);
    height = atoi(argv[3]);
    if (threads < 1 || threads > 256 || width < 4 || height < 4) return 2;
    const size_t frameBytes = (size_t)width * (size_t)height * 2;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    size_t room = 0;
    files = calloc((size_t)argc, sizeof *files);
    if (!files) return 1;
    for (int f = 4; f < argc; ++f) {
        const int fd = open(argv[f], O_RDONLY);
        struct stat info;
        if (fd < 0 || fstat(fd, &info) != 0) return 1;
        const size_t count = (size_t)info.st_size / frameBytes;
        if (count == 0) continue;
        const unsigned char* at = mmap(NULL, (size_t)info.st_size, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (at == MAP_FAILED) return 1;
        if (frameCount + count > room) {
            room = 2 * (frameCount + count);
            frames = realloc(frames, room * sizeof *frames);
            if (!frames) return 1;
        }
        files[f].at = at;
        files[f].bytes = (size_t)info.st_size;
        atomic_init(&files[f].framesLeft, count);
        for (size_t i = 0; i < count; ++i) {
            frames[frameCount].samples = (const uint16_t*)(at + i * frameBytes);
            frames[frameCount++].file = (size_t)f;
        }
    }
    pthread_t pool[256];
    for (int t = 0; t < threads; ++t) pthread_create(&pool[t], NULL, Work, (void*)(size_t)t);
    double keep = 0;
    for (int t = 0; t < threads; ++t) {
        pthread_join(pool[t], NULL);
        keep += sums[t];
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%.6f %zu %g\n",
           (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9, frameCount,
           keep);
    return 0;
}
