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
 *
 * With --processes, THREADS processes of one thread each instead, forked
 * from this one, take runs of frames of up to 16 MiB in turn, and map,
 * evaluate and unmap each run alone: the way the tool's jobs evaluate, with
 * nothing of the tool around it (no threads handing runs over, no output).
 * usage: mapped_pool [--unmap] [--futex-hash] [--processes] THREADS WIDTH HEIGHT FILE... */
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
#include <sys/wait.h>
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
static size_t frameBytes; /* width x height samples */
static double sums[256];

/* A frame's mean, with the tool's default regions: A a quarter-size box at
 * the centre, B the same top left. */
static double MeanOf(const uint16_t* samples) {
    const int32_t w = width / 4, h = height / 4, l = (width - w) / 2, t = (height - h) / 2;
    return GetIndexofY16(samples, l, t, l + w, t + h, 0, 0, w, h, width, height).mean;
}

static void* Work(void* arg) {
    const size_t self = (size_t)arg;
    double keep = 0;
    for (size_t i; (i = atomic_fetch_add(&next, 1)) < frameCount;) {
        keep += MeanOf(frames[i].samples);
        struct File* file = &files[frames[i].file];
        if (unmap && atomic_fetch_sub(&file->framesLeft, 1) == 1)
            munmap((void*)file->at, file->bytes);
    }
    sums[self] = keep;
    return NULL;
}

/* A run: `frames` frames at `offset` of the file open as `fd`. */
struct Run {
    int fd;
    uint32_t frames;
    uint64_t offset;
};

/* A process of --processes: runs taken in turn through `next`, shared with
 * the others; its sum into `sum`. */
static void EvaluateRuns(const struct Run* runs, size_t runCount, atomic_size_t* next,
                         double* sum) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    double keep = 0;
    for (size_t i; (i = atomic_fetch_add(next, 1)) < runCount;) {
        const size_t from = runs[i].offset & ~(page - 1), lead = runs[i].offset - from;
        const size_t bytes = lead + runs[i].frames * frameBytes;
        const unsigned char* at = mmap(NULL, bytes, PROT_READ, MAP_SHARED, runs[i].fd, (off_t)from);
        if (at == MAP_FAILED) _exit(1);
        for (uint32_t f = 0; f < runs[i].frames; ++f)
            keep += MeanOf((const uint16_t*)(at + lead + f * frameBytes));
        munmap((void*)at, bytes);
    }
    *sum = keep;
}

/* --processes: every file opened (not mapped) and cut into runs, then the
 * processes forked. */
static int RunProcesses(int processes, int fileCount, char** paths, struct timespec start) {
    /* Frames of up to 16 MiB a run, one at least. */
    uint32_t framesPerRun = (uint32_t)((16u << 20) / frameBytes);
    if (framesPerRun == 0) framesPerRun = 1;
    size_t runCount = 0, room = 0;
    struct Run* runs = NULL;
    for (int f = 0; f < fileCount; ++f) {
        const int fd = open(paths[f], O_RDONLY);
        struct stat info;
        if (fd < 0 || fstat(fd, &info) != 0) return 1;
        const size_t count = (size_t)info.st_size / frameBytes;
        for (size_t first = 0; first < count; first += framesPerRun) {
            if (runCount == room) {
                room = 2 * room + 64;
                runs = realloc(runs, room * sizeof *runs);
                if (!runs) return 1;
            }
            const size_t left = count - first;
            runs[runCount++] = (struct Run){fd, left < framesPerRun ? (uint32_t)left : framesPerRun,
                                            first * frameBytes};
            frameCount += runs[runCount - 1].frames;
        }
    }
    /* The shared counter and the processes' sums. */
    void* shared = mmap(NULL, sizeof(atomic_size_t) + (size_t)processes * sizeof(double),
                        PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 1;
    atomic_size_t* next = shared;
    double* processSums = (double*)((char*)shared + sizeof(atomic_size_t));
    atomic_init(next, 0);
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid == 0) {
            EvaluateRuns(runs, runCount, next, &processSums[p]);
            _exit(0);
        }
    }
    double keep = 0;
    for (int status; wait(&status) > 0;)
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    for (int p = 0; p < processes; ++p) keep += processSums[p];
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%.6f %zu %g\n",
           (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9, frameCount,
           keep);
    return 0;
}

/* Takes the option `name` off the front of the arguments, if it is there. */
static int TakeOption(int* argc, char*** argv, const char* name) {
    if (*argc < 2 || strcmp((*argv)[1], name) != 0) return 0;
    --*argc;
    ++*argv;
    return 1;
}

int main(int argc, char** argv) {
    unmap = TakeOption(&argc, &argv, "--unmap");
    const int futexHash = TakeOption(&argc, &argv, "--futex-hash");
    const int processes = TakeOption(&argc, &argv, "--processes");
    if (argc < 5) {
        fprintf(stderr,
                "usage: mapped_pool [--unmap] [--futex-hash] [--processes] THREADS WIDTH HEIGHT "
                "FILE...\n");
        return 2;
    }
    /* 16 slots, as many as a process of a few threads gets; an error where
     * the kernel has no such hash. */
    if (futexHash) prctl(PR_FUTEX_HASH, PR_FUTEX_HASH_SET_SLOTS, 16, 0, 0);
    const int threads = atoi(argv[1]);
    width = atoi(argv[2]);
    height = atoi(argv[3]);
    if (threads < 1 || threads > 256 || width < 4 || height < 4) return 2;
    frameBytes = (size_t)width * (size_t)height * 2;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (processes) return RunProcesses(threads, argc - 4, argv + 4, start);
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
