// The bare decode loop as a command, for benchmarks written in other
// languages: its speed over a file, the pictures themselves, and the AVI
// service's cache budget.
// Usage: bare_decode <file>                        pictures, frames/s, CPU time
//        bare_decode <file> --region X Y W H <out>  also each picture's W x H
//                                                   pixels at (X, Y) from the top
//                                                   left, as blue, green, red rows
//        bare_decode --cache-budget                 bytes of decoded pictures kept

#include "bench_clock.h"
#include "bare_decode.h"
#include "cache/frame_cache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <string>

namespace {



struct picture_log {
    double first_ms = -1, last_ms = -1;
    int x = 0, y = 0, width = 0, height = 0;  // the region, width 0 for none
    FILE *out = nullptr;
    bool region_outside = false;
};

void note_picture(const uint8_t *rows, int width, int height, int stride, void *context)
{
    picture_log *log = (picture_log *)context;
    log->last_ms = now_ms();
    if (log->first_ms < 0)
        log->first_ms = log->last_ms;
    if (log->out == nullptr)
        return;
    if (log->x + log->width > width || log->y + log->height > height) {
        log->region_outside = true;
        return;
    }
    for (int y = log->y; y < log->y + log->height; y++) {
        const uint8_t *row = rows + (size_t)stride * (size_t)(height - 1 - y);  // bottom-up
        fwrite(row + (size_t)log->x * 3, 3, (size_t)log->width, log->out);
    }
}

int usage()
{
    fprintf(stderr, "usage: bare_decode <file> [--region X Y W H <out>] | bare_decode --cache-budget\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--cache-budget") == 0) {
        printf("%zu\n", frame_cache_default_budget());
        return 0;
    }
    picture_log log;
    if (argc == 8 && strcmp(argv[2], "--region") == 0) {
        log.x = atoi(argv[3]);
        log.y = atoi(argv[4]);
        log.width = atoi(argv[5]);
        log.height = atoi(argv[6]);
        if (log.x < 0 || log.y < 0 || log.width <= 0 || log.height <= 0)
            return usage();
        log.out = fopen(argv[7], "wb");
        if (log.out == nullptr) {
            perror(argv[7]);
            return 1;
        }
    } else if (argc != 2) {
        return usage();
    }

    double start = now_ms(), cpu_start = cpu_ms();
    long pictures = bare_decode_all(argv[1], note_picture, &log);
    double end = now_ms(), cpu = cpu_ms() - cpu_start;
    if (log.out != nullptr && fclose(log.out) != 0) {
        perror(argv[7]);
        return 1;
    }
    if (pictures < 0) {
        fprintf(stderr, "%s: cannot be decoded\n", argv[1]);
        return 1;
    }
    if (log.region_outside) {
        fprintf(stderr, "%s: the region does not fit in the picture\n", argv[1]);
        return 1;
    }
    // From the first picture to the last, as a viewer's first and last title.
    double span = log.last_ms - log.first_ms;
    printf("pictures=%ld first_to_last_ms=%.3f total_ms=%.3f cpu_ms=%.3f fps=%.3f\n", pictures, span,
           end - start, cpu, pictures > 1 && span > 0 ? (pictures - 1) * 1000.0 / span : 0.0);
    return 0;
}
