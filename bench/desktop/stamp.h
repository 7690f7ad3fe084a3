/* The desktop benchmarks' frame stamp: a frame number and the instant the frame was painted, drawn
 * as black and white cells near the top left corner of the screen so that whatever carries the
 * desktop (RDP bitmaps, a graphics pipeline codec, VNC encodings) delivers them with the frame.
 *
 *   80 bits: frame number (24), CLOCK_MONOTONIC microseconds modulo 2^40 (40), check (16)
 *   cells:   STAMP_CELL x STAMP_CELL pixels each, STAMP_COLUMNS per row, most significant bit first,
 *            at STAMP_LEFT, STAMP_TOP; white is 1, black is 0
 *
 * A frame caught half painted fails the check and is not counted. Header-only, C and C++.
 *
 * The echo stamp, in the same form below the frame stamp (at STAMP_LEFT, ECHO_TOP): the number of
 * mouse button presses the painter has received and the instant of the last one, so a viewer's
 * input can be timed until its answer is on the viewer's screen. Both stamps lie in one area of
 * STAMP_WIDTH x STAMP_AREA_HEIGHT pixels at STAMP_LEFT, STAMP_TOP.
 */
#ifndef QUORV_BENCH_DESKTOP_STAMP_H
#define QUORV_BENCH_DESKTOP_STAMP_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#define STAMP_BITS 80
#define STAMP_CELL 16
#define STAMP_COLUMNS 20
#define STAMP_ROWS (STAMP_BITS / STAMP_COLUMNS)
#define STAMP_LEFT 32
#define STAMP_TOP 32
#define STAMP_WIDTH (STAMP_CELL * STAMP_COLUMNS)
#define STAMP_HEIGHT (STAMP_CELL * STAMP_ROWS)
#define ECHO_TOP (STAMP_TOP + STAMP_HEIGHT + STAMP_CELL)
#define STAMP_AREA_HEIGHT (ECHO_TOP + STAMP_HEIGHT - STAMP_TOP)
#define STAMP_TIME_MASK ((((uint64_t)1) << 40) - 1)

/* Microseconds of CLOCK_MONOTONIC (std::chrono::steady_clock on Linux reads the same clock). */
static inline uint64_t stamp_now_us(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

static inline uint16_t stamp_check(uint32_t frame, uint64_t micros) {
    /* FNV-1a over the 8 bytes of the payload, folded to 16 bits. */
    uint64_t payload = ((uint64_t)(frame & 0xFFFFFFu) << 40) | (micros & STAMP_TIME_MASK);
    uint32_t hash = 2166136261u;
    for (int i = 0; i < 8; ++i) {
        hash ^= (uint32_t)((payload >> (8 * i)) & 0xFF);
        hash *= 16777619u;
    }
    return (uint16_t)((hash >> 16) ^ (hash & 0xFFFF));
}

/* The 80 bits, most significant first, as 0/1 in bits[0..79]. */
static inline void stamp_bits(uint32_t frame, uint64_t micros, uint8_t bits[STAMP_BITS]) {
    uint64_t payload = ((uint64_t)(frame & 0xFFFFFFu) << 40) | (micros & STAMP_TIME_MASK);
    uint16_t check = stamp_check(frame, micros);
    for (int i = 0; i < 64; ++i) bits[i] = (uint8_t)((payload >> (63 - i)) & 1u);
    for (int i = 0; i < 16; ++i) bits[64 + i] = (uint8_t)((check >> (15 - i)) & 1u);
}

/* Reads a stamp from pixels of the stamp area: `area` points at its top left pixel, `stride` bytes
 * per row, `pixel_bytes` per pixel, red/green/blue at the given byte offsets. Each cell is read as
 * the mean of its central 6 x 6 pixels (lossy codecs smear edges). Returns 1 and the values when
 * the check matches, 0 otherwise. */
static inline int stamp_read(const uint8_t* area, size_t stride, int pixel_bytes, int red, int green,
                             int blue, uint32_t* frame, uint64_t* micros) {
    uint64_t payload = 0;
    uint16_t check = 0;
    for (int i = 0; i < STAMP_BITS; ++i) {
        const int cx = (i % STAMP_COLUMNS) * STAMP_CELL + STAMP_CELL / 2 - 3;
        const int cy = (i / STAMP_COLUMNS) * STAMP_CELL + STAMP_CELL / 2 - 3;
        unsigned sum = 0;
        for (int y = cy; y < cy + 6; ++y)
            for (int x = cx; x < cx + 6; ++x) {
                const uint8_t* p = area + (size_t)y * stride + (size_t)x * (size_t)pixel_bytes;
                sum += (unsigned)p[red] + p[green] + p[blue];
            }
        const unsigned bit = sum > 36u * 3u * 128u ? 1u : 0u;
        if (i < 64)
            payload = (payload << 1) | bit;
        else
            check = (uint16_t)((check << 1) | bit);
    }
    const uint32_t f = (uint32_t)(payload >> 40);
    const uint64_t t = payload & STAMP_TIME_MASK;
    if (stamp_check(f, t) != check) return 0;
    *frame = f;
    *micros = t;
    return 1;
}

/* Microseconds from a stamp's instant to `now_us` (both on CLOCK_MONOTONIC, modulo 2^40). */
static inline int64_t stamp_age_us(uint64_t stamp_micros, uint64_t now_us) {
    return (int64_t)((now_us - stamp_micros) & STAMP_TIME_MASK);
}

#endif
